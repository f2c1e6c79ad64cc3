#pragma once
// What the whole-run tests share: a log sink, the fixture with a lead server
// and a signed-up user, and checks of a run's closing lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fake_fmcsa_site.hpp"
#include "fake_http_server.hpp"
#include "log_sink.hpp"
#include "net/api_client.hpp"
#include "scraper_engine.hpp"
#include "settings/settings.hpp"
#include "temp_dir.hpp"
#include "test_browser.hpp"
#include "xlsx_reader.hpp"

namespace quellvar {

using namespace std::chrono_literals;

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

    // `count` MC numbers from `start`, into leads.xlsx in the test's folder
    // unless named otherwise.
    RunRequest request(std::uint64_t start, std::uint64_t count, RunOptions options = {},
                       std::string filename = "leads") const {
        return RunRequest{
            start, count, dir.path().string(), std::move(filename), false, std::move(options)};
    }

    // Runs a whole walk and waits for its end.
    void run(ScraperEngine& engine, std::uint64_t start, std::uint64_t count,
             RunOptions options = {}) {
        engine.start(request(start, count, std::move(options)));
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
inline int data_rows(const testing::XlsxWorkbook& book) {
    int n = 0;
    for (int r : book.row_numbers) n += r >= 5 ? 1 : 0;
    return n;
}

// The carrier rows of `book` are the site's carriers, in MC order, field for
// field: the workbook one browser writes.
inline void expect_site_carriers(const testing::XlsxWorkbook& book,
                                 const testing::FakeFmcsaSite& site) {
    ASSERT_EQ(data_rows(book), static_cast<int>(site.carriers().size()));
    for (std::size_t i = 0; i < site.carriers().size(); ++i) {
        const auto expected = testing::expected_record(site.carriers()[i]);
        ASSERT_TRUE(expected);
        for (std::size_t f = 0; f < expected->size(); ++f) {
            const auto cell =
                book.cells.find(testing::cell_ref(static_cast<int>(4 + i), static_cast<int>(f)));
            std::optional<std::string> got;
            if (cell != book.cells.end()) got = cell->second.text;
            const auto& want = (*expected)[f].second;
            EXPECT_EQ(got, want && !want->empty() ? want : std::nullopt)
                << "row " << i << " field " << (*expected)[f].first;
        }
    }
}

// The summary line and the four closing lines end every run that got its
// browser.
inline void expect_closing_lines(const std::vector<std::string>& lines) {
    ASSERT_GE(lines.size(), 5u);
    const auto n = lines.size();
    EXPECT_TRUE(lines[n - 5].starts_with("Summary: ")) << lines[n - 5];
    EXPECT_TRUE(lines[n - 4].starts_with("Start time: ") && lines[n - 4].ends_with(" "))
        << lines[n - 4];
    EXPECT_TRUE(lines[n - 3].starts_with("End time: ")) << lines[n - 3];
    EXPECT_TRUE(lines[n - 2].starts_with("Total time taken: ") && lines[n - 2].ends_with(" hours"))
        << lines[n - 2];
    EXPECT_EQ(lines[n - 1], "--- Task Finished ---");
}

}  // namespace quellvar
