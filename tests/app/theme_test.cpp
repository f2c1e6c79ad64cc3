// The window's light or dark decision from the desktop's setting, with the
// setting's value given by the test; the tones that the themes' backgrounds
// are computed from.
#include <QGuiApplication>
#include <QPalette>
#include <QTest>

#include <cmath>

#include "desktop_appearance.hpp"
#include "theme.hpp"
#include "theme_palette.hpp"
#include "tonal_palette.hpp"

#ifdef QUELLVAR_DESKTOP_PORTAL
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "desktop_portal.hpp"
#endif

using quellvar::app::ColourScheme;
using quellvar::app::DesktopAppearance;
using quellvar::app::Theme;

namespace {

// Hues are angles, so the shorter way round the circle counts: for 359 and 1 the plain difference
// is 358, and 360 - 358 gives 2.
double hue_distance(double a, double b) {
    const double d = std::fmod(std::abs(a - b), 360.0);
    return std::min(d, 360 - d);
}

}  // namespace

// Lets the data tables carry a ColourScheme through QVariant, as addColumn and QFETCH need. The
// macro has to stand at global scope, outside both anonymous namespaces and before its first use
// in a table.
Q_DECLARE_METATYPE(quellvar::app::ColourScheme)

#ifdef QUELLVAR_DESKTOP_PORTAL
namespace {

// A private D-Bus daemon for one test, so no desktop's own bus is touched;
// it starts no services of its own.
class PrivateBus {
  public:
    // Writes a bus configuration into the temporary folder, starts the daemon with it and takes
    // the bus address from its output. A step that fails leaves address_ empty, so a test must
    // check running() before it connects.
    PrivateBus() {
        QFile config(dir_.filePath(QStringLiteral("bus.conf")));
        if (!config.open(QIODevice::WriteOnly)) return;
        config.write(QStringLiteral(R"(<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)")
                         .arg(dir_.path())
                         .toUtf8());
        // Closing writes the buffered text out; the daemon started next reads this file by name.
        config.close();
        // With --nofork the daemon stays the direct child of daemon_, so the destructor's kill()
        // reaches it. With --print-address=1 it writes its address to standard output, where
        // readLine() finds it.
        daemon_.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--config-file=") + config.fileName(),
                       QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        // The listen entry names only a folder and the daemon picks the socket in it, so the
        // address is known only once this line arrives. Each wait blocks for at most five seconds.
        if (daemon_.waitForStarted(5000) && daemon_.waitForReadyRead(5000))
            address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    }
    // The connections go first, while the daemon still runs. Qt keeps connections by name for the
    // whole process, and connectToBus() with a name still in use would hand back the old
    // connection, so without this the next data row's "desktop" and "window" would point at a dead
    // bus. Waiting for the end of the process keeps daemon_ from being destroyed while it runs.
    ~PrivateBus() {
        for (const QString& name : names_) QDBusConnection::disconnectFromBus(name);
        daemon_.kill();
        daemon_.waitForFinished(5000);
    }
    bool running() const { return !address_.isEmpty(); }
    // A new connection to this bus.
    QDBusConnection connect(const QString& name) {
        // Remembered for the destructor, which has to close each connection by its name.
        names_ << name;
        return QDBusConnection::connectToBus(address_, name);
    }

  private:
    // Declared before daemon_ and so destroyed after it: the folder holds the daemon's
    // configuration and socket.
    QTemporaryDir dir_;
    QProcess daemon_;
    QString address_;
    QStringList names_;
};

// The portal's Settings interface as a desktop offers it: "ReadOne" (newer
// portals) and "Read" (all of them), and the change signal.
class FakePortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

  public:
    QVariant color_scheme;  // invalid: the key is not there
    // When false, ReadOne fails with UnknownMethod, as on a portal that offers only Read.
    bool knows_read_one = true;
    bool answers = true;  // false: it never replies
    // The methods called, in order. A call is noted before it is answered, so one that gets an
    // error or no reply is listed too.
    QStringList asked;

  public slots:
    // Qt fills a trailing QDBusMessage parameter with the call itself and leaves it out of the
    // D-Bus signature, so callers pass just the two strings. The slot needs the message to send an
    // error or to hold back its reply.
    QDBusVariant ReadOne(const QString& name_space, const QString& key,
                         const QDBusMessage& message) {
        asked << QStringLiteral("ReadOne");
        if (!knows_read_one) {
            // Tells Qt not to send the slot's return value as the reply. The error sent next is
            // then the only answer, and the empty value returned below goes nowhere.
            message.setDelayedReply(true);
            QDBusConnection(connection_)
                .send(message.createErrorReply(QDBusError::UnknownMethod,
                                               QStringLiteral("No such method")));
            return {};
        }
        // The value goes out in one variant. If answer() has already sent an error or chosen
        // silence, it has marked the reply as delayed, and this return value is dropped.
        return QDBusVariant(answer(name_space, key, message));
    }
    QDBusVariant Read(const QString& name_space, const QString& key, const QDBusMessage& message) {
        asked << QStringLiteral("Read");
        // The older method wraps the value once more.
        return QDBusVariant(QVariant::fromValue(QDBusVariant(answer(name_space, key, message))));
    }

  signals:
    // Registered with ExportAllSignals, so emitting it in the test sends it over the bus.
    void SettingChanged(const QString& name_space, const QString& key, const QDBusVariant& value);

  public:
    // The name of the connection that the portal is registered on, through which the error replies
    // are sent. The test sets it before it registers the object.
    QString connection_;

  private:
    // Shared by ReadOne and Read: gives the bare value, which each of them wraps in its own way.
    // On the other two paths the 0u only satisfies the return type, since the delayed reply keeps
    // it from being sent.
    QVariant answer(const QString& name_space, const QString& key, const QDBusMessage& message) {
        if (!answers) {
            // Delayed with nothing sent afterwards: the caller gets neither a value nor an error.
            message.setDelayedReply(true);
            return 0u;
        }
        // Another namespace, another key and an unset color_scheme all end in the same NotFound
        // error. It differs from UnknownMethod: the method exists, the setting does not.
        if (name_space != QLatin1String("org.freedesktop.appearance") ||
            key != QLatin1String("color-scheme") || !color_scheme.isValid()) {
            message.setDelayedReply(true);
            QDBusConnection(connection_)
                .send(message.createErrorReply(
                    QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                    QStringLiteral("Requested setting not found")));
            return 0u;
        }
        return color_scheme;
    }
};

}  // namespace
#endif

// QTest runs the private slots in the order they are declared, and one with a matching _data slot
// once for each row. The palette test and the settling test share DesktopAppearance::instance(),
// so what one leaves in it is seen by the other; the bus test uses an object of its own.
class ThemeTest : public QObject {
    Q_OBJECT

  private slots:
    // In the portal's numbering 1 is dark and 2 is light; other numbers mean no answer. Integers
    // of any of the tried widths and signs count.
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
        // Text "1", the fraction 1.0 and true would each convert to the integer 1, which is dark.
        // These rows require the type to be checked before the number.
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
        // Adds one variant layer: a single call has the shape of a ReadOne reply, two nested calls
        // that of a Read reply.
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

#ifdef QUELLVAR_DESKTOP_PORTAL
    // The portal asked over a real (private) bus, as a desktop runs it.
    void portalOverTheBus_data() {
        QTest::addColumn<bool>("portal");  // a portal on the bus at all
        QTest::addColumn<bool>("knows_read_one");
        QTest::addColumn<bool>("answers");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<ColourScheme>("scheme");
        QTest::addColumn<QStringList>("asked");
        // The calls expected at the portal: ReadOne alone when it settles the matter, and Read
        // after it only when ReadOne is an unknown method.
        const QStringList one{"ReadOne"}, both{"ReadOne", "Read"};
        QTest::newRow("dark") << true << true << true << QVariant(1u) << ColourScheme::Dark << one;
        QTest::newRow("light, older portal")
            << true << false << true << QVariant(2u) << ColourScheme::Light << both;
        QTest::newRow("no preference")
            << true << true << true << QVariant(0u) << ColourScheme::Unknown << one;
        // NotFound is a final answer, so Read is not tried after it.
        QTest::newRow("setting not there")
            << true << true << true << QVariant() << ColourScheme::Unknown << one;
        // The portal holds the value for dark but never sends it, so the scheme has to stay
        // Unknown when the time limit settles it.
        QTest::newRow("portal hangs")
            << true << true << false << QVariant(1u) << ColourScheme::Unknown << one;
        QTest::newRow("no portal")
            << false << true << true << QVariant() << ColourScheme::Unknown << QStringList();
    }
    // Plays both sides in one process: the fake portal on the "desktop" connection and the class
    // under test on "window", so calls, errors and signals cross the private bus. The portal is
    // set up completely before ask(), and the QTRY macros run the event loop that delivers the
    // messages.
    void portalOverTheBus() {
        QFETCH(bool, portal);
        QFETCH(bool, knows_read_one);
        QFETCH(bool, answers);
        QFETCH(QVariant, value);
        QFETCH(ColourScheme, scheme);
        QFETCH(QStringList, asked);
        PrivateBus bus;
        QVERIFY(bus.running());
        FakePortal fake;
        fake.color_scheme = value;
        fake.knows_read_one = knows_read_one;
        fake.answers = answers;
        QDBusConnection desktop = bus.connect(QStringLiteral("desktop"));
        fake.connection_ = desktop.name();
        if (portal) {
            QVERIFY(desktop.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
            QVERIFY(desktop.registerObject(
                QStringLiteral("/org/freedesktop/portal/desktop"), &fake,
                QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
        }

        DesktopAppearance appearance;
        QElapsedTimer clock;
        clock.start();
        (new quellvar::app::DesktopPortal(appearance, bus.connect(QStringLiteral("window"))))
            ->ask();
        QVERIFY(!appearance.settled());  // the window is never held up
        // The five seconds only keep the test from hanging; the check below holds the real limit,
        // with 200 ms of slack. The row of the hanging portal is the one that has to use the limit
        // up.
        QTRY_VERIFY_WITH_TIMEOUT(appearance.settled(), 5000);
        QVERIFY(clock.elapsed() < DesktopAppearance::ANSWER_LIMIT_MS + 200);
        QCOMPARE(appearance.scheme(), scheme);
        QCOMPARE(fake.asked, asked);

        // Rows without a portal, or with one that hangs, end here. The others include "setting not
        // there": a portal that lacked the value at first can still announce one later.
        if (portal && answers) {
            // The desktop switches: the window hears it.
            emit fake.SettingChanged(QStringLiteral("org.freedesktop.appearance"),
                                     QStringLiteral("color-scheme"), QDBusVariant(2u));
            // In the "light, older portal" row the scheme is Light already and this passes at
            // once; there the later switch to Dark shows that the signal arrives.
            QTRY_COMPARE(appearance.scheme(), ColourScheme::Light);
            emit fake.SettingChanged(QStringLiteral("org.freedesktop.appearance"),
                                     QStringLiteral("accent-color"), QDBusVariant(1u));
            emit fake.SettingChanged(QStringLiteral("org.freedesktop.appearance"),
                                     QStringLiteral("color-scheme"), QDBusVariant(1u));
            QTRY_COMPARE(appearance.scheme(), ColourScheme::Dark);
        }
    }
#endif

    // The numbering differs from the portal's: here 0 is dark and 1 is light, and 2 means nothing.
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
        // The first two rows set desktop and palette against each other, so the result shows which
        // of them decided.
        QTest::addColumn<ColourScheme>("scheme");
        QTest::addColumn<bool>("dark_palette");
        QTest::addColumn<bool>("dark");
        QTest::newRow("dark desktop, light palette") << ColourScheme::Dark << false << true;
        QTest::newRow("light desktop, dark palette") << ColourScheme::Light << true << false;
        QTest::newRow("no answer, dark palette") << ColourScheme::Unknown << true << true;
        QTest::newRow("no answer, light palette") << ColourScheme::Unknown << false << false;
    }
    // Works on the application's palette and the shared DesktopAppearance, and puts both back at
    // the end for the rows and tests that follow.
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
        // Starts from a different scheme so that the set_scheme() below is a real change: Dark
        // starts from Light, Light and Unknown start from Dark. The signal is connected only after
        // this step, so this first change is not counted.
        desktop.set_scheme(scheme == ColourScheme::Dark ? ColourScheme::Light : ColourScheme::Dark);
        int changes = 0;
        connect(&theme, &Theme::systemDarkChanged, this, [&] { ++changes; });
        desktop.set_scheme(scheme);
        // One signal is expected even in the "no answer, dark palette" row, where the window is
        // dark both before and after.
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
        // The appearance has settled by now, so the callback has to run inside this call: the
        // count is checked without running the event loop.
        desktop.when_settled(this, [&] { ++runs; });
        QCOMPARE(runs, 1);
        desktop.settle();
        QCOMPARE(runs, 1);
    }

    // CIE LCh of reference colours (sRGB, D65).
    void lchOfReferenceColours_data() {
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<double>("lightness");
        QTest::addColumn<double>("chroma");
        QTest::addColumn<double>("hue");  // negative: no hue to speak of
        // Greys have a chroma of 0, where the hue angle carries no meaning; -1 makes the test skip
        // that check.
        QTest::newRow("white") << QColor(Qt::white) << 100.0 << 0.0 << -1.0;
        QTest::newRow("black") << QColor(Qt::black) << 0.0 << 0.0 << -1.0;
        QTest::newRow("mid grey") << QColor(0x77, 0x77, 0x77) << 50.03 << 0.0 << -1.0;
        QTest::newRow("red") << QColor(0xFF, 0, 0) << 53.24 << 104.55 << 40.0;
        QTest::newRow("blue") << QColor(0, 0, 0xFF) << 32.30 << 133.81 << 306.29;
        QTest::newRow("light accent") << QColor(0x00, 0x90, 0xA0) << 54.54 << 31.53 << 213.96;
    }
    void lchOfReferenceColours() {
        QFETCH(QColor, colour);
        QFETCH(double, lightness);
        QFETCH(double, chroma);
        QFETCH(double, hue);
        const quellvar::app::Lch lch = quellvar::app::lch_of(colour);
        QVERIFY2(std::abs(lch.lightness - lightness) < 0.02,
                 qPrintable(QString::number(lch.lightness)));
        QVERIFY2(std::abs(lch.chroma - chroma) < 0.05, qPrintable(QString::number(lch.chroma)));
        if (hue >= 0)
            QVERIFY2(hue_distance(lch.hue, hue) < 0.05, qPrintable(QString::number(lch.hue)));
    }

    // A tone keeps the seed's hue at the asked lightness; the chroma is the
    // one asked for, or as much as sRGB shows at that tone.
    void toneKeepsHueAndLightness_data() {
        QTest::addColumn<QColor>("seed");
        QTest::addColumn<double>("tone");
        QTest::addColumn<double>("chroma");
        QTest::addColumn<bool>("fits");  // sRGB shows that chroma at that tone
        const QColor light_seed(0x00, 0x90, 0xA0), dark_seed(0x00, 0xF0, 0xFF);
        QTest::newRow("light seed, background") << light_seed << 98.0 << 4.0 << true;
        QTest::newRow("dark seed, background") << dark_seed << 6.0 << 4.0 << true;
        QTest::newRow("light seed, mid tone") << light_seed << 50.0 << 20.0 << true;
        QTest::newRow("dark seed, tone 90, vivid") << dark_seed << 90.0 << 60.0 << false;
        QTest::newRow("dark seed, tone 6, vivid") << dark_seed << 6.0 << 60.0 << false;
        QTest::newRow("red, tone 20") << QColor(Qt::red) << 20.0 << 30.0 << true;
        QTest::newRow("red, tone 95, vivid") << QColor(Qt::red) << 95.0 << 80.0 << false;
        QTest::newRow("blue, tone 70, vivid") << QColor(Qt::blue) << 70.0 << 100.0 << false;
    }
    // Makes the tone, then measures it with lch_of(), which the reference colours above check on
    // its own.
    void toneKeepsHueAndLightness() {
        QFETCH(QColor, seed);
        QFETCH(double, tone);
        QFETCH(double, chroma);
        QFETCH(bool, fits);
        const QColor colour = quellvar::app::tone_of(seed, tone, chroma);
        const quellvar::app::Lch got = quellvar::app::lch_of(colour);
        const QString seen = QStringLiteral("%1: L %2 C %3 h %4")
                                 .arg(colour.name())
                                 .arg(got.lightness)
                                 .arg(got.chroma)
                                 .arg(got.hue);
        // Whole 8-bit channels move a colour by a fraction of a unit.
        QVERIFY2(std::abs(got.lightness - tone) < 0.6, qPrintable(seen));
        // The hue gets a wider margin because rounding turns it more the weaker the colour is: at
        // chroma 4, a shift of 0.2 units is already about 3 degrees.
        QVERIFY2(hue_distance(got.hue, quellvar::app::lch_of(seed).hue) < 4, qPrintable(seen));
        if (fits) {
            QVERIFY2(std::abs(got.chroma - chroma) < 1.2, qPrintable(seen));
        } else {
            // At the edge of sRGB: a channel at its end.
            QVERIFY2(got.chroma < chroma, qPrintable(seen));
            // A colour on the edge of sRGB has a channel at 0 or 255; one step of slack allows for
            // rounding. This shows that the chroma was cut only as far as needed.
            const int low = std::min({colour.red(), colour.green(), colour.blue()});
            const int high = std::max({colour.red(), colour.green(), colour.blue()});
            QVERIFY2(low <= 1 || high >= 254, qPrintable(seen));
        }
    }

    // A grey seed has no hue to keep, so the chroma of 40 asked for must not bring in a tint. The
    // channels have to be exactly equal, without a tolerance.
    void toneOfAGreySeedIsGrey() {
        for (double tone : {6.0, 50.0, 98.0}) {
            const QColor colour = quellvar::app::tone_of(QColor(0x80, 0x80, 0x80), tone, 40);
            QCOMPARE(colour.red(), colour.green());
            QCOMPARE(colour.green(), colour.blue());
        }
    }

    // The themes' backgrounds: the accent's hue, near black in dark and
    // near white in light, and other than the colours the views draw on it.
    void themeBackgroundsComeFromTheSeeds() {
        for (bool dark : {false, true}) {
            const quellvar::app::Palette& palette = quellvar::app::palette(dark);
            // Ties the stored background to its accent: changing the accent, a background tone or
            // the neutral chroma without the other side following fails here.
            QCOMPARE(palette.theme_background,
                     quellvar::app::tone_of(palette.accent,
                                            dark ? quellvar::app::DARK_BACKGROUND_TONE
                                                 : quellvar::app::LIGHT_BACKGROUND_TONE,
                                            quellvar::app::NEUTRAL_CHROMA));
            const quellvar::app::Lch lch = quellvar::app::lch_of(palette.theme_background);
            QVERIFY(dark ? lch.lightness < 8 : lch.lightness > 96);
            // The background must keep a visible tint; with hardly any chroma, the hue compared
            // next would be mostly rounding.
            QVERIFY(lch.chroma > 2);
            QVERIFY(hue_distance(lch.hue, quellvar::app::lch_of(palette.accent).hue) < 6);
            QVERIFY(palette.theme_background != palette.card);
        }
        // Darker than the dark card, so the card stands out from it.
        QVERIFY(quellvar::app::lch_of(quellvar::app::palette(true).theme_background).lightness <
                quellvar::app::lch_of(quellvar::app::palette(true).card).lightness);
    }
};

// The application object comes first because the tests read and set its palette and need its event
// loop for timers and bus messages. The exit code is the one from qExec, 0 when all tests pass.
int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    ThemeTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "theme_test.moc"
