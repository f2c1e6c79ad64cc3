// The window as the user meets it: the real QML views, loaded offscreen,
// against a fake lead server on 127.0.0.1.
#include <httplib.h>

#include <QtQml/qqmlextensionplugin.h>
#include <QGuiApplication>
#include <QQuickStyle>
#include <QSignalSpy>

#include <atomic>
#include <filesystem>
#include <memory>
#include <thread>

#include "app_page.hpp"
#include "fake_http_server.hpp"
#include "net/api_client.hpp"
#include "quick_window.hpp"
#include "settings/settings.hpp"
#include "signup_form.hpp"
#include "temp_dir.hpp"
#include "theme.hpp"
#include "theme_palette.hpp"
#include "tonal_palette.hpp"

// Fills in and submits the sign-up form, then checks the window's items, the settings file and the
// requests that reached the fake server. init() gives each test a fresh temporary working folder,
// server and client. A test may then change the settings, the reply or the theme, and must do so
// before load_window() where the view's first build depends on it. The form reaches the client
// through a pointer set on SignUpForm and the settings through the working folder, so both are
// process-wide state that cleanup() has to undo.
Q_IMPORT_QML_PLUGIN(QuellvarPlugin)

using namespace quellvar;
using quellvar::app::AppPage;

namespace {

// A lead server that answers every sign-up with the configured reply, after
// an optional delay.
class FakeLeadServer {
  public:
    FakeLeadServer() {
        server_.on("POST", "/leads/register/",
                   [this](const httplib::Request&, httplib::Response& res) {
                       // The delay is spent before the lock is taken, so reply() is not blocked by
                       // a waiting request, and the answer sent is the one set when the wait ends.
                       server_.wait_for_stop(std::chrono::milliseconds(delay_ms.load()));
                       std::lock_guard lock(mutex_);
                       res.status = status_;
                       res.set_content(reply_, "application/json");
                   });
    }
    std::string url() const { return server_.base_url(); }
    // Status and body change under one lock, so a request cannot get the new status with the old
    // body. Without a call here the server answers 200 with an empty JSON object.
    void reply(int code, std::string body) {
        std::lock_guard lock(mutex_);
        status_ = code;
        reply_ = std::move(body);
    }
    // Gives an empty string when no request has been recorded yet, so a test that parses the body
    // must first wait for the sign-up to finish.
    std::string last_body() const {
        auto requests = server_.requests();
        return requests.empty() ? std::string() : requests.back().body;
    }
    int requests() const { return static_cast<int>(server_.requests().size()); }
    // Atomic because the test sets it while the handler reads it outside the mutex. In
    // milliseconds; 0 means no added wait.
    std::atomic<int> delay_ms{0};

  private:
    testing::FakeHttpServer server_;
    std::mutex mutex_;
    int status_ = 200;
    std::string reply_ = "{}";
};

}  // namespace

class WindowTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<testing::TempDir> dir_;
    std::unique_ptr<testing::ScopedWorkingDir> cwd_;
    std::unique_ptr<FakeLeadServer> server_;
    std::unique_ptr<QuellvarAPIClient> client_;
    std::unique_ptr<testing::QuickWindow> win_;

    QQuickWindow* window() const { return win_->window(); }
    QQuickItem* find(const char* name) const { return win_->find(name); }
    AppPage* page() const { return win_->page(); }

    // Left to each test instead of init(), because a settings file, a theme override or another
    // client has to be in place before the view is built.
    void load_window() {
        win_ = std::make_unique<testing::QuickWindow>();
        QVERIFY(window());
    }
    bool shows(const char* view_name) { return win_->shows(view_name); }
    void fill(const char* field, const QString& text) {
        QVERIFY2(find(field), field);
        win_->fill(field, text);
    }
    void click(const char* name) {
        QVERIFY2(find(name), name);
        win_->click(name);
    }
    // Needs the sign-up view to be present: the item is looked up anew on each call and used at
    // once.
    QString error_text() const { return find("error_text")->property("text").toString(); }
    // Returns after the click without waiting for the server. Messages from the form's own checks
    // can be compared straight away; anything that depends on the reply needs QTRY_ or shows().
    void submit(const QString& name, const QString& email, const QString& phone) {
        fill("name_input", name);
        fill("email_input", email);
        fill("whatsapp_input", phone);
        click("submit_btn");
    }

  private slots:
    // Qt Test runs this before each test function and again before each data row, so rows share no
    // settings or requests. The server comes before the client, which needs its URL.
    void init() {
        dir_ = std::make_unique<testing::TempDir>();
        cwd_ = std::make_unique<testing::ScopedWorkingDir>(dir_->path());
        server_ = std::make_unique<FakeLeadServer>();
        // The second argument is the prefix of the WhatsApp link in the request; the number's
        // digits follow it without the plus sign.
        client_ = std::make_unique<QuellvarAPIClient>(server_->url(), "https://wa.me/");
        // The form gets a plain pointer while the test keeps ownership, so a test that replaces
        // client_ must set it again.
        app::SignUpForm::set_lead_client(client_.get());
        // Pins the light theme, so that colours do not depend on the machine the test runs on.
        app::Theme::set_system_dark_override(false);
    }
    // The window goes first, while the client and folder its form uses still exist. Then the
    // form's pointer is cleared, and the working folder is given up before the temporary folder it
    // refers to. The client itself stays until the next init() replaces it.
    void cleanup() {
        win_.reset();
        app::SignUpForm::set_lead_client(nullptr);
        cwd_.reset();
        dir_.reset();
        server_.reset();
    }

    void opensOnTheSignUpViewWithoutSettings() {
        load_window();
        QVERIFY(shows("onboardingView"));
        QCOMPARE(page()->qmlRoute(), QStringLiteral("/onboarding"));
        QCOMPARE(window()->title(), QStringLiteral("Quellvar - Live FMCSA Scraper"));
        QCOMPARE(window()->size(), QSize(1200, 800));
        QCOMPARE(window()->minimumSize(), QSize(900, 650));
    }

    void signedUpUserOpensOnTheDashboard() {
        // The flag is the string "yes", not the boolean true that the form writes, so this also
        // covers other values that count as signed up.
        dir_->write(CONFIG_FILE, "{\"onboarded\": \"yes\", \"email\": \"a@b.c\"}");
        load_window();
        QVERIFY(shows("dashboardView"));
        QCOMPARE(page()->refreshCount(), 1);  // the sign-up view was never built
    }

    // The rows follow the order of the form's checks: name, e-mail, phone. Each later row passes
    // the checks before it, and the first fails all three yet expects only the message about the
    // name.
    void checksShowOnlyTheFirstFailure_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("message");
        QTest::newRow("all wrong") << ""
                                   << ""
                                   << ""
                                   << "Please enter your full name.";
        // Three characters but only one after trimming, so the length must be taken from the
        // trimmed name; "Jo" in the later rows is long enough.
        QTest::newRow("one letter") << " J "
                                    << "a@b.c"
                                    << "+14155552671"
                                    << "Please enter your full name.";
        QTest::newRow("no dot") << "Jo"
                                << "jo@example"
                                << "+14155552671"
                                << "Please enter a valid email address.";
        QTest::newRow("empty phone")
            << "Jo"
            << "jo@x.io"
            << ""
            << "Could not parse phone number. Ensure format like +14155552671.";
        // Unlike the empty phone above, "+123" can be parsed but is no valid number, which has a
        // message of its own.
        QTest::newRow("invalid")
            << "Jo"
            << "jo@x.io"
            << "+123"
            << "Invalid WhatsApp number. Include valid country code (e.g. +1...).";
    }
    void checksShowOnlyTheFirstFailure() {
        QFETCH(QString, name);
        QFETCH(QString, email);
        QFETCH(QString, phone);
        QFETCH(QString, message);
        load_window();
        QVERIFY(shows("onboardingView"));
        submit(name, email, phone);
        QCOMPARE(error_text(), message);
        QVERIFY(find("submit_btn")->isEnabled());
        // A later click clears the earlier message.
        submit("Jo", "jo@x.io", "+123");
        QCOMPARE(
            error_text(),
            QStringLiteral("Invalid WhatsApp number. Include valid country code (e.g. +1...)."));
        // Two submits and still no request: the checks run before anything is sent.
        QCOMPARE(server_->requests(), 0);
    }

    void busyWhileTheServerThinksThenDashboard() {
        // Long enough for the request to be still open when the button and the busy ring are
        // checked right after the click.
        server_->delay_ms = 1500;
        load_window();
        QVERIFY(shows("onboardingView"));
        submit("  Ann Lee ", "  Ann.Lee@Example.COM ", "1 (415) 555-2671");
        QVERIFY(!find("submit_btn")->isEnabled());
        QVERIFY(find("busy_ring")->isVisible());
        QVERIFY(shows("dashboardView"));
        // ordered_json keeps the keys as they were sent, so the comparison also covers their
        // order.
        auto body = nlohmann::ordered_json::parse(server_->last_body());
        // Name and e-mail arrive trimmed with their case kept. The phone "1 (415) 555-2671"
        // becomes "+14155552671", and the link carries the same digits without the plus.
        QCOMPARE(body.dump(),
                 std::string("{\"full_name\":\"Ann Lee\",\"email\":\"Ann.Lee@Example.COM\","
                             "\"whatsapp_number\":\"+14155552671\",\"whatsapp_link\":\"https://"
                             "wa.me/14155552671\"}"));
        // The settings hold the e-mail in lower case, unlike the request. The file is compared as
        // text, so the spaces after colons and commas count too.
        QCOMPARE(dir_->read(CONFIG_FILE),
                 std::string("{\"onboarded\": true, \"email\": \"ann.lee@example.com\"}"));
    }

    void refusalShowsTheServersWordsAndKeepsTheForm() {
        server_->reply(400, "{\"error\": \"Email already registered.\"}");
        load_window();
        QVERIFY(shows("onboardingView"));
        submit("Ann", "ann@x.io", "+14155552671");
        // The reply comes in after submit() has returned, so this retries while the event loop
        // runs.
        QTRY_COMPARE(error_text(), QStringLiteral("Email already registered."));
        QVERIFY(find("submit_btn")->isEnabled());
        QVERIFY(!find("busy_ring")->isVisible());
        QCOMPARE(find("email_input")->property("text").toString(), QStringLiteral("ann@x.io"));
        // The path is resolved in the temporary working folder. A refused sign-up must leave no
        // settings, or the next start would open the dashboard.
        QVERIFY(!std::filesystem::exists(CONFIG_FILE));
        QVERIFY(find("onboardingView"));
    }

    void unreachableServerStillSignsUpLocally() {
        // The assignment destroys the client from init(), so the form's pointer has to be set
        // again before the window is loaded.
        client_ = std::make_unique<QuellvarAPIClient>(
            "http://127.0.0.1:" + std::to_string(testing::closed_port()), "https://wa.me/");
        app::SignUpForm::set_lead_client(client_.get());
        load_window();
        QVERIFY(shows("onboardingView"));
        submit("Ann", "Ann@X.io", "+14155552671");
        QVERIFY(shows("dashboardView"));
        // In contrast to a refusal with status 400, a server that gives no answer does not stop
        // the sign-up: the settings are written all the same.
        QVERIFY(counts_as_true(is_user_onboarded()));
        QCOMPARE(get_current_user_email(), std::optional<nlohmann::json>("ann@x.io"));
    }

    void failedSettingsWriteIsShownAndTheFormStays() {
        // A directory under the settings file's name makes the write fail even for root, whom file
        // permissions would not stop.
        std::filesystem::create_directory(CONFIG_FILE);
        load_window();
        QVERIFY(shows("onboardingView"));
        submit("Ann", "ann@x.io", "+14155552671");
        QTRY_VERIFY(error_text().startsWith("Could not save your sign-up in the working folder: "));
        QVERIFY(error_text().contains("Is a directory"));
        QVERIFY(find("submit_btn")->isEnabled());
        QVERIFY(find("onboardingView"));
    }

    void viewKeepsItsColoursUntilBuiltAgain() {
        app::Theme::set_system_dark_override(true);
        load_window();
        QVERIFY(shows("onboardingView"));
        QCOMPARE(find("card")->property("color").value<QColor>(), QColor("#111322"));
        app::Theme::set_system_dark_override(false);
        // Handling the posted events and drawing a frame gives a wrong colour change time to show;
        // comparing at once could pass too early.
        QVERIFY(testing::posted_events_handled());
        QVERIFY(testing::next_frame_drawn(window()));
        QCOMPARE(find("card")->property("color").value<QColor>(), QColor("#111322"));
        page()->go("/somewhere");  // a redirect builds the view anew
        // While the views are exchanged the card may be missing. The invalid QColor then differs
        // from the expected one, so the check is retried instead of using a null item.
        QTRY_COMPARE(find("card") ? find("card")->property("color").value<QColor>() : QColor(),
                     QColor("#FFFFFF"));
    }

    // The form's own messages, one and two lines long, appear in a slot that
    // was there from the start: nothing on the card moves.
    void aMessageMovesNothing_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("phone");
        QTest::newRow("name") << ""
                              << ""
                              << "";
        QTest::newRow("e-mail") << "Jo"
                                << "jo@example"
                                << "";
        QTest::newRow("cannot parse") << "Jo"
                                      << "jo@x.io"
                                      << "";
        QTest::newRow("invalid number") << "Jo"
                                        << "jo@x.io"
                                        << "+123";
    }
    void aMessageMovesNothing() {
        QFETCH(QString, name);
        QFETCH(QString, email);
        QFETCH(QString, phone);
        load_window();
        QVERIFY(shows("onboardingView"));
        QQuickItem* card = find("card");
        auto place = [&](const char* item) { return find(item)->mapToItem(card, QPointF(0, 0)); };
        // Positions mean nothing until the first layout has given the card its height.
        QTRY_VERIFY(card->height() > 0);
        // Scene coordinates also catch a card that keeps its size but moves in the window; the
        // button is measured within the card.
        const QRectF card_before(card->mapToScene(QPointF(0, 0)), card->size());
        const QPointF button_before = place("submit_btn");
        // The message's slot must take up height while it is still empty, or the first message
        // would push the button down.
        QVERIFY(find("error_text")->height() > 0);
        submit(name, email, phone);
        QVERIFY(!error_text().isEmpty());
        QVERIFY(testing::next_frame_drawn(window()));  // a layout pass
        QCOMPARE(QRectF(card->mapToScene(QPointF(0, 0)), card->size()), card_before);
        QCOMPARE(place("submit_btn"), button_before);
    }

    // Buttons: the fill is the full 48 px, with a Material shadow at rest
    // and a deeper one while pressed.
    void submitButtonIsFilledAndRaised() {
        load_window();
        QVERIFY(shows("onboardingView"));
        QQuickItem* button = find("submit_btn");
        auto* fill = button->property("background").value<QQuickItem*>();
        QVERIFY(fill);
        QCOMPARE(button->height(), 48.0);
        QCOMPARE(fill->height(), 48.0);
        // Together with the equal heights this shows that the fill has no inset above or below.
        QCOMPARE(fill->y(), 0.0);
        QCOMPARE(fill->width(), 340.0);
        QCOMPARE(button->property("elevation").toInt(), 2);
        QVERIFY(fill->property("layer").value<QObject*>()->property("enabled").toBool());
        // Press and release are sent apart, so that the raised state in between can be observed.
        QTest::mousePress(window(), Qt::LeftButton, Qt::NoModifier, win_->centre_of(button));
        QTRY_COMPARE(button->property("elevation").toInt(), 8);
        QTest::mouseRelease(window(), Qt::LeftButton, Qt::NoModifier, win_->centre_of(button));
        QTRY_COMPARE(button->property("elevation").toInt(), 2);
    }

    // The card's shadow is a Gaussian blur of the card in Material black12.
    void cardCastsABlurredShadow() {
        load_window();
        QVERIFY(shows("onboardingView"));
        QQuickItem* shadow = find("card_shadow");
        QVERIFY(shadow);
        QVERIFY(shadow->isVisible());
        // Cast by the card's outline: the card's place, size and corners.
        auto* shape = shadow->property("source").value<QQuickItem*>();
        QVERIFY(shape);
        QCOMPARE(shape->mapToScene(QPointF(0, 0)), find("card")->mapToScene(QPointF(0, 0)));
        QCOMPARE(shape->size(), find("card")->size());
        QCOMPARE(shape->property("radius").toDouble(), 16.0);
        // Twelve per cent of 255 is 30.6, rounded to an alpha of 31.
        QCOMPARE(shadow->property("color").value<QColor>(), QColor(0, 0, 0, 31));
        QCOMPARE(shadow->property("radius").toDouble(), 49.0);
        QCOMPARE(shadow->size(), find("card")->size());
        QCOMPARE(shadow->position(), find("card")->position());
        // Equal z is enough, since siblings with the same z are painted in their order, the later
        // one on top.
        QVERIFY(shadow->z() <= find("card")->z());
    }

    // Behind the card: the seeded tone of the theme, following the system.
    void signUpPageIsTheSeededBackground_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void signUpPageIsTheSeededBackground() {
        QFETCH(bool, dark);
        app::Theme::set_system_dark_override(dark);
        load_window();
        QVERIFY(shows("onboardingView"));
        const QColor seed = dark ? QColor(0x00, 0xF0, 0xFF) : QColor(0x00, 0x90, 0xA0);
        // Computed with tone_of() itself, so this checks which seed, tone and chroma the window
        // uses, not the arithmetic behind them.
        const QColor expected =
            app::tone_of(seed, dark ? app::DARK_BACKGROUND_TONE : app::LIGHT_BACKGROUND_TONE,
                         app::NEUTRAL_CHROMA);
        QCOMPARE(window()->color(), expected);
        QTest::qWait(100);
        const QImage picture = window()->grabWindow();
        // Two opposite corners, well outside the card: in a picture 1200 pixels wide, width - 5 is
        // column 1195, four in from the last.
        QCOMPARE(picture.pixelColor(4, 4), expected);
        QCOMPARE(picture.pixelColor(picture.width() - 5, picture.height() - 5), expected);
        // The window follows the system at once; the views' own colours
        // wait for their next build.
        app::Theme::set_system_dark_override(!dark);
        QTRY_COMPARE(window()->color(), app::palette(!dark).theme_background);
    }

    // A focused, empty field's hint starts after the cursor.
    void hintStartsAfterTheCursor() {
        load_window();
        QVERIFY(shows("onboardingView"));
        QQuickItem* field = find("whatsapp_input");
        // Searched for inside this field, so that a hint belonging to another field cannot be
        // found instead.
        QQuickItem* hint = testing::find_item(field, QStringLiteral("hint"));
        QVERIFY(hint);
        QVERIFY(!hint->isVisible());
        field->forceActiveFocus();
        QTRY_VERIFY(hint->isVisible());
        QCOMPARE(hint->property("text").toString(),
                 QStringLiteral("e.g. +14155552671 or +923001234567"));
        const QRectF cursor = field->property("cursorRectangle").toRectF();
        const qreal cursor_width = 2;  // Material's text cursor
        // Leaves at least one pixel free after the cursor: with the cursor at x = 16 the hint may
        // start at 19 or further right.
        QVERIFY2(
            hint->x() >= cursor.x() + cursor_width + 1,
            qPrintable(QStringLiteral("hint at %1, cursor at %2").arg(hint->x()).arg(cursor.x())));
        fill("whatsapp_input", "+1");
        QTRY_VERIFY(!hint->isVisible());
    }

    void backOnTheOnlyViewNavigatesNowhere() {
        load_window();
        QVERIFY(shows("onboardingView"));
        const int refreshes = page()->refreshCount();
        page()->viewPop();
        // A navigation is posted to the event loop: it would have run by now.
        QVERIFY(testing::posted_events_handled());
        QCOMPARE(page()->refreshCount(), refreshes);
        QVERIFY(!page()->top_view_route());
    }
};

// Written out because the style has to be chosen before any QML with controls is loaded. The
// application is declared before the test object and so outlives it. qExec() returns the number of
// failures, which makes the exit status non-zero when a test fails.
int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    WindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "window_test.moc"
