// Whole runs with their browsers on a Selenium Grid: two browsers through the
// hub gather what one local browser does, and a node that goes away mid-run
// costs nothing.
#include <numeric>

#include "../engine/engine_fixture.hpp"
#include "selenium_grid.hpp"

namespace quellvar {
namespace {

using testing::FakeFmcsaSite;
using testing::SeleniumGrid;

class GridRunTest : public EngineRunTest {
  protected:
    SeleniumGrid grid;

    ScraperEngine::Options through_grid(const FakeFmcsaSite& site) {
        auto options = options_for(site.safer_url(), site.open_data_url());
        options.driver = grid.driver_options();
        options.restart_pause = 500ms;
        return options;
    }

    // `browsers` browsers, all from the grid's hub.
    RunOptions from_the_hub(int browsers) {
        return RunOptions{.browsers = browsers, .grid_url = grid.url()};
    }

    // A node that runs a browser of the run, once both browsers are up.
    int busy_node() const {
        for (int node = 0; node < grid.node_count(); ++node) {
            if (!grid.browsers(node).empty()) return node;
        }
        return -1;
    }
};

TEST_F(GridRunTest, TwoBrowsersThroughTheGridGatherWhatOneLocalBrowserDoes) {
    FakeFmcsaSite site(testing::make_carriers(6000, 12));
    auto options = through_grid(site);
    options.batch_size = 5;
    ScraperEngine engine(log.callback(), options);
    run(engine, 6000, 12, from_the_hub(2));

    EXPECT_EQ(engine.outcome(), RunOutcome::Completed);
    EXPECT_EQ(log.count_starting("Processing MC Number: "), 12);
    EXPECT_EQ(log.count_starting("Data Extracted for MC Number "), 12);
    EXPECT_EQ(log.count_starting("WRITING BATCH TO EXCEL WORKBOOK."), 2);
    EXPECT_EQ(log.count_starting("Driver Error"), 0);
    // Two batches and the final write; a batch holds what the other browser
    // finished meanwhile too.
    const auto reports = reported_counts();
    EXPECT_EQ(reports.size(), 3u);
    EXPECT_EQ(std::accumulate(reports.begin(), reports.end(), 0), 12);
    expect_closing_lines(log.lines());
    expect_site_carriers(testing::read_xlsx(workbook()), site);
    // The run quit its sessions: the nodes run no browser.
    for (int node = 0; node < grid.node_count(); ++node) {
        EXPECT_TRUE(testing::test_browser_processes(grid.node_dir(node), "chromium").empty());
    }
}

TEST_F(GridRunTest, ANodeThatGoesAwayMidRunCostsNoRecord) {
    FakeFmcsaSite site(testing::make_carriers(6100, 12));
    ScraperEngine engine(log.callback(), through_grid(site));
    engine.start(request(6100, 12, from_the_hub(2)));
    ASSERT_TRUE(log.wait_for("Data Extracted for MC Number 6106", 400s)) << grid.logs();
    const int node = busy_node();
    ASSERT_GE(node, 0);
    grid.stop_node(node);
    ASSERT_TRUE(engine.wait_for_worker(900s));

    const auto lines = log.lines();
    EXPECT_EQ(engine.outcome(), RunOutcome::Completed) << ::testing::PrintToString(lines);
    EXPECT_GE(log.count_starting("Browser lost"), 1) << ::testing::PrintToString(lines);
    EXPECT_EQ(log.count_starting("Data Extracted for MC Number "), 12);
    for (std::uint64_t mc = 6100; mc < 6112; ++mc) {
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [&](const auto& l) { return testing::ends_number(l, mc); }),
                  1)
            << "MC " << mc;
    }
    expect_site_carriers(testing::read_xlsx(workbook()), site);
}

// On a Grid the browser's DevTools endpoint is the node's own, out of
// reach: a command past its limit that the hub does not answer a second
// time either is a page that holds the session. Its number fails with the
// same line as on this machine, and since the page cannot be closed from
// here, the browser is replaced; the other carriers are kept.
TEST_F(GridRunTest, AHungPageOnAGridCostsItsNumberAndItsBrowser) {
    auto carriers = testing::make_carriers(6200, 3);
    carriers[1].failure = testing::Failure::HungPage;
    FakeFmcsaSite site(carriers);
    auto options = through_grid(site);
    options.driver.page_load_timeout = 5s;
    // The browser that the page holds stays on its node for a while: the
    // next one needs a profile of its own, as every browser of a user's Grid
    // run has (ChromeDriver's own on the node).
    std::erase_if(options.driver.extra_chrome_args,
                  [](const std::string& arg) { return arg.starts_with("--user-data-dir="); });
    ScraperEngine engine(log.callback(), options);
    const auto started = std::chrono::steady_clock::now();
    run(engine, 6200, 3, from_the_hub(1));
    const auto took = std::chrono::steady_clock::now() - started;
    const auto lines = log.lines();

    EXPECT_EQ(engine.outcome(), RunOutcome::Completed) << ::testing::PrintToString(lines);
    EXPECT_TRUE(log.contains("MC Number 6201: the page stopped answering; skipped."))
        << ::testing::PrintToString(lines);
    EXPECT_TRUE(
        log.contains("The page of MC Number 6201 still holds the browser. Restarting "
                     "driver."));
    EXPECT_EQ(log.count_starting("Browser lost"), 0);
    EXPECT_EQ(log.count_starting("Trying MC Number"), 0) << "failed at once";
    EXPECT_TRUE(
        log.contains("Summary: 3 of 3 MC numbers walked, 2 records, 0 without data, 1 "
                     "failed, 1 browser restarts."));
    EXPECT_LT(took, 150s);
    // The held browser stays on its node, its session's command stuck,
    // until the node's own limits end it (minutes); the Grid's end ends it
    // here.
}

}  // namespace
}  // namespace quellvar
