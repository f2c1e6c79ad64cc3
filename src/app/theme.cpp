#include "theme.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPalette>
#include <QPointer>

#include "desktop_appearance.hpp"

namespace quellvar::app {

namespace {
std::optional<bool> g_override;
std::vector<QPointer<Theme>> g_themes;
}  // namespace

Theme::Theme(QObject* parent) : QObject(parent) {
    if (qApp) qApp->installEventFilter(this);
    connect(&DesktopAppearance::instance(), &DesktopAppearance::schemeChanged, this,
            &Theme::systemDarkChanged);
    std::erase_if(g_themes, [](const QPointer<Theme>& t) { return t.isNull(); });
    g_themes.emplace_back(this);
}

QString Theme::monospaceFamily() const {
    if (QFontDatabase::hasFamily(QStringLiteral("Consolas"))) return QStringLiteral("Consolas");
    return QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
}

QString Theme::iconFamily() const {
    static const QString family = [] {
        int id =
            QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/MaterialIcons-Regular.ttf"));
        QStringList families = QFontDatabase::applicationFontFamilies(id);
        return families.isEmpty() ? QStringLiteral("Material Icons") : families.first();
    }();
    return family;
}

bool Theme::systemDark() const {
    if (g_override) return *g_override;
    // The desktop's own setting, where Qt 6.4 cannot see it (the freedesktop
    // portal on Linux, the personalisation setting on Windows).
    switch (DesktopAppearance::instance().scheme()) {
        case ColourScheme::Dark:
            return true;
        case ColourScheme::Light:
            return false;
        case ColourScheme::Unknown:
            break;
    }
    // Else the platform's palette tells its brightness: light text on a dark
    // window means dark mode. Where the platform reports nothing this is
    // Qt's light default.
    const QPalette palette = QGuiApplication::palette();
    return palette.color(QPalette::Window).lightness() <
           palette.color(QPalette::WindowText).lightness();
}

void Theme::set_system_dark_override(std::optional<bool> dark) {
    g_override = dark;
    for (auto& theme : g_themes) {
        if (theme) emit theme->systemDarkChanged();
    }
}

bool Theme::eventFilter(QObject* watched, QEvent* event) {
    if (watched == qApp && (event->type() == QEvent::ApplicationPaletteChange ||
                            event->type() == QEvent::ThemeChange)) {
        emit systemDarkChanged();
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace quellvar::app
