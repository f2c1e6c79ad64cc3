// The terminal runner as a process of its own, against the fake FMCSA site
// with the real browser: its exit status, the signals that end it, and what
// it leaves behind when it is killed.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "csv_reader.hpp"
#include "fake_fmcsa_site.hpp"
#include "fake_http_server.hpp"
#include "log/log_colour.hpp"
#include "log/log_line.hpp"
#include "log/palette_colours.hpp"
#include "platform/process.hpp"
#include "settings/settings.hpp"
#include "shared/utf8.hpp"
#include "site/carrier_record.hpp"
#include "site/mc_number.hpp"
#include "temp_dir.hpp"
#include "terminal_runner.hpp"
#include "test_browser.hpp"
#include "xlsx_reader.hpp"

namespace quellvar {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::FakeFmcsaSite;

class TerminalRunnerTest : public ::testing::Test {
  protected:
    testing::TempDir dir;
    // Where the runner looks for the settings file: there is none, so it
    // reports nothing to the lead server.
    testing::ScopedWorkingDir cwd{dir.path()};
    // On the runner and, through it, on its watchdog, ChromeDriver and every
    // browser process.
    const std::string mark = testing::unique_mark("QUELLVAR_RUNNER_TEST");
    pid_t runner = -1;

    ~TerminalRunnerTest() override {
        if (runner > 0 && !platform::has_exited(runner)) ::kill(runner, SIGKILL);
        if (runner > 0) platform::reap_process(runner);
    }

    // Starts the runner on `site`'s range; `prefix` runs it through another
    // program (setpriv) and `environment` adds to its environment.
    void start(const std::string& safer_url, const std::string& open_data_url, long start_mc,
               int count, std::vector<std::string> prefix = {},
               std::vector<std::string> environment = {},
               std::vector<std::string> extra_args = {}) {
        const int out =
            ::open((dir / "runner.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(out, 0);
        platform::SpawnOptions options;
        options.output = out;
        options.environment = {
            mark,
            "QUELLVAR_TEST_SAFER_URL=" + safer_url,
            "QUELLVAR_TEST_OPEN_DATA_URL=" + open_data_url,
            "QUELLVAR_TEST_DIR=" + (dir / "browser").string(),
        };
        options.environment.insert(options.environment.end(), environment.begin(),
                                   environment.end());
        std::vector<std::string> argv = std::move(prefix);
        for (const std::string& arg :
             {std::string(TERMINAL_RUNNER), std::string("--start-mc"), std::to_string(start_mc),
              std::string("--count"), std::to_string(count), std::string("--folder"),
              dir.path().string(), std::string("--file"), std::string("leads")})
            argv.push_back(arg);
        argv.insert(argv.end(), extra_args.begin(), extra_args.end());
        runner = platform::spawn_process(argv, options);
        ::close(out);
    }

    std::string output() const { return dir.read("runner.out"); }

    int count_in_output(const std::string& text) const {
        const std::string all = output();
        int n = 0;
        for (auto at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
        return n;
    }

    bool wait_for_output(const std::string& text, int times, std::chrono::seconds limit) const {
        const auto deadline = Clock::now() + limit;
        while (count_in_output(text) < times) {
            if (Clock::now() > deadline || platform::has_exited(runner)) return false;
            std::this_thread::sleep_for(100ms);
        }
        return true;
    }

    // The runner's exit status, or -1 when it did not end within `limit`.
    int wait_for_exit(std::chrono::seconds limit) {
        const auto deadline = Clock::now() + limit;
        while (!platform::has_exited(runner)) {
            if (Clock::now() > deadline) return -1;
            std::this_thread::sleep_for(50ms);
        }
        const int status = platform::reap_process(runner).native;
        runner = -1;
        return status;
    }

    // "MC 0000123" for every "Data Extracted for MC Number 123" line.
    std::set<std::string> extracted() const {
        std::set<std::string> mcs;
        const std::string all = output();
        static const std::regex line("Data Extracted for MC Number (\\d+)");
        for (std::sregex_iterator it(all.begin(), all.end(), line), end; it != end; ++it)
            mcs.insert("MC " + padded_mc(std::stoull((*it)[1].str())));
        return mcs;
    }

    // The process groups of the runner's browsers: ChromeDriver's, which
    // holds every browser process. The sandboxed ones cannot be told by
    // their environment, which they do not show.
    std::set<pid_t> browser_groups() const {
        std::set<pid_t> groups;
        for (pid_t pid : testing::pids_carrying(mark)) {
            const pid_t group = ::getpgid(pid);
            if (group > 0 && group != runner) groups.insert(group);
        }
        return groups;
    }

    // Waits up to `limit` until no marked process and no process of
    // `groups` is left.
    bool nothing_left(const std::set<pid_t>& groups, std::chrono::milliseconds limit) const {
        const auto deadline = Clock::now() + limit;
        for (;;) {
            bool any = testing::processes_carrying(mark) > 0;
            for (pid_t group : groups) any = any || !platform::live_group_members(group).empty();
            if (!any) return true;
            if (Clock::now() > deadline) return false;
            std::this_thread::sleep_for(100ms);
        }
    }

    std::set<std::string> workbook_mc_numbers() const {
        const auto book = testing::read_xlsx(dir / "leads.xlsx");
        std::set<std::string> mcs;
        for (int row : book.row_numbers) {
            if (row < 5) continue;
            auto cell = book.cells.find("A" + std::to_string(row));
            if (cell != book.cells.end() && cell->second.text) mcs.insert(*cell->second.text);
        }
        return mcs;
    }
};

TEST_F(TerminalRunnerTest, ExitStatusTellsWhetherTheWholeRangeWasWalked) {
    FakeFmcsaSite site(testing::make_carriers(100, 3));
    const std::string closed = "http://127.0.0.1:" + std::to_string(testing::closed_port());
    struct Case {
        const char* name;
        std::string safer_url;
        std::vector<std::string> environment;
        int status;
        const char* line;  // in the output
    };
    const Case cases[] = {
        {"every MC number walked", site.safer_url(), {}, 0, "--- Task Finished ---"},
        {"query page unreachable", closed, {}, 1, "Engine Crashed: "},
        {"no browser",
         site.safer_url(),
         {"QUELLVAR_TEST_CHROMEDRIVER=/nonexistent/chromedriver"},
         1,
         "Driver Error: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(c.safer_url, site.open_data_url(), 100, 3, {}, c.environment);
        const int status = wait_for_exit(300s);
        ASSERT_TRUE(WIFEXITED(status)) << status << "\n" << output();
        EXPECT_EQ(WEXITSTATUS(status), c.status) << output();
        EXPECT_GE(count_in_output(c.line), 1) << output();
        // Read before the next case: a new run keeps this workbook under
        // another name.
        if (c.status == 0) {
            EXPECT_EQ(workbook_mc_numbers(),
                      (std::set<std::string>{"MC 0000100", "MC 0000101", "MC 0000102"}));
        }
    }
    EXPECT_TRUE(testing::no_process_carrying(mark, 5s))
        << testing::describe_processes_carrying(mark);
}

// SIGTERM and SIGHUP end a run as closing the window does: the browser is
// closed at once, what was gathered is written, the closing lines follow.
TEST_F(TerminalRunnerTest, TerminationSignalsSaveWhatWasGatheredAndExitWithStatusOne) {
    FakeFmcsaSite site(testing::make_carriers(200, 40));
    struct Case {
        const char* name;
        int signal;
        bool to_group;  // a closed terminal hangs up its whole foreground job
    };
    const Case cases[] = {{"SIGTERM", SIGTERM, false}, {"SIGHUP to the job", SIGHUP, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case a new run: no workbook, and no journal to resume from.
        std::filesystem::remove(dir / "leads.xlsx");
        std::filesystem::remove(dir / "leads.xlsx.journal");
        start(site.safer_url(), site.open_data_url(), 200, 40);
        ASSERT_TRUE(wait_for_output("Data Extracted for MC Number ", 3, 240s)) << output();
        const auto groups = browser_groups();
        ::kill(c.to_group ? -runner : runner, c.signal);
        const auto signalled = Clock::now();
        const int status = wait_for_exit(25s);
        ASSERT_NE(status, -1) << "still running 25 s after the signal\n" << output();
        EXPECT_LT(Clock::now() - signalled, 25s);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 1);

        const std::string all = output();
        EXPECT_NE(all.find("!!! FORCE SHUTDOWN INITIATED !!!"), std::string::npos) << all;
        // The user asked for nothing: the system did.
        EXPECT_NE(all.find("Process stopped: the program was asked to close."), std::string::npos)
            << all;
        EXPECT_EQ(all.find("Process stopped by user."), std::string::npos) << all;
        EXPECT_NE(all.find("--- Task Finished ---"), std::string::npos) << all;
        const auto gathered = extracted();
        EXPECT_GE(gathered.size(), 3u);
        EXPECT_LT(gathered.size(), 40u);
        EXPECT_NE(all.find("FINAL WRITE TO EXCEL WORKBOOK. TOTAL " +
                           std::to_string(gathered.size()) + " ENTRIES."),
                  std::string::npos)
            << all;
        EXPECT_EQ(workbook_mc_numbers(), gathered);
        EXPECT_TRUE(nothing_left(groups, 5s)) << testing::describe_processes_carrying(mark);
    }
}

// Killed outright, the runner cannot quit its browser; the lifeline does.
TEST_F(TerminalRunnerTest, KilledRunnerLeavesNoBrowserBehind) {
    FakeFmcsaSite site(testing::make_carriers(300, 40));
    start(site.safer_url(), site.open_data_url(), 300, 40);
    ASSERT_TRUE(wait_for_output("Data Extracted for MC Number ", 2, 240s)) << output();
    ASSERT_GE(testing::processes_carrying(mark), 3) << "the runner, ChromeDriver, the browser";
    const auto groups = browser_groups();
    ASSERT_FALSE(groups.empty());
    ::kill(runner, SIGKILL);
    const int status = wait_for_exit(5s);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    EXPECT_TRUE(nothing_left(groups, 5s)) << testing::describe_processes_carrying(mark);
}

std::string user_namespace_of(pid_t pid) {
    std::error_code ec;
    return fs::read_symlink("/proc/" + std::to_string(pid) + "/ns/user", ec).string();
}

// Several browsers and a Grid are options of the runner: a hub that cannot
// be reached ends the run at once with a line naming it, and exit status 1.
TEST_F(TerminalRunnerTest, AHubThatCannotBeReachedEndsTheRunWithStatusOne) {
    FakeFmcsaSite site(testing::make_carriers(700, 5));
    const std::string hub = "http://127.0.0.1:" + std::to_string(testing::closed_port());
    start(site.safer_url(), site.open_data_url(), 700, 5, {}, {},
          {"--workers", "2", "--grid", hub});
    const int status = wait_for_exit(120s);
    ASSERT_NE(status, -1) << output();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::string all = output();
    const auto error = all.find("Driver Error: ");
    ASSERT_NE(error, std::string::npos) << all;
    EXPECT_NE(all.substr(error, all.find('\n', error) - error).find(hub), std::string::npos) << all;
    EXPECT_EQ(site.safer().requests().size(), 0u);
    EXPECT_FALSE(fs::exists(dir / "leads.xlsx"));
}

// A browser that cannot be replaced because its ChromeDriver program is gone
// (as during a package upgrade) hands its MC number back to the other
// browser. The progress counts that number once: it never passes the range.
TEST_F(TerminalRunnerTest, ProgressNeverPassesTheRangeWhenABrowserIsGivenUp) {
    testing::FakeSiteOptions slow;
    slow.answer_delay = 150ms;  // so that the kill lands inside an MC number's walk
    FakeFmcsaSite site(testing::make_carriers(700, 10), slow);
    const fs::path chromedriver = dir / "chromedriver";
    fs::create_symlink(webdriver::find_chromedriver(), chromedriver);
    start(site.safer_url(), site.open_data_url(), 700, 10, {},
          {"QUELLVAR_TEST_CHROMEDRIVER=" + chromedriver.string()}, {"--workers", "2"});
    ASSERT_TRUE(wait_for_output("Data Extracted for MC Number ", 3, 300s)) << output();
    std::vector<pid_t> drivers;
    for (auto deadline = Clock::now() + 120s; Clock::now() < deadline;) {
        drivers = testing::test_browser_processes(dir / "browser", "chromedriver");
        if (drivers.size() == 2) break;
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_EQ(drivers.size(), 2u) << output();
    fs::remove(chromedriver);
    ASSERT_EQ(::kill(drivers[0], SIGKILL), 0);

    const int status = wait_for_exit(600s);
    ASSERT_TRUE(WIFEXITED(status)) << status << "\n" << output();
    EXPECT_EQ(WEXITSTATUS(status), 0) << output();
    EXPECT_EQ(count_in_output("could not be started 3 times in a row and is skipped"), 1)
        << output();
    const std::string all = output();
    static const std::regex progress("Progress: (\\d+) / (\\d+)");
    std::uint64_t highest = 0, last = 0;
    for (std::sregex_iterator it(all.begin(), all.end(), progress), end; it != end; ++it) {
        EXPECT_EQ((*it)[2].str(), "10");
        last = std::stoull((*it)[1].str());
        highest = std::max(highest, last);
    }
    EXPECT_EQ(highest, 10u) << all;
    EXPECT_EQ(last, 10u) << all;
    // Once numbers have ended, the line tells the pace and the time left.
    static const std::regex paced(
        "Progress: \\d+ / 10 \\([0-9.]+ a minute, (about \\d+ min|under a minute) left\\)");
    EXPECT_TRUE(std::regex_search(all, paced)) << all;
    std::set<std::string> expected;
    for (int mc = 700; mc < 710; ++mc) expected.insert("MC " + padded_mc(mc));
    EXPECT_EQ(workbook_mc_numbers(), expected);
    EXPECT_TRUE(testing::no_process_carrying(mark, 5s))
        << testing::describe_processes_carrying(mark);
}

// Killed outright in the middle of a run, the runner loses at most the MC
// number in flight: the same command again resumes from the journal, walks
// only what is left, and tells the lead server of no record twice.
TEST_F(TerminalRunnerTest, KilledRunIsResumedByTheSameCommandWithNothingLostOrSentTwice) {
    testing::FakeHttpServer lead_server;
    lead_server.reply("POST", "/leads/progress/", 200, "{}");
    set_user_onboarded("ann@example.com");
    // Batches of 5: the kill falls after a batch was written and reported.
    const std::vector<std::string> lead = {"QUELLVAR_TEST_LEAD_URL=" + lead_server.base_url(),
                                           "QUELLVAR_TEST_BATCH_SIZE=5"};
    FakeFmcsaSite site(testing::make_carriers(500, 8));

    start(site.safer_url(), site.open_data_url(), 500, 8, {}, lead);
    ASSERT_TRUE(wait_for_output("Data Extracted for MC Number ", 6, 400s)) << output();
    const auto groups = browser_groups();
    ::kill(runner, SIGKILL);
    const int killed = wait_for_exit(5s);
    EXPECT_TRUE(WIFSIGNALED(killed) && WTERMSIG(killed) == SIGKILL) << killed;
    ASSERT_TRUE(nothing_left(groups, 5s)) << testing::describe_processes_carrying(mark);
    ASSERT_TRUE(fs::exists(dir / "leads.xlsx.journal"));
    const std::string first = output();

    start(site.safer_url(), site.open_data_url(), 500, 8, {}, lead);
    const int status = wait_for_exit(600s);
    ASSERT_NE(status, -1) << output();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << output();
    const std::string second = output();
    static const std::regex resumed(
        "Resuming leads\\.xlsx: (5|6) of 8 MC numbers already walked, (5|6) records kept\\.");
    EXPECT_TRUE(std::regex_search(second, resumed)) << second;
    EXPECT_FALSE(fs::exists(dir / "leads.xlsx.journal")) << "a finished run keeps no journal";

    // Every carrier once, in MC order.
    const auto book = testing::read_xlsx(dir / "leads.xlsx");
    std::vector<std::string> rows;
    for (int row : book.row_numbers) {
        auto cell = book.cells.find("A" + std::to_string(row));
        if (row >= 5 && cell != book.cells.end() && cell->second.text)
            rows.push_back(*cell->second.text);
    }
    std::vector<std::string> expected;
    for (long mc = 500; mc < 508; ++mc) expected.push_back("MC " + padded_mc(mc));
    EXPECT_EQ(rows, expected);

    // The site saw each MC number once; the one in flight at the kill, at
    // most twice.
    std::map<std::string, int> queries;
    for (const auto& request : site.safer().requests()) {
        if (request.path == "/query.asp") ++queries[request.param("query_string")];
    }
    EXPECT_EQ(queries.size(), 8u);
    int twice = 0;
    for (const auto& [mc, times] : queries) {
        EXPECT_LE(times, 2) << "MC " << mc;
        twice += times == 2 ? 1 : 0;
    }
    EXPECT_LE(twice, 1) << first;

    // The reports add up to no more than the records gathered.
    int reported = 0;
    for (const auto& request : lead_server.requests()) {
        if (request.path == "/leads/progress/")
            reported += nlohmann::json::parse(request.body)["valid_count"].get<int>();
    }
    EXPECT_GT(reported, 0);
    EXPECT_LE(reported, 8);
}

// As an ordinary user the browser keeps its sandbox, whose processes live in
// namespaces of their own; the lifeline reaches them all the same.
TEST_F(TerminalRunnerTest, KilledRunnerOfAnOrdinaryUserWithTheSandboxLeavesNoBrowserBehind) {
    std::vector<std::string> prefix;
    if (::geteuid() == 0) {
        const passwd* nobody = ::getpwnam("nobody");
        if (!nobody || !platform::find_on_path("setpriv"))
            GTEST_SKIP() << "no user 'nobody' or no setpriv to run as an ordinary user";
        for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
            ::lchown(entry.path().c_str(), nobody->pw_uid, nobody->pw_gid);
        ::chown(dir.path().c_str(), nobody->pw_uid, nobody->pw_gid);
        prefix = {"setpriv", "--reuid=" + std::to_string(nobody->pw_uid),
                  "--regid=" + std::to_string(nobody->pw_gid), "--clear-groups", "--"};
    }
    FakeFmcsaSite site(testing::make_carriers(400, 40));
    start(site.safer_url(), site.open_data_url(), 400, 40, prefix,
          {"QUELLVAR_TEST_SANDBOX=1", "HOME=" + dir.path().string()});
    ASSERT_TRUE(wait_for_output("Data Extracted for MC Number ", 2, 240s)) << output();

    // Some of the browser's processes are in a sandbox: another user
    // namespace than the runner's.
    const std::string runner_namespace = user_namespace_of(runner);
    const auto groups = browser_groups();
    int sandboxed = 0;
    for (pid_t group : groups) {
        for (pid_t pid : platform::live_group_members(group)) {
            const std::string ns = user_namespace_of(pid);
            sandboxed += !ns.empty() && ns != runner_namespace ? 1 : 0;
        }
    }
    EXPECT_GT(sandboxed, 0) << "the browser runs without its sandbox";

    ::kill(runner, SIGKILL);
    const int status = wait_for_exit(5s);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    EXPECT_TRUE(nothing_left(groups, 5s)) << testing::describe_processes_carrying(mark);
}

// Shell words for popen(): each argument in single quotes.
std::string shell_words(const std::vector<std::string>& words) {
    std::string out;
    for (const std::string& word : words) {
        out += out.empty() ? "'" : " '";
        for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
        out += "'";
    }
    return out;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t at; (at = text.find('\n', from)) != std::string::npos; from = at + 1)
        lines.push_back(text.substr(from, at - from));
    if (from < text.size()) lines.push_back(text.substr(from));
    while (!lines.empty() && lines.back().find_first_not_of(' ') == std::string::npos)
        lines.pop_back();
    return lines;
}

// A real terminal for the runner: a tmux server of the test's own (its own
// socket, no configuration but its own), one window of `columns` by `rows`
// whose pane stays readable after its program has ended.
class TmuxTerminal {
  public:
    TmuxTerminal(const fs::path& dir, int columns, int rows, std::vector<std::string> command)
        : socket_(dir / "tmux.socket") {
        const fs::path config = dir / "tmux.conf";
        std::ofstream(config) << "set -g remain-on-exit on\nset -g history-limit 10000\n";
        std::vector<std::string> words = {"tmux",
                                          "-S",
                                          socket_.string(),
                                          "-f",
                                          config.string(),
                                          "new-session",
                                          "-d",
                                          "-s",
                                          "run",
                                          "-x",
                                          std::to_string(columns),
                                          "-y",
                                          std::to_string(rows),
                                          "--"};
        words.insert(words.end(), command.begin(), command.end());
        started_ = std::system((shell_words(words) + " >/dev/null 2>&1").c_str()) == 0;
    }
    ~TmuxTerminal() { tmux({"kill-server"}); }
    TmuxTerminal(const TmuxTerminal&) = delete;
    TmuxTerminal& operator=(const TmuxTerminal&) = delete;

    bool started() const { return started_; }
    // What the window shows now, line by line, blank lines at the end left
    // out; with `escapes`, with the colours as escape sequences.
    std::vector<std::string> screen(bool escapes = false) const {
        return written(lines_of(tmux({"capture-pane", "-p", escapes ? "-e" : "-J", "-t", "run"})));
    }
    // Everything written to the terminal that it keeps: the screen and what
    // scrolled off it, wrapped lines joined again.
    std::vector<std::string> history() const {
        return written(lines_of(tmux({"capture-pane", "-p", "-J", "-S", "-", "-t", "run"})));
    }
    void resize(int columns, int rows) const {
        tmux({"resize-window", "-t", "run", "-x", std::to_string(columns), "-y",
              std::to_string(rows)});
    }
    bool program_ended() const {
        return tmux({"display-message", "-p", "-t", "run", "#{pane_dead}"}) == "1\n";
    }
    // Waits up to `limit` until `done` holds for the screen.
    bool wait_for(const std::function<bool(const std::vector<std::string>&)>& done,
                  std::chrono::seconds limit) const {
        const auto deadline = Clock::now() + limit;
        while (!done(screen())) {
            if (Clock::now() > deadline) return false;
            std::this_thread::sleep_for(100ms);
        }
        return true;
    }

  private:
    // The lines the runner wrote: without the note that tmux adds below
    // them once it has ended.
    static std::vector<std::string> written(std::vector<std::string> lines) {
        if (!lines.empty() && lines.back().starts_with("Pane is dead")) lines.pop_back();
        while (!lines.empty() && lines.back().empty()) lines.pop_back();
        return lines;
    }
    std::string tmux(std::vector<std::string> words) const {
        words.insert(words.begin(), {"tmux", "-S", socket_.string()});
        FILE* pipe = ::popen((shell_words(words) + " 2>/dev/null").c_str(), "r");
        if (!pipe) return {};
        std::string out;
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            out.append(buffer, n);
        ::pclose(pipe);
        return out;
    }

    fs::path socket_;
    bool started_ = false;
};

int count_lines_with(const std::vector<std::string>& lines, const std::string& text) {
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
        return l.find(text) != std::string::npos;
    }));
}

// On a terminal the progress stands on one status line at the bottom, below
// the log lines, drawn again in place after each event: nothing is left of
// its earlier draws, on the screen or in what scrolled off it. It is cut to
// the width, also after the terminal was made narrower, and once the run has
// ended its last words stand once, as a plain line. NO_COLOR drops the
// colours and keeps the line; TERM=dumb gets the progress lines of a file.
TEST_F(TerminalRunnerTest, OnATerminalOneStatusLineStaysBelowTheLog) {
    testing::FakeSiteOptions slow;
    slow.answer_delay = 100ms;  // so that the run lasts while the screen is read
    FakeFmcsaSite site(testing::make_carriers(800, 30), slow);
    // "·" is the status line's own: no log line holds one.
    const std::string dot = "\u00b7";
    struct Case {
        const char* name;
        std::vector<std::string> environment;  // for env(1): -u NAME, NAME=VALUE
        long start_mc;
        int count;
        bool status_line;
        bool colour;
    };
    const Case cases[] = {
        {"a terminal", {"-u", "NO_COLOR"}, 800, 12, true, true},
        {"NO_COLOR", {"NO_COLOR=1"}, 812, 3, true, false},
        {"TERM=dumb", {"-u", "NO_COLOR", "TERM=dumb"}, 815, 3, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = dir / c.name;
        fs::create_directories(folder);
        std::vector<std::string> command = {"env"};
        command.insert(command.end(), c.environment.begin(), c.environment.end());
        for (const std::string& setting :
             {mark, "QUELLVAR_TEST_SAFER_URL=" + site.safer_url(),
              "QUELLVAR_TEST_OPEN_DATA_URL=" + site.open_data_url(),
              "QUELLVAR_TEST_DIR=" + (dir / "browser").string(), std::string(TERMINAL_RUNNER),
              std::string("--start-mc"), std::to_string(c.start_mc), std::string("--count"),
              std::to_string(c.count), std::string("--folder"), folder.string(),
              std::string("--file"), std::string("leads")})
            command.push_back(setting);
        TmuxTerminal terminal(folder, 60, 20, command);
        ASSERT_TRUE(terminal.started());

        if (c.name == std::string("a terminal")) {
            // The status is the bottom line, cut to leave the last column
            // free, with log lines above it and no piece of an earlier draw
            // anywhere: no other line with its start or a dot of its own.
            auto only_the_status = [&](const std::vector<std::string>& lines) {
                return count_lines_with(lines, "Progress: ") == 1 &&
                       count_lines_with({lines.begin(), lines.end() - 1}, dot) == 0;
            };
            auto one_status_at_the_bottom = [&](int columns) {
                return [&, columns](const std::vector<std::string>& lines) {
                    return !lines.empty() && lines.back().starts_with("Progress: ") &&
                           utf8::decode(lines.back()).size() <= std::size_t(columns - 1) &&
                           only_the_status(lines);
                };
            };
            ASSERT_TRUE(terminal.wait_for(
                [](const auto& lines) {
                    return count_lines_with(lines, "Data Extracted for MC Number ") >= 3;
                },
                240s))
                << ::testing::PrintToString(terminal.screen());
            ASSERT_TRUE(terminal.wait_for(one_status_at_the_bottom(60), 10s))
                << ::testing::PrintToString(terminal.screen());
            const auto drawn = terminal.screen();
            EXPECT_EQ(utf8::decode(drawn.back()).size(), 59u) << drawn.back();
            EXPECT_THAT(drawn[drawn.size() - 2],
                        ::testing::AnyOf(::testing::StartsWith("Processing MC Number: "),
                                         ::testing::StartsWith("Data Extracted for MC Number ")));
            EXPECT_TRUE(only_the_status(terminal.history()))
                << ::testing::PrintToString(terminal.history());

            // Narrower, the terminal wraps what it shows anew; the status
            // is drawn again, cut to the new width, and nothing of the
            // wider one stays.
            terminal.resize(36, 20);
            EXPECT_TRUE(terminal.wait_for(one_status_at_the_bottom(36), 10s))
                << ::testing::PrintToString(terminal.screen());
            EXPECT_TRUE(only_the_status(terminal.history()))
                << ::testing::PrintToString(terminal.history());
        }

        ASSERT_TRUE(terminal.wait_for([&](const auto&) { return terminal.program_ended(); }, 300s))
            << ::testing::PrintToString(terminal.screen());
        const auto history = terminal.history();
        ASSERT_FALSE(history.empty());
        EXPECT_EQ(count_lines_with(history, "Processing MC Number: "), c.count);
        const std::string total = " / " + std::to_string(c.count);
        if (c.status_line) {
            // Its last words, once, uncut, under the closing lines.
            ASSERT_GE(history.size(), 2u);
            EXPECT_EQ(history[history.size() - 2], "--- Task Finished ---");
            const std::string& last = history.back();
            EXPECT_TRUE(
                last.starts_with("Progress: " + std::to_string(c.count) + total + " (walked at "))
                << last;
            EXPECT_TRUE(last.ends_with(" a minute) " + dot + " " + std::to_string(c.count) +
                                       " records " + dot + " 0 without data " + dot + " 0 failed"))
                << last;
            EXPECT_EQ(count_lines_with(history, "Progress: "), 1)
                << ::testing::PrintToString(history);
            EXPECT_EQ(count_lines_with(history, dot), 1) << ::testing::PrintToString(history);
        } else {
            for (int n = 1; n <= c.count; ++n)
                EXPECT_EQ(count_lines_with(history, "Progress: " + std::to_string(n) + total), 1)
                    << ::testing::PrintToString(history);
            EXPECT_EQ(count_lines_with(history, dot), 0);
            EXPECT_EQ(history.back(), "--- Task Finished ---");
        }
        // Colours as a terminal shows them: the green of a record's line.
        const Rgb green = log_line_rgb(LogColour::Success, true);
        const std::string green_code = "\x1b[38;2;" + std::to_string(green.r) + ";" +
                                       std::to_string(green.g) + ";" + std::to_string(green.b) +
                                       "mData Extracted for MC Number ";
        const auto coloured = terminal.screen(true);
        EXPECT_EQ(count_lines_with(coloured, green_code) > 0, c.colour)
            << ::testing::PrintToString(coloured);
        if (!c.colour) EXPECT_EQ(count_lines_with(coloured, "\x1b[38;"), 0);
    }
    EXPECT_TRUE(testing::no_process_carrying(mark, 5s))
        << testing::describe_processes_carrying(mark);
}

// Into a file the output is what it always was, for logs and scripts: the
// log lines and a progress line after each MC number, no escape sequence,
// no status line. --csv puts the CSV beside the workbook.
TEST_F(TerminalRunnerTest, IntoAFileTheLogAndAProgressLineAfterEachNumber) {
    FakeFmcsaSite site(testing::make_carriers(850, 3));
    start(site.safer_url(), site.open_data_url(), 850, 3, {}, {}, {"--csv"});
    const int status = wait_for_exit(300s);
    ASSERT_TRUE(WIFEXITED(status)) << status << "\n" << output();
    EXPECT_EQ(WEXITSTATUS(status), 0) << output();
    const std::string all = output();
    EXPECT_EQ(all.find('\x1b'), std::string::npos);
    EXPECT_EQ(all.find('\r'), std::string::npos);
    EXPECT_EQ(all.find("\u00b7"), std::string::npos);
    const auto lines = lines_of(all);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "Starting range walk...");
    EXPECT_EQ(lines.back(), "--- Task Finished ---");
    // Each progress line right after its MC number's end, in order.
    std::vector<std::string> progress;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!lines[i].starts_with("Progress: ")) continue;
        progress.push_back(lines[i].substr(0, lines[i].find(" (")));
        EXPECT_TRUE(i > 0 && lines[i - 1].starts_with("Processing MC Number: ")) << lines[i - 1];
    }
    EXPECT_EQ(progress,
              (std::vector<std::string>{"Progress: 1 / 3", "Progress: 2 / 3", "Progress: 3 / 3"}))
        << all;
    const auto rows = testing::read_csv_with_python(dir / "leads.csv");
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[1][0], "MC 0000850");
    EXPECT_EQ(rows[3][0], "MC 0000852");
}

// A line that carries page text reaches the terminal cleaned, and in the
// colour its cleaned words call for: an escape or a bidirectional override
// inside "Error" hides neither the word nor the red.
TEST(TerminalLine, PrintsALineCleanedInTheColourOfWhatIsShown) {
    const std::string hostile =
        "\x1b[2JErr\x1bor for MC 12: \u202Eeman\u202C\t\x1b]0;title\x07"
        "Foo\xff " +
        std::string(3000, 'x');
    const std::string start = "[2JError for MC 12: eman ]0;titleFoo\uFFFD ";
    const std::string shown =
        start + std::string(2000 - utf8::decode(start).size(), 'x') + std::string(CUT_MARK);
    ASSERT_EQ(shown_log_line(hostile), shown);
    EXPECT_EQ(terminal_line(hostile, false), shown + "\n");
    const Rgb red = log_line_rgb(LogColour::Error, true);
    EXPECT_EQ(terminal_line(hostile, true), "\x1b[38;2;" + std::to_string(red.r) + ";" +
                                                std::to_string(red.g) + ";" +
                                                std::to_string(red.b) + "m" + shown + "\x1b[0m\n");
}

}  // namespace
}  // namespace quellvar
