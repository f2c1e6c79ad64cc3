// Child processes: started with the arguments, environment and files they
// are meant to get and no others, their output read back, ended together
// with everything they started, and ended by the lifeline when the program
// that started them is gone. The child is tests/platform/child/process_child.cpp.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>

#include <stdlib.h>
#else
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#endif

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/command_line.hpp"
#include "platform/known_folders.hpp"
#include "platform/process.hpp"
#include "platform_test_support.hpp"

namespace quellvar::platform {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::vector<std::string> child_command(std::vector<std::string> args) {
    args.insert(args.begin(), utf8(child_program("process_child")));
    return args;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

// A child that is ended and reaped however the test leaves it.
class Started {
  public:
    explicit Started(ProcessId id) : id_(id) {}
    ~Started() {
        if (!id_) return;
        kill_process_group(*id_);
        reap_process(*id_);
    }
    Started(const Started&) = delete;
    Started& operator=(const Started&) = delete;

    ProcessId id() const { return *id_; }
    ExitStatus reap() { return reap_process(*std::exchange(id_, std::nullopt)); }

  private:
    std::optional<ProcessId> id_;
};

// What a child wrote into `file` once it wrote `wanted`, or all it wrote
// when it ended first.
std::string output_with(const OutputFile& file, ProcessId child, const std::string& wanted) {
    std::string text;
    wait_for(
        [&] {
            const bool ended = has_exited(child);
            text = file.read(1 << 20);
            return ended || text.find(wanted) != std::string::npos;
        },
        30s);
    return text;
}

std::filesystem::path temp_folder() { return std::filesystem::temp_directory_path(); }

// A process that is not this program's child, seen from outside: whether it
// still runs, and ending it. On Windows a handle opened at once keeps its id
// from going to another process while the test looks.
class Outsider {
  public:
#ifdef _WIN32
    explicit Outsider(ProcessId id)
        : handle_(OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, id)) {}
    ~Outsider() {
        end();
        if (handle_) CloseHandle(handle_);
    }
    bool running() const { return handle_ && WaitForSingleObject(handle_, 0) == WAIT_TIMEOUT; }
    void end() {
        if (running()) TerminateProcess(handle_, 1);
    }
#else
    explicit Outsider(ProcessId id) : id_(id) {}
    ~Outsider() { end(); }
    // Ended processes whose parent is gone may stay zombies for a while.
    bool running() const {
        std::ifstream stat("/proc/" + std::to_string(id_) + "/stat");
        std::string line;
        if (!std::getline(stat, line)) return false;
        const auto close = line.rfind(')');
        if (close == std::string::npos || close + 2 >= line.size()) return false;
        const char state = line[close + 2];
        return state != 'Z' && state != 'X';
    }
    void end() {
        if (running()) ::kill(id_, SIGKILL);
    }
#endif
    Outsider(const Outsider&) = delete;
    Outsider& operator=(const Outsider&) = delete;

  private:
#ifdef _WIN32
    HANDLE handle_ = nullptr;
#else
    ProcessId id_;
#endif
};

#ifdef _WIN32
std::wstring wide(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end())).wstring();
}
#endif

std::optional<std::string> variable(const std::string& name) {
#ifdef _WIN32
    const wchar_t* value = _wgetenv(wide(name).c_str());
    if (!value) return std::nullopt;
    return utf8(std::filesystem::path(value));
#else
    const char* value = std::getenv(name.c_str());
    if (!value) return std::nullopt;
    return std::string(value);
#endif
}

// A variable of this program's own environment, set for one test and put
// back as it was afterwards.
class EnvironmentVariable {
  public:
    EnvironmentVariable(const std::string& name, const std::string& value)
        : name_(name), old_(variable(name)) {
        set(name, value);
    }
    ~EnvironmentVariable() {
        if (old_) {
            set(name_, *old_);
        } else {
#ifdef _WIN32
            _wputenv_s(wide(name_).c_str(), L"");
#else
            ::unsetenv(name_.c_str());
#endif
        }
    }
    EnvironmentVariable(const EnvironmentVariable&) = delete;
    EnvironmentVariable& operator=(const EnvironmentVariable&) = delete;

  private:
    static void set(const std::string& name, const std::string& value) {
#ifdef _WIN32
        _wputenv_s(wide(name).c_str(), wide(value).c_str());
#else
        ::setenv(name.c_str(), value.c_str(), 1);
#endif
    }

    std::string name_;
    std::optional<std::string> old_;
};

// Whether this program's own environment has the variable (on Windows the
// system's copy of it, not the C run-time's).
bool has_variable(const std::string& name) {
#ifdef _WIN32
    return GetEnvironmentVariableW(std::filesystem::path(name).c_str(), nullptr, 0) != 0;
#else
    return std::getenv(name.c_str()) != nullptr;
#endif
}

// Arguments that a careless quoting changes, and how Windows gets them on its
// command line.
struct Quoting {
    const char* argument;
    const char* quoted;
};
const Quoting QUOTING[] = {
    {"plain", "plain"},
    {"two words", R"("two words")"},
    {"tab\tinside", "\"tab\tinside\""},
    {"", R"("")"},
    {R"(say "hi")", R"("say \"hi\"")"},
    {R"(")", R"("\"")"},
    {R"(back\\"slashes)", R"("back\\\\\"slashes")"},
    {R"(trailing\)", R"(trailing\)"},
    {R"(C:\Program Files\x\)", R"("C:\Program Files\x\\")"},
    {R"(a\\b c)", R"("a\\b c")"},
    {"Zoë Ünïcødé 日本", "\"Zoë Ünïcødé 日本\""},
};

TEST(WindowsCommandLine, QuotesOnlyWhatWindowsProgramsWouldSplitOrUnescape) {
    for (const Quoting& c : QUOTING) {
        EXPECT_EQ(quote_windows_argument(c.argument), c.quoted) << "[" << c.argument << "]";
    }
}

// As the child splits its command line itself (as Chrome does), and as the
// terminal runner reads its arguments.
TEST(Process, ArgumentsReachTheChildByteForByte) {
    for (const char* mode : {"args", "program-args"}) {
        std::vector<std::string> args = {mode};
        std::vector<std::string> expected;
        for (const Quoting& c : QUOTING) {
            args.push_back(c.argument);
            expected.push_back(hex(c.argument));
        }
        const CommandOutput result = run_command(child_command(args), 60s);
        EXPECT_EQ(result.exit_code, 0) << mode;
        EXPECT_EQ(lines_of(result.output), expected) << mode;
    }
}

TEST(Process, TheChildGetsThisProgramsEnvironmentWithTheEntriesGiven) {
    struct Case {
        const char* inherited;  // in this program's environment
        const char* given;      // in SpawnOptions::environment
        const char* name;
        const char* expected;
    };
    const Case cases[] = {
        {nullptr, "QUELLVAR_TEST_ADDED=Zoë Ünïcødé 日本", "QUELLVAR_TEST_ADDED",
         "Zoë Ünïcødé 日本"},
        {"QUELLVAR_TEST_REPLACED=old", "QUELLVAR_TEST_REPLACED=new", "QUELLVAR_TEST_REPLACED",
         "new"},
        {"QUELLVAR_TEST_KEPT=kept as it was", nullptr, "QUELLVAR_TEST_KEPT", "kept as it was"},
        {nullptr, "QUELLVAR_TEST_EQUALS=a=b", "QUELLVAR_TEST_EQUALS", "a=b"},
        // Windows knows a variable by its name in any case: the child gets
        // one value, the one given.
        {"Quellvar_Test_Case=old", "QUELLVAR_TEST_CASE=new", "QUELLVAR_TEST_CASE", "new"},
    };
    std::vector<std::unique_ptr<EnvironmentVariable>> inherited;
    SpawnOptions options;
    std::vector<std::string> args = {"env"};
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        if (c.inherited) {
            const std::string entry = c.inherited;
            const auto equals = entry.find('=');
            inherited.push_back(std::make_unique<EnvironmentVariable>(entry.substr(0, equals),
                                                                      entry.substr(equals + 1)));
        }
        if (c.given) options.environment.push_back(c.given);
        args.push_back(c.name);
        expected.push_back("=" + hex(c.expected));
    }
    OutputFile output(temp_folder());
    options.output = output.native();
    Started child(spawn_process(child_command(args), options));
    EXPECT_EQ(child.reap().code, 0);
    EXPECT_EQ(lines_of(output.read(1 << 20)), expected);
    EXPECT_FALSE(has_variable("QUELLVAR_TEST_ADDED")) << "only the child gets it";
}

TEST(Process, StandardErrorGoesWithTheOutputOnlyWhenAsked) {
    for (const bool errors_to_output : {true, false}) {
        SCOPED_TRACE(errors_to_output ? "with the output" : "to the null device");
        OutputFile output(temp_folder());
        SpawnOptions options;
        options.output = output.native();
        options.errors_to_output = errors_to_output;
        Started child(spawn_process(child_command({"out-err"}), options));
        EXPECT_EQ(child.reap().code, 0);
        EXPECT_EQ(output.read(1 << 20),
                  errors_to_output ? "to output\nto errors\n" : "to output\n");
    }
}

// A pipe whose writing end this program opened as any library might, to be
// handed down to every child (POSIX: without close-on-exec; Windows:
// inheritable). Once the program closes its own copy, the reading end sees
// the end at once unless a child holds one too.
class OpenPipe {
  public:
    OpenPipe() {
#ifdef _WIN32
        SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        if (!CreatePipe(&reader_, &writer_, &inheritable, 0)) throw std::runtime_error("pipe");
#else
        int ends[2];
        if (::pipe(ends) != 0) throw std::runtime_error("pipe");
        reader_ = ends[0];
        writer_ = ends[1];
#endif
    }
    ~OpenPipe() {
        close_writer();
#ifdef _WIN32
        CloseHandle(reader_);
#else
        ::close(reader_);
#endif
    }
    OpenPipe(const OpenPipe&) = delete;
    OpenPipe& operator=(const OpenPipe&) = delete;

    void close_writer() {
#ifdef _WIN32
        if (writer_) CloseHandle(std::exchange(writer_, nullptr));
#else
        if (writer_ >= 0) ::close(std::exchange(writer_, -1));
#endif
    }
    bool writer_held_elsewhere() const {
#ifdef _WIN32
        DWORD available = 0;
        return PeekNamedPipe(reader_, nullptr, 0, nullptr, &available, nullptr) != 0;
#else
        pollfd ready{reader_, POLLIN, 0};
        return ::poll(&ready, 1, 0) == 0;
#endif
    }

  private:
#ifdef _WIN32
    HANDLE reader_ = nullptr;
    HANDLE writer_ = nullptr;
#else
    int reader_ = -1;
    int writer_ = -1;
#endif
};

TEST(Process, TheChildGetsNoneOfThisProgramsOpenFiles) {
    OpenPipe pipe;
    OutputFile output(temp_folder());
    SpawnOptions options;
    options.output = output.native();
    Started child(spawn_process(child_command({"sleep"}), options));
    pipe.close_writer();
    EXPECT_FALSE(pipe.writer_held_elsewhere());
    EXPECT_FALSE(has_exited(child.id()));
}

TEST(OutputFile, ReadingWhileTheChildWritesLeavesItsOutputWhole) {
    OutputFile output(temp_folder());
    SpawnOptions options;
    options.output = output.native();
    Started child(spawn_process(child_command({"chatter", "200"}), options));
    std::string expected;
    for (int i = 1; i <= 200; ++i) expected += "line " + std::to_string(i) + "\n";
    // Every read, a short one or one of all there is, gets the start of what
    // the child writes, and changes nothing of it.
    int reads = 0;
    while (!has_exited(child.id())) {
        const std::string start = output.read(7);
        const std::string all = output.read(1 << 20);
        ASSERT_EQ(start, expected.substr(0, start.size()));
        ASSERT_EQ(all, expected.substr(0, all.size()));
        ++reads;
    }
    EXPECT_EQ(child.reap().code, 0);
    EXPECT_EQ(output.read(1 << 20), expected);
    EXPECT_EQ(output.read(10), expected.substr(0, 10));
    EXPECT_GT(reads, 0);
}

TEST(Process, ReportsWhetherAChildEndedByItselfOrWasKilled) {
    enum Kill { NEVER, WHILE_IT_RUNS, AFTER_IT_ENDED };
    struct Case {
        const char* name;
        std::vector<std::string> args;
        Kill kill;
        bool exited;
        int code;
    };
    const Case cases[] = {
        {"ends with 0", {"exit", "0"}, NEVER, true, 0},
        {"ends with 7", {"exit", "7"}, NEVER, true, 7},
        {"killed while it runs", {"sleep"}, WHILE_IT_RUNS, false, -1},
        {"killed after it ended", {"exit", "5"}, AFTER_IT_ENDED, true, 5},
#ifdef _WIN32
        // Windows has no signals: a killed child is known by what this
        // program did, not by its exit code alone.
        {"ended by itself with the code a kill leaves",
         {"exit", "3221225786"},
         AFTER_IT_ENDED,
         true,
         static_cast<int>(0xC000013A)},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Started child(spawn_process(child_command(c.args)));
        if (c.kill == WHILE_IT_RUNS) {
            // A wait that runs out leaves the child as it was.
            EXPECT_FALSE(wait_for_exit(child.id(), 300ms));
            EXPECT_FALSE(has_exited(child.id()));
            kill_process_group(child.id());
        }
        EXPECT_TRUE(wait_for_exit(child.id(), 10s));
        EXPECT_TRUE(has_exited(child.id()));
        if (c.kill == AFTER_IT_ENDED) kill_process_group(child.id());
        const ExitStatus status = child.reap();
        EXPECT_EQ(status.exited, c.exited);
        EXPECT_EQ(status.code, c.code);
    }
}

TEST(Process, KillingAGroupEndsWhatItsChildStarted) {
    OutputFile output(temp_folder());
    SpawnOptions options;
    options.output = output.native();
    Started parent(spawn_process(child_command({"sleep-parent"}), options));
    std::istringstream fields(output_with(output, parent.id(), "\n"));
    std::string word;
    ProcessId id{};
    ASSERT_TRUE(fields >> word >> id);
    Outsider grandchild(id);
    ASSERT_TRUE(grandchild.running());

    // Both are in the group (on Windows with the console host that serves
    // them, too).
    const std::vector<ProcessId> members = live_group_members(parent.id());
    for (const ProcessId member : {parent.id(), id}) {
        EXPECT_NE(std::find(members.begin(), members.end(), member), members.end()) << member;
    }

    kill_process_group(parent.id());
    EXPECT_TRUE(wait_for([&] { return live_group_members(parent.id()).empty(); }, 10s));
    EXPECT_TRUE(wait_for([&] { return !grandchild.running(); }, 10s));
    EXPECT_FALSE(parent.reap().exited);
}

TEST(Process, StartTimeIsTheSameWhileAProcessLivesAndGoneOnceItIsReaped) {
    const auto own = process_start_time(current_process_id());
    ASSERT_TRUE(own.has_value());

    Started child(spawn_process(child_command({"sleep"})));
    const ProcessId id = child.id();
    EXPECT_NE(id, current_process_id());
    const auto first = process_start_time(id);
    ASSERT_TRUE(first.has_value());
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(process_start_time(id), first);
    EXPECT_GE(*first, *own) << "the child started after this program";

    kill_process_group(id);
    child.reap();
    EXPECT_EQ(process_start_time(id), std::nullopt);
}

TEST(RunCommand, GivesTheExitCodeOnlyOfACommandThatEndsInTime) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::chrono::seconds limit;
        int exit_code;
    };
    const Case cases[] = {
        {"ends by itself", {"exit", "3"}, 60s, 3},
        // It starts a child of its own, which holds the output open too.
        {"runs past its limit", {"sleep-parent"}, 3s, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto started = Clock::now();
        const CommandOutput result = run_command(child_command(c.args), c.limit);
        EXPECT_LT(Clock::now() - started, c.limit + 15s);
        EXPECT_EQ(result.exit_code, c.exit_code);
        if (c.exit_code != -1) continue;
        // What it wrote before the limit is kept, and what it started is
        // ended with it.
        std::istringstream fields(result.output);
        std::string word;
        ProcessId id{};
        ASSERT_TRUE(fields >> word >> id) << result.output;
        Outsider grandchild(id);
        EXPECT_TRUE(wait_for([&] { return !grandchild.running(); }, 10s));
    }
}

TEST(Process, AMissingProgramCannotBeStarted) {
    const std::vector<std::string> missing[] = {
        {"quellvar-no-such-program"},
        {utf8(child_program("process_child").parent_path() / "quellvar-no-such-program")},
    };
    for (const auto& argv : missing) {
        EXPECT_THROW(spawn_process(argv), std::system_error) << argv[0];
    }
}

TEST(FindOnPath, FindsAProgramInThePathFoldersByName) {
    const std::filesystem::path folder = child_program("process_child").parent_path();
#ifdef _WIN32
    const char separator = ';';
    const std::string names[] = {"process_child", "process_child.exe", "PROCESS_CHILD"};
#else
    const char separator = ':';
    const std::string names[] = {"process_child"};
#endif
    const EnvironmentVariable on_path("PATH",
                                      utf8(folder) + separator + variable("PATH").value_or(""));
    for (const auto& name : names) {
        const auto found = find_on_path(name);
        ASSERT_TRUE(found.has_value()) << name;
        EXPECT_TRUE(std::filesystem::equivalent(*found, child_program("process_child")))
            << utf8(*found);
    }
    EXPECT_EQ(find_on_path("quellvar-no-such-program"), std::nullopt);

    // A program is started by its name alone.
    const CommandOutput result = run_command({"process_child", "args", "by name"}, 60s);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.output, hex("by name") + "\n");
}

// "from-start": tied to the program by spawn_process() itself, with nothing
// between the start and the tie for a crash to fall into.
TEST(Lifeline, AWatchedGroupEndsWithTheProgramThatStartedIt) {
    struct Case {
        const char* name;
        const char* how;
        bool ends;
    };
    const Case cases[] = {
        {"watched", "", true},
        {"watched, then forgotten", "unwatch", false},
        {"dying with it from its start", "from-start", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OutputFile output(temp_folder());
        SpawnOptions options;
        options.output = output.native();
        std::vector<std::string> args = {"tree"};
        if (*c.how) args.push_back(c.how);
        // The child as "tree" stands for the program; its child for
        // ChromeDriver, in a group of its own; and that one's child for a
        // browser, in the group by inheritance.
        Started program(spawn_process(child_command(args), options));
        std::istringstream fields(output_with(output, program.id(), "\n"));
        std::string word;
        ProcessId driver_id{}, browser_id{};
        ASSERT_TRUE(fields >> word >> driver_id >> browser_id);
        Outsider driver(driver_id), browser(browser_id);
        ASSERT_TRUE(driver.running());
        ASSERT_TRUE(browser.running());

        // Killed, the program cannot end anything itself.
        Outsider(program.id()).end();
        ASSERT_TRUE(wait_for([&] { return has_exited(program.id()); }, 10s));
        if (c.ends) {
            EXPECT_TRUE(wait_for([&] { return !driver.running() && !browser.running(); }, 10s));
        } else {
            std::this_thread::sleep_for(1s);
            EXPECT_TRUE(driver.running());
            EXPECT_TRUE(browser.running());
        }
    }
}

}  // namespace
}  // namespace quellvar::platform
