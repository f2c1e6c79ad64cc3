// Browser sessions through a real Selenium Grid 4 (a hub and two nodes on
// 127.0.0.1): a walk's commands, quit, a node that goes away mid-session.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fake_fmcsa_site.hpp"
#include "log_sink.hpp"
#include "selenium_grid.hpp"
#include "test_browser.hpp"
#include "webdriver/driver.hpp"
#include "webdriver/error.hpp"
#include "webdriver/failure.hpp"

namespace quellvar {
namespace {

namespace wd = webdriver;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::FakeFmcsaSite;
using testing::SeleniumGrid;

long milliseconds_since(Clock::time_point start) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// The NUL-separated command line of a process, as one string per argument.
std::vector<std::string> command_line(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), {});
    std::vector<std::string> args;
    std::size_t at = 0;
    while (at < all.size()) {
        std::size_t end = all.find('\0', at);
        if (end == std::string::npos) end = all.size();
        args.push_back(all.substr(at, end - at));
        at = end + 1;
    }
    return args;
}

bool has_argument(pid_t pid, const std::string& argument) {
    for (const auto& arg : command_line(pid)) {
        if (arg == argument) return true;
    }
    return false;
}

std::string snapshot_url(const FakeFmcsaSite& site, long mc) {
    return site.safer_url() +
           "/query.asp?query_type=queryCarrierSnapshot&query_param=MC_MX&query_string=" +
           std::to_string(mc);
}

int running_browsers(const SeleniumGrid& grid) {
    int count = 0;
    for (int i = 0; i < grid.node_count(); ++i) {
        count += static_cast<int>(grid.browsers(i).size() + grid.chromedrivers(i).size());
    }
    return count;
}

// A session through the hub runs a walk's commands on a node's browser,
// which Chrome starts with the program's arguments and the test ones and
// which carries the test marks; quit ends the browser and its ChromeDriver
// on the node.
TEST(GridSession, WalksTheSiteOnANodeAndQuitEndsTheBrowser) {
    SeleniumGrid grid;
    std::cout << "Grid ready after " << grid.start_time().count() << " ms\n";
    FakeFmcsaSite site(testing::make_carriers(4100, 2));
    const testing::FakeCarrier& carrier = site.carriers()[1];

    LogSink log;
    wd::DriverOptions options = grid.driver_options();
    const auto asked = Clock::now();
    std::unique_ptr<wd::Driver> driver = initialize_driver(log.callback(), options);
    std::cout << "Session through the Grid after " << milliseconds_since(asked) << " ms\n";
    ASSERT_TRUE(driver) << log.text();
    EXPECT_TRUE(driver->is_remote());
    EXPECT_EQ(driver->session().remote_end(), wd::RemoteEnd::GridHub);
    EXPECT_EQ(driver->session().driver_url(), grid.url());

    wd::Session& session = driver->session();
    session.navigate(site.safer_url() + "/CompanySnapshot.aspx");
    session.navigate(snapshot_url(site, carrier.mc_number));
    EXPECT_NE(session.title().find(carrier.legal_name), std::string::npos) << session.title();
    const wd::Element label = session.find_element(wd::By::xpath("//*[text()='Legal Name:']"));
    EXPECT_EQ(label.text(), "Legal Name:");
    EXPECT_TRUE(session.find_elements(wd::By::css("#no-such-thing")).empty());
    EXPECT_EQ(site.safer().hits("/query.asp"), 1);

    const int node = grid.node_of_session(session.id());
    ASSERT_GE(node, 0) << "the hub names no node for session " << session.id();
    const std::vector<pid_t> browsers = grid.browsers(node);
    ASSERT_FALSE(browsers.empty()) << "no browser carries node " << node << "'s mark";
    EXPECT_EQ(grid.chromedrivers(node).size(), 1u);
    // The browser's main process is the one whose parent is ChromeDriver;
    // some process of the node has the arguments.
    bool found = false;
    for (pid_t pid : browsers) {
        if (!has_argument(pid, "--headless=new")) continue;
        found = true;
        for (const auto& argument : options.extra_chrome_args) {
            EXPECT_TRUE(has_argument(pid, argument)) << argument;
        }
        for (const auto& argument : wd::program_chrome_arguments()) {
            EXPECT_TRUE(testing::browser_got_argument(command_line(pid), argument)) << argument;
        }
        const std::string mark =
            std::string(testing::BROWSER_MARK_NAME) + "=" + testing::browser_mark();
        const std::vector<pid_t> marked = testing::pids_carrying(mark);
        EXPECT_NE(std::find(marked.begin(), marked.end(), pid), marked.end());
    }
    EXPECT_TRUE(found) << "no browser of node " << node << " runs headless";

    driver->quit();
    const auto quit_at = Clock::now();
    while (running_browsers(grid) > 0 && Clock::now() - quit_at < 15s) {
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(running_browsers(grid), 0) << "quit left the node's browser running";
    // The hub forgets the session a moment after the node has ended it.
    while (grid.node_of_session(session.id()) != -1 && Clock::now() - quit_at < 15s) {
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(grid.node_of_session(session.id()), -1);
    EXPECT_THROW(session.title(), wd::W3CError);
    EXPECT_TRUE(log.text().empty()) << log.text();
}

// A node that goes away mid-session (its machine is gone) takes the browser
// with it: the next command fails in a way that counts as a lost browser, and
// a new session through the hub lands on the node that is left.
TEST(GridSession, ANodeThatGoesAwayIsALostBrowserAndTheNextSessionUsesTheOther) {
    SeleniumGrid grid;
    FakeFmcsaSite site(testing::make_carriers(5200, 2));

    LogSink log;
    std::unique_ptr<wd::Driver> first = initialize_driver(log.callback(), grid.driver_options());
    ASSERT_TRUE(first) << log.text();
    first->session().navigate(snapshot_url(site, site.carriers()[0].mc_number));
    const int lost_node = grid.node_of_session(first->session().id());
    ASSERT_GE(lost_node, 0);

    grid.stop_node(lost_node);
    EXPECT_TRUE(grid.browsers(lost_node).empty());

    const auto failed_at = Clock::now();
    try {
        first->session().navigate(snapshot_url(site, site.carriers()[1].mc_number));
        ADD_FAILURE() << "a command on the stopped node's session succeeded";
    } catch (const std::exception& e) {
        std::cout << "The command on the lost node failed after " << milliseconds_since(failed_at)
                  << " ms: " << e.what() << "\n";
        EXPECT_TRUE(is_browser_gone(e, first->session())) << e.what();
        EXPECT_LT(milliseconds_since(failed_at), 30000);
    }
    // Quitting the lost session fails at the hub; the Driver still lets go.
    EXPECT_ANY_THROW(first->quit());
    first.reset();

    const auto asked = Clock::now();
    std::unique_ptr<wd::Driver> second = initialize_driver(log.callback(), grid.driver_options());
    ASSERT_TRUE(second) << log.text();
    std::cout << "A session on the other node after " << milliseconds_since(asked) << " ms\n";
    EXPECT_EQ(grid.node_of_session(second->session().id()), 1 - lost_node);
    second->session().navigate(snapshot_url(site, site.carriers()[1].mc_number));
    EXPECT_NE(second->session().title().find(site.carriers()[1].legal_name), std::string::npos);
    second->quit();
    EXPECT_TRUE(log.text().empty()) << log.text();
}

}  // namespace
}  // namespace quellvar
