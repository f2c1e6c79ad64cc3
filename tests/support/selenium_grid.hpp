#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "temp_dir.hpp"
#include "webdriver/driver.hpp"

namespace quellvar::testing {

// The Selenium server jar that scripts/install-deps.sh puts into its cache
// (the CMake variable QUELLVAR_SELENIUM_JAR).
std::filesystem::path selenium_server_jar();

// A Selenium Grid 4 on 127.0.0.1 for one test: a hub and its nodes, each a
// Java process in a process group of its own, on free ports. The nodes run
// Debian's /usr/bin/chromedriver and /usr/bin/chromium, with driver
// detection and Selenium Manager off. Every process of the Grid, browsers
// included, carries the stray-browser mark, and node i's carry the owner mark
// node_dir(i); their temporary files stay in dir(). The Java processes log
// into dir(); the tail of the logs goes to the test's output when the test
// failed.
//
// The constructor returns once the hub reports ready with every node
// registered, and throws std::runtime_error (with the logs) otherwise. The
// destructor ends every process of the Grid, whatever state it is in:
// SIGTERM, then SIGKILL for what is left. The lifeline ends the Grid too if
// the test process is killed.
class SeleniumGrid {
  public:
    struct Options {
        int nodes = 2;
        int max_sessions_per_node = 2;
        // The Grid ends a session that has had no command for this long.
        std::chrono::seconds session_timeout{30};
        // How long the hub and nodes may take to start on a busy machine.
        std::chrono::seconds start_timeout{180};
    };

    SeleniumGrid() : SeleniumGrid(Options{}) {}
    explicit SeleniumGrid(Options options);
    ~SeleniumGrid();
    SeleniumGrid(const SeleniumGrid&) = delete;
    SeleniumGrid& operator=(const SeleniumGrid&) = delete;

    // The hub: "http://127.0.0.1:<port>".
    std::string url() const;
    const std::filesystem::path& dir() const { return dir_.path(); }
    int node_count() const { return static_cast<int>(nodes_.size()); }
    // The owner mark of node i's processes (see test_browser_processes).
    std::filesystem::path node_dir(int node) const;
    // How long the Grid took to become ready.
    std::chrono::milliseconds start_time() const { return start_time_; }

    // Options for initialize_driver through this Grid: the test Chrome
    // arguments with a profile folder of its own for each call.
    webdriver::DriverOptions driver_options();
    // The test Chrome arguments with a fresh profile folder.
    std::vector<std::string> chrome_arguments();

    // The browser (chromium) and ChromeDriver processes of node i.
    std::vector<pid_t> browsers(int node) const;
    std::vector<pid_t> chromedrivers(int node) const;
    // The node that the hub says holds the session; -1 when it names none.
    int node_of_session(const std::string& session_id) const;

    // Kills node i with everything it started at once, as when its machine
    // goes away; returns when none of its processes is left.
    void stop_node(int node);

    // The last lines of every log of the Grid.
    std::string logs() const;

  private:
    struct JavaProcess {
        std::string name;  // "hub", "node 0"
        std::filesystem::path owner;
        std::filesystem::path log;
        int port = 0;
        pid_t pid = -1;
    };

    std::vector<const JavaProcess*> processes() const;
    void start(JavaProcess& process, const std::vector<std::string>& arguments);
    void wait_until_ready(std::chrono::seconds limit);
    // Ends the processes' groups and whatever carries their owner marks.
    void stop(std::vector<JavaProcess*> processes, std::chrono::milliseconds grace) noexcept;
    void stop_all() noexcept;

    TempDir dir_;
    Options options_;
    JavaProcess hub_;
    std::vector<JavaProcess> nodes_;
    int profiles_ = 0;
    std::chrono::milliseconds start_time_{0};
};

}  // namespace quellvar::testing
