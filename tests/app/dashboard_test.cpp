// The dashboard as the user meets it: the real QML view, loaded offscreen,
// with an engine whose browser cannot start (so a run ends by itself at once)
// and a fake lead server on 127.0.0.1.
#include <QtQml/qqmlextensionplugin.h>
#include <QDateTime>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QLocale>
#include <QQuickStyle>
#include <QSignalSpy>
#include <QWheelEvent>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <latch>
#include <thread>

#include "app_page.hpp"
#include "dashboard_controller.hpp"
#include "fake_http_server.hpp"
#include "files/run_journal.hpp"
#include "log_channel.hpp"
#include "net/api_client.hpp"
#include "quick_window.hpp"
#include "settings/run_options.hpp"
#include "settings/settings.hpp"
#include "site/carrier_record.hpp"
#include "temp_dir.hpp"
#include "test_browser.hpp"
#include "theme.hpp"

// Needed for a statically linked QML plugin: without the reference the linker may leave it out,
// and the view's module is not found.
Q_IMPORT_QML_PLUGIN(QuellvarPlugin)

using namespace quellvar;
using app::AppPage;
using app::DashboardController;
using app::LogModel;

namespace {

// The refusals that several rows share, without the "> " that the log puts in front of each line.
const QString START_NOT_NUMERIC = QStringLiteral("Error: Starting MC Number must be numeric");
const QString COUNT_NOT_NUMERIC = QStringLiteral("Error: Count must be numeric");
const QString NO_FOLDER =
    QStringLiteral("Error: Please select a valid directory via the folder picker icon");
const QString NO_FILENAME = QStringLiteral("Error: Filename is required");
// The first line of an accepted start, which tells a passed check from a refusal.
const QString STARTING = QStringLiteral("Starting range walk...");

// Colours that several checks share. RED is expected in the dark theme too; the colours that
// change with the theme are written out where they are used.
const QColor RED("#EF5350");
const QColor GREEN("#66BB6A");
const QColor WHITE("#FFFFFF");

// Records the addresses that the program asks the desktop to open.
class UrlRecorder : public QObject {
    Q_OBJECT
  public:
    QList<QUrl> opened;
  public slots:
    // The desktop services call this slot by the name given to setUrlHandler(), so the two have to
    // stay equal.
    void open(const QUrl& url) { opened << url; }
};

}  // namespace

// init() prepares the folder, the fake lead server and the engine options before each test, and
// the test calls open() when it is ready for a window. Some tests click through a real start;
// others hand run events straight to the controller, which shows what the dashboard does with each
// of them without a browser.
class DashboardTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<testing::TempDir> dir_;
    std::unique_ptr<testing::ScopedWorkingDir> cwd_;
    std::unique_ptr<testing::FakeHttpServer> lead_server_;
    // The engine options hold a plain pointer to this, so cleanup() frees it after the window and
    // after the options are withdrawn.
    std::unique_ptr<QuellvarAPIClient> lead_client_;
    std::unique_ptr<testing::QuickWindow> win_;

    // Kept out of init(), because some tests first write a journal or an options file that the
    // window has to find. The theme comes before the window, so that the view is built in it.
    void open(bool dark = false) {
        app::Theme::set_system_dark_override(dark);
        win_ = std::make_unique<testing::QuickWindow>();
        QVERIFY(win_->window());
        QVERIFY(win_->shows("dashboardView"));
        QVERIFY(dashboard());
    }
    DashboardController* dashboard() const { return win_->dashboard(); }
    LogModel* log() const { return dashboard()->logModel(); }
    // Takes the model, so that a test with two dashboards can read either log.
    QStringList entries(const LogModel* model) const {
        QStringList texts;
        for (int row = 0; row < model->count(); ++row) texts << model->text_at(row);
        return texts;
    }
    QStringList entries() const { return entries(log()); }
    // Publishes a marker line and waits for it: every line published before
    // it on this thread has then been applied.
    void settle() {
        // The counter runs on over all tests and calls, so a marker from an earlier wait cannot
        // satisfy a later one. The marker stays in the log: a test that counts entries has to
        // allow one more for each call.
        static int n = 0;
        const QString marker = QStringLiteral("(marker %1)").arg(++n);
        dashboard()->append_log(marker);
        QTRY_VERIFY(entries().contains("> " + marker));
    }
    // Starts a run whose browser cannot start and waits for its end.
    void start_run(const QString& count) {
        win_->fill("start_mc_input", "5");
        win_->fill("count_input", count);
        win_->fill("folder_input", QString::fromStdString(dir_->path().string()));
        win_->fill("filename_input", "leads");
        // The click goes through the same checks as a user's, so the four inputs above have to be
        // good ones.
        win_->click("start_btn");
        // In a test that starts twice, the first run's line already satisfies this wait. The wait
        // for the worker below is what holds for the second run.
        QTRY_VERIFY(!entries().filter(QRegularExpression("^> Driver Error: ")).isEmpty());
        // The line may arrive while the worker is still alive, and a start made then would be
        // refused, so the end is waited for as well.
        QVERIFY(dashboard()->engine().wait_for_worker(std::chrono::seconds(30)));
    }
    // A visible button (Qt Quick's own dialogs have no object names) whose
    // text, without its mnemonic mark, is `text`.
    static QQuickItem* button_with_text(QQuickItem* item, const QString& text) {
        // Searches depth first and gives up a branch at its first hidden item, so the buttons of a
        // closed dialog are not found.
        if (!item || !item->isVisible()) return nullptr;
        // "&Open" and "Open" both match the text "Open".
        if (item->inherits("QQuickAbstractButton") &&
            item->property("text").toString().remove('&') == text)
            return item;
        for (QQuickItem* child : item->childItems()) {
            if (QQuickItem* found = button_with_text(child, text)) return found;
        }
        return nullptr;
    }
    bool start_enabled() const { return win_->find("start_btn")->isEnabled(); }
    bool stop_enabled() const { return win_->find("stop_btn")->isEnabled(); }

    // The dialog's fields, as the user sees them.
    QStringList option_fields() const {
        // The order is that of fill_options() and of the first four members of RunOptions:
        // browsers, pace, proxy, hub.
        QStringList texts;
        for (const char* name : {"browsers_input", "pace_input", "proxy_input", "grid_input"})
            texts << win_->text_of(name);
        return texts;
    }
    // Whether the item is on screen: found, and it and its ancestors shown
    // (a closed dialog's items are hidden with it).
    bool shown(const char* name) const {
        // find() gives null for an item that has not been created, which counts as not shown.
        QQuickItem* item = win_->find(name);
        return item && item->isVisible();
    }
    void open_options() {
        win_->click("run_options_button");
        QTRY_VERIFY(shown("run_options_save"));
        // The dialog's opening transition has ended, so clicks reach it.
        QTRY_VERIFY(popup_of("run_options_save")->property("opened").toBool());
    }
    // The dialog that holds the item.
    QObject* popup_of(const char* name) const {
        // Climbs the visual parents up to the popup's item. The popup is that item's QObject
        // parent and no visual item itself, and it is the one with the "opened" property.
        for (QQuickItem* item = win_->find(name); item; item = item->parentItem()) {
            if (item->inherits("QQuickPopupItem")) return item->parent();
        }
        return nullptr;
    }
    void fill_options(const QStringList& values) {
        // Expects four values, one for each field. An empty text clears its field, so nothing of
        // an earlier case is left behind.
        const char* names[] = {"browsers_input", "pace_input", "proxy_input", "grid_input"};
        for (int i = 0; i < 4; ++i) win_->fill(names[i], values[i]);
    }
    // The raw bytes, so that two reads show whether a refused or cancelled save has touched the
    // file. A missing file gives an empty string.
    std::string options_file() const {
        std::ifstream in(dir_->path() / RUN_OPTIONS_FILE, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }

  private slots:
    // The new folder becomes the working directory before the sign-up state is written, because
    // the settings file is kept there. Without that state the window would open on the sign-up
    // view, and open() would fail.
    void init() {
        dir_ = std::make_unique<testing::TempDir>();
        cwd_ = std::make_unique<testing::ScopedWorkingDir>(dir_->path());
        set_user_onboarded("ann@example.com");
        lead_server_ = std::make_unique<testing::FakeHttpServer>();
        lead_server_->reply("POST", "/leads/progress/", 200, "{}");
        lead_client_ =
            std::make_unique<QuellvarAPIClient>(lead_server_->base_url(), "https://wa.me/");
        // A run's browser cannot start: no ChromeDriver where it is looked
        // for, and no download service to fetch one from.
        ScraperEngine::Options options;
        options.driver = testing::test_driver_options(dir_->path() / "browser");
        options.driver.chromedriver = dir_->path() / "no-chromedriver";
        // Points the engine at the fake server, so no report leaves this computer.
        options.lead_client = lead_client_.get();
        AppPage::set_engine_options(options);
    }
    // Goes against the order of use: the window with its engine first, then the options that point
    // to the client, then the folder, and the client and its server last.
    void cleanup() {
        win_.reset();
        // The options outlive a test because they are static to AppPage, and they hold a pointer
        // to the client that is freed below.
        AppPage::set_engine_options(std::nullopt);
        cwd_.reset();
        dir_.reset();
        lead_client_.reset();
        lead_server_.reset();
    }

    // Each row gives the four inputs, the one line that the click must publish and the progress
    // text after it. Unless its name says more, a refused row has one bad input and three good
    // ones, so the message can come from that input alone.
    void startChecksTheInputsInOrder_data() {
        QTest::addColumn<QString>("start_mc");
        QTest::addColumn<QString>("count");
        QTest::addColumn<QString>("folder");  // %DIR%: an existing folder
        QTest::addColumn<QString>("filename");
        QTest::addColumn<QString>("line");  // the only line that the click publishes
        QTest::addColumn<QString>("progress");
        // The progress after a refusal: the total has not been touched.
        const QString ok = "Progress: 0 / 0";
        // 2^64 - 1, the largest value of an unsigned 64-bit number.
        const QString largest = "18446744073709551615";

        QTest::newRow("start: blank before") << " 5"
                                             << "3"
                                             << "%DIR%"
                                             << "leads" << START_NOT_NUMERIC << ok;
        QTest::newRow("start: blank after") << "5 "
                                            << "3"
                                            << "%DIR%"
                                            << "leads" << START_NOT_NUMERIC << ok;
        QTest::newRow("start: plus sign") << "+5"
                                          << "3"
                                          << "%DIR%"
                                          << "leads" << START_NOT_NUMERIC << ok;
        QTest::newRow("start: minus sign") << "-5"
                                           << "3"
                                           << "%DIR%"
                                           << "leads" << START_NOT_NUMERIC << ok;
        QTest::newRow("start: decimal point") << "1.5"
                                              << "3"
                                              << "%DIR%"
                                              << "leads" << START_NOT_NUMERIC << ok;
        QTest::newRow("start: exponent") << "1e6"
                                         << "3"
                                         << "%DIR%"
                                         << "leads" << START_NOT_NUMERIC << ok;
        QTest::newRow("start: empty") << ""
                                      << "3"
                                      << "%DIR%"
                                      << "leads" << START_NOT_NUMERIC << ok;
        // These are digits in Unicode but not in ASCII. A check built on QChar::isDigit() would
        // let this row and the full-width one through.
        QTest::newRow("start: Arabic-Indic digits") << QString::fromUtf8("١٢٣") << "3"
                                                    << "%DIR%"
                                                    << "leads" << START_NOT_NUMERIC << ok;
        QTest::newRow("start: superscript digits") << QString::fromUtf8("¹²³") << "3"
                                                   << "%DIR%"
                                                   << "leads" << START_NOT_NUMERIC << ok;
        QTest::newRow("start: full-width digits") << QString::fromUtf8("１２３") << "3"
                                                  << "%DIR%"
                                                  << "leads" << START_NOT_NUMERIC << ok;
        // One more than the largest value: all digits, so it passes as numeric and gets a message
        // of its own.
        QTest::newRow("start: wider than 64 bits")
            << "18446744073709551616"
            << "3"
            << "%DIR%"
            << "leads"
            << "Error: Starting MC Number is too large (at most " + largest + ")" << ok;
        QTest::newRow("count: blank before") << "5"
                                             << " 3"
                                             << "%DIR%"
                                             << "leads" << COUNT_NOT_NUMERIC << ok;
        QTest::newRow("count: sign") << "5"
                                     << "+3"
                                     << "%DIR%"
                                     << "leads" << COUNT_NOT_NUMERIC << ok;
        QTest::newRow("count: decimal point") << "5"
                                              << "3.0"
                                              << "%DIR%"
                                              << "leads" << COUNT_NOT_NUMERIC << ok;
        QTest::newRow("count: exponent") << "5"
                                         << "3e2"
                                         << "%DIR%"
                                         << "leads" << COUNT_NOT_NUMERIC << ok;
        QTest::newRow("count: empty") << "5"
                                      << ""
                                      << "%DIR%"
                                      << "leads" << COUNT_NOT_NUMERIC << ok;
        QTest::newRow("count: Devanagari digit") << "5" << QString::fromUtf8("३") << "%DIR%"
                                                 << "leads" << COUNT_NOT_NUMERIC << ok;
        QTest::newRow("count: wider than 64 bits")
            << "5"
            << "99999999999999999999"
            << "%DIR%"
            << "leads"
            << "Error: Count is too large (at most " + largest + ")" << ok;
        // Each input is good by itself, but two numbers from the largest one on would need one
        // past it. The row "largest start" below shows that a count of 1 still fits.
        QTest::newRow("range past the largest number")
            << largest << "2"
            << "%DIR%"
            << "leads"
            << "Error: The range runs past the largest MC number (" + largest + ")" << ok;
        QTest::newRow("folder: empty") << "5"
                                       << "3"
                                       << ""
                                       << "leads" << NO_FOLDER << ok;
        QTest::newRow("folder: blanks only") << "5"
                                             << "3"
                                             << "  "
                                             << "leads" << NO_FOLDER << ok;
        QTest::newRow("folder: does not exist") << "5"
                                                << "3"
                                                << "%DIR%/gone"
                                                << "leads" << NO_FOLDER << ok;
        // A path that exists but names a file, so existence alone is not enough.
        QTest::newRow("folder: a file") << "5"
                                        << "3"
                                        << "%DIR%/.app_config.json"
                                        << "leads" << NO_FOLDER << ok;
        QTest::newRow("filename: empty") << "5"
                                         << "3"
                                         << "%DIR%"
                                         << "" << NO_FILENAME << ok;
        QTest::newRow("filename: blanks only") << "5"
                                               << "3"
                                               << "%DIR%"
                                               << " \t " << NO_FILENAME << ok;
        // This row and the next two each take away the first wrong input. The message moves from
        // start to count to folder, which shows the order of the checks and that one message is
        // given at a time.
        QTest::newRow("all four wrong") << "x"
                                        << "y"
                                        << ""
                                        << "" << START_NOT_NUMERIC << ok;
        QTest::newRow("count, folder and name wrong") << "5"
                                                      << "y"
                                                      << "%DIR%/gone"
                                                      << "" << COUNT_NOT_NUMERIC << ok;
        QTest::newRow("folder and name wrong") << "5"
                                               << "3"
                                               << "%DIR%/gone"
                                               << "" << NO_FOLDER << ok;

        // From here to "largest count" the rows are accepted: STARTING is published and the total
        // is the count asked for.
        QTest::newRow("leading zeros") << "007"
                                       << "3"
                                       << "%DIR%"
                                       << "leads" << STARTING << "Progress: 0 / 3";
        // Zero passes the checks, and the run has nothing to walk.
        QTest::newRow("count 0") << "5"
                                 << "0"
                                 << "%DIR%"
                                 << "leads" << STARTING << "Progress: 0 / 0";
        // Blanks around the folder and the name are dropped, whereas the same blanks around a
        // number are refused in the rows above.
        QTest::newRow("folder and name with blanks around")
            << "5"
            << "2"
            << " \t%DIR%  "
            << "  leads " << STARTING << "Progress: 0 / 2";
        QTest::newRow("largest start") << largest << "1"
                                       << "%DIR%"
                                       << "leads" << STARTING << "Progress: 0 / 1";
        // As many as a sheet has rows for; one more is refused.
        QTest::newRow("largest count") << "0"
                                       << "1048572"
                                       << "%DIR%"
                                       << "leads" << STARTING << "Progress: 0 / 1048572";
        // An .xlsx sheet has 1048576 rows and the carriers begin at row 5, which leaves 1048576 -
        // 4 = 1048572 rows for them. This count is one more.
        QTest::newRow("count past a sheet")
            << "0"
            << "1048573"
            << "%DIR%"
            << "leads"
            << "Error: A workbook sheet holds at most 1048572 carriers; walk at most that many MC "
               "numbers at once"
            << ok;
    }
    void startChecksTheInputsInOrder() {
        QFETCH(QString, start_mc);
        QFETCH(QString, count);
        QFETCH(QString, folder);
        QFETCH(QString, filename);
        QFETCH(QString, line);
        QFETCH(QString, progress);
        open();
        win_->fill("start_mc_input", start_mc);
        win_->fill("count_input", count);
        // The folder is put in here because QTest runs the data function before init(), when the
        // test's folder does not exist yet.
        win_->fill("folder_input",
                   folder.replace("%DIR%", QString::fromStdString(dir_->path().string())));
        win_->fill("filename_input", filename);
        win_->click("start_btn");
        // Any line that the click published is in the log once this marker is, so the checks below
        // can speak of lines that must not be there.
        settle();

        // The expected line itself tells which outcome the row stands for.
        const bool refused = line.startsWith("Error: ");
        if (refused) {
            // One red line, and nothing else changes.
            QCOMPARE(entries().first(), "> " + line);
            QCOMPARE(entries().size(), 2);  // the line and the marker
            QCOMPARE(log()->color_at(0), RED);
            QVERIFY(start_enabled());
            QVERIFY(!stop_enabled());
            QVERIFY(!dashboard()->engine().worker_alive());
        } else {
            QCOMPARE(entries().first(), "> " + line);
            QCOMPARE(log()->color_at(0), QColor("#6A1CB0"));
            QVERIFY(entries().filter("Error: ").isEmpty());
            QVERIFY(!start_enabled());
            QVERIFY(stop_enabled());
            // Leaves no worker behind for the checks below or for cleanup().
            QVERIFY(dashboard()->engine().wait_for_worker(std::chrono::seconds(30)));
        }
        QCOMPARE(win_->text_of("progress_text"), progress);
        // The value is 0 for refused and accepted rows alike: the browser cannot start, so no MC
        // number is begun.
        QCOMPARE(win_->find("progress_bar")->property("value").toDouble(), 0.0);
    }

    // The two states: Ready until a start passes its checks, Run requested
    // until ABORT, also after the run has ended by itself.
    void buttonsFollowStartAndAbortNotTheRunsEnd() {
        open();
        QVERIFY(start_enabled());
        QVERIFY(!stop_enabled());
        // This returns after the worker has ended, so the buttons checked next are those of a run
        // that is already over.
        start_run("2");
        QVERIFY(!start_enabled());
        QVERIFY(stop_enabled());
        QCOMPARE(win_->text_of("progress_text"), QStringLiteral("Progress: 0 / 2"));
        // Neither the run's end nor a refused start moves them.
        QVERIFY(dashboard()->engine().wait_for_worker(std::chrono::seconds(30)));
        // Handed to the controller as the engine would do it. Neither event may bring START back,
        // since that is left to ABORT.
        dashboard()->on_run_event(RunEnded{RunOutcome::Completed, {}});
        dashboard()->on_run_event(
            StartRefused{StartRefusal::AlreadyRunning, "Scraper is already running!"});
        QVERIFY(!start_enabled());
        QVERIFY(stop_enabled());
        // The enabled button is the raised one, deeper while pressed.
        QQuickItem* stop = win_->find("stop_btn");
        // The elevations checked are 0 for a flat button, 2 for a raised one and 8 for a pressed
        // one.
        QCOMPARE(win_->find("start_btn")->property("elevation").toInt(), 0);
        QCOMPARE(stop->property("elevation").toInt(), 2);
        // Press and release are sent apart, so that the pressed state can be seen between them.
        QTest::mousePress(win_->window(), Qt::LeftButton, Qt::NoModifier, win_->centre_of(stop));
        QTRY_COMPARE(stop->property("elevation").toInt(), 8);
        // Released, the press is a click of ABORT.
        QTest::mouseRelease(win_->window(), Qt::LeftButton, Qt::NoModifier, win_->centre_of(stop));
        QTRY_VERIFY(entries().contains("> !!! Stopping Scraper... !!!"));
        QVERIFY(start_enabled());
        QVERIFY(!stop_enabled());
        // ABORT gives the buttons back but leaves the last progress on show.
        QCOMPARE(win_->text_of("progress_text"), QStringLiteral("Progress: 0 / 2"));

        // A new start keeps the earlier entries and starts the count afresh.
        const int before = log()->count();
        // Goes through only because the first worker has ended; the engine refuses a start while
        // one is alive.
        start_run("4");
        QVERIFY(!start_enabled());
        // One line for each of the two starts: the log is not cleared in between.
        QCOMPARE(entries().count("> " + STARTING), 2);
        QVERIFY(log()->count() > before);
        // The total is now that of the second start, and the count is back at 0.
        QCOMPARE(win_->text_of("progress_text"), QStringLiteral("Progress: 0 / 4"));
    }

    // A second start while the first run's worker is alive starts nothing:
    // the engine refuses it and the user reads why once; the buttons stay in
    // Run requested, before and after the run's end, until ABORT.
    void aSecondStartWhileTheWorkerLivesStartsNothing() {
        // The hub holds the run's browser request until the test lets it go.
        testing::FakeHttpServer hub;
        // The hub's answer hangs on this promise, which keeps the worker inside its browser
        // request, and so alive, for as long as the test needs it.
        std::promise<void> let_go;
        // Sets the promise when a failed check leaves the test early. It is declared after the hub
        // and so destroyed before it, which lets a handler that is still waiting finish.
        struct LetGo {
            std::promise<void>& promise;
            ~LetGo() {
                try {
                    // On the normal way through, the test has set the promise already. set_value()
                    // then throws future_error, which is dropped because a destructor must not
                    // throw.
                    promise.set_value();
                } catch (const std::future_error&) {
                }
            }
        } let_go_at_last{let_go};
        // Shared, so the handler can wait on it again should the engine ask for a session more
        // than once.
        std::shared_future<void> may_answer = let_go.get_future().share();
        hub.on("POST", "/session",
               [may_answer](const httplib::Request&, httplib::Response& response) {
                   may_answer.wait();
                   // Once let go, the hub refuses the session with a WebDriver error, and the run
                   // ends as a driver error.
                   response.status = 500;
                   response.set_content(
                       R"({"value": {"error": "session not created", "message": "no node"}})",
                       "application/json");
               });
        // One browser, no cap on the pace, no proxy, and the browser asked for at the fake hub
        // instead of being started here.
        save_run_options(RunOptions{1, 0, "", hub.base_url()});
        open();
        win_->fill("start_mc_input", "5");
        win_->fill("count_input", "3");
        // Kept for the second start, which is made through handleStart() because the START button
        // is disabled by then.
        const QString folder = QString::fromStdString(dir_->path().string());
        win_->fill("folder_input", folder);
        win_->fill("filename_input", "leads");
        win_->click("start_btn");
        QVERIFY(!start_enabled());
        QVERIFY(stop_enabled());
        // The request has reached the hub, so from here on the worker is known to be alive and
        // held.
        QTRY_VERIFY(hub.hits("/session") >= 1);
        // Into another workbook: the run under way holds the first one's
        // journal, which the window's own checks refuse.
        dashboard()->handleStart("5", "3", folder, "other");
        QTRY_VERIFY2(entries().contains("> Scraper is already running!"),
                     qPrintable(entries().join('\n')));
        QVERIFY(stop_enabled());
        QVERIFY(!start_enabled());

        // The handler answers now, and the first run can come to its end.
        let_go.set_value();
        QTRY_VERIFY(!entries().filter(QRegularExpression("^> Driver Error: ")).isEmpty());
        QVERIFY(dashboard()->engine().wait_for_worker(std::chrono::seconds(30)));
        QVERIFY(!start_enabled());
        QVERIFY(stop_enabled());
        // Counted after the end of the first run: one refusal, one start and one engine run, so
        // the second start was neither run nor put off until later.
        QCOMPARE(entries().count("> Scraper is already running!"), 1);
        QCOMPARE(entries().count("> " + STARTING), 1);
        QCOMPARE(entries().count("> --- Starting Scraper ---"), 1);
    }

    // The colour follows from words in the line, and a line may hold several of them. The mixed
    // rows fix which one wins: "error" goes before "processing", and "processing" before
    // "skipped".
    void lineColours_data() {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QColor>("colour");
        // The light theme's colours; the dark rows at the end give their own.
        const QColor accent("#0090A0"), warning("#D97706"), purple("#6A1CB0");
        QTest::newRow("input message") << false << COUNT_NOT_NUMERIC << RED;
        QTest::newRow("driver error") << false << "Driver Error: no chromedriver" << RED;
        QTest::newRow("engine crashed") << false << "Engine Crashed: disk full" << RED;
        QTest::newRow("fatal") << false << "Fatal error on 5: no such window" << RED;
        // Letter case does not matter, and the word may be part of a longer one: this holds
        // "ERROR" inside "ERRORNEOUS".
        QTest::newRow("capitals") << false << "SOMETHING WENT ERRORNEOUS" << RED;
        QTest::newRow("processing and error") << false << "Processing failed with an error" << RED;
        QTest::newRow("extracted") << false << "Data Extracted for MC Number 5" << GREEN;
        QTest::newRow("successfully") << false << "Chrome Driver closed successfully." << GREEN;
        QTest::newRow("processing")
            << false << "Processing MC Number: 0000005. Number 1 of 3" << accent;
        QTest::newRow("processing and skipped") << false << "processing skipped" << accent;
        QTest::newRow("timed out")
            << false << "MC Number 5: Timed out waiting for page load. Skipping." << warning;
        QTest::newRow("skipped")
            << false << "MC Number 5 Skipped. Cannot click Carrier Registration Details link."
            << warning;
        QTest::newRow("starting") << false << STARTING << purple;
        QTest::newRow("finished") << false << "--- Task Finished ---" << purple;
        // "Restarting" contains "starting", so it gets the same purple.
        QTest::newRow("restarting")
            << false << "Original window lost. Restarting driver." << purple;
        // "Skipping" does not contain "skipped", so this line stays white. The timed-out row above
        // ends in the same word but is coloured for "Timed out".
        QTest::newRow("skipping is not skipped")
            << false << "MC Number 5: Required elements not found. Skipping." << WHITE;
        QTest::newRow("stopped") << false << "Process stopped by user." << WHITE;
        // The word "Warning" does not give the warning colour.
        QTest::newRow("api warning") << false << "API Warning for DOT 35: timeout" << WHITE;
        // An empty line still makes an entry, which shows the bare prefix.
        QTest::newRow("empty") << false << "" << WHITE;
        QTest::newRow("dark: processing")
            << true << "Processing MC Number: 0000005. Number 1 of 3" << QColor("#00F0FF");
        QTest::newRow("dark: timed out") << true << "Timed out" << QColor("#FBBF24");
        QTest::newRow("dark: starting") << true << "--- Starting Scraper ---" << QColor("#8A2BE2");
        QTest::newRow("dark: error") << true << "Error: Filename is required" << RED;
    }
    void lineColours() {
        QFETCH(bool, dark);
        QFETCH(QString, line);
        QFETCH(QColor, colour);
        open(dark);
        dashboard()->append_log(line);
        // The item exists only once the view has laid out the new entry, so it is waited for.
        QTRY_VERIFY(win_->log_entry(0));
        QQuickItem* entry = win_->log_entry(0);
        QCOMPARE(entry->property("text").toString(), "> " + line);
        // Read from the item on screen rather than from the model, so the view's binding is
        // checked as well.
        QCOMPARE(entry->property("color").value<QColor>(), colour);
        // The progress comes from the engine's events, never from a line.
        QCOMPARE(dashboard()->processed_count(), std::uint64_t{0});
    }

    // A resumed run starts counting from what its journal kept; an MC number
    // that another browser gave back counts once.
    void aResumedRunCountsOnFromItsJournal() {
        open();
        // A real start sets the total to 45. Its run ends without a browser, and the events below
        // are then played in by hand.
        start_run("45");
        // The counts are walked, records, without data, failed and browser restarts, in this
        // order. Here 26 walked are 20 records and 6 without data.
        dashboard()->on_run_event(
            RunStarted{RunRequest{.count = 45}, 26, RunCounts{26, 20, 6, 0, 0}});
        QCOMPARE(dashboard()->processed_count(), std::uint64_t{26});
        QCOMPARE(win_->text_of("progress_text"), QStringLiteral("Progress: 26 / 45"));
        // What the journal kept counts from the start.
        QCOMPARE(dashboard()->countsText(),
                 QStringLiteral("20 records \u00b7 6 without data \u00b7 0 failed \u00b7 0 "
                                "browsers working"));
        // The run starts at 5, so MC 31 is the 27th number: 31 - 5 + 1. Browser 1 begins it, then
        // browser 2 takes it over with the flag set, and the count goes from 26 to 27, not 28.
        dashboard()->on_run_event(NumberStarted{31, 27, 1, false});
        dashboard()->on_run_event(NumberStarted{31, 27, 2, true});
        dashboard()->on_run_event(NumberEnded{31, NumberEnd::Record, {}, 2});
        QCOMPARE(dashboard()->processed_count(), std::uint64_t{27});
        QCOMPARE(win_->text_of("progress_text"), QStringLiteral("Progress: 27 / 45"));
    }

    // "before" numbers are played first, then a start is made if the row has a count, and then
    // "processing" numbers follow. The text and the bar are read at the end.
    void progressFollowsTheCounters_data() {
        QTest::addColumn<int>("before");     // MC numbers begun before the start
        QTest::addColumn<QString>("count");  // empty: no start
        QTest::addColumn<int>("processing");
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("value");
        // The number is counted, but without a total the text stays at 0 / 0 and the bar at 0.
        QTest::newRow("no run yet") << 0 << "" << 1 << "Progress: 0 / 0" << 0.0;
        QTest::newRow("count 0") << 0 << "0" << 2 << "Progress: 0 / 0" << 0.0;
        QTest::newRow("one of three") << 0 << "3" << 1 << "Progress: 1 / 3" << 1.0 / 3;
        // The two numbers begun earlier are forgotten at the start, so one more makes 1 of 3 and
        // not 3 of 3.
        QTest::newRow("a start resets the count") << 2 << "3" << 1 << "Progress: 1 / 3" << 1.0 / 3;
        // The text shows more than was asked for as it is; the bar stops at 1.0, where 12 / 10
        // would give 1.2.
        QTest::newRow("twelve of ten") << 0 << "10" << 12 << "Progress: 12 / 10" << 1.0;
    }
    void progressFollowsTheCounters() {
        QFETCH(int, before);
        QFETCH(QString, count);
        QFETCH(int, processing);
        QFETCH(QString, text);
        QFETCH(double, value);
        open();
        // Plays one MC number the way the engine tells of it: begun, a log line, ended. With i = 0
        // it is MC 5, whose place in the range is 5 - 4 = 1.
        auto begin = [&](int i) {
            const auto mc = static_cast<std::uint64_t>(i + 5);
            dashboard()->on_run_event(NumberStarted{mc, mc - 4, 1, false});
            dashboard()->append_log(QStringLiteral("Processing MC Number: %1").arg(i));
            dashboard()->on_run_event(NumberEnded{mc, NumberEnd::Record, {}, 1});  // not counted
        };
        for (int i = 0; i < before; ++i) begin(i);
        // An empty count stands for no start at all, which differs from a start with the count 0.
        if (!count.isEmpty()) start_run(count);
        for (int i = 0; i < processing; ++i) begin(i);
        settle();
        QCOMPARE(win_->text_of("progress_text"), text);
        QQuickItem* bar = win_->find("progress_bar");
        QCOMPARE(bar->property("value").toDouble(), value);
        // The fill may take a moment to reach its width, so it is waited for. On a bar 300 pixels
        // wide, one of three gives 100.
        QTRY_COMPARE(win_->find("progress_fill")->width(), bar->width() * value);
        // With a start, only the numbers begun after it count; without one, those of both loops
        // do.
        QCOMPARE(dashboard()->processed_count(),
                 static_cast<std::uint64_t>(processing + (count.isEmpty() ? before : 0)));
    }

    // The oldest entry goes; the view follows the newest, also once full.
    void fiveHundredAndOneLines() {
        open();
        for (int i = 1; i <= 501; ++i) dashboard()->append_log(QStringLiteral("line %1").arg(i));
        QTRY_COMPARE(log()->count(), 500);
        QTRY_COMPARE(log()->text_at(499), QStringLiteral("> line 501"));
        QCOMPARE(log()->text_at(0), QStringLiteral("> line 2"));
        QQuickItem* view = win_->find("log_output");
        // The view must show as many rows as the model holds after the oldest one was dropped.
        QCOMPARE(view->property("count").toInt(), 500);
        QTRY_VERIFY(view->property("atYEnd").toBool());
        QTRY_VERIFY(win_->log_entry(499));
        QCOMPARE(win_->log_entry(499)->property("text").toString(), QStringLiteral("> line 501"));

        // Scrolled back by the user, then one more line: back at the end.
        const QPointF centre = view->mapToScene(QPointF(view->width() / 2, view->height() / 2));
        // A positive delta turns the wheel away from the user and scrolls up. 2400 is twenty
        // notches of 120, enough to leave the end of the list.
        QWheelEvent wheel(centre, centre, {}, {0, 2400}, Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        // The view has finished following the last line: the follow-ups it
        // posted, the layout of the newest entry and those that layout posts.
        QVERIFY(testing::posted_events_handled());
        QVERIFY(testing::next_frame_drawn(win_->window()));
        QVERIFY(testing::posted_events_handled());
        QTRY_VERIFY(!view->property("moving").toBool());
        // Sent straight to the window, so it has been handled when the call returns; the scrolling
        // it sets off may go on, which the waits below allow for.
        QGuiApplication::sendEvent(win_->window(), &wheel);
        QTRY_VERIFY(!view->property("atYEnd").toBool());
        QTRY_VERIFY(!view->property("moving").toBool());
        // A whole frame is let pass, in which a view that still followed its end would have jumped
        // back.
        QVERIFY(testing::next_frame_drawn(win_->window()));
        QVERIFY(!view->property("atYEnd").toBool());  // the user's place is kept until a new line
        // A line break inside a line is shown as a blank; a long line wraps.
        const QString words = QString("word ").repeated(120).trimmed();
        // The line break tests the blank, and the 120 words make the text too long for one row of
        // the panel.
        dashboard()->append_log("first line\nsecond line " + words);
        QTRY_COMPARE(log()->text_at(499), "> first line second line " + words);
        QCOMPARE(log()->text_at(0), QStringLiteral("> line 3"));
        QTRY_VERIFY(view->property("atYEnd").toBool());
        QTRY_VERIFY(win_->log_entry(499));
        QVERIFY(win_->log_entry(499)->property("lineCount").toInt() >= 2);

        // Dragging the scroll bar up keeps the place the user drags to.
        QQuickItem* bar = win_->find("log_scroll_bar");
        QVERIFY(bar->isVisible());
        // Five pixels above the bar's lower end. The log is at its end, so the handle is there to
        // be grabbed.
        const QPoint bottom =
            bar->mapToScene(QPointF(bar->width() / 2, bar->height() - 5)).toPoint();
        const QPoint middle =
            bar->mapToScene(QPointF(bar->width() / 2, bar->height() / 2)).toPoint();
        QTest::mousePress(win_->window(), Qt::LeftButton, Qt::NoModifier, bottom);
        // Ten steps, 10 ms apart, make this a drag with movement in between. At step 10 the
        // pointer is exactly at the middle, where it is released.
        for (int step = 1; step <= 10; ++step)
            QTest::mouseMove(win_->window(), bottom + (middle - bottom) * step / 10, 10);
        QTest::mouseRelease(win_->window(), Qt::LeftButton, Qt::NoModifier, middle);
        QTRY_VERIFY(!view->property("atYEnd").toBool());
        QTRY_VERIFY(!view->property("moving").toBool());
        QVERIFY(testing::next_frame_drawn(win_->window()));
        QVERIFY(!view->property("atYEnd").toBool());
        // A new line takes the view back to the end, even from a place that the user dragged to.
        dashboard()->append_log("one more");
        QTRY_VERIFY(view->property("atYEnd").toBool());
    }

    // A carrier name read from a web page is shown as the characters it is.
    void markupIsShownAsItsCharacters() {
        open();
        // The image in the line points here, so an attempt to load it would show up among the
        // requests.
        testing::FakeHttpServer images;
        const QString line =
            QStringLiteral(
                "Data Extracted for <b>x</b><img src=\"%1/logo.png\"> &amp; <a href=\"%1\">y</a>")
                .arg(QString::fromStdString(images.base_url()));
        dashboard()->append_log(line);
        QTRY_VERIFY(win_->log_entry(0));
        QQuickItem* entry = win_->log_entry(0);
        QCOMPARE(entry->property("text").toString(), "> " + line);
        // Every character is shown: rich text would show "x", an image and "& y".
        QCOMPARE(entry->property("length").toInt(), line.size() + 2);
        // Drawn, and whatever loading the drawing started has had its turn.
        QVERIFY(testing::next_frame_drawn(win_->window()));
        QVERIFY(testing::posted_events_handled());
        QVERIFY(images.requests().empty());
    }

    // Page text in a line moves nothing on the panel: control and
    // bidirectional characters are gone, a long line is cut with the mark,
    // and the colour is that of the words shown.
    void hostileLinesAreShownCleaned() {
        open();
        // An escape splits the word "Error", direction marks stand around "eman" and before the
        // y's, and a tab is followed by the control U+0085. Then come 2100 letters, more than a
        // line may have.
        const std::string hostile =
            "Err\x1bor for MC 12: \u202Eeman\u202C\t\u0085x\u2066" + std::string(2100, 'y');
        // The text is cut at 2000 characters. "Error for MC 12: eman x" takes 23 of them, so 1977
        // times "y" are left before the mark. The tab and the U+0085 together leave one blank.
        const QString shown = QString::fromStdString(
            "Error for MC 12: eman x" + std::string(2000 - 23, 'y') + std::string(CUT_MARK));
        dashboard()->append_log(QString::fromStdString(hostile));
        QTRY_VERIFY(win_->log_entry(0));
        QCOMPARE(log()->text_at(0), "> " + shown);
        // Red shows that the colour is chosen from the cleaned text: in the raw line the escape
        // breaks up the word "Error".
        QCOMPARE(log()->color_at(0), RED);
        QCOMPARE(win_->log_entry(0)->property("text").toString(), "> " + shown);
    }

    // Each publisher's lines arrive whole and in their order, whichever
    // thread publishes them.
    void linesFromTwoThreadsAllArrive() {
        open();
        constexpr int N = 200;
        // The way an engine publishes its lines. It is fetched here, on the window's thread, and
        // then called from the worker.
        LogCallback engine_log = win_->page()->log_channel().callback();
        // Each side waits for the other, so that both publish at the same time instead of one
        // after the other.
        std::latch go(2);
        std::thread worker([&] {
            go.arrive_and_wait();
            for (int i = 0; i < N; ++i) engine_log("worker line " + std::to_string(i));
        });
        go.arrive_and_wait();
        for (int i = 0; i < N; ++i)
            dashboard()->append_log(QStringLiteral("window line %1").arg(i));
        worker.join();
        // 2 * 200 = 400 lines stay below the 500 that the log keeps, so none is dropped for want
        // of room.
        QTRY_COMPARE(log()->count(), 2 * N);
        const QStringList all = entries();
        // The two streams may mix in any way; what must hold is the order within each, so they are
        // taken apart first.
        QStringList from_worker = all.filter("> worker line ");
        QStringList from_window = all.filter("> window line ");
        QCOMPARE(from_worker.size(), N);
        QCOMPARE(from_window.size(), N);
        for (int i = 0; i < N; ++i) {
            QCOMPARE(from_worker[i], QStringLiteral("> worker line %1").arg(i));
            QCOMPARE(from_window[i], QStringLiteral("> window line %1").arg(i));
        }
    }

    // A rebuilt dashboard starts empty; the earlier one stays subscribed, and
    // both show every line.
    void twoDashboardsOnOnePageBothReceive() {
        open();
        DashboardController* first = dashboard();
        // Typed only to show that the rebuilt view does not take it over.
        win_->fill("start_mc_input", "12");
        first->append_log("before the rebuild");
        QTRY_COMPARE(first->logModel()->count(), 1);

        // Going to the route already shown still builds a fresh view with a controller of its own.
        win_->page()->go("/dashboard");
        QTRY_VERIFY(dashboard() && dashboard() != first);
        DashboardController* second = dashboard();
        QCOMPARE(win_->text_of("start_mc_input"), QString());
        QCOMPARE(win_->text_of("progress_text"), QStringLiteral("Progress: 0 / 0"));
        QVERIFY(start_enabled());
        QVERIFY(!stop_enabled());
        QCOMPARE(second->logModel()->count(), 0);

        // The next three lines come in by three ways: the earlier dashboard, the page's channel as
        // an engine uses it, and the new dashboard. Both logs must get all of them.
        first->append_log("Processing from the first");
        win_->page()->log_channel().callback()("Processing from an engine");
        second->append_log("Processing from the second");
        QTRY_COMPARE(second->logModel()->count(), 3);
        // The line from before the rebuild and the three after it; the new dashboard has only the
        // three.
        QTRY_COMPARE(first->logModel()->count(), 4);
        QCOMPARE(entries(second->logModel()),
                 QStringList({"> Processing from the first", "> Processing from an engine",
                              "> Processing from the second"}));
        // Lines are not progress: only an engine's events count.
        QCOMPARE(first->processed_count(), std::uint64_t{0});
        QCOMPARE(second->processed_count(), std::uint64_t{0});
    }

    void folderPickerFillsTheFieldUnlessCancelled() {
        open();
        QObject* picker = win_->find("dashboardView")->findChild<QObject*>("folder_picker");
        QVERIFY(picker);
        QCOMPARE(picker->property("title").toString(), QStringLiteral("Select Export Folder"));
        // A text that is in the field already, so that a cancelled dialog can be seen to leave it
        // alone.
        win_->fill("folder_input", "/kept");

        win_->click("browse_button");
        QTRY_VERIFY(picker->property("visible").toBool());
        // The dialog is answered through its own methods here, without looking for its buttons.
        QMetaObject::invokeMethod(picker, "reject");
        QTRY_VERIFY(!picker->property("visible").toBool());
        QCOMPARE(win_->text_of("folder_input"), QStringLiteral("/kept"));

        const QUrl chosen = QUrl::fromLocalFile(QString::fromStdString(dir_->path().string()));
        win_->click("browse_button");
        QTRY_VERIFY(picker->property("visible").toBool());
        // Stands in for the user's choice in the list; accepting the dialog then brings it into
        // the field as a plain path, not as a file address.
        picker->setProperty("selectedFolder", chosen);
        QMetaObject::invokeMethod(picker, "accept");
        QTRY_COMPARE(win_->text_of("folder_input"), chosen.toLocalFile());

        // A dialog that answers without a path changes nothing.
        QCOMPARE(dashboard()->folderAfterPicking("/kept", QUrl()), QStringLiteral("/kept"));
    }

    // The picker's OPEN takes the folder it shows when nothing in its list is
    // chosen: here an empty folder, which has nothing to choose.
    void folderPickerOpensTheFolderItShows() {
        open();
        // The blank in the name has to survive the way into an address and back into a path.
        const auto empty = dir_->path() / "empty folder";
        std::filesystem::create_directories(empty);
        const QString shown = QString::fromStdString(empty.string());
        QObject* picker = win_->find("dashboardView")->findChild<QObject*>("folder_picker");
        QVERIFY(picker);
        // Sets the folder that is shown, not the one that is chosen: selectedFolder is left alone
        // on purpose.
        picker->setProperty("currentFolder", QUrl::fromLocalFile(shown));
        win_->click("browse_button");
        QTRY_VERIFY(picker->property("visible").toBool());
        QQuickItem* open_button = nullptr;
        // The assignment inside the check is intended: the search is repeated until the button is
        // there, and the last result is kept for the click below.
        QTRY_VERIFY((open_button = button_with_text(win_->window()->contentItem(), "Open")));
        QTRY_VERIFY(open_button->isEnabled());
        win_->click(open_button);
        QTRY_VERIFY(!picker->property("visible").toBool());
        QCOMPARE(win_->text_of("folder_input"), shown);
    }

    // Every option goes into the file and comes back when the dialog opens
    // again; a bad value is refused in the dialog's words (its fields', never
    // the terminal runner's flags) and nothing is saved.
    void runOptionsRoundTripAndRefusals() {
        open();
        open_options();
        // What the dialog shows when there is no options file: one browser, and no pace, proxy or
        // hub.
        QCOMPARE(option_fields(), QStringList({"1", "", "", ""}));
        QCOMPARE(win_->text_of("run_options_problem"), QString());
        fill_options({"4", "2.5", "socks5://127.0.0.1:1080", "http://127.0.0.1:4444"});
        win_->click("run_options_save");
        QTRY_VERIFY(!shown("run_options_save"));
        // Read back with the program's own reader, so what is checked is the value a run would
        // get, not the layout of the file.
        QCOMPARE(read_run_options().options,
                 (RunOptions{4, 2.5, "socks5://127.0.0.1:1080", "http://127.0.0.1:4444"}));
        open_options();
        QCOMPARE(option_fields(),
                 QStringList({"4", "2.5", "socks5://127.0.0.1:1080", "http://127.0.0.1:4444"}));

        // The content after a good save; each refused save below must leave exactly this.
        const std::string saved = options_file();
        // The values stand in the order of fill_options(). The refusals come from the program's
        // own functions, so their wording is not repeated here.
        struct Bad {
            QStringList values;
            std::string refusal;
        };
        // One bad value in each row. The browsers field may not be empty, while an empty pace,
        // proxy or hub is accepted further down.
        const Bad bad[] = {
            {{"0", "", "", ""}, browsers_refusal("0", RefusalWords::Dialog)},
            {{"17", "", "", ""}, browsers_refusal("17", RefusalWords::Dialog)},
            {{"", "", "", ""}, browsers_refusal("", RefusalWords::Dialog)},
            {{"2", "0", "", ""}, pace_refusal("0", RefusalWords::Dialog)},
            {{"2", "fast", "", ""}, pace_refusal("fast", RefusalWords::Dialog)},
            {{"2", "", "ann:pw@proxy:8080", ""},
             proxy_refusal("ann:pw@proxy:8080", RefusalWords::Dialog)},
            {{"2", "", "proxy", ""}, proxy_refusal("proxy", RefusalWords::Dialog)},
            {{"2", "", "", "127.0.0.1:4444"}, grid_refusal("127.0.0.1:4444", RefusalWords::Dialog)},
        };
        // All cases go through the same open dialog, so a message must also replace the one before
        // it.
        for (const Bad& b : bad) {
            fill_options(b.values);
            win_->click("run_options_save");
            QTRY_COMPARE(win_->text_of("run_options_error"), QString::fromStdString(b.refusal));
            // The terminal runner's flags begin with "--", so this shows that the message speaks
            // of the dialog's fields.
            QVERIFY(!win_->text_of("run_options_error").contains("--"));
            QVERIFY(shown("run_options_save"));
            QCOMPARE(options_file(), saved);
        }
        // Cancel keeps the file as it was; empty pace, proxy and hub are
        // no cap, none and this computer.
        win_->click("run_options_cancel");
        QTRY_VERIFY(!shown("run_options_save"));
        QCOMPARE(options_file(), saved);
        open_options();
        // The message of the last refusal must not be there when the dialog opens again.
        QCOMPARE(win_->text_of("run_options_error"), QString());
        // The blanks around the 3 are dropped, and an empty pace is stored as 0, which stands for
        // no cap.
        fill_options({" 3 ", "", "", ""});
        win_->click("run_options_save");
        QTRY_VERIFY(!shown("run_options_save"));
        QCOMPARE(read_run_options().options, (RunOptions{3, 0, "", ""}));
    }

    // "Also save a CSV" is saved with the other options and shown again when
    // the dialog opens; START takes it to the run, whose journal then says
    // that it keeps a CSV.
    void csvOptionIsSavedAndTakenByStart() {
        open();
        open_options();
        QQuickItem* csv = win_->find("csv_checkbox");
        QCOMPARE(csv->property("text").toString(), QStringLiteral("Also save a CSV"));
        QVERIFY(!csv->property("checked").toBool());
        win_->click(csv);
        QTRY_VERIFY(csv->property("checked").toBool());
        win_->click("run_options_save");
        QTRY_VERIFY(!shown("run_options_save"));
        // The fifth member is the CSV choice; the four before it are still the defaults.
        QCOMPARE(read_run_options().options, (RunOptions{1, 0, "", "", true}));
        open_options();
        QVERIFY(win_->find("csv_checkbox")->property("checked").toBool());
        // The box is ticked again from the file, and leaving by cancel keeps it so for the start
        // below.
        win_->click("run_options_cancel");
        QTRY_VERIFY(!shown("run_options_save"));

        start_run("3");
        // The run got no browser and so did not finish, which is why its journal is still there.
        // start_run() has waited for the worker, so the file can be opened here.
        QVERIFY(RunJournal(dir_->path() / "leads.xlsx.journal").keeps_csv());

        // Unticking has to reach the file too, not just ticking.
        open_options();
        win_->click("csv_checkbox");
        QTRY_VERIFY(!win_->find("csv_checkbox")->property("checked").toBool());
        win_->click("run_options_save");
        QTRY_VERIFY(!shown("run_options_save"));
        QVERIFY(!read_run_options().options.csv);
    }

    // Each kind is made in the test itself, in the place of the options file and before the window
    // opens.
    void runOptionsSurviveAHostileFile_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("60,000-character proxy") << "long proxy";
        QTest::newRow("FIFO") << "fifo";
        QTest::newRow("10 MB") << "huge";
        QTest::newRow("deep nesting") << "deep";
        QTest::newRow("wrong types") << "types";
    }
    // Whatever is in the file's place, the dialog opens at once with the
    // defaults, says so, and saving puts a good file there.
    void runOptionsSurviveAHostileFile() {
        QFETCH(QString, kind);
        const auto path = dir_->path() / RUN_OPTIONS_FILE;
        // Opening a FIFO for reading normally blocks until somebody writes to it, so a plain read
        // would hang the window.
        if (kind == "fifo") {
            QCOMPARE(::mkfifo(path.c_str(), 0600), 0);
        } else if (kind == "huge") {
            // Valid JSON followed by 10 * 1048576 blanks. The dialog is expected to show 1 browser
            // and not 4, so the size alone rules the file out.
            dir_->write(RUN_OPTIONS_FILE, R"({"browsers": 4})" + std::string(10 << 20, ' '));
        } else if (kind == "long proxy") {
            // A well-formed file with a proxy far longer than an address can be.
            dir_->write(RUN_OPTIONS_FILE, "{\"proxy\": \"" + std::string(60000, 'a') + "\"}");
        } else if (kind == "deep") {
            // 100,000 arrays inside one another, which could use up the stack of a parser that
            // calls itself for each level.
            dir_->write(RUN_OPTIONS_FILE, "{\"browsers\": " + std::string(100000, '[') +
                                              std::string(100000, ']') + "}");
        } else {
            // Every member is there, but each has a JSON type that does not belong to it, so each
            // falls back to its default.
            dir_->write(RUN_OPTIONS_FILE,
                        R"({"browsers": "4", "pace_per_minute": [], "proxy": 1, "grid_url": {}})");
        }
        open();
        open_options();
        QCOMPARE(option_fields(), QStringList({"1", "", "", ""}));
        // Either beginning will do: depending on the kind, some of the options or the file as a
        // whole could not be used.
        QVERIFY(win_->text_of("run_options_problem").startsWith("Some saved run options") ||
                win_->text_of("run_options_problem").startsWith("The saved run options"));
        QVERIFY(win_->find("run_options_problem")->isVisible());
        if (kind == "fifo") std::filesystem::remove(path);
        fill_options({"2", "30", "", ""});
        win_->click("run_options_save");
        QTRY_VERIFY(!shown("run_options_save"));
        QCOMPARE(read_run_options().options, (RunOptions{2, 30, "", ""}));
        // After a good save the reader has nothing left to complain about, so the notice is gone
        // for the next opening.
        QCOMPARE(read_run_options().problem, std::string());
    }

    // A saved proxy or hub that cannot be used (a 60,000-character proxy
    // once crashed the window as START read it) stops START with the
    // terminal runner's refusal: no run goes out without the user's proxy.
    void startRefusesASavedAddressThatCannotBeUsed_data() {
        // The row names one member of the options file, its value and the refusal that START must
        // publish for it.
        QTest::addColumn<QString>("member");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("refusal");
        const std::string long_proxy(60000, 'a');
        // Called without RefusalWords::Dialog, this gives the terminal runner's wording, which is
        // what START shows.
        QTest::newRow("60,000-character proxy")
            << "proxy" << QString::fromStdString(long_proxy)
            << QString::fromStdString(proxy_refusal(long_proxy));
        QTest::newRow("hub with a password")
            << "grid_url"
            << "http://ann:pw@127.0.0.1:4444"
            << QString::fromStdString(grid_refusal("http://ann:pw@127.0.0.1:4444"));
    }
    void startRefusesASavedAddressThatCannotBeUsed() {
        QFETCH(QString, member);
        QFETCH(QString, value);
        QFETCH(QString, refusal);
        // Written by hand, because the dialog would refuse to save such a value. The browsers
        // member is good, so the refusal can come only from the other one.
        dir_->write(RUN_OPTIONS_FILE, "{\"browsers\": 2, \"" + member.toStdString() + "\": \"" +
                                          value.toStdString() + "\"}");
        open();
        win_->fill("start_mc_input", "5");
        win_->fill("count_input", "3");
        win_->fill("folder_input", QString::fromStdString(dir_->path().string()));
        win_->fill("filename_input", "leads");
        win_->click("start_btn");
        // Ensures that a second line, if the click made one, would be in the log before the
        // entries are counted.
        settle();
        QCOMPARE(entries().size(), 2);  // the refusal and the marker
        QCOMPARE(entries().first(), "> " + refusal);
        QCOMPARE(log()->color_at(0), RED);
        QVERIFY(start_enabled());
        QVERIFY(!stop_enabled());
        // Refused before any engine work: no worker, and below, a total that is still 0.
        QVERIFY(!dashboard()->engine().worker_alive());
        QCOMPARE(win_->text_of("progress_text"), QStringLiteral("Progress: 0 / 0"));
    }

    // START takes the saved options: the browsers come from the hub named
    // there, and each is asked to use the proxy.
    void aRunTakesTheSavedOptions() {
        testing::FakeHttpServer hub;
        // The hub refuses every session, which gives the run the driver error that start_run()
        // waits for.
        hub.reply("POST", "/session", 500,
                  R"({"value": {"error": "session not created", "message": "no node"}})");
        // Two browsers, no cap on the pace, and a proxy written without a scheme.
        save_run_options(RunOptions{2, 0, "127.0.0.1:3128", hub.base_url()});
        open();
        start_run("3");
        QVERIFY(hub.hits("/session") >= 1);
        const std::string request = hub.requests().front().body;
        QVERIFY2(request.find("--proxy-server=http://127.0.0.1:3128") != std::string::npos,
                 request.c_str());
    }

    // The line under the inputs appears for the inputs of an unfinished
    // run, however the folder is written, and for no other.
    void resumeLineShowsForMatchingInputsOnly() {
        {
            // The inner block closes the journal before the window looks at it, since a journal in
            // use is held by its owner.
            RunJournal journal(dir_->path() / "leads.xlsx.journal");
            // The identity is the start, the count, the folder and the file name; the inputs typed
            // below are compared with these.
            journal.begin(RunIdentity{5, 45, dir_->path().string(), "leads"}, "1.0");
            // Stores 26 numbers, 5 to 30, as walked without a record, which makes the 26 of 45 in
            // the line.
            for (std::uint64_t mc = 5; mc < 5 + 26; ++mc) journal.store(mc, NumberOutcome::Skipped);
        }
        open();
        const QString folder = QString::fromStdString(dir_->path().string());
        const QString expected = QStringLiteral(
            "An unfinished run of these inputs: 26 of 45 MC numbers walked. START goes on with "
            "it.");
        // Fills all four inputs one after another. The answer may come later than the typing, so
        // each call is followed by a check that waits.
        auto type = [&](const QString& start, const QString& count, const QString& where,
                        const QString& name) {
            win_->fill("start_mc_input", start);
            win_->fill("count_input", count);
            win_->fill("folder_input", where);
            win_->fill("filename_input", name);
        };
        type("5", "45", folder, "leads");
        QTRY_COMPARE(dashboard()->resumeText(), expected);
        QTRY_VERIFY(win_->find("resume_line")->isVisible());
        QCOMPARE(win_->text_of("resume_text"), expected);
        // Each of these differs from the journal's run in exactly one input; the last one lacks
        // its count.
        const QList<QStringList> others = {
            {"5", "44", folder, "leads"}, {"6", "45", folder, "leads"},
            {"5", "45", folder, "other"}, {"5", "45", folder + "/missing", "leads"},
            {"5", "", folder, "leads"},
        };
        for (const QStringList& other : others) {
            type(other[0], other[1], other[2], other[3]);
            QTRY_COMPARE(dashboard()->resumeText(), QString());
            QVERIFY(!win_->find("resume_line")->isVisible());
            // Brings the line back after each case, so that the next empty text is a real change
            // and not left over from the case before.
            type("5", "45", folder, "leads");
            QTRY_COMPARE(dashboard()->resumeText(), expected);
        }
        // The same run written in another way: "005" is 5, the folder ends in a slash, and the
        // name has blanks around it and its extension already.
        type("005", "45", folder + "/", " leads.xlsx ");
        QTRY_COMPARE(dashboard()->resumeText(), expected);
    }

    // "Start over" asks first; only a yes sets the old run aside, as the
    // terminal runner's --fresh does.
    void startOverAsksThenSetsTheOldRunAside() {
        const auto journal_path = dir_->path() / "leads.xlsx.journal";
        {
            // Closed at the end of the block, so that the window can take the journal over. One of
            // its three numbers is walked.
            RunJournal journal(journal_path);
            journal.begin(RunIdentity{5, 3, dir_->path().string(), "leads"}, "1.0");
            journal.store(5, NumberOutcome::Skipped);
        }
        open();
        win_->fill("start_mc_input", "5");
        win_->fill("count_input", "3");
        win_->fill("folder_input", QString::fromStdString(dir_->path().string()));
        win_->fill("filename_input", "leads");
        QTRY_VERIFY(shown("resume_line"));
        win_->click("start_over_button");
        QTRY_VERIFY(shown("start_over_cancel"));
        // Cancel comes first: no line is published, and the old run stays as it was.
        win_->click("start_over_cancel");
        QTRY_VERIFY(!shown("start_over_cancel"));
        QVERIFY(entries().isEmpty());
        // One number was stored above, so a count of 1 shows the journal untouched.
        QCOMPARE(RunJournal::glance(journal_path)->walked, std::size_t{1});

        win_->click("start_over_button");
        QTRY_VERIFY(shown("start_over_confirm"));
        win_->click("start_over_confirm");
        // The new name is made like those of free_name_beside(), with the word "previous" and the
        // journal's ending after it.
        QTRY_VERIFY(entries().contains(
            "> Kept the unfinished run's journal as leads (previous).xlsx.journal."));
        // The files are looked at only when no run is using them any more.
        QVERIFY(dashboard()->engine().wait_for_worker(std::chrono::seconds(30)));
        QVERIFY(std::filesystem::exists(dir_->path() / "leads (previous).xlsx.journal"));
        // The old journal was set aside, so nothing may be taken over from it.
        QVERIFY(entries().filter("> Resuming").isEmpty());
    }

    // The pace, the time left, a pause for the site and the counts, all
    // from the run's events.
    void statsFollowTheEvents() {
        open();
        // Before the first run there is no pace and there are no counts, so neither line takes up
        // room.
        QCOMPARE(win_->find("rate_text")->isVisible(), false);
        QCOMPARE(win_->find("counts_text")->isVisible(), false);
        // This run ends at once for want of a browser. The events from here on are the test's own,
        // in the order a real run would send them.
        start_run("10");
        DashboardController* d = dashboard();
        RunStarted started{RunRequest{.count = 10}, 0, {}};
        started.request.options.browsers = 2;  // as the engine tells a run of two browsers
        d->on_run_event(started);
        // Both browsers report themselves ready, which makes the "2 browsers working" below.
        d->on_run_event(BrowserChanged{1, BrowserState::Ready});
        d->on_run_event(BrowserChanged{2, BrowserState::Ready});
        // No number has ended yet, so there is nothing to work a pace out from.
        QCOMPARE(d->rateText(), QStringLiteral("Measuring the pace..."));
        // Three walked: two records and one without data.
        RunCounts counts{3, 2, 1, 0, 0};
        d->on_run_event(NumberEnded{5, NumberEnd::Record, counts, 1});
        // The pace depends on how fast the test itself runs, so only the form of the text is
        // checked, with either wording for the time left.
        QVERIFY2(d->rateText().contains(QRegularExpression(
                     "^[0-9.,]+ MC numbers a minute, (about .* left|under a minute left)$")),
                 qPrintable(d->rateText()));
        QCOMPARE(d->countsText(),
                 QStringLiteral("2 records \u00b7 1 without data \u00b7 0 failed \u00b7 2 "
                                "browsers working"));
        QTRY_COMPARE(win_->text_of("counts_text"), d->countsText());
        QVERIFY(win_->find("rate_text")->isVisible());

        const auto until = std::chrono::system_clock::now() + std::chrono::minutes(4);
        // The pause takes the place of the pace in the same line, with the time at which the run
        // goes on.
        d->on_run_event(Paused{until, PauseReason::SiteDidNotAnswer, 1});
        d->on_run_event(BrowserChanged{2, BrowserState::GivenUp});
        // Converted to local time and written in the locale's short form, so the test holds in any
        // time zone and language setting.
        const QString at = QLocale().toString(
            QDateTime::fromMSecsSinceEpoch(
                std::chrono::duration_cast<std::chrono::milliseconds>(until.time_since_epoch())
                    .count())
                .time(),
            QLocale::ShortFormat);
        QCOMPARE(d->rateText(),
                 QStringLiteral("The site is not answering; the run waits until %1.").arg(at));
        // One of the two has given up, which leaves 2 - 1 = 1 and turns the noun into the
        // singular.
        QVERIFY(d->countsText().endsWith("\u00b7 1 browser working"));
        // A number that ends shows that the run goes on, so the pace replaces the notice even
        // though the four minutes are not over.
        d->on_run_event(NumberEnded{6, NumberEnd::Record, RunCounts{4, 3, 1, 0, 0}, 1});
        QVERIFY(d->rateText().contains("MC numbers a minute"));
    }

    // Once a workbook exists its buttons show; they hand the workbook and
    // its folder to the desktop. A fallback workbook is the one opened.
    void workbookButtonsOpenTheWorkbookAndItsFolder() {
        open();
        QVERIFY(!win_->find("run_end_bar")->isVisible());
        start_run("3");
        DashboardController* d = dashboard();
        d->on_run_event(RunStarted{RunRequest{.count = 3}, 0, {}});
        const auto own = dir_->path() / "leads.xlsx";
        // No file is made at this path: the event carries just the path, and the recorder below
        // stands in for the desktop.
        const auto fallback = dir_->path() / "home" / "leads.xlsx";
        d->on_run_event(WorkbookWritten{own, 20, false});
        QTRY_VERIFY(win_->find("open_workbook_btn")->isVisible());
        // The later workbook replaces the earlier one, so both buttons must now lead to the
        // fallback and its folder.
        d->on_run_event(WorkbookWritten{fallback, 21, true});
        // Set up before the event, since a spy records only what is sent after it was made.
        QSignalSpy ended(d, &DashboardController::runEnded);
        // The numbers do not add up with one another; being different, they show which count lands
        // where in the summary.
        d->on_run_event(RunEnded{RunOutcome::Completed, RunCounts{3, 21, 0, 0, 1}});
        QCOMPARE(ended.count(), 1);
        QTRY_COMPARE(win_->text_of("summary_text"),
                     QStringLiteral("Summary: 3 of 3 MC numbers walked, 21 records, 0 without "
                                    "data, 0 failed, 1 browser restarts."));
        QVERIFY(win_->find("summary_text")->isVisible());

        UrlRecorder recorder;
        // Catches what the two buttons hand over, in the order of the clicks: the workbook, then
        // the folder that holds it.
        QDesktopServices::setUrlHandler("file", &recorder, "open");
        win_->click("open_workbook_btn");
        win_->click("show_folder_btn");
        QDesktopServices::unsetUrlHandler("file");
        QCOMPARE(recorder.opened,
                 QList<QUrl>({QUrl::fromLocalFile(QString::fromStdString(fallback.string())),
                              QUrl::fromLocalFile(
                                  QString::fromStdString(fallback.parent_path().string()))}));
    }

    void linkOpensTheMakersSite() {
        open();
        UrlRecorder recorder;
        // Both schemes are caught, so the link cannot open a real browser whichever of them it
        // uses.
        QDesktopServices::setUrlHandler("https", &recorder, "open");
        QDesktopServices::setUrlHandler("http", &recorder, "open");
        win_->click("quellvar_link");
        QDesktopServices::unsetUrlHandler("https");
        QDesktopServices::unsetUrlHandler("http");
        // Compared with the page's own address, so the check holds when that address changes.
        QCOMPARE(recorder.opened, QList<QUrl>({win_->page()->websiteUrl()}));
    }

    // The parts that the layout fixes in size, and the header's wrapping.
    void layout() {
        open();
        QQuickItem* panel = win_->find("config_panel");
        // The panel's width is fixed; the field and button heights below do not depend on the
        // window either.
        QCOMPARE(panel->width(), 380.0);
        for (const char* field :
             {"start_mc_input", "count_input", "folder_input", "filename_input"})
            QCOMPARE(win_->find(field)->height(), 52.0);
        QQuickItem* start = win_->find("start_btn");
        QQuickItem* stop = win_->find("stop_btn");
        QCOMPARE(start->height(), 48.0);
        QCOMPARE(start->width(), stop->width());
        // Each fill is the button's full 48 px; START, enabled, is raised
        // and ABORT, disabled, lies flat.
        for (QQuickItem* button : {start, stop}) {
            // The Material style by default insets a button's background from its top and bottom,
            // which would make the fill smaller than the button. Height 48 at y = 0 shows that no
            // inset is left.
            auto* fill = button->property("background").value<QQuickItem*>();
            QCOMPARE(fill->height(), 48.0);
            QCOMPARE(fill->y(), 0.0);
            QCOMPARE(fill->width(), button->width());
        }
        QCOMPARE(start->property("elevation").toInt(), 2);
        QCOMPARE(stop->property("elevation").toInt(), 0);
        // The bar and the log take the height left at the bottom of their panels.
        QQuickItem* bar = win_->find("progress_bar");
        // The bar's lower edge, translated into the panel's coordinates, lies 20 pixels above the
        // panel's own: its padding, with no unused room.
        QCOMPARE(bar->mapToItem(panel, QPointF(0, bar->height())).y(), panel->height() - 20);
        QQuickItem* logs = win_->find("log_container");
        QQuickItem* log_panel = win_->find("log_panel");
        QCOMPARE(logs->mapToItem(log_panel, QPointF(0, logs->height())).y(),
                 log_panel->height() - 20);

        QQuickItem* left = win_->find("header_left");
        QQuickItem* right = win_->find("header_right");
        // Positions are compared in the scene, since two items' own coordinates count from their
        // parents and may not be comparable.
        auto top_of = [](QQuickItem* item) { return item->mapToScene(QPointF(0, 0)); };
        QCOMPARE(top_of(right).y(), top_of(left).y());
        // In a wide window the right part ends 25 pixels from the window's edge, on the same line
        // as the left part.
        QCOMPARE(top_of(right).x() + right->width(), win_->window()->width() - 25.0);
        // The window's minimum width could keep it from getting as narrow as the next line asks.
        win_->window()->setMinimumWidth(0);
        win_->window()->setWidth(480);
        // The layout follows the new width a little later, so this is waited for. The right part
        // then stands below the left one and starts at the 25 pixel margin.
        QTRY_VERIFY(top_of(right).y() >= top_of(left).y() + left->height());
        QCOMPARE(top_of(right).x(), 25.0);
        // The panel has to move down with the taller header instead of being covered by it.
        QVERIFY(top_of(panel).y() > top_of(right).y() + right->height());
    }
};

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    // Chosen before any Quick Controls are loaded; the elevations and button fills checked above
    // belong to this style.
    QQuickStyle::setStyle(QStringLiteral("Material"));
    DashboardTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "dashboard_test.moc"
