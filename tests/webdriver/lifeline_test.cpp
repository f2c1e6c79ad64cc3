// A program that dies without cleaning up takes its browsers with it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/process.hpp"
#include "temp_dir.hpp"

namespace quellvar::webdriver {
namespace {

using namespace std::chrono_literals;
using namespace platform;
using testing::TempDir;

// The stand-in program (tests/helpers/lifeline_holder.cpp), started in a
// process group of its own as a shell starts a job.
struct Holder {
    // Also the id of the program's process group: the test negates it for kill to signal the whole
    // group.
    pid_t pid = -1;
    pid_t watchdog = -1;
    // Groups that must be killed when the program dies.
    std::vector<pid_t> watched;
    // Groups taken off the lifeline again, which must survive the program.
    std::vector<pid_t> forgotten;
};

// Starts the program with its output going to a file, polls that file until the program reports
// ready, then reads the process ids from it. Throws if the program ends first or takes longer than
// 20 s.
Holder start_holder(const TempDir& dir, std::vector<std::string> args) {
    const auto output = dir / "holder.out";
    // Close-on-exec keeps this descriptor from staying open in other programs started meanwhile.
    const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("cannot create " + output.string());
    SpawnOptions options;
    options.output = fd;
    args.insert(args.begin(), LIFELINE_HOLDER);
    Holder holder;
    holder.pid = spawn_process(args, options);
    ::close(fd);
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    std::string text;
    // The ids are parsed from the text read last, so they must be written before "ready".
    // Including the newline avoids stopping at a half-written line.
    while (text.find("ready\n") == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline || has_exited(holder.pid))
            throw std::runtime_error("the holder did not get ready: " + text);
        std::this_thread::sleep_for(20ms);
        text = dir.read("holder.out");
    }
    std::istringstream lines(text);
    std::string word, state;
    int pid = 0;
    // "group 501 watched" puts 501 in the first list, any other state in the second; words that
    // start neither kind of record are skipped. Should several watchdog lines appear, the last one
    // counts.
    while (lines >> word) {
        if (word == "group" && lines >> pid >> state) {
            (state == "watched" ? holder.watched : holder.forgotten).push_back(pid);
        } else if (word == "watchdog" && lines >> pid) {
            holder.watchdog = pid;
        }
    }
    return holder;
}

// Takes a group id, so a group still counts as alive when its leader has ended but another member
// runs.
bool alive(pid_t pid) { return !live_group_members(pid).empty(); }

std::string command_of(pid_t pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

// The watchdog names itself just after it is forked, while the program may
// already have gone on.
std::string command_within(pid_t pid, const std::string& wanted, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string name = command_of(pid);
    while (name != wanted && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
        name = command_of(pid);
    }
    // Gives the last name seen even when time ran out, so a failed comparison shows what was
    // there.
    return name;
}

// Looks before checking the time, so groups that are already gone pass whatever the limit.
bool gone_within(const std::vector<pid_t>& groups, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        bool any = false;
        for (pid_t group : groups) any = any || alive(group);
        if (!any) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(50ms);
    }
}

TEST(Lifeline, TheBrowsersOfAProgramThatDiesWithoutCleaningUpAreKilledWithinFiveSeconds) {
    struct Case {
        const char* name;
        int signal;
        bool to_group;  // to the program's whole process group, as a terminal sends
        bool replace_watchdog;
    };
    // Where the signal goes to the whole group, the watchdog must not go down with the program, or
    // nobody would be left to kill the browsers.
    const Case cases[] = {
        {"SIGKILL to the program", SIGKILL, false, false},
        {"Ctrl+C to the program's group", SIGINT, true, false},
        {"SIGTERM to the program's group", SIGTERM, true, false},
        {"hang-up to the program's group", SIGHUP, true, false},
        {"SIGKILL after a second watchdog took over", SIGKILL, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // Asks for two watched groups and one forgotten, as the assertions below confirm.
        std::vector<std::string> args = {"2", "1"};
        if (c.replace_watchdog) args.push_back("replace");
        const Holder holder = start_holder(dir, args);
        ASSERT_EQ(holder.watched.size(), 2u);
        ASSERT_EQ(holder.forgotten.size(), 1u);
        ASSERT_GT(holder.watchdog, 0);
        EXPECT_EQ(command_within(holder.watchdog, "quellvar-watch", 5s), "quellvar-watch");
        for (pid_t group : holder.watched) ASSERT_TRUE(alive(group));

        ::kill(c.to_group ? -holder.pid : holder.pid, c.signal);
        // The status proves that the signal itself ended the program, so it did not catch it and
        // exit in an orderly way.
        const int status = platform::reap_process(holder.pid).native;
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status;
        EXPECT_TRUE(gone_within(holder.watched, 5s));
        EXPECT_TRUE(gone_within({holder.watchdog}, 5s)) << "the watchdog ends with its work";
        // A group taken off the lifeline is no longer its business: its id
        // may belong to someone else by then.
        ASSERT_FALSE(holder.forgotten.empty());
        // Checked once the watchdog has ended, so it can no longer kill this group later.
        EXPECT_TRUE(alive(holder.forgotten[0]));
        // Nothing else ends these groups, so the test has to.
        for (pid_t group : holder.forgotten) kill_process_group(group);
        EXPECT_TRUE(gone_within(holder.forgotten, 5s));
    }
}

}  // namespace
}  // namespace quellvar::webdriver
