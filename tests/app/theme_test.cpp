// The window's light or dark decision from the desktop's setting, with the
// setting's value given by the test.
#include <QGuiApplication>
#include <QPalette>
#include <QTest>

#include "desktop_appearance.hpp"
#include "theme.hpp"

#ifdef QUELLVAR_DESKTOP_PORTAL
#include <QDBusVariant>

#include "desktop_portal.hpp"
#endif

using quellvar::app::ColourScheme;
using quellvar::app::DesktopAppearance;
using quellvar::app::Theme;

Q_DECLARE_METATYPE(quellvar::app::ColourScheme)

class ThemeTest : public QObject {
    Q_OBJECT

  private slots:
    void portalValue_data() {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<ColourScheme>("scheme");
        QTest::newRow("prefers dark") << QVariant(1u) << ColourScheme::Dark;
        QTest::newRow("prefers light") << QVariant(2u) << ColourScheme::Light;
        QTest::newRow("no preference") << QVariant(0u) << ColourScheme::Unknown;
        QTest::newRow("a later value") << QVariant(3u) << ColourScheme::Unknown;
        QTest::newRow("signed dark") << QVariant(1) << ColourScheme::Dark;
        QTest::newRow("byte light") << QVariant::fromValue<uchar>(2) << ColourScheme::Light;
        QTest::newRow("negative") << QVariant(-1) << ColourScheme::Unknown;
        QTest::newRow("absent") << QVariant() << ColourScheme::Unknown;
        QTest::newRow("text") << QVariant(QStringLiteral("1")) << ColourScheme::Unknown;
        QTest::newRow("fraction") << QVariant(1.0) << ColourScheme::Unknown;
        QTest::newRow("true") << QVariant(true) << ColourScheme::Unknown;
    }
    void portalValue() {
        QFETCH(QVariant, value);
        QFETCH(ColourScheme, scheme);
        QCOMPARE(quellvar::app::scheme_from_portal_value(value), scheme);
    }

#ifdef QUELLVAR_DESKTOP_PORTAL
    // "ReadOne" answers with the value in one variant, "Read" in two, the
    // change signal in one.
    void portalReplyUnwrapsVariants_data() {
        QTest::addColumn<QVariant>("argument");
        QTest::addColumn<ColourScheme>("scheme");
        auto wrap = [](const QVariant& v) { return QVariant::fromValue(QDBusVariant(v)); };
        QTest::newRow("ReadOne, dark") << wrap(QVariant(1u)) << ColourScheme::Dark;
        QTest::newRow("Read, light") << wrap(wrap(QVariant(2u))) << ColourScheme::Light;
        QTest::newRow("Read, no preference") << wrap(wrap(QVariant(0u))) << ColourScheme::Unknown;
        QTest::newRow("bare value") << QVariant(2u) << ColourScheme::Light;
        QTest::newRow("text inside")
            << wrap(QVariant(QStringLiteral("dark"))) << ColourScheme::Unknown;
    }
    void portalReplyUnwrapsVariants() {
        QFETCH(QVariant, argument);
        QFETCH(ColourScheme, scheme);
        QCOMPARE(quellvar::app::scheme_from_portal_reply(argument), scheme);
    }
#endif

    void appsUseLightTheme_data() {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<ColourScheme>("scheme");
        QTest::newRow("dark") << QVariant(0) << ColourScheme::Dark;
        QTest::newRow("light") << QVariant(1) << ColourScheme::Light;
        QTest::newRow("unsigned light") << QVariant(1u) << ColourScheme::Light;
        QTest::newRow("missing") << QVariant() << ColourScheme::Unknown;
        QTest::newRow("other number") << QVariant(2) << ColourScheme::Unknown;
        QTest::newRow("text") << QVariant(QStringLiteral("0")) << ColourScheme::Unknown;
    }
    void appsUseLightTheme() {
        QFETCH(QVariant, value);
        QFETCH(ColourScheme, scheme);
        QCOMPARE(quellvar::app::scheme_from_apps_use_light_theme(value), scheme);
    }

    // The desktop's answer decides; without one the palette's brightness
    // does, and a change of the answer reaches the window.
    void desktopSettingBeforeThePalette_data() {
        QTest::addColumn<ColourScheme>("scheme");
        QTest::addColumn<bool>("dark_palette");
        QTest::addColumn<bool>("dark");
        QTest::newRow("dark desktop, light palette") << ColourScheme::Dark << false << true;
        QTest::newRow("light desktop, dark palette") << ColourScheme::Light << true << false;
        QTest::newRow("no answer, dark palette") << ColourScheme::Unknown << true << true;
        QTest::newRow("no answer, light palette") << ColourScheme::Unknown << false << false;
    }
    void desktopSettingBeforeThePalette() {
        QFETCH(ColourScheme, scheme);
        QFETCH(bool, dark_palette);
        QFETCH(bool, dark);
        const QPalette before = QGuiApplication::palette();
        QPalette palette = before;
        palette.setColor(QPalette::Window, dark_palette ? QColor(0x20, 0x20, 0x20) : Qt::white);
        palette.setColor(QPalette::WindowText, dark_palette ? Qt::white : Qt::black);
        QGuiApplication::setPalette(palette);

        Theme theme;
        DesktopAppearance& desktop = DesktopAppearance::instance();
        desktop.set_scheme(scheme == ColourScheme::Dark ? ColourScheme::Light : ColourScheme::Dark);
        int changes = 0;
        connect(&theme, &Theme::systemDarkChanged, this, [&] { ++changes; });
        desktop.set_scheme(scheme);
        QCOMPARE(changes, 1);
        QCOMPARE(theme.systemDark(), dark);

        desktop.set_scheme(ColourScheme::Unknown);
        QGuiApplication::setPalette(before);
    }

    // Start-up waits for the desktop's first answer, never longer than the
    // limit, and runs what waited once.
    void settlesWithinTheLimit() {
        DesktopAppearance& desktop = DesktopAppearance::instance();
        QTRY_VERIFY_WITH_TIMEOUT(desktop.settled(), DesktopAppearance::ANSWER_LIMIT_MS + 200);
        int runs = 0;
        desktop.when_settled(this, [&] { ++runs; });
        QCOMPARE(runs, 1);
        desktop.settle();
        QCOMPARE(runs, 1);
    }
};

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    ThemeTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "theme_test.moc"
