#pragma once

#include <QObject>
#include <QVariant>

#include <functional>

namespace quellvar::app {

// What the desktop says about light and dark, where Qt 6.4 does not tell.
enum class ColourScheme { Unknown, Dark, Light };

// The freedesktop appearance setting "color-scheme" as the desktop portal
// gives it (a number, possibly wrapped in D-Bus variants): 1 prefers dark,
// 2 prefers light; 0 (no preference) and anything else tell nothing.
ColourScheme scheme_from_portal_value(const QVariant& value);

// Windows' personalisation value AppsUseLightTheme: 0 means dark, 1 light;
// a missing or other value tells nothing.
ColourScheme scheme_from_apps_use_light_theme(const QVariant& value);

// The desktop's light or dark setting for this process. On Linux it asks the
// desktop portal over D-Bus without blocking, and listens for changes; on
// Windows it reads the personalisation setting. Elsewhere it stays Unknown.
class DesktopAppearance : public QObject {
    Q_OBJECT

  public:
    // The process's one instance; the first call starts asking.
    static DesktopAppearance& instance();
    // Another one, which asks nothing by itself (tests give it answers).
    explicit DesktopAppearance(QObject* parent = nullptr) : QObject(parent) {}

    ColourScheme scheme() const { return scheme_; }
    // The first answer has come, or the desktop did not answer in time.
    bool settled() const { return settled_; }
    // Runs `then` once settled: at once if it already is, else later on the
    // event loop (unless `context` is gone by then).
    void when_settled(QObject* context, std::function<void()> then);

    // How long start-up waits at most for the desktop's first answer.
    static constexpr int ANSWER_LIMIT_MS = 300;

    // Sets the answer; the desktop queries call it, tests may too.
    void set_scheme(ColourScheme scheme);
    void settle();

  signals:
    void schemeChanged();
    void settledChanged();

  private:
    void ask();

    ColourScheme scheme_ = ColourScheme::Unknown;
    bool settled_ = false;
};

}  // namespace quellvar::app
