// The dashboard as the user meets it: the real QML view, loaded offscreen,
// with an engine whose browser cannot start (so a run ends by itself at once)
// and a fake lead server on 127.0.0.1.
#include <QtQml/qqmlextensionplugin.h>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QQuickStyle>
#include <QSignalSpy>
#include <QWheelEvent>

#include <filesystem>
#include <latch>
#include <thread>

#include "api_client.hpp"
#include "app_page.hpp"
#include "dashboard_controller.hpp"
#include "fake_http_server.hpp"
#include "log_channel.hpp"
#include "quick_window.hpp"
#include "settings.hpp"
#include "temp_dir.hpp"
#include "test_browser.hpp"
#include "theme.hpp"

Q_IMPORT_QML_PLUGIN(QuellvarPlugin)

using namespace quellvar;
using app::AppPage;
using app::DashboardController;
using app::LogModel;

namespace {

const QString START_NOT_NUMERIC = QStringLiteral("Error: Starting MC Number must be numeric");
const QString COUNT_NOT_NUMERIC = QStringLiteral("Error: Count must be numeric");
const QString NO_FOLDER =
    QStringLiteral("Error: Please select a valid directory via the folder picker icon");
const QString NO_FILENAME = QStringLiteral("Error: Filename is required");
const QString STARTING = QStringLiteral("Starting range walk...");

const QColor RED("#EF5350");
const QColor GREEN("#66BB6A");
const QColor WHITE("#FFFFFF");

// Records the addresses that the program asks the desktop to open.
class UrlRecorder : public QObject {
    Q_OBJECT
  public:
    QList<QUrl> opened;
  public slots:
    void open(const QUrl& url) { opened << url; }
};

}  // namespace

class DashboardTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<testing::TempDir> dir_;
    std::unique_ptr<testing::ScopedWorkingDir> cwd_;
    std::unique_ptr<testing::FakeHttpServer> lead_server_;
    std::unique_ptr<QuellvarAPIClient> lead_client_;
    std::unique_ptr<testing::QuickWindow> win_;

    void open(bool dark = false) {
        app::Theme::set_system_dark_override(dark);
        win_ = std::make_unique<testing::QuickWindow>();
        QVERIFY(win_->window());
        QVERIFY(win_->shows("dashboardView"));
        QVERIFY(dashboard());
    }
    DashboardController* dashboard() const { return win_->dashboard(); }
    LogModel* log() const { return dashboard()->logModel(); }
    QStringList entries(const LogModel* model) const {
        QStringList texts;
        for (int row = 0; row < model->count(); ++row) texts << model->text_at(row);
        return texts;
    }
    QStringList entries() const { return entries(log()); }
    // Publishes a marker line and waits for it: every line published before
    // it on this thread has then been applied.
    void settle() {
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
        win_->click("start_btn");
        QTRY_VERIFY(!entries().filter(QRegularExpression("^> Driver Error: ")).isEmpty());
        QVERIFY(dashboard()->engine().wait_for_worker(std::chrono::seconds(30)));
    }
    // A visible button (Qt Quick's own dialogs have no object names) whose
    // text, without its mnemonic mark, is `text`.
    static QQuickItem* button_with_text(QQuickItem* item, const QString& text) {
        if (!item || !item->isVisible()) return nullptr;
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

  private slots:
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
        options.lead_client = lead_client_.get();
        AppPage::set_engine_options(options);
    }
    void cleanup() {
        win_.reset();
        AppPage::set_engine_options(std::nullopt);
        cwd_.reset();
        dir_.reset();
        lead_client_.reset();
        lead_server_.reset();
    }

    void startChecksTheInputsInOrder_data() {
        QTest::addColumn<QString>("start_mc");
        QTest::addColumn<QString>("count");
        QTest::addColumn<QString>("folder");  // %DIR%: an existing folder
        QTest::addColumn<QString>("filename");
        QTest::addColumn<QString>("line");  // the only line that the click publishes
        QTest::addColumn<QString>("progress");
        const QString ok = "Progress: 0 / 0";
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
        QTest::newRow("start: Arabic-Indic digits") << QString::fromUtf8("١٢٣") << "3"
                                                    << "%DIR%"
                                                    << "leads" << START_NOT_NUMERIC << ok;
        QTest::newRow("start: superscript digits") << QString::fromUtf8("¹²³") << "3"
                                                   << "%DIR%"
                                                   << "leads" << START_NOT_NUMERIC << ok;
        QTest::newRow("start: full-width digits") << QString::fromUtf8("１２３") << "3"
                                                  << "%DIR%"
                                                  << "leads" << START_NOT_NUMERIC << ok;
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

        QTest::newRow("leading zeros") << "007"
                                       << "3"
                                       << "%DIR%"
                                       << "leads" << STARTING << "Progress: 0 / 3";
        QTest::newRow("count 0") << "5"
                                 << "0"
                                 << "%DIR%"
                                 << "leads" << STARTING << "Progress: 0 / 0";
        QTest::newRow("folder and name with blanks around")
            << "5"
            << "2"
            << " \t%DIR%  "
            << "  leads " << STARTING << "Progress: 0 / 2";
        QTest::newRow("largest start") << largest << "1"
                                       << "%DIR%"
                                       << "leads" << STARTING << "Progress: 0 / 1";
        QTest::newRow("largest count") << "0" << largest << "%DIR%"
                                       << "leads" << STARTING << "Progress: 0 / " + largest;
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
        win_->fill("folder_input",
                   folder.replace("%DIR%", QString::fromStdString(dir_->path().string())));
        win_->fill("filename_input", filename);
        win_->click("start_btn");
        settle();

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
            QVERIFY(dashboard()->engine().wait_for_worker(std::chrono::seconds(30)));
        }
        QCOMPARE(win_->text_of("progress_text"), progress);
        QCOMPARE(win_->find("progress_bar")->property("value").toDouble(), 0.0);
    }

    // The two states: Ready until a start passes its checks, Run requested
    // until ABORT, also after the run has ended by itself.
    void buttonsFollowStartAndAbortNotTheRunsEnd() {
        open();
        QVERIFY(start_enabled());
        QVERIFY(!stop_enabled());
        start_run("2");
        QVERIFY(!start_enabled());
        QVERIFY(stop_enabled());
        QCOMPARE(win_->text_of("progress_text"), QStringLiteral("Progress: 0 / 2"));
        // The enabled button is the raised one, deeper while pressed.
        QQuickItem* stop = win_->find("stop_btn");
        QCOMPARE(win_->find("start_btn")->property("elevation").toInt(), 0);
        QCOMPARE(stop->property("elevation").toInt(), 2);
        QTest::mousePress(win_->window(), Qt::LeftButton, Qt::NoModifier, win_->centre_of(stop));
        QTRY_COMPARE(stop->property("elevation").toInt(), 8);
        // Released, the press is a click of ABORT.
        QTest::mouseRelease(win_->window(), Qt::LeftButton, Qt::NoModifier, win_->centre_of(stop));
        QTRY_VERIFY(entries().contains("> !!! Stopping Scraper... !!!"));
        QVERIFY(start_enabled());
        QVERIFY(!stop_enabled());
        QCOMPARE(win_->text_of("progress_text"), QStringLiteral("Progress: 0 / 2"));

        // A new start keeps the earlier entries and starts the count afresh.
        const int before = log()->count();
        start_run("4");
        QVERIFY(!start_enabled());
        QCOMPARE(entries().count("> " + STARTING), 2);
        QVERIFY(log()->count() > before);
        QCOMPARE(win_->text_of("progress_text"), QStringLiteral("Progress: 0 / 4"));
    }

    void lineColours_data() {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QColor>("colour");
        const QColor accent("#0090A0"), warning("#D97706"), purple("#6A1CB0");
        QTest::newRow("input message") << false << COUNT_NOT_NUMERIC << RED;
        QTest::newRow("driver error") << false << "Driver Error: no chromedriver" << RED;
        QTest::newRow("engine crashed") << false << "Engine Crashed: disk full" << RED;
        QTest::newRow("fatal") << false << "Fatal error on 5: no such window" << RED;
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
        QTest::newRow("restarting")
            << false << "Original window lost. Restarting driver." << purple;
        QTest::newRow("skipping is not skipped")
            << false << "MC Number 5: Required elements not found. Skipping." << WHITE;
        QTest::newRow("stopped") << false << "Process stopped by user." << WHITE;
        QTest::newRow("api warning") << false << "API Warning for DOT 35: timeout" << WHITE;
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
        QTRY_VERIFY(win_->log_entry(0));
        QQuickItem* entry = win_->log_entry(0);
        QCOMPARE(entry->property("text").toString(), "> " + line);
        QCOMPARE(entry->property("color").value<QColor>(), colour);
        // The progress comes from the engine's events, never from a line.
        QCOMPARE(dashboard()->processed_count(), std::uint64_t{0});
    }

    // A resumed run starts counting from what its journal kept; an MC number
    // that another browser gave back counts once.
    void aResumedRunCountsOnFromItsJournal() {
        open();
        start_run("45");
        dashboard()->on_run_event(RunStarted{45, 26});
        QCOMPARE(dashboard()->processed_count(), std::uint64_t{26});
        QCOMPARE(win_->text_of("progress_text"), QStringLiteral("Progress: 26 / 45"));
        dashboard()->on_run_event(NumberStarted{31, 27, 1, false});
        dashboard()->on_run_event(NumberStarted{31, 27, 2, true});
        dashboard()->on_run_event(NumberEnded{31, NumberEnd::Record, {}, 2});
        QCOMPARE(dashboard()->processed_count(), std::uint64_t{27});
        QCOMPARE(win_->text_of("progress_text"), QStringLiteral("Progress: 27 / 45"));
    }

    void progressFollowsTheCounters_data() {
        QTest::addColumn<int>("before");     // MC numbers begun before the start
        QTest::addColumn<QString>("count");  // empty: no start
        QTest::addColumn<int>("processing");
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("value");
        QTest::newRow("no run yet") << 0 << "" << 1 << "Progress: 0 / 0" << 0.0;
        QTest::newRow("count 0") << 0 << "0" << 2 << "Progress: 0 / 0" << 0.0;
        QTest::newRow("one of three") << 0 << "3" << 1 << "Progress: 1 / 3" << 1.0 / 3;
        QTest::newRow("a start resets the count") << 2 << "3" << 1 << "Progress: 1 / 3" << 1.0 / 3;
        QTest::newRow("twelve of ten") << 0 << "10" << 12 << "Progress: 12 / 10" << 1.0;
    }
    void progressFollowsTheCounters() {
        QFETCH(int, before);
        QFETCH(QString, count);
        QFETCH(int, processing);
        QFETCH(QString, text);
        QFETCH(double, value);
        open();
        auto begin = [&](int i) {
            const auto mc = static_cast<std::uint64_t>(i + 5);
            dashboard()->on_run_event(NumberStarted{mc, mc - 4, 1, false});
            dashboard()->append_log(QStringLiteral("Processing MC Number: %1").arg(i));
            dashboard()->on_run_event(NumberEnded{mc, NumberEnd::Record, {}, 1});  // not counted
        };
        for (int i = 0; i < before; ++i) begin(i);
        if (!count.isEmpty()) start_run(count);
        for (int i = 0; i < processing; ++i) begin(i);
        settle();
        QCOMPARE(win_->text_of("progress_text"), text);
        QQuickItem* bar = win_->find("progress_bar");
        QCOMPARE(bar->property("value").toDouble(), value);
        QTRY_COMPARE(win_->find("progress_fill")->width(), bar->width() * value);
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
        QCOMPARE(view->property("count").toInt(), 500);
        QTRY_VERIFY(view->property("atYEnd").toBool());
        QTRY_VERIFY(win_->log_entry(499));
        QCOMPARE(win_->log_entry(499)->property("text").toString(), QStringLiteral("> line 501"));

        // Scrolled back by the user, then one more line: back at the end.
        const QPointF centre = view->mapToScene(QPointF(view->width() / 2, view->height() / 2));
        QWheelEvent wheel(centre, centre, {}, {0, 2400}, Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        // The view has finished following the last line: the follow-ups it
        // posted, the layout of the newest entry and those that layout posts.
        QVERIFY(testing::posted_events_handled());
        QVERIFY(testing::next_frame_drawn(win_->window()));
        QVERIFY(testing::posted_events_handled());
        QTRY_VERIFY(!view->property("moving").toBool());
        QGuiApplication::sendEvent(win_->window(), &wheel);
        QTRY_VERIFY(!view->property("atYEnd").toBool());
        QTRY_VERIFY(!view->property("moving").toBool());
        QVERIFY(testing::next_frame_drawn(win_->window()));
        QVERIFY(!view->property("atYEnd").toBool());  // the user's place is kept until a new line
        dashboard()->append_log("first line\nsecond line\nthird line");
        QTRY_COMPARE(log()->text_at(499), QStringLiteral("> first line\nsecond line\nthird line"));
        QCOMPARE(log()->text_at(0), QStringLiteral("> line 3"));
        QTRY_VERIFY(view->property("atYEnd").toBool());
        QTRY_VERIFY(win_->log_entry(499));
        QCOMPARE(win_->log_entry(499)->property("lineCount").toInt(), 3);

        // Dragging the scroll bar up keeps the place the user drags to.
        QQuickItem* bar = win_->find("log_scroll_bar");
        QVERIFY(bar->isVisible());
        const QPoint bottom =
            bar->mapToScene(QPointF(bar->width() / 2, bar->height() - 5)).toPoint();
        const QPoint middle =
            bar->mapToScene(QPointF(bar->width() / 2, bar->height() / 2)).toPoint();
        QTest::mousePress(win_->window(), Qt::LeftButton, Qt::NoModifier, bottom);
        for (int step = 1; step <= 10; ++step)
            QTest::mouseMove(win_->window(), bottom + (middle - bottom) * step / 10, 10);
        QTest::mouseRelease(win_->window(), Qt::LeftButton, Qt::NoModifier, middle);
        QTRY_VERIFY(!view->property("atYEnd").toBool());
        QTRY_VERIFY(!view->property("moving").toBool());
        QVERIFY(testing::next_frame_drawn(win_->window()));
        QVERIFY(!view->property("atYEnd").toBool());
        dashboard()->append_log("one more");
        QTRY_VERIFY(view->property("atYEnd").toBool());
    }

    // A carrier name read from a web page is shown as the characters it is.
    void markupIsShownAsItsCharacters() {
        open();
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

    // Each publisher's lines arrive whole and in their order, whichever
    // thread publishes them.
    void linesFromTwoThreadsAllArrive() {
        open();
        constexpr int N = 200;
        LogCallback engine_log = win_->page()->log_channel().callback();
        std::latch go(2);
        std::thread worker([&] {
            go.arrive_and_wait();
            for (int i = 0; i < N; ++i) engine_log("worker line " + std::to_string(i));
        });
        go.arrive_and_wait();
        for (int i = 0; i < N; ++i)
            dashboard()->append_log(QStringLiteral("window line %1").arg(i));
        worker.join();
        QTRY_COMPARE(log()->count(), 2 * N);
        const QStringList all = entries();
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
        win_->fill("start_mc_input", "12");
        first->append_log("before the rebuild");
        QTRY_COMPARE(first->logModel()->count(), 1);

        win_->page()->go("/dashboard");
        QTRY_VERIFY(dashboard() && dashboard() != first);
        DashboardController* second = dashboard();
        QCOMPARE(win_->text_of("start_mc_input"), QString());
        QCOMPARE(win_->text_of("progress_text"), QStringLiteral("Progress: 0 / 0"));
        QVERIFY(start_enabled());
        QVERIFY(!stop_enabled());
        QCOMPARE(second->logModel()->count(), 0);

        first->append_log("Processing from the first");
        win_->page()->log_channel().callback()("Processing from an engine");
        second->append_log("Processing from the second");
        QTRY_COMPARE(second->logModel()->count(), 3);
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
        win_->fill("folder_input", "/kept");

        win_->click("browse_button");
        QTRY_VERIFY(picker->property("visible").toBool());
        QMetaObject::invokeMethod(picker, "reject");
        QTRY_VERIFY(!picker->property("visible").toBool());
        QCOMPARE(win_->text_of("folder_input"), QStringLiteral("/kept"));

        const QUrl chosen = QUrl::fromLocalFile(QString::fromStdString(dir_->path().string()));
        win_->click("browse_button");
        QTRY_VERIFY(picker->property("visible").toBool());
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
        const auto empty = dir_->path() / "empty folder";
        std::filesystem::create_directories(empty);
        const QString shown = QString::fromStdString(empty.string());
        QObject* picker = win_->find("dashboardView")->findChild<QObject*>("folder_picker");
        QVERIFY(picker);
        picker->setProperty("currentFolder", QUrl::fromLocalFile(shown));
        win_->click("browse_button");
        QTRY_VERIFY(picker->property("visible").toBool());
        QQuickItem* open_button = nullptr;
        QTRY_VERIFY((open_button = button_with_text(win_->window()->contentItem(), "Open")));
        QTRY_VERIFY(open_button->isEnabled());
        win_->click(open_button);
        QTRY_VERIFY(!picker->property("visible").toBool());
        QCOMPARE(win_->text_of("folder_input"), shown);
    }

    void linkOpensTheMakersSite() {
        open();
        UrlRecorder recorder;
        QDesktopServices::setUrlHandler("https", &recorder, "open");
        QDesktopServices::setUrlHandler("http", &recorder, "open");
        win_->click("quellvar_link");
        QDesktopServices::unsetUrlHandler("https");
        QDesktopServices::unsetUrlHandler("http");
        QCOMPARE(recorder.opened, QList<QUrl>({win_->page()->websiteUrl()}));
    }

    // The parts that the layout fixes in size, and the header's wrapping.
    void layout() {
        open();
        QQuickItem* panel = win_->find("config_panel");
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
            auto* fill = button->property("background").value<QQuickItem*>();
            QCOMPARE(fill->height(), 48.0);
            QCOMPARE(fill->y(), 0.0);
            QCOMPARE(fill->width(), button->width());
        }
        QCOMPARE(start->property("elevation").toInt(), 2);
        QCOMPARE(stop->property("elevation").toInt(), 0);
        // The bar and the log take the height left at the bottom of their panels.
        QQuickItem* bar = win_->find("progress_bar");
        QCOMPARE(bar->mapToItem(panel, QPointF(0, bar->height())).y(), panel->height() - 20);
        QQuickItem* logs = win_->find("log_container");
        QQuickItem* log_panel = win_->find("log_panel");
        QCOMPARE(logs->mapToItem(log_panel, QPointF(0, logs->height())).y(),
                 log_panel->height() - 20);

        QQuickItem* left = win_->find("header_left");
        QQuickItem* right = win_->find("header_right");
        auto top_of = [](QQuickItem* item) { return item->mapToScene(QPointF(0, 0)); };
        QCOMPARE(top_of(right).y(), top_of(left).y());
        QCOMPARE(top_of(right).x() + right->width(), win_->window()->width() - 25.0);
        win_->window()->setMinimumWidth(0);
        win_->window()->setWidth(480);
        QTRY_VERIFY(top_of(right).y() >= top_of(left).y() + left->height());
        QCOMPARE(top_of(right).x(), 25.0);
        QVERIFY(top_of(panel).y() > top_of(right).y() + right->height());
    }
};

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    DashboardTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "dashboard_test.moc"
