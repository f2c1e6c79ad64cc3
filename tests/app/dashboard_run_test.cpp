// Range walks driven from the window, offscreen, with real Chromium against
// the fake FMCSA site and a fake lead server.
#include <QtQml/qqmlextensionplugin.h>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickStyle>
#include <QThreadPool>
#include <QTimer>

#include <fstream>
#include <iterator>

#include "app_page.hpp"
#include "dashboard_controller.hpp"
#include "fake_fmcsa_site.hpp"
#include "fake_http_server.hpp"
#include "net/api_client.hpp"
#include "quick_window.hpp"
#include "settings/run_options.hpp"
#include "settings/settings.hpp"
#include "site/mc_number.hpp"
#include "temp_dir.hpp"
#include "test_browser.hpp"
#include "theme.hpp"
#include "xlsx_reader.hpp"

// A statically linked QML plugin has to be imported by name, or the linker may drop it and the
// module's types are missing when the view loads.
Q_IMPORT_QML_PLUGIN(QuellvarPlugin)

using namespace quellvar;
using app::AppPage;
using app::DashboardController;

namespace {

// Upper bound of one wait on a run, three minutes. The waits return as soon as their condition
// holds.
constexpr int RUN_LIMIT_MS = 180'000;

// Marks the browsers of one test, so the test can tell that none is left
// while other tests' browsers run beside it.
const char* const RUN_MARK_NAME = "QUELLVAR_DASHBOARD_RUN";

// Compares whole NUL-separated entries, so "X=1" does not match "X=12". A file that cannot be
// read, as when its process has just ended, gives an empty text and so false.
bool process_carries(const std::filesystem::path& environ_file, const std::string& entry) {
    std::ifstream in(environ_file, std::ios::binary);
    const std::string env((std::istreambuf_iterator<char>(in)), {});
    std::size_t at = 0;
    while (at < env.size()) {
        const std::size_t end = env.find('\0', at);
        if (env.compare(at, (end == std::string::npos ? env.size() : end) - at, entry) == 0)
            return true;
        // The last entry may lack its NUL; it was compared up to the end of the text, and nothing
        // follows it.
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return false;
}

// Looks through /proc, so it needs Linux. A child process inherits its parent's environment unless
// it is given another, which is how a browser is found through the mark set on its driver.
int processes_carrying(const std::string& entry) {
    int n = 0;
    std::error_code ec;
    for (const auto& proc : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = proc.path().filename().string();
        // Processes have directories named by number; entries such as "self" or "meminfo" are
        // passed over.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        n += process_carries(proc.path() / "environ", entry) ? 1 : 0;
    }
    return n;
}

// Records the addresses that the program asks the desktop to open.
class UrlRecorder : public QObject {
    Q_OBJECT
  public:
    QList<QUrl> opened;
  public slots:
    // QDesktopServices calls this slot by its name, so the "open" given to setUrlHandler() has to
    // change with it.
    void open(const QUrl& url) { opened << url; }
};

}  // namespace

// QTest runs init() and cleanup() around each test slot. init() makes the folder, the lead server
// and the mark; the test itself calls open_on() with its carriers, which makes the site and the
// window.
class DashboardRunTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<testing::TempDir> dir_;
    std::unique_ptr<testing::ScopedWorkingDir> cwd_;
    std::unique_ptr<testing::FakeHttpServer> lead_server_;
    // The engine gets this as a plain pointer, so it has to outlive every run.
    std::unique_ptr<QuellvarAPIClient> lead_client_;
    std::unique_ptr<testing::FakeFmcsaSite> site_;
    // Null until open_on(); the helpers that read or click the window need it.
    std::unique_ptr<testing::QuickWindow> win_;
    std::string mark_;

    void open_on(std::vector<testing::FakeCarrier> carriers) {
        site_ = std::make_unique<testing::FakeFmcsaSite>(std::move(carriers));
        ScraperEngine::Options options;
        options.safer_url = site_->safer_url();
        options.open_data_url = site_->open_data_url();
        options.lead_client = lead_client_.get();
        options.driver = testing::test_driver_options(dir_->path() / "browser");
        // The driver service starts with the mark in its environment, for processes_carrying() to
        // find.
        options.driver.service.environment.push_back(mark_);
        // Keeps short the waits for a page element that a failing carrier does not have.
        options.wait_limit = std::chrono::seconds(3);
        // The options are static to AppPage: they are set before the window exists and withdrawn
        // in cleanup().
        AppPage::set_engine_options(options);
        win_ = std::make_unique<testing::QuickWindow>();
        QVERIFY(win_->window());
        QVERIFY(win_->shows("dashboardView"));
    }
    DashboardController* dashboard() const { return win_->dashboard(); }
    QStringList entries(DashboardController* dashboard) const {
        QStringList texts;
        for (int row = 0; row < dashboard->logModel()->count(); ++row)
            texts << dashboard->logModel()->text_at(row);
        return texts;
    }
    QStringList entries() const { return entries(dashboard()); }
    // A line that is not in the log gives an invalid colour, so comparing it with a real one
    // fails. Of equal lines the first counts.
    QColor colour_of(const QString& entry) const {
        const int row = entries().indexOf(entry);
        return row < 0 ? QColor() : dashboard()->logModel()->color_at(row);
    }
    void start(const QString& start_mc, const QString& count) {
        win_->fill("start_mc_input", start_mc);
        win_->fill("count_input", count);
        // Blanks around the folder and the name: the engine gets them trimmed.
        win_->fill("folder_input", " " + QString::fromStdString(dir_->path().string()) + "\t");
        win_->fill("filename_input", "  leads ");
        win_->click("start_btn");
    }
    // Column A of the workbook's data rows (row 5 on).
    QStringList workbook_mc_numbers() const {
        const auto book = testing::read_xlsx(dir_->path() / "leads.xlsx");
        QStringList mcs;
        for (int row : book.row_numbers) {
            if (row < 5) continue;
            // A row without text in column A adds an empty string, so a gap shows up in the
            // comparison instead of vanishing.
            auto cell = book.cells.find("A" + std::to_string(row));
            mcs << (cell == book.cells.end() || !cell->second.text
                        ? QString()
                        : QString::fromStdString(*cell->second.text));
        }
        return mcs;
    }
    // Polls for up to ten seconds, since processes end some time after they are told to.
    bool no_browser_left() const {
        return QTest::qWaitFor([&] { return processes_carrying(mark_) == 0; }, 10'000);
    }

  private slots:
    void init() {
        static int n = 0;
        // Process id and counter, as in "4711-2", tell apart test programs running side by side
        // and the tests within one program.
        mark_ = std::string(RUN_MARK_NAME) + "=" + std::to_string(::getpid()) + "-" +
                std::to_string(++n);
        dir_ = std::make_unique<testing::TempDir>();
        cwd_ = std::make_unique<testing::ScopedWorkingDir>(dir_->path());
        // The settings file belongs to the working directory, so this follows the change of
        // directory. A signed-up user gets the dashboard, and the address comes back in the lead
        // report.
        set_user_onboarded("ann@example.com");
        lead_server_ = std::make_unique<testing::FakeHttpServer>();
        lead_server_->reply("POST", "/leads/progress/", 200, "{}");
        lead_client_ =
            std::make_unique<QuellvarAPIClient>(lead_server_->base_url(), "https://wa.me/");
        // The expected colours are those of the light theme, whatever the desktop uses.
        app::Theme::set_system_dark_override(false);
    }
    // The order matters: the window goes first because it ends the run, then the browsers must be
    // gone, and only then are the site, the folder, the client and the server taken away from
    // under them.
    void cleanup() {
        win_.reset();  // closes a run that a failed check left behind
        QVERIFY(no_browser_left());
        AppPage::set_engine_options(std::nullopt);
        site_.reset();
        // Leaves the folder before it is deleted.
        cwd_.reset();
        dir_.reset();
        lead_client_.reset();
        lead_server_.reset();
    }

    // Start, watch the progress and the coloured lines, abort between two
    // carriers: the records so far are in the workbook.
    void runFromTheWindowAndAbort() {
        // MC numbers 1234 to 1237; the second, 1235, has no registration link and yields no
        // record.
        auto carriers = testing::make_carriers(1234, 4);
        carriers[1].failure = testing::Failure::NoRegistrationLink;
        open_on(carriers);
        QStringList progress;
        connect(dashboard(), &DashboardController::progressChanged, this, [&] {
            // The signal may come without a new text; repeats are dropped, so the list holds each
            // step once.
            if (progress.isEmpty() || progress.last() != dashboard()->progressText())
                progress << dashboard()->progressText();
        });

        start("0001234", "4");
        QVERIFY(!win_->find("start_btn")->isEnabled());
        QVERIFY(win_->find("stop_btn")->isEnabled());
        // ABORT is clicked while the third carrier is under way: that one is still finished, and
        // the fourth is not begun.
        QTRY_VERIFY_WITH_TIMEOUT(
            entries().contains("> Processing MC Number: 0001236. Number 3 of 4"), RUN_LIMIT_MS);
        // The bar counts numbers begun, so 3 of 4 gives 0.75 with the third still being walked.
        QCOMPARE(win_->find("progress_bar")->property("value").toDouble(), 0.75);

        win_->click("stop_btn");
        // The buttons change with the click; the run itself ends later.
        QVERIFY(win_->find("start_btn")->isEnabled());
        QVERIFY(!win_->find("stop_btn")->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(entries().contains("> --- Task Finished ---"), RUN_LIMIT_MS);

        // Taken once the last line has arrived, so all checks below read the same finished log.
        const QStringList lines = entries();
        QCOMPARE(progress, QStringList({"Progress: 0 / 4", "Progress: 1 / 4", "Progress: 2 / 4",
                                        "Progress: 3 / 4"}));
        QVERIFY(lines.filter("Number 4 of 4").isEmpty());
        QVERIFY(lines.indexOf("> !!! Stopping Scraper... !!!") <
                lines.indexOf("> Process stopped by user."));
        QCOMPARE(colour_of("> Starting range walk..."), QColor("#6A1CB0"));
        QCOMPARE(colour_of("> --- Starting Scraper ---"), QColor("#6A1CB0"));
        QCOMPARE(colour_of("> Processing MC Number: 0001234. Number 1 of 4"), QColor("#0090A0"));
        QCOMPARE(colour_of("> Data Extracted for MC Number 1234"), QColor("#66BB6A"));
        QCOMPARE(colour_of("> MC Number 1235: Timed out waiting for Registration link. Skipping."),
                 QColor("#D97706"));
        QCOMPARE(colour_of("> Data Extracted for MC Number 1236"), QColor("#66BB6A"));
        // 1234 and 1236 gave records and 1235 none, hence two entries.
        QCOMPARE(colour_of("> FINAL WRITE TO EXCEL WORKBOOK. TOTAL 2 ENTRIES."), QColor("#FFFFFF"));
        QCOMPARE(colour_of("> Process stopped by user."), QColor("#FFFFFF"));
        QCOMPARE(colour_of("> --- Task Finished ---"), QColor("#6A1CB0"));

        QCOMPARE(workbook_mc_numbers(), QStringList({"MC 0001234", "MC 0001236"}));
        const auto reports = lead_server_->requests();
        // The run sends one report, and its count is that of the records, not of the three numbers
        // walked.
        QCOMPARE(reports.size(), std::size_t{1});
        QCOMPARE(reports[0].body, std::string(R"({"email":"ann@example.com","valid_count":2})"));
        QVERIFY(no_browser_left());
    }

    // Two browsers, chosen in the run options, walk 10 carriers started from
    // the window: each carrier once in the workbook, in MC order; the pace
    // and the counts shown as the run goes; the workbook offered at the end.
    void tenCarriersWithTwoBrowsersFromTheWindow() {
        // MC numbers 4100 to 4109; the eighth, 4107, has no record.
        auto carriers = testing::make_carriers(4100, 10);
        carriers[7].failure = testing::Failure::RecordNotFound;
        open_on(carriers);
        win_->click("run_options_button");
        // find() gives null until the dialog's items exist, so it is tested before it is used.
        QTRY_VERIFY(win_->find("run_options_save") && win_->find("run_options_save")->isVisible());
        win_->fill("browsers_input", "2");
        win_->click("run_options_save");
        // START reads the options from the file, so the saved value has to be there first.
        QTRY_COMPARE(read_run_options().options.browsers, 2);
        // Closed, its modal shade gone: clicks reach the dashboard again.
        QTRY_VERIFY(!win_->find("run_options_save") ||
                    !win_->find("run_options_save")->isVisible());

        QStringList rates;
        int most_browsers = 0;
        connect(dashboard(), &DashboardController::statsChanged, this, [&] {
            rates << dashboard()->rateText();
            const QString counts = dashboard()->countsText();
            // The counts end in a text like " · 2 browsers working". The separator is three
            // characters long, so at + 3 is where the number begins, and section() cuts it off at
            // the next blank.
            const auto at = counts.lastIndexOf(QStringLiteral(" \u00b7 "));
            most_browsers = std::max(most_browsers, counts.mid(at + 3).section(' ', 0, 0).toInt());
        });
        start("4100", "10");
        // Waits without a QTRY macro, so that a run which does not finish can print its whole log.
        const bool finished = testing::wait_until(
            [&] { return entries().contains("> --- Task Finished ---"); }, RUN_LIMIT_MS);
        QVERIFY2(finished, qPrintable(entries().join('\n')));

        QStringList expected;
        // Two browsers may finish out of turn, yet the rows are expected in MC order, with 4107
        // left out.
        for (int mc = 4100; mc < 4110; ++mc) {
            if (mc != 4107) expected << QString("MC %1").arg(padded_mc(mc).c_str());
        }
        QCOMPARE(workbook_mc_numbers(), expected);
        // A peak of two shows that both browsers worked at the same time and that no third was
        // used.
        QCOMPARE(most_browsers, 2);
        QVERIFY2(!rates.filter(QRegularExpression("^[0-9.,]+ MC numbers a minute, ")).isEmpty(),
                 qPrintable(rates.join('\n')));
        QTRY_COMPARE(win_->text_of("counts_text"),
                     QStringLiteral("9 records \u00b7 1 without data \u00b7 0 failed \u00b7 0 "
                                    "browsers working"));
        QVERIFY(win_->text_of("rate_text").startsWith("Walked at "));
        QCOMPARE(win_->text_of("summary_text"),
                 QStringLiteral("Summary: 10 of 10 MC numbers walked, 9 records, 1 without "
                                "data, 0 failed, 0 browser restarts."));
        QCOMPARE(win_->text_of("progress_text"), QStringLiteral("Progress: 10 / 10"));

        QTRY_VERIFY(win_->find("open_workbook_btn")->isVisible());
        UrlRecorder recorder;
        // While this is set, file addresses go to the recorder instead of the desktop. It is unset
        // again before the recorder goes out of scope.
        QDesktopServices::setUrlHandler("file", &recorder, "open");
        win_->click("open_workbook_btn");
        QDesktopServices::unsetUrlHandler("file");
        QCOMPARE(recorder.opened, QList<QUrl>({QUrl::fromLocalFile(QString::fromStdString(
                                      (dir_->path() / "leads.xlsx").string()))}));
        QVERIFY(no_browser_left());
    }

    // Stop, then START again with the same inputs: the run goes on where it
    // stopped, and the progress bar starts from what was already walked.
    void startAfterStopResumesTheRun() {
        open_on(testing::make_carriers(3000, 6));
        start("3000", "6");
        QTRY_VERIFY_WITH_TIMEOUT(entries().contains("> Data Extracted for MC Number 3001"),
                                 RUN_LIMIT_MS);
        win_->click("stop_btn");
        QTRY_VERIFY_WITH_TIMEOUT(entries().contains("> --- Task Finished ---"), RUN_LIMIT_MS);
        const int walked = entries().filter("> Data Extracted for MC Number ").size();
        // Timing decides how many carriers are done before the stop takes effect: at least the two
        // already seen, and fewer than six, or nothing would be left to resume.
        QVERIFY(walked >= 2 && walked < 6);
        // The journal of an unfinished run stays beside the workbook; the second START goes on
        // from it.
        QVERIFY(std::filesystem::exists(dir_->path() / "leads.xlsx.journal"));
        // The line under the inputs tells of the unfinished run as soon as
        // the engine has let its journal go, with no input touched.
        QTRY_COMPARE_WITH_TIMEOUT(win_->text_of("resume_text"),
                                  QString("An unfinished run of these inputs: %1 of 6 MC numbers "
                                          "walked. START goes on with it.")
                                      .arg(walked),
                                  5000);

        QStringList progress;
        connect(dashboard(), &DashboardController::progressChanged, this, [&] {
            if (progress.isEmpty() || progress.last() != dashboard()->progressText())
                progress << dashboard()->progressText();
        });
        // The log keeps the first run's lines, so the second run is read from this index on.
        const int before = entries().size();
        start("3000", "6");
        QTRY_VERIFY_WITH_TIMEOUT(entries().mid(before).contains("> --- Task Finished ---"),
                                 RUN_LIMIT_MS);
        const QStringList second = entries().mid(before);
        // arg() replaces both %1 with the same number, which fits because every carrier here has a
        // record.
        const QString resumed = QString(
                                    "> Resuming leads.xlsx: %1 of 6 MC numbers already "
                                    "walked, %1 records kept.")
                                    .arg(walked);
        QVERIFY2(second.contains(resumed), qPrintable(second.join('\n')));
        QCOMPARE(second.filter("> Processing MC Number: ").size(), 6 - walked);
        // From the resume line on, the bar counts up from what was walked.
        const int from = progress.indexOf(QString("Progress: %1 / 6").arg(walked));
        QVERIFY2(from >= 0, qPrintable(progress.join(", ")));
        // The texts run from the walked count to 6, both included: after 4 walked they are 4, 5
        // and 6, which is 7 - 4 = 3.
        QCOMPARE(progress.mid(from).size(), 7 - walked);
        QCOMPARE(progress.last(), QString("Progress: 6 / 6"));
        QCOMPARE(win_->find("progress_bar")->property("value").toDouble(), 1.0);

        QCOMPARE(workbook_mc_numbers(), QStringList({"MC 0003000", "MC 0003001", "MC 0003002",
                                                     "MC 0003003", "MC 0003004", "MC 0003005"}));
        QVERIFY(!std::filesystem::exists(dir_->path() / "leads.xlsx.journal"));
        // A completed run leaves no journal and no line: once the look that
        // followed its end has answered, the line is still empty.
        QVERIFY(dashboard()->engine().wait_for_worker(std::chrono::seconds(30)));
        // Follows the path of the answer: the worker has ended, the look at the journal finishes
        // in the thread pool, and the event loop then delivers its result.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        QCOMPARE(win_->text_of("resume_text"), QString());
        QVERIFY(no_browser_left());
    }

    // Closing the window mid-run: the engine stops at once, writes what it
    // has gathered and quits its browser before the program goes on to end.
    void closingTheWindowDuringARun() {
        open_on(testing::make_carriers(2000, 6));
        start("2000", "6");
        QTRY_VERIFY_WITH_TIMEOUT(entries().filter("> Data Extracted for MC Number ").size() >= 2,
                                 RUN_LIMIT_MS);
        // Kept here because the checks go on after the window has closed.
        DashboardController* dashboard = this->dashboard();
        QVERIFY(dashboard->engine().worker_alive());

        // The user closes the last window: the event loop ends and the page
        // closes its engines on the way out.
        QTimer::singleShot(0, win_->window(), [this] { win_->window()->close(); });
        QElapsedTimer closing;
        closing.start();
        QGuiApplication::exec();
        // Read straight after the loop ends, so closing must have waited for the worker.
        QVERIFY(!dashboard->engine().worker_alive());
        QVERIFY(closing.elapsed() < 20'000);
        QVERIFY(no_browser_left());

        // The engine's last lines, published while the window closed.
        QTRY_VERIFY(entries(dashboard).contains("> --- Task Finished ---"));
        const QStringList lines = entries(dashboard);
        QVERIFY(lines.contains("> !!! FORCE SHUTDOWN INITIATED !!!"));
        // How many records were gathered before the close depends on timing, so the expected rows
        // are taken from the log.
        QStringList extracted;
        // The line ends in the plain number; padded_mc() turns 2001 into the workbook's 0002001.
        for (const QString& line : lines.filter("> Data Extracted for MC Number "))
            extracted << "MC " +
                             QString::fromStdString(padded_mc(line.section(' ', -1).toULongLong()));
        QVERIFY(extracted.size() >= 2 && extracted.size() < 6);
        QCOMPARE(workbook_mc_numbers(), extracted);
    }
};

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    // The style has to be chosen before the first Quick Controls are loaded, hence before a test
    // makes a window.
    QQuickStyle::setStyle(QStringLiteral("Material"));
    DashboardRunTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "dashboard_run_test.moc"
