/*
 * Runs a Selenium Grid for one test: it picks free ports, starts a hub and then its nodes as Java
 * processes, and polls the hub's status until every node is up. Each process entry keeps a pid
 * that start fills in and stop sets back to -1, so clean-up can run at any stage of starting.
 * Every process is given an owner mark in its environment, which its children inherit. The lookup
 * of browsers and the final sweep in stop both rest on that mark. A failed start and the
 * destructor end in the same stop_all.
 */
#include "selenium_grid.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <unistd.h>

#include <deque>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>
#include <thread>

#include "fake_http_server.hpp"
#include "platform/lifeline.hpp"
#include "platform/process.hpp"
#include "test_browser.hpp"

#ifndef QUELLVAR_SELENIUM_JAR
#error "QUELLVAR_SELENIUM_JAR must name the Selenium server jar"
#endif

namespace quellvar::testing {

namespace fs = std::filesystem;
namespace wd = platform;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

fs::path selenium_server_jar() { return QUELLVAR_SELENIUM_JAR; }

namespace {

// Ports that were free a moment ago, all different.
std::vector<int> free_ports(int count) {
    // The set drops a port that closed_port hands out twice, so the loop runs until enough
    // different ones are found. The result comes back in ascending order.
    std::set<int> ports;
    while (static_cast<int>(ports.size()) < count) ports.insert(closed_port());
    return {ports.begin(), ports.end()};
}

// A node that runs Debian's ChromeDriver and Chromium and nothing it would
// look for or download itself.
std::string node_config(int max_sessions) {
    // The same limit goes into the text twice, once for the node as a whole and once for its
    // Chrome driver. Raising only one of them would leave the other as the bound.
    const std::string sessions = std::to_string(max_sessions);
    return "[node]\n"
           "detect-drivers = false\n"
           "selenium-manager = false\n"
           "override-max-sessions = true\n"
           "max-sessions = " +
           sessions +
           "\n\n"
           "[[node.driver-configuration]]\n"
           "display-name = \"chrome\"\n"
           "stereotype = '{\"browserName\": \"chrome\", \"goog:chromeOptions\": "
           "{\"binary\": \"/usr/bin/chromium\"}}'\n"
           "webdriver-executable = \"/usr/bin/chromedriver\"\n"
           "max-sessions = " +
           sessions + "\n";
}

std::string last_lines(const fs::path& file, std::size_t count) {
    std::ifstream in(file);
    std::deque<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        lines.push_back(line);
        if (lines.size() > count) lines.pop_front();
    }
    std::string text;
    for (const auto& l : lines) text += l + "\n";
    return text;
}

// The condition is tested before the clock, so a limit of 0 ms still tests it once, and a
// condition that comes true during the last sleep still counts. The wait can overrun the limit by
// about one 100 ms sleep.
template <typename Condition>
bool wait_for(Condition condition, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(100ms);
    }
    return true;
}

std::vector<pid_t> processes_named(const fs::path& owner, const std::string& name) {
    return test_browser_processes(owner, name);
}

// Must spell the folder exactly as test_browser_processes does, because the marks are compared as
// whole strings.
std::string owner_mark(const fs::path& owner) {
    return std::string(OWNER_MARK_NAME) + "=" + owner.string();
}

}  // namespace

SeleniumGrid::SeleniumGrid(Options options) : options_(options) {
    const fs::path jar = selenium_server_jar();
    if (!fs::is_regular_file(jar)) {
        throw std::runtime_error("the Selenium server jar " + jar.string() +
                                 " is missing: run scripts/install-deps.sh");
    }
    const auto started = Clock::now();
    // Two nodes need five ports: 0 is the hub's, 1 and 2 carry the event bus, and 3 and 4 belong
    // to the nodes. Hub and nodes are given the same two bus addresses, as the nodes register over
    // that bus.
    const std::vector<int> ports = free_ports(3 + options.nodes);
    const std::string publish = "tcp://127.0.0.1:" + std::to_string(ports[1]);
    const std::string subscribe = "tcp://127.0.0.1:" + std::to_string(ports[2]);

    // All entries are filled in before anything starts. nodes_ does not grow after this, so
    // references and pointers into it stay valid.
    hub_ = {"hub", dir() / "hub", dir() / "hub.log", ports[0]};
    for (int i = 0; i < options.nodes; ++i) {
        const std::string name = "node-" + std::to_string(i);
        nodes_.push_back({name, dir() / name, dir() / (name + ".log"), ports[3 + i]});
    }
    try {
        start(hub_, {"hub", "--host", "127.0.0.1", "--port", std::to_string(hub_.port),
                     "--publish-events", publish, "--subscribe-events", subscribe,
                     // A node that went away is noticed within seconds.
                     "--healthcheck-interval", "5"});
        for (auto& node : nodes_) {
            // The config file is written before start creates the tmp folder below the owner
            // folder, so the owner folder has to exist by now.
            fs::create_directories(node.owner);
            const fs::path config = node.owner / "node.toml";
            std::ofstream(config) << node_config(options.max_sessions_per_node);
            start(node, {"node", "--config", config.string(), "--host", "127.0.0.1", "--port",
                         std::to_string(node.port), "--hub", url(), "--publish-events", publish,
                         "--subscribe-events", subscribe, "--session-timeout",
                         std::to_string(options.session_timeout.count()), "--register-cycle", "1"});
        }
        wait_until_ready(options.start_timeout);
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so whatever has
        // started must be ended here. Entries that never started still have pid -1 and get no
        // signal.
        stop_all();
        throw;
    }
    start_time_ = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
}

SeleniumGrid::~SeleniumGrid() {
    // Stopping comes first so that the logs also hold what the processes wrote while ending. The
    // files are still there, because dir_ is removed only after this body.
    stop_all();
    if (::testing::Test::HasFailure()) {
        std::cerr << "The Selenium Grid's logs (" << dir() << "):\n" << logs();
    }
}

std::string SeleniumGrid::url() const { return "http://127.0.0.1:" + std::to_string(hub_.port); }

// A node number out of range, negative ones included, throws std::out_of_range from at().
fs::path SeleniumGrid::node_dir(int node) const { return nodes_.at(node).owner; }

void SeleniumGrid::start(JavaProcess& process, const std::vector<std::string>& arguments) {
    // The folder is passed in two ways: Java takes its temporary folder from the java.io.tmpdir
    // property, while ChromeDriver and Chromium go by TMPDIR.
    const fs::path temp = process.owner / "tmp";
    fs::create_directories(temp);
    // The server runs briefly: the quick compiler alone starts it sooner.
    std::vector<std::string> argv = {"java",
                                     "-XX:TieredStopAtLevel=1",
                                     "-XX:+UseSerialGC",
                                     "-Djava.io.tmpdir=" + temp.string(),
                                     "-jar",
                                     selenium_server_jar().string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());

    wd::SpawnOptions spawn;
    // ChromeDriver and the browsers inherit these from the node.
    spawn.environment = {std::string(BROWSER_MARK_NAME) + "=" + browser_mark(),
                         owner_mark(process.owner), "TMPDIR=" + temp.string()};
    // O_CLOEXEC keeps this descriptor out of other programs the test starts meanwhile. The test's
    // own copy is closed on both paths below, whether the spawn works or throws.
    spawn.output = ::open(process.log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (spawn.output < 0) throw std::runtime_error("cannot write " + process.log.string());
    try {
        process.pid = wd::spawn_process(argv, spawn);
    } catch (...) {
        ::close(spawn.output);
        throw;
    }
    ::close(spawn.output);
    // The pid is stored before this call, so if it throws, the constructor's clean-up still finds
    // the process.
    wd::watch_process_group(process.pid);
}

void SeleniumGrid::wait_until_ready(std::chrono::seconds limit) {
    httplib::Client client("127.0.0.1", hub_.port);
    client.set_connection_timeout(2s);
    client.set_read_timeout(5s);
    const auto deadline = Clock::now() + limit;
    std::string last = "no answer";
    for (;;) {
        // Checked on every round so that a Java process that dies early fails the start at once,
        // with its logs, instead of using up the whole limit.
        for (const JavaProcess* process : processes()) {
            if (wd::has_exited(process->pid)) {
                throw std::runtime_error("the Selenium Grid's " + process->name +
                                         " ended while starting:\n" + logs());
            }
        }
        if (auto reply = client.Get("/status"); reply && reply->status == 200) {
            last = reply->body;
            // With false as the last argument a malformed body gives a discarded value instead of
            // an exception, and the loop simply asks again.
            const auto status = nlohmann::json::parse(reply->body, nullptr, false);
            if (!status.is_discarded() && status.contains("value")) {
                const auto& value = status["value"];
                int up = 0;
                for (const auto& node : value.value("nodes", nlohmann::json::array())) {
                    if (node.value("availability", "") == "UP") ++up;
                }
                // The hub's ready flag alone does not show that every node has registered, so the
                // nodes reported as UP are counted too. With two nodes, ready with one of them UP
                // keeps waiting.
                if (value.value("ready", false) && up == node_count()) return;
            }
        }
        if (Clock::now() >= deadline) {
            throw std::runtime_error("the Selenium Grid was not ready after " +
                                     std::to_string(limit.count()) +
                                     " s; last status: " + last.substr(0, 500) + "\n" + logs());
        }
        std::this_thread::sleep_for(200ms);
    }
}

// Sets no owner mark: the browser is started by a node, and it inherits that node's mark.
webdriver::DriverOptions SeleniumGrid::driver_options() {
    webdriver::DriverOptions options;
    options.grid_url = url();
    options.extra_chrome_args = chrome_arguments();
    return options;
}

std::vector<std::string> SeleniumGrid::chrome_arguments() {
    // The counter is raised first, so the folders are profile-1, profile-2 and so on. Chromium
    // locks its profile folder, so sessions that run side by side cannot share one.
    const fs::path profile = dir() / ("profile-" + std::to_string(++profiles_));
    fs::create_directories(profile);
    return test_chrome_arguments(profile);
}

// One browser can give several pids, since Chromium runs parts of itself as separate processes
// under the same name.
std::vector<pid_t> SeleniumGrid::browsers(int node) const {
    return processes_named(node_dir(node), "chromium");
}

std::vector<pid_t> SeleniumGrid::chromedrivers(int node) const {
    return processes_named(node_dir(node), "chromedriver");
}

// Searches every slot of every node for the session and then matches the node's URI with the ports
// chosen in the constructor. A free slot has no session object and is passed over. No answer, a
// body that is not JSON, or an unknown URI all give -1.
int SeleniumGrid::node_of_session(const std::string& session_id) const {
    httplib::Client client("127.0.0.1", hub_.port);
    client.set_read_timeout(10s);
    auto reply = client.Get("/status");
    if (!reply || reply->status != 200) return -1;
    const auto status = nlohmann::json::parse(reply->body, nullptr, false);
    if (status.is_discarded()) return -1;
    for (const auto& node : status["value"].value("nodes", nlohmann::json::array())) {
        for (const auto& slot : node.value("slots", nlohmann::json::array())) {
            const auto& session = slot.value("session", nlohmann::json());
            if (!session.is_object() || session.value("sessionId", "") != session_id) continue;
            const std::string uri = node.value("uri", "");
            for (int i = 0; i < node_count(); ++i) {
                if (uri == "http://127.0.0.1:" + std::to_string(nodes_[i].port)) return i;
            }
        }
    }
    return -1;
}

void SeleniumGrid::stop_node(int node) {
    JavaProcess& process = nodes_.at(node);
    // No time for the node to end its browsers: the machine is gone.
    if (process.pid > 0) wd::kill_process_group(process.pid);
    // With no grace, stop tests once whether the group is gone and then goes on to repeated
    // SIGKILLs. It leaves pid at -1, so a later stop_all sends this node's group no signal and
    // only repeats the sweep by mark. The entry stays in nodes_, so node_count() does not change.
    stop({&process}, 0ms);
}

void SeleniumGrid::stop(std::vector<JavaProcess*> processes,
                        std::chrono::milliseconds grace) noexcept {
    try {
        // A group counts as ended only when its leader has exited and no live member is left, as a
        // browser can outlive the Java process that started it.
        auto all_ended = [&] {
            for (const JavaProcess* p : processes) {
                if (p->pid > 0 &&
                    (!wd::has_exited(p->pid) || !wd::live_group_members(p->pid).empty()))
                    return false;
            }
            return true;
        };
        for (const JavaProcess* p : processes) {
            // The negative pid addresses the whole process group. All groups are signalled before
            // any waiting, so they share one grace period.
            if (p->pid > 0) ::kill(-p->pid, SIGTERM);
        }
        if (!wait_for(all_ended, grace)) {
            wait_for(
                [&] {
                    // The kill is repeated on every round, which also catches a process forked
                    // while the previous round was running.
                    for (const JavaProcess* p : processes) {
                        if (p->pid > 0) wd::kill_process_group(p->pid);
                    }
                    return all_ended();
                },
                10s);
        }
        for (JavaProcess* p : processes) {
            if (p->pid <= 0) continue;
            // The watch is lifted before the reaping, because the system may give a reaped pid to
            // an unrelated process, which the lifeline must not kill.
            wd::unwatch_process_group(p->pid);
            wd::reap_process(p->pid);
            p->pid = -1;
        }
        // A browser's crash handler leaves the group; it carries the mark.
        for (const JavaProcess* p : processes) {
            if (p->owner.empty()) continue;
            const std::string mark = owner_mark(p->owner);
            wait_for(
                [&] {
                    // Scans afresh on each round, since a marked process may start another between
                    // the scan and the kill. Zombies do not count as carriers, so the wait does
                    // not depend on who reaps them.
                    for (pid_t pid : pids_carrying(mark)) ::kill(pid, SIGKILL);
                    return processes_carrying(mark) == 0;
                },
                10s);
        }
    } catch (...) {
        // Runs from the destructor: what failed here cannot be mended.
    }
}

void SeleniumGrid::stop_all() noexcept {
    std::vector<JavaProcess*> all;
    // Takes every entry, started or not; stop itself skips the signals for those whose pid is not
    // positive.
    for (auto& node : nodes_) all.push_back(&node);
    all.push_back(&hub_);
    stop(all, 5s);
}

std::vector<const SeleniumGrid::JavaProcess*> SeleniumGrid::processes() const {
    std::vector<const JavaProcess*> all = {&hub_};
    for (const auto& node : nodes_) all.push_back(&node);
    return all;
}

std::string SeleniumGrid::logs() const {
    std::string text;
    for (const JavaProcess* process : processes()) {
        text += "--- " + process->name + " (" + process->log.string() + "), last lines:\n" +
                last_lines(process->log, 60);
    }
    return text;
}

}  // namespace quellvar::testing
