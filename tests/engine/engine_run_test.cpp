// Whole range walks with the real browser against the fake FMCSA site.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "api_client.hpp"
#include "fake_fmcsa_site.hpp"
#include "fake_http_server.hpp"
#include "scraper_engine.hpp"
#include "settings.hpp"
#include "temp_dir.hpp"
#include "test_browser.hpp"
#include "xlsx_reader.hpp"

namespace quellvar {
namespace {

using namespace std::chrono_literals;
using testing::Failure;
using testing::FakeCarrier;
using testing::FakeFmcsaSite;

// Collects every line the engine logs.
class LogSink {
  public:
    LogCallback callback() {
        return [this](const std::string& line) {
            std::lock_guard lock(mutex_);
            lines_.push_back(line);
        };
    }
    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    bool contains(const std::string& line) const {
        auto all = lines();
        return std::find(all.begin(), all.end(), line) != all.end();
    }
    int count_starting(const std::string& prefix) const {
        int n = 0;
        for (const auto& line : lines()) n += line.starts_with(prefix) ? 1 : 0;
        return n;
    }
    // Blocks until a line starting with `prefix` has been logged.
    bool wait_for(const std::string& prefix, std::chrono::milliseconds limit) const {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (count_starting(prefix) > 0) return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

class EngineRunTest : public ::testing::Test {
  protected:
    testing::TempDir dir;
    testing::ScopedWorkingDir cwd{dir.path()};
    testing::FakeHttpServer lead_server;
    QuellvarAPIClient lead_client{lead_server.base_url(), "https://wa.me/"};
    LogSink log;

    EngineRunTest() {
        lead_server.reply("POST", "/leads/progress/", 200, "{}");
        set_user_onboarded("ann@example.com");
    }

    ScraperEngine::Options options_for(const std::string& safer_url, const std::string& open_data) {
        ScraperEngine::Options options;
        options.safer_url = safer_url;
        options.open_data_url = open_data;
        options.lead_client = &lead_client;
        options.driver = testing::test_driver_options(dir.path());
        options.wait_limit = 5s;
        options.watermark = dir / "no-watermark.png";
        return options;
    }

    // Runs a whole walk and waits for its end.
    void run(ScraperEngine& engine, std::uint64_t start, std::uint64_t count) {
        engine.start(start, count, dir.path().string(), "leads");
        ASSERT_TRUE(engine.wait_for_worker(600s)) << "the run did not end";
    }

    std::vector<int> reported_counts() const {
        std::vector<int> counts;
        for (const auto& request : lead_server.requests()) {
            if (request.path != "/leads/progress/") continue;
            auto body = nlohmann::ordered_json::parse(request.body);
            EXPECT_EQ(body.begin().key(), "email");
            EXPECT_EQ(body["email"], "ann@example.com");
            counts.push_back(body["valid_count"].get<int>());
        }
        return counts;
    }

    std::filesystem::path workbook() const { return dir / "leads.xlsx"; }
};

// Rows from row 5 on.
int data_rows(const testing::XlsxWorkbook& book) {
    int n = 0;
    for (int r : book.row_numbers) n += r >= 5 ? 1 : 0;
    return n;
}

void expect_closing_lines(const std::vector<std::string>& lines) {
    ASSERT_GE(lines.size(), 4u);
    const auto n = lines.size();
    EXPECT_TRUE(lines[n - 4].starts_with("Start time: ") && lines[n - 4].ends_with(" "))
        << lines[n - 4];
    EXPECT_TRUE(lines[n - 3].starts_with("End time: ")) << lines[n - 3];
    EXPECT_TRUE(lines[n - 2].starts_with("Total time taken: ") && lines[n - 2].ends_with(" hours"))
        << lines[n - 2];
    EXPECT_EQ(lines[n - 1], "--- Task Finished ---");
}

TEST_F(EngineRunTest, FortyFiveCarriersWriteTwoBatchesAndAFinalWorkbook) {
    FakeFmcsaSite site(testing::make_carriers(1234, 45));
    ScraperEngine engine(log.callback(), options_for(site.safer_url(), site.open_data_url()));
    run(engine, 1234, 45);

    const auto lines = log.lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "--- Starting Scraper ---");
    EXPECT_TRUE(lines[1].starts_with("Start time: ") && !lines[1].ends_with(" ")) << lines[1];
    EXPECT_EQ(lines[2], "Processing MC Number: 0001234. Number 1 of 45");
    EXPECT_EQ(log.count_starting("Processing MC Number: "), 45);
    EXPECT_EQ(log.count_starting("Data Extracted for MC Number "), 45);
    EXPECT_EQ(log.count_starting("WRITING BATCH TO EXCEL WORKBOOK."), 2);
    EXPECT_TRUE(log.contains("FINAL WRITE TO EXCEL WORKBOOK. TOTAL 45 ENTRIES."));
    expect_closing_lines(lines);
    EXPECT_EQ(reported_counts(), (std::vector<int>{20, 20, 5}));

    // The rows are the carriers, in order, field for field.
    auto book = testing::read_xlsx(workbook());
    EXPECT_EQ(data_rows(book), 45);
    for (std::size_t i = 0; i < 45; ++i) {
        auto expected = testing::expected_record(site.carriers()[i]);
        ASSERT_TRUE(expected);
        for (std::size_t f = 0; f < expected->size(); ++f) {
            auto cell =
                book.cells.find(testing::cell_ref(static_cast<int>(4 + i), static_cast<int>(f)));
            std::optional<std::string> got;
            if (cell != book.cells.end()) got = cell->second.text;
            const auto& want = (*expected)[f].second;
            EXPECT_EQ(got, want && !want->empty() ? want : std::nullopt)
                << "row " << i << " field " << (*expected)[f].first;
        }
    }
    EXPECT_FALSE(engine.is_running());
}

TEST_F(EngineRunTest, SkipsAreLoggedAndOnlyTheFinalWriteHappens) {
    auto carriers = testing::make_carriers(500, 30);
    const std::vector<Failure> failures = {
        Failure::RecordNotFound,
        Failure::NoUsdotStatus,
        Failure::NoOtherInformation,
        Failure::NoSmsResultsLink,
        Failure::SmsSimpleSearch,
        Failure::NoRegistrationLink,
        Failure::RegistrationLinkCovered,
        Failure::NoLegalName,
        Failure::NoTelephone,
        Failure::NoOperationChecked,
        Failure::VehicleRowMissingCell,
    };
    for (std::size_t i = 0; i < failures.size(); ++i) carriers[i * 2].failure = failures[i];
    carriers[1].failure = Failure::NoAddress;
    carriers[3].failure = Failure::BadVehicleCount;
    carriers[5].failure = Failure::OfficerLookupFails;
    carriers[7].failure = Failure::RegistrationLinkNeedsScroll;
    carriers[9].failure = Failure::NoMcs150Date;
    FakeFmcsaSite site(carriers);
    ScraperEngine engine(log.callback(), options_for(site.safer_url(), site.open_data_url()));
    run(engine, 500, 30);

    // Each carrier's lines, between its "Processing" line and the next.
    const auto lines = log.lines();
    std::vector<std::vector<std::string>> per_carrier;
    for (const auto& line : lines) {
        if (line.starts_with("Processing MC Number: ")) {
            per_carrier.emplace_back();
        } else if (!per_carrier.empty() && !line.starts_with("FINAL WRITE") &&
                   !line.starts_with("WRITING BATCH")) {
            per_carrier.back().push_back(line);
        }
    }
    ASSERT_EQ(per_carrier.size(), 30u);
    per_carrier.back().resize(per_carrier.back().size() - 4);  // the closing lines
    for (std::size_t i = 0; i < 30; ++i) {
        const auto expected = testing::expected_lines(site.carriers()[i]);
        const auto& actual = per_carrier[i];
        ASSERT_EQ(actual.size(), expected.size())
            << "MC " << 500 + i << ": " << ::testing::PrintToString(actual);
        for (std::size_t k = 0; k < expected.size(); ++k) {
            EXPECT_TRUE(testing::line_matches(expected[k], actual[k]))
                << "MC " << 500 + i << ": expected [" << expected[k] << "] got [" << actual[k]
                << "]";
        }
    }
    EXPECT_EQ(log.count_starting("Data Extracted for MC Number "), 19);
    EXPECT_EQ(log.count_starting("WRITING BATCH"), 0);
    EXPECT_TRUE(log.contains("FINAL WRITE TO EXCEL WORKBOOK. TOTAL 19 ENTRIES."));
    EXPECT_EQ(reported_counts(), std::vector<int>{19});
    EXPECT_EQ(data_rows(testing::read_xlsx(workbook())), 19);
}

// Windows that the pages open, and a result page's alert, are closed
// between carriers: the next carrier starts from the query window.
TEST_F(EngineRunTest, ExtraWindowsAndAlertsAreClosedBetweenCarriers) {
    auto carriers = testing::make_carriers(600, 5);
    carriers[1].failure = Failure::ExtraWindow;
    carriers[2].failure = Failure::SnapshotAlert;
    carriers[3].failure = Failure::ExtraWindow;
    FakeFmcsaSite site(carriers);
    ScraperEngine engine(log.callback(), options_for(site.safer_url(), site.open_data_url()));
    run(engine, 600, 5);

    std::vector<std::vector<std::string>> per_carrier;
    for (const auto& line : log.lines()) {
        if (line.starts_with("Processing MC Number: ")) {
            per_carrier.emplace_back();
        } else if (!per_carrier.empty() && !line.starts_with("FINAL WRITE")) {
            per_carrier.back().push_back(line);
        }
    }
    ASSERT_EQ(per_carrier.size(), 5u);
    per_carrier.back().resize(per_carrier.back().size() - 4);  // the closing lines
    for (std::size_t i = 0; i < 5; ++i) {
        const auto expected = testing::expected_lines(site.carriers()[i]);
        ASSERT_EQ(per_carrier[i].size(), expected.size())
            << "MC " << 600 + i << ": " << ::testing::PrintToString(per_carrier[i]);
        for (std::size_t k = 0; k < expected.size(); ++k) {
            EXPECT_TRUE(testing::line_matches(expected[k], per_carrier[i][k]))
                << "MC " << 600 + i << ": expected [" << expected[k] << "] got ["
                << per_carrier[i][k] << "]";
        }
    }
    EXPECT_EQ(data_rows(testing::read_xlsx(workbook())), 4);
    int surveys = 0;
    for (const auto& request : site.sms().requests()) surveys += request.path == "/SMS/Survey.aspx";
    EXPECT_EQ(surveys, 2) << "the further windows opened";
}

TEST_F(EngineRunTest, CountZeroPreparesTheBrowserAndWritesNothing) {
    FakeFmcsaSite site(testing::make_carriers(1, 1));
    ScraperEngine engine(log.callback(), options_for(site.safer_url(), site.open_data_url()));
    run(engine, 1, 0);
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 6u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[0], "--- Starting Scraper ---");
    expect_closing_lines(lines);
    EXPECT_FALSE(std::filesystem::exists(workbook()));
    int query_page_loads = 0;
    for (const auto& request : site.safer().requests()) {
        query_page_loads += request.path == "/CompanySnapshot.aspx" ? 1 : 0;
    }
    EXPECT_EQ(query_page_loads, 1);
    EXPECT_TRUE(reported_counts().empty());
}

TEST_F(EngineRunTest, StopFinishesTheCurrentNumberThenWritesAndCloses) {
    FakeFmcsaSite site(testing::make_carriers(100, 10));
    ScraperEngine engine(log.callback(), options_for(site.safer_url(), site.open_data_url()));
    engine.start(100, 10, dir.path().string(), "Leads.XLSX");
    ASSERT_TRUE(log.wait_for("Processing MC Number: 0000104.", 300s));
    engine.stop();
    // The stopped worker is still inside its MC number: no second run.
    engine.start(1, 1, dir.path().string(), "other");
    ASSERT_TRUE(engine.wait_for_worker(300s));
    const auto lines = log.lines();
    EXPECT_EQ(log.count_starting("Scraper is already running!"), 1);
    EXPECT_EQ(log.count_starting("Processing MC Number: "), 5);
    auto stopped = std::find(lines.begin(), lines.end(), "Process stopped by user.");
    ASSERT_NE(stopped, lines.end());
    EXPECT_EQ(*(stopped + 1), "FINAL WRITE TO EXCEL WORKBOOK. TOTAL 5 ENTRIES.");
    expect_closing_lines(lines);
    EXPECT_TRUE(std::filesystem::exists(dir / "Leads.XLSX")) << "the name is kept as typed";
    EXPECT_FALSE(std::filesystem::exists(dir / "other.xlsx"));
    EXPECT_EQ(reported_counts(), std::vector<int>{5});

    // A stop during the last number ends the loop without the stop line,
    // and the engine can start again.
    LogSink second;
    ScraperEngine again(second.callback(), options_for(site.safer_url(), site.open_data_url()));
    again.start(100, 2, dir.path().string(), "leads.xls");
    ASSERT_TRUE(second.wait_for("Processing MC Number: 0000101.", 300s));
    again.stop();
    ASSERT_TRUE(again.wait_for_worker(300s));
    EXPECT_FALSE(second.contains("Process stopped by user."));
    EXPECT_TRUE(second.contains("FINAL WRITE TO EXCEL WORKBOOK. TOTAL 2 ENTRIES."));
    EXPECT_TRUE(std::filesystem::exists(dir / "leads.xls.xlsx"));
}

TEST_F(EngineRunTest, RunsThatCannotBeginEndOnTheirOwnRoad) {
    FakeFmcsaSite no_radio(testing::make_carriers(1, 2), {.mc_mx_radio = false});
    struct Road {
        std::string name;
        std::string safer_url;
        bool break_driver;
        std::string last_before_closing;  // empty: no closing lines at all
    };
    const std::vector<Road> roads = {
        {"no driver", no_radio.safer_url(), true, ""},
        {"query page unreachable", "http://127.0.0.1:" + std::to_string(testing::closed_port()),
         false, "Engine Crashed: "},
        {"no MC/MX radio", no_radio.safer_url(), false, "Initialization failed: "},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.name);
        LogSink sink;
        auto options = options_for(road.safer_url, no_radio.open_data_url());
        if (road.break_driver) {
            options.driver.chromedriver = dir / "no-such-chromedriver";
            options.driver.provisioner.versions_url =
                "http://127.0.0.1:" + std::to_string(testing::closed_port()) + "/versions.json";
        }
        ScraperEngine engine(sink.callback(), options);
        engine.start(1, 2, dir.path().string(), "leads");
        ASSERT_TRUE(engine.wait_for_worker(300s));
        const auto lines = sink.lines();
        EXPECT_FALSE(engine.is_running());
        EXPECT_EQ(sink.count_starting("Processing"), 0);
        EXPECT_FALSE(std::filesystem::exists(workbook()));
        if (road.last_before_closing.empty()) {
            ASSERT_EQ(lines.size(), 3u) << ::testing::PrintToString(lines);
            EXPECT_TRUE(lines[2].starts_with("Driver Error: ")) << lines[2];
            continue;
        }
        ASSERT_EQ(lines.size(), 7u) << ::testing::PrintToString(lines);
        EXPECT_TRUE(lines[2].starts_with(road.last_before_closing)) << lines[2];
        expect_closing_lines(lines);
    }
}

TEST_F(EngineRunTest, LostQueryWindowRestartsTheBrowser) {
    auto carriers = testing::make_carriers(700, 3);
    carriers[1].failure = Failure::OriginalWindowLost;
    FakeFmcsaSite site(carriers);
    ScraperEngine engine(log.callback(), options_for(site.safer_url(), site.open_data_url()));
    run(engine, 700, 3);
    EXPECT_TRUE(log.contains("Original window lost. Restarting driver."));
    EXPECT_EQ(log.count_starting("Data Extracted for MC Number "), 2);
    EXPECT_TRUE(log.contains("Data Extracted for MC Number 702")) << "the fresh browser works";
}

TEST_F(EngineRunTest, FailedWorkbookWriteCrashesTheRunAndNoReportIsSent) {
    auto carriers = testing::make_carriers(10, 2);
    FakeFmcsaSite site(carriers);
    // A folder where the workbook should go makes every write fail.
    std::filesystem::create_directory(dir / "leads.xlsx");
    std::filesystem::remove(CONFIG_FILE);  // and no e-mail: no reports either way
    ScraperEngine engine(log.callback(), options_for(site.safer_url(), site.open_data_url()));
    run(engine, 10, 2);
    const auto lines = log.lines();
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[lines.size() - 6], "FINAL WRITE TO EXCEL WORKBOOK. TOTAL 2 ENTRIES.");
    EXPECT_TRUE(lines[lines.size() - 5].starts_with("Engine Crashed: ")) << lines[lines.size() - 5];
    expect_closing_lines(lines);
    EXPECT_TRUE(reported_counts().empty());
}

TEST_F(EngineRunTest, CloseForExitWritesWhatWasGatheredAndLeavesNoBrowser) {
    FakeFmcsaSite site(testing::make_carriers(300, 8));
    auto engine = std::make_unique<ScraperEngine>(
        log.callback(), options_for(site.safer_url(), site.open_data_url()));
    engine->start(300, 8, dir.path().string(), "leads");
    ASSERT_TRUE(log.wait_for("Data Extracted for MC Number 301", 300s));
    EXPECT_TRUE(engine->close());
    EXPECT_FALSE(engine->worker_alive());
    EXPECT_TRUE(log.contains("!!! FORCE SHUTDOWN INITIATED !!!"));
    EXPECT_TRUE(log.contains("--- Task Finished ---"));
    const int gathered = log.count_starting("Data Extracted for MC Number ");
    EXPECT_GE(gathered, 2);
    EXPECT_TRUE(log.contains("FINAL WRITE TO EXCEL WORKBOOK. TOTAL " + std::to_string(gathered) +
                             " ENTRIES."));
    EXPECT_EQ(data_rows(testing::read_xlsx(workbook())), gathered);
    engine.reset();
}

TEST_F(EngineRunTest, EngineDroppedMidRunLetsTheWorkerFinish) {
    FakeFmcsaSite site(testing::make_carriers(900, 3));
    {
        ScraperEngine engine(log.callback(), options_for(site.safer_url(), site.open_data_url()));
        engine.start(900, 3, dir.path().string(), "leads");
        ASSERT_TRUE(log.wait_for("Processing MC Number: 0000900.", 300s));
    }
    ASSERT_TRUE(log.wait_for("--- Task Finished ---", 300s));
    EXPECT_EQ(log.count_starting("Data Extracted for MC Number "), 3);
}

}  // namespace
}  // namespace quellvar
