/*
 * Checks the small JSON file that remembers a sign-up: what its readers return for good, damaged
 * and odd files, and what the writer leaves on disk. Each fixture test works in a temporary folder
 * made the working directory, because CONFIG_FILE is looked up there. Tests plant a file or call
 * set_user_onboarded, then ask is_user_onboarded and get_current_user_email, or look at the bytes,
 * the mode and the folder's entries. The POSIX tests also change process-wide state, such as the
 * umask and the file-size limit, and put it back before they check the results.
 */
#include "settings/settings.hpp"

#ifndef _WIN32
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <system_error>

#include <gtest/gtest.h>

#include "temp_dir.hpp"

namespace quellvar {
namespace {

using nlohmann::json;
using testing::ScopedWorkingDir;
using testing::TempDir;

class SettingsTest : public ::testing::Test {
  protected:
    TempDir dir;
    // Must stay below dir: it is built from dir's path, and being destroyed first it lets go of
    // the folder before dir's own destructor runs.
    ScopedWorkingDir cwd{dir.path()};
};

// One file content with what both readers make of it. It holds bare pointers, so any text built at
// run time must outlive the tests.
struct ReadCase {
    const char* name;
    const char* content;  // nullptr: no file at all
    // A json value and not a bool, because the member comes back as stored: the text "false" stays
    // a text.
    json onboarded;       // what is_user_onboarded returns
    // nullopt means there is no email to give; json(nullptr) means the file has the member and its
    // value is null.
    std::optional<json> email;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ReadCase. Without it a failure would print the struct as raw bytes.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class SettingsReadTest : public SettingsTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(SettingsReadTest, ReadersFollowTheTable) {
    const ReadCase& c = GetParam();
    // A null content creates nothing, which differs from "", an existing file of no bytes.
    if (c.content) dir.write(CONFIG_FILE, c.content);
    EXPECT_EQ(is_user_onboarded(), c.onboarded);
    EXPECT_EQ(get_current_user_email(), c.email);
}

// A value nested 100,000 deep, as a hostile file or peer might send: copying
// or freeing it whole would overflow the stack.
std::string nested(const std::string& before, const std::string& after) {
    // The brackets balance, so the text is well-formed JSON and its depth is the only reason to
    // refuse it.
    return before + std::string(100000, '[') + std::string(100000, ']') + after;
}
const std::string kDeepEmail = nested(R"({"onboarded": true, "email": )", "}");
// Here the email itself is sound, yet the table expects none: one member nested too deep spoils
// the whole file, not just itself.
const std::string kDeepOnboarded = nested(R"({"email": "a@b.c", "onboarded": )", "}");

const std::string kBom = "\xEF\xBB\xBF";
const std::string kBomText = kBom + R"({"onboarded": true, "email": "a@b.c"})";

// The rows fall into two groups. A file that is not exactly one JSON object in UTF-8 gives false
// and no email, even if a good value stands at its start. From a sound object each member is
// returned unchanged, whatever its type, and a missing one gives false or nullopt. The names
// become parts of test names, so they must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, SettingsReadTest,
    ::testing::Values(
        ReadCase{"missing", nullptr, false, std::nullopt},
        ReadCase{"empty_file", "", false, std::nullopt},
        ReadCase{"broken_json", R"({"onboarded": true, )", false, std::nullopt},
        ReadCase{"text_after_value", R"({"onboarded": true} x)", false, std::nullopt},
        ReadCase{"second_value", R"({"onboarded": true} {})", false, std::nullopt},
        ReadCase{"byte_order_mark", kBomText.c_str(), false, std::nullopt},
        ReadCase{"email_nested_100000_deep", kDeepEmail.c_str(), false, std::nullopt},
        ReadCase{"onboarded_nested_100000_deep", kDeepOnboarded.c_str(), false, std::nullopt},
        ReadCase{"not_utf8", "{\"onboarded\": true, \"email\": \"a\xFF@b.c\"}", false,
                 std::nullopt},
        ReadCase{"top_level_array", "[true]", false, std::nullopt},
        ReadCase{"top_level_string", "\"yes\"", false, std::nullopt},
        ReadCase{"top_level_number", "1", false, std::nullopt},
        ReadCase{"top_level_true", "true", false, std::nullopt},
        ReadCase{"top_level_null", "null", false, std::nullopt},
        ReadCase{"empty_object", "{}", false, std::nullopt},
        ReadCase{"no_email_member", R"({"onboarded": true})", true, std::nullopt},
        ReadCase{"signed_up", R"({"onboarded": true, "email": "a@b.c"})", true, json("a@b.c")},
        ReadCase{"values_unchanged", R"({"onboarded": "false", "email": " Ann@X.Org "})",
                 json("false"), json(" Ann@X.Org ")},
        ReadCase{"non_text_email", R"({"onboarded": 0, "email": [1, 2]})", json(0),
                 json::array({1, 2})},
        ReadCase{"white_space_around", " \n{\"onboarded\": null, \"email\": null}\n ",
                 json(nullptr), json(nullptr)},
        ReadCase{"other_members_ignored", R"({"x": 1, "onboarded": {"a": 1}})", json{{"a", 1}},
                 std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsTest, FolderAtThePathReadsAsNotSignedUpAndRefusesTheWrite) {
    std::filesystem::create_directory(CONFIG_FILE);
    EXPECT_EQ(is_user_onboarded(), json(false));
    EXPECT_EQ(get_current_user_email(), std::nullopt);
    EXPECT_THROW(set_user_onboarded("a@b.c"), std::system_error);
    // The refused write must not have removed or replaced the folder.
    EXPECT_TRUE(std::filesystem::is_directory(CONFIG_FILE));
}

#ifndef _WIN32
// FIFOs, device files, symlinks and permission bits are POSIX roads.
// Anything but a regular file of sane size reads as no sign-up, at once: a
// FIFO would otherwise hold the window until something writes into it.
TEST_F(SettingsTest, OnlyARegularFileOfSaneSizeIsRead) {
    struct Case {
        const char* name;
        // ASSERT_EQ needs a function that returns void, and when it fails it leaves only this
        // lambda, not the test.
        std::function<void()> make;
    };
    // Valid content, so that the 2 MiB case can be refused for its size alone: white space after
    // the value is otherwise accepted.
    const std::string signed_up = R"({"onboarded": true, "email": "a@b.c"})";
    const Case cases[] = {
        {"FIFO", [] { ASSERT_EQ(::mkfifo(CONFIG_FILE, 0600), 0); }},
        {"symlink to a FIFO",
         [&] {
             ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
             std::filesystem::create_symlink(dir / "fifo", CONFIG_FILE);
         }},
        {"character device", [] { std::filesystem::create_symlink("/dev/zero", CONFIG_FILE); }},
        {"file of 2 MiB", [&] { dir.write(CONFIG_FILE, signed_up + std::string(2 << 20, ' ')); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // remove takes away a symlink itself, not its target, so the FIFO behind the second case
        // needs a removal of its own. Neither call minds a name that is absent.
        std::filesystem::remove(CONFIG_FILE);
        std::filesystem::remove(dir / "fifo");
        c.make();
        const auto began = std::chrono::steady_clock::now();
        EXPECT_EQ(is_user_onboarded(), json(false));
        EXPECT_EQ(get_current_user_email(), std::nullopt);
        EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(2));
    }
    // A symlink to a regular file is a regular file.
    std::filesystem::remove(CONFIG_FILE);
    dir.write("real.json", signed_up);
    std::filesystem::create_symlink(dir / "real.json", CONFIG_FILE);
    EXPECT_EQ(get_current_user_email(), json("a@b.c"));
}

TEST_F(SettingsTest, UnreadableFileReadsAsNotSignedUp) {
    dir.write(CONFIG_FILE, R"({"onboarded": true, "email": "a@b.c"})");
    if (::geteuid() == 0) {
        // Root reads through permissions; a dangling symlink still exists as a
        // path entry but cannot be opened.
        std::filesystem::remove(CONFIG_FILE);
        // No such entry exists under /proc/self, so opening the link fails for root too.
        std::filesystem::create_symlink("/proc/self/nonexistent/x", CONFIG_FILE);
        // is_symlink looks at the link without following it, so it holds even though the target is
        // missing.
        ASSERT_TRUE(std::filesystem::is_symlink(CONFIG_FILE));
    } else {
        std::filesystem::permissions(CONFIG_FILE, std::filesystem::perms::none);
    }
    EXPECT_EQ(is_user_onboarded(), json(false));
    EXPECT_EQ(get_current_user_email(), std::nullopt);
}
#endif

// Zero of any number type, null, false and empty texts, arrays and objects count as false. What a
// non-empty value contains is not looked at, so "false", "0" and [false] all count as true.
TEST(CountsAsTrue, FollowsTheRule) {
    const std::vector<std::pair<json, bool>> cases = {
        {true, true},
        {false, false},
        {nullptr, false},
        {0, false},
        {0.0, false},
        {-0.0, false},
        {1, true},
        {-3, true},
        {0.5, true},
        {json(0u), false},
        {"", false},
        {"false", true},
        {"0", true},
        {json::array(), false},
        {json::array({false}), true},
        {json::object(), false},
        {json{{"a", nullptr}}, true},
    };
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(counts_as_true(value), expected) << value.dump();
    }
}

TEST(SettingsText, WrittenFormIsOneAsciiLine) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a@b.c", R"({"onboarded": true, "email": "a@b.c"})"},
        {"", R"({"onboarded": true, "email": ""})"},
        {"q\"b\\s/", R"({"onboarded": true, "email": "q\"b\\s/"})"},
        {"t\tn\nr\r\x01\x7f", R"({"onboarded": true, "email": "t\tn\nr\r\u0001\u007f"})"},
        {"jos\xC3\xA9@caf\xC3\xA9.fr", R"({"onboarded": true, "email": "jos\u00e9@caf\u00e9.fr"})"},
        {"\xE2\x82\xAC", R"({"onboarded": true, "email": "\u20ac"})"},
        {"\xF0\x9F\x9A\x9A@x.io", R"({"onboarded": true, "email": "\ud83d\ude9a@x.io"})"},
    };
    for (const auto& [email, expected] : cases) {
        EXPECT_EQ(settings_file_text(email), expected);
    }
}

TEST_F(SettingsTest, WriteThenReadBackIsIdentical) {
    // The second address is split after \x9F because the e that follows is a hex digit and would
    // be read as part of the escape.
    for (std::string email : {"ann@example.com",
                              "m\xC3\xBCller@stra\xC3\x9F"
                              "e.de",
                              "\xF0\x9F\x9A\x9A\xE4\xB8\xAD@x.io", "a\"b\\c@d.e"}) {
        set_user_onboarded(email);
        EXPECT_EQ(dir.read(CONFIG_FILE), settings_file_text(email));
        EXPECT_EQ(is_user_onboarded(), json(true));
        EXPECT_EQ(get_current_user_email(), json(email));
    }
}

TEST_F(SettingsTest, WriteReplacesEarlierMembersAndLeavesNoTemporaryFiles) {
    // The old file is far longer than the new text, so a write over its start that did not cut off
    // the rest would leave a tail behind.
    dir.write(CONFIG_FILE, R"({"onboarded": false, "email": "old@x.y", "theme": "dark", "pad": ")" +
                               std::string(5000, 'x') + "\"}");
    set_user_onboarded("new@x.y");
    EXPECT_EQ(dir.read(CONFIG_FILE), R"({"onboarded": true, "email": "new@x.y"})");
    int entries = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 1);
}

#ifndef _WIN32
// The umask and permission bits are POSIX roads.
// The file holds the user's e-mail address: it is readable by its owner
// alone after every write, whatever the umask and however open an older file
// was, and the umask, which every thread shares, is left alone.
TEST_F(SettingsTest, WriteLeavesAFileForItsOwnerAloneWithoutChangingTheUmask) {
    for (mode_t mask : {mode_t{022}, mode_t{077}, mode_t{002}, mode_t{0}}) {
        // Mode 0 stands for no earlier file, not for a file without permissions.
        for (mode_t earlier : {mode_t{0644}, mode_t{0666}, mode_t{0}}) {
            SCOPED_TRACE(::testing::Message() << "umask " << mask << ", earlier file " << earlier);
            // Clears the file of the previous round, whose mode would otherwise decide what this
            // round starts from.
            std::filesystem::remove(CONFIG_FILE);
            if (earlier != 0) {
                dir.write(CONFIG_FILE, R"({"email": "old@x.y"})");
                ASSERT_EQ(::chmod(CONFIG_FILE, earlier), 0);
            }
            // The umask can be read only by setting it. The first call installs the mask under
            // test; the second returns what the writer left in force and restores the process's
            // own.
            const mode_t previous = ::umask(mask);
            set_user_onboarded("a@b.c");
            const mode_t after = ::umask(previous);
            EXPECT_EQ(after, mask);
            struct stat info {};
            ASSERT_EQ(::stat(CONFIG_FILE, &info), 0);
            EXPECT_EQ(info.st_mode & 0777, 0600);
        }
    }
}

// Writes the settings file in a process that is killed if it calls umask;
// exits 3 when such a ban cannot be set up.
[[noreturn]] void write_with_umask_banned() {
    // The filter loads the system call's number and compares it with umask. On a match it goes on
    // to the next statement, which kills the process; otherwise it skips that one and allows the
    // call.
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_umask, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    // Without no_new_privs an ordinary user may not install a filter. An installed filter cannot
    // be taken off again, so this must run only in a process of its own.
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
        std::_Exit(3);
    set_user_onboarded("a@b.c");
    // Leaves at once, without running exit handlers or static destructors.
    std::_Exit(0);
}

// Even a moment's umask(0) would give files that other threads create
// meanwhile the wrong permissions: a writer that calls umask at all dies.
TEST_F(SettingsTest, WriteNeverCallsUmask) {
    // EXPECT_EXIT runs the call in a child process. Only exit code 0 passes, so a killed writer
    // fails the test and so does code 3, a ban that could not be set up.
    EXPECT_EXIT(write_with_umask_banned(), ::testing::ExitedWithCode(0), "");
}
#endif

TEST_F(SettingsTest, FollowsTheWorkingDirectory) {
    set_user_onboarded("a@b.c");
    // The reads inside and after the block differ only in the working directory, so the path has
    // to be resolved at each call and no answer kept between them.
    TempDir other;
    {
        ScopedWorkingDir elsewhere(other.path());
        EXPECT_EQ(is_user_onboarded(), json(false));
    }
    EXPECT_EQ(is_user_onboarded(), json(true));
}

#ifndef _WIN32
// File-size limits (setrlimit) exist on POSIX systems alone.
TEST_F(SettingsTest, WriteThatFailsHalfWayKeepsTheEarlierFile) {
    // A file-size limit makes the write stop part way, like a full disk,
    // and works for root too.
    const std::string earlier = R"({"onboarded": true, "email": "old@x.y"})";
    dir.write(CONFIG_FILE, earlier);
    // By default SIGXFSZ ends the process; ignored, it lets the write fail with an error that the
    // writer can report.
    auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit previous_limit{};
    ::getrlimit(RLIMIT_FSIZE, &previous_limit);
    rlimit small = previous_limit;
    // The new text is longer than 16 bytes, so the write breaks off inside it. Only the soft limit
    // is lowered, which an ordinary user may raise again.
    small.rlim_cur = 16;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // Stays empty if nothing is thrown, and then the search for the system's error text below
    // fails.
    std::string message;
    try {
        set_user_onboarded("new-address-long-enough@example.com");
    } catch (const std::system_error& e) {
        message = e.what();
    }
    ::setrlimit(RLIMIT_FSIZE, &previous_limit);
    std::signal(SIGXFSZ, previous_handler);

    EXPECT_NE(message.find("File too large"), std::string::npos) << message;
    EXPECT_EQ(dir.read(CONFIG_FILE), earlier);
    EXPECT_EQ(get_current_user_email(), json("old@x.y"));
    int entries = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 1) << "the temporary file is removed";
}
#endif

}  // namespace
}  // namespace quellvar
