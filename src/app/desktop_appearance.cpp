/*
 * Keeps the process's one answer to whether the desktop is dark or light. The first instance()
 * call creates the object and starts the query built in: the registry on Windows, the portal where
 * that is compiled in, otherwise none. Answers arrive through set_scheme(), which signals real
 * changes only, while settle() marks once that the wait is over. The two are separate, so the
 * scheme can still change after settling.
 */
#include "desktop_appearance.hpp"

#include <QCoreApplication>
#include <QPointer>

#include <memory>
#include <optional>

#if defined(_WIN32)
#include <QEvent>
#include <QSettings>
#elif defined(QUELLVAR_DESKTOP_PORTAL)
#include "desktop_portal.hpp"
#endif

namespace quellvar::app {

namespace {

// A whole number of any width; settings stored as text or as a fraction are
// not what either desktop writes, so they tell nothing.
std::optional<qlonglong> whole_number(const QVariant& value) {
    // The stored type decides, not whether a conversion would work: QVariant could turn the text
    // "1" into 1, but here it gives nullopt.
    switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::UChar:
            return value.toLongLong();
        default:
            return std::nullopt;
    }
}

#if defined(_WIN32)
// Windows tells a change of its personalisation settings as a theme change.
class ThemeChangeWatcher : public QObject {
  public:
    ThemeChangeWatcher(QObject* parent, std::function<void()> on_change)
        : QObject(parent), on_change_(std::move(on_change)) {}

  protected:
    // A filter on the application object also sees events meant for other objects, hence the check
    // on `watched`. The event itself is passed on.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == qApp && event->type() == QEvent::ThemeChange) on_change_();
        return QObject::eventFilter(watched, event);
    }

  private:
    std::function<void()> on_change_;
};

ColourScheme read_personalisation() {
    const QSettings personalize(
        QStringLiteral(
            R"(HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize)"),
        QSettings::NativeFormat);
    return scheme_from_apps_use_light_theme(personalize.value(QStringLiteral("AppsUseLightTheme")));
}
#endif

}  // namespace

ColourScheme scheme_from_portal_value(const QVariant& value) {
    switch (whole_number(value).value_or(0)) {
        case 1:
            return ColourScheme::Dark;
        case 2:
            return ColourScheme::Light;
        default:
            return ColourScheme::Unknown;
    }
}

ColourScheme scheme_from_apps_use_light_theme(const QVariant& value) {
    // 0 means dark here, so the fallback must be another number: with 0, a missing registry value
    // would read as dark.
    switch (whole_number(value).value_or(-1)) {
        case 0:
            return ColourScheme::Dark;
        case 1:
            return ColourScheme::Light;
        default:
            return ColourScheme::Unknown;
    }
}

DesktopAppearance& DesktopAppearance::instance() {
    // Turns null when the application deletes its child, so a later call makes a new object
    // instead of using a dangling pointer.
    static QPointer<DesktopAppearance> the;
    if (!the) {
        the = new DesktopAppearance(QCoreApplication::instance());
        the->ask();
    }
    return *the;
}

void DesktopAppearance::ask() {
#if defined(_WIN32)
    // The scheme is set before settling, so whoever waits for the settled state finds the answer
    // in place.
    set_scheme(read_personalisation());
    settle();
    if (qApp) {
        qApp->installEventFilter(
            new ThemeChangeWatcher(this, [this] { set_scheme(read_personalisation()); }));
    }
#elif defined(QUELLVAR_DESKTOP_PORTAL)
    (new DesktopPortal(*this))->ask();
#else
    settle();
#endif
}

void DesktopAppearance::set_scheme(ColourScheme scheme) {
    if (scheme == scheme_) return;
    scheme_ = scheme;
    emit schemeChanged();
}

void DesktopAppearance::settle() {
    // The portal's time limit and its reply may both end up here; only the first call signals.
    if (settled_) return;
    settled_ = true;
    emit settledChanged();
}

void DesktopAppearance::when_settled(QObject* context, std::function<void()> then) {
    if (settled_) {
        then();
        return;
    }
    // The slot needs its own connection handle, which exists only after connect() returns; both
    // share this object, filled in by the assignment.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(this, &DesktopAppearance::settledChanged, context,
                          [connection, then = std::move(then)] {
                              QObject::disconnect(*connection);
                              then();
                          });
}

}  // namespace quellvar::app
