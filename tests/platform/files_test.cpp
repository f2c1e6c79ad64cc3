// The files the program saves, reads back, renames and locks: settings and
// workbooks replaced whole or not at all, whatever reads them meanwhile;
// small files read only when they are plain files of a sensible size; the
// driver cache's lock held by one process at a time and freed when that
// process is killed; and every name a user may give a folder. The other
// process is tests/platform/child/files_child.cpp.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/files.hpp"
#include "platform/known_folders.hpp"
#include "platform/process.hpp"
#include "platform_test_support.hpp"

namespace quellvar::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

void write(const fs::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    ASSERT_TRUE(out.good()) << utf8(path);
}

std::string content_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool is_writable(const fs::path& path) {
    return (fs::status(path).permissions() & fs::perms::owner_write) != fs::perms::none;
}

void make_read_only(const fs::path& path) {
    fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
}

bool is_name_taken(const std::error_code& code) {
#ifdef _WIN32
    return code.value() == ERROR_FILE_EXISTS || code.value() == ERROR_ALREADY_EXISTS;
#else
    return code == std::errc::file_exists;
#endif
}

// Makes a link; why not, when this system or user cannot.
std::string make_link(const fs::path& target, const fs::path& link, bool folder) {
#ifdef _WIN32
    // Unprivileged where developer mode allows it (libstdc++ makes none).
    const DWORD flags =
        (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
    if (!CreateSymbolicLinkW(link.c_str(), target.c_str(), flags)) {
        return std::error_code(static_cast<int>(GetLastError()), std::system_category()).message();
    }
#else
    std::error_code error;
    if (folder) {
        fs::create_directory_symlink(target, link, error);
    } else {
        fs::create_symlink(target, link, error);
    }
    if (error) return error.message();
#endif
    // Wine (8) says it made one, and makes nothing that leads anywhere.
    std::error_code ignored;
    if (!fs::equivalent(link, target, ignored)) return "the link made leads nowhere";
    return {};
}

#ifdef _WIN32
// Wine (the Windows check on Linux) lacks what Windows 10 has for replacing a
// file that a program holds open; tests say what Wine does instead.
bool running_under_wine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}
#endif

// A folder of the test's own, removed with everything in it afterwards.
class FilesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '-');
        folder_ = fs::temp_directory_path() /
                  ("quellvar-files-test-" + std::to_string(current_process_id()) + "-" + name);
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }

    void TearDown() override {
        std::error_code ignored;
        // Windows removes no read-only file.
        for (fs::recursive_directory_iterator it(folder_, ignored), end; !ignored && it != end;
             it.increment(ignored)) {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
        fs::remove_all(folder_, ignored);
    }

    // The names in the test's folder.
    std::set<std::string> names() const {
        std::set<std::string> result;
        for (const auto& entry : fs::directory_iterator(folder_)) {
            result.insert(utf8(entry.path().filename()));
        }
        return result;
    }

    fs::path folder_;
};

// ---- reading ------------------------------------------------------------

TEST_F(FilesTest, ReadsOnlyPlainFilesWithinTheLimit) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
        std::size_t limit;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"missing", [](const fs::path&) {}, 100, std::nullopt},
        {"empty", [](const fs::path& p) { write(p, ""); }, 100, std::string()},
        {"exactly the limit", [](const fs::path& p) { write(p, "12345"); }, 5, "12345"},
        {"one byte over", [](const fs::path& p) { write(p, "123456"); }, 5, std::nullopt},
        {"binary", [](const fs::path& p) { write(p, std::string("a\0\r\n\xff", 5)); }, 100,
         std::string("a\0\r\n\xff", 5)},
        {"a folder", [](const fs::path& p) { fs::create_directory(p); }, 100, std::nullopt},
    };
    int n = 0;
    for (const Case& c : cases) {
        const fs::path path = folder_ / ("case" + std::to_string(n++));
        c.make(path);
        EXPECT_EQ(read_regular_file(path, c.limit), c.expected) << c.what;
    }
}

// What is not a file on a disk is never read, and never waited on: a FIFO
// (POSIX) or a named pipe (Windows) with nobody writing, a device.
TEST_F(FilesTest, NeverWaitsOnAPipeOrADevice) {
#ifdef _WIN32
    const std::wstring pipe_name =
        L"\\\\.\\pipe\\quellvar-files-test-" + std::to_wstring(current_process_id());
    const HANDLE pipe = CreateNamedPipeW(pipe_name.c_str(), PIPE_ACCESS_OUTBOUND,
                                         PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE) << GetLastError();
    const fs::path candidates[] = {fs::path(pipe_name), fs::path(L"NUL")};
#else
    const fs::path fifo = folder_ / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path candidates[] = {fifo, fs::path("/dev/null"), fs::path("/dev/zero")};
#endif
    for (const fs::path& path : candidates) {
        auto read = std::async(std::launch::async, [&] { return read_regular_file(path, 1024); });
        if (read.wait_for(20s) != std::future_status::ready) {
            ADD_FAILURE() << utf8(path) << " is waited on";
#ifndef _WIN32
            // Lets a reader stuck in open() go.
            const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) ::close(writer);
#endif
        }
        EXPECT_EQ(read.get(), std::nullopt) << utf8(path);
    }
#ifdef _WIN32
    CloseHandle(pipe);
#endif
}

// ---- replacing ----------------------------------------------------------

TEST_F(FilesTest, ReplacesAFileWholeAndLeavesNothingElse) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> before;
    };
    const Case cases[] = {
        {"new file", [](const fs::path&) {}},
        {"longer file", [](const fs::path& p) { write(p, std::string(100000, 'x')); }},
        // A read-only file is replaced as POSIX replaces one (the attribute
        // guards the content, not the name); Windows refuses a plain move.
        {"read-only file",
         [](const fs::path& p) {
             write(p, "old");
             make_read_only(p);
         }},
    };
    for (const Case& c : cases) {
        const fs::path target = folder_ / "settings.conf";
        c.before(target);
        replace_file_atomically(target, "email=a@b.c\n");
        EXPECT_EQ(read_regular_file(target, 1 << 20), "email=a@b.c\n") << c.what;
        EXPECT_EQ(names(), std::set<std::string>{"settings.conf"}) << c.what;
        fs::permissions(target, fs::perms::owner_write, fs::perm_options::add);
        fs::remove(target);
    }
}

// A reader that opened the settings before they were saved (the program's own
// readers, a virus scanner, an editor) reads the old content to its end;
// whoever opens the name afterwards reads the new. A reader that keeps others
// from removing the file (on Windows, one that opened it without
// FILE_SHARE_DELETE) makes the save fail instead, with the old file as it was
// and nothing new beside it.
TEST_F(FilesTest, ReplacesAFileThatIsOpenForReading) {
    struct Case {
        const char* what;
        bool shares_removal;
    };
    std::vector<Case> cases = {{"reader sharing removal", true}};
#ifdef _WIN32
    cases.push_back({"reader not sharing removal", false});
#endif
    for (const Case& c : cases) {
        const fs::path target = folder_ / "settings.conf";
        // More than a reader's buffer holds, so that it reads after the save.
        const std::string old_content(200000, 'o');
        write(target, old_content);
        std::string seen;
        bool replaced = false;
#ifdef _WIN32
        const DWORD share = FILE_SHARE_READ | (c.shares_removal ? FILE_SHARE_DELETE : 0);
        const HANDLE reader = CreateFileW(target.c_str(), GENERIC_READ, share, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(reader, INVALID_HANDLE_VALUE);
        char first[10];
        DWORD count = 0;
        ASSERT_TRUE(ReadFile(reader, first, sizeof first, &count, nullptr));
        seen.append(first, count);
        try {
            replace_file_atomically(target, "new");
            replaced = true;
        } catch (const std::system_error& e) {
            EXPECT_NE(e.code().value(), 0);
        }
        char rest[8192];
        while (ReadFile(reader, rest, sizeof rest, &count, nullptr) && count > 0) {
            seen.append(rest, count);
        }
        CloseHandle(reader);
        // Windows 10 replaces a file that its readers let go of by POSIX
        // rules; Wine (8) cannot, and refuses, as Windows did before.
        const bool expect_replaced = c.shares_removal && !running_under_wine();
#else
        std::ifstream reader(target, std::ios::binary);
        char first[10];
        reader.read(first, sizeof first);
        seen.append(first, static_cast<std::size_t>(reader.gcount()));
        replace_file_atomically(target, "new");
        replaced = true;
        seen.append(std::istreambuf_iterator<char>(reader), {});
        reader.close();
        const bool expect_replaced = true;
#endif
        EXPECT_EQ(replaced, expect_replaced) << c.what;
        EXPECT_EQ(seen, old_content) << c.what;
        EXPECT_EQ(read_regular_file(target, 1 << 20), expect_replaced ? "new" : old_content)
            << c.what;
        EXPECT_EQ(names(), std::set<std::string>{"settings.conf"}) << c.what;
        fs::remove(target);
    }
}

TEST_F(FilesTest, AFailedReplaceLeavesNothingBehind) {
    struct Case {
        const char* what;
        fs::path target;
        std::set<std::string> names;
    };
    fs::create_directory(folder_ / "a folder");
    const Case cases[] = {
        {"the name is a folder's", folder_ / "a folder", {"a folder"}},
        {"the folder is missing", folder_ / "missing" / "settings.conf", {"a folder"}},
    };
    for (const Case& c : cases) {
        EXPECT_THROW(replace_file_atomically(c.target, "new"), std::system_error) << c.what;
        EXPECT_EQ(names(), c.names) << c.what;
        EXPECT_TRUE(fs::is_empty(folder_ / "a folder")) << c.what;
    }
}

// A workbook saved over one the user made read-only stays read-only; the
// finished file is moved, not copied.
TEST_F(FilesTest, MovesAWorkbookIntoPlace) {
    for (bool keep_permissions : {true, false}) {
        const fs::path target = folder_ / "carriers.xlsx";
        const fs::path finished = folder_ / "carriers.xlsx.tmp";
        write(target, "old");
        make_read_only(target);
        write(finished, "new");
        move_into_place(finished, target, keep_permissions);
        EXPECT_EQ(content_of(target), "new");
        EXPECT_EQ(names(), std::set<std::string>{"carriers.xlsx"});
        EXPECT_EQ(is_writable(target), !keep_permissions) << keep_permissions;
        fs::permissions(target, fs::perms::owner_write, fs::perm_options::add);
        fs::remove(target);
    }
}

#ifdef _WIN32
// Virus scanners, the search indexer, OneDrive and Explorer's preview open a
// file that was just written, for a moment, in a way that keeps others from
// replacing or renaming it. A save, a move into place and a rename that meet
// one wait for it briefly instead of failing at once.
TEST_F(FilesTest, WaitsBrieflyForAProgramThatHoldsTheFile) {
    const fs::path target = folder_ / "carriers.xlsx";
    const fs::path finished = folder_ / "carriers.xlsx.tmp";
    const fs::path aside = folder_ / "carriers (previous).xlsx";
    struct Case {
        const char* what;
        fs::path held;
        std::function<void()> step;
        std::set<std::string> names;
        fs::path result;
    };
    const Case cases[] = {
        {"a save over it",
         target,
         [&] { replace_file_atomically(target, "new"); },
         {"carriers.xlsx", "carriers.xlsx.tmp"},
         target},
        {"a move into its place",
         target,
         [&] { move_into_place(finished, target, true); },
         {"carriers.xlsx"},
         target},
        {"a rename of it",
         target,
         [&] { rename_no_replace(target, aside); },
         {"carriers (previous).xlsx", "carriers.xlsx.tmp"},
         aside},
    };
    for (const Case& c : cases) {
        write(target, "old");
        write(finished, "new");
        // Shared for reading alone: no one may write, rename or remove it.
        const HANDLE holder = CreateFileW(c.held.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(holder, INVALID_HANDLE_VALUE) << c.what;
        std::thread lets_go([holder] {
            std::this_thread::sleep_for(300ms);
            CloseHandle(holder);
        });
        EXPECT_NO_THROW(c.step()) << c.what;
        lets_go.join();
        EXPECT_EQ(names(), c.names) << c.what;
        EXPECT_EQ(content_of(c.result), c.result == aside ? "old" : "new") << c.what;
        for (const auto& entry : fs::directory_iterator(folder_)) fs::remove(entry.path());
    }
}
#endif

// ---- new names ----------------------------------------------------------

TEST_F(FilesTest, RenameNeverOverwrites) {
    write(folder_ / "carriers.xlsx", "first");
    write(folder_ / "carriers (2).xlsx", "second");
    try {
        rename_no_replace(folder_ / "carriers.xlsx", folder_ / "carriers (2).xlsx");
        ADD_FAILURE() << "renamed over an existing file";
    } catch (const fs::filesystem_error& e) {
        EXPECT_TRUE(is_name_taken(e.code())) << e.code().message();
    }
    EXPECT_EQ(content_of(folder_ / "carriers.xlsx"), "first");
    EXPECT_EQ(content_of(folder_ / "carriers (2).xlsx"), "second");

    rename_no_replace(folder_ / "carriers.xlsx", folder_ / "carriers (3).xlsx");
    EXPECT_EQ((names()), (std::set<std::string>{"carriers (2).xlsx", "carriers (3).xlsx"}));
    EXPECT_EQ(content_of(folder_ / "carriers (3).xlsx"), "first");
}

TEST_F(FilesTest, NewFileWritesWhereToldAndNeverOpensATakenName) {
    {
        NewFile file(folder_ / "chromedriver");
        file.write_at("world", 5, 6);
        file.write_at("hello ", 6, 0);
        file.flush();
        file.close();
    }
    EXPECT_EQ(content_of(folder_ / "chromedriver"), "hello world");

    try {
        NewFile again(folder_ / "chromedriver");
        ADD_FAILURE() << "opened a taken name";
    } catch (const std::system_error& e) {
        EXPECT_TRUE(is_name_taken(e.code())) << e.code().message();
    }
    EXPECT_EQ(content_of(folder_ / "chromedriver"), "hello world");

#ifndef _WIN32
    // Never through a link: a file planted in the archive's way would make
    // the program write wherever it points.
    fs::create_symlink(folder_ / "elsewhere", folder_ / "link");
    EXPECT_THROW(NewFile{folder_ / "link"}, std::system_error);
    EXPECT_FALSE(fs::exists(folder_ / "elsewhere"));
#endif
}

TEST_F(FilesTest, MakesUniqueFilesAndPrivateFolders) {
    const fs::path first = create_unique_file(folder_, ".unpack-");
    const fs::path second = create_unique_file(folder_, ".unpack-");
    EXPECT_NE(first, second);
    for (const fs::path& file : {first, second}) {
        EXPECT_EQ(file.parent_path(), folder_);
        EXPECT_EQ(utf8(file.filename()).rfind(".unpack-", 0), 0u) << utf8(file);
        EXPECT_EQ(utf8(file.filename()).size(), std::string(".unpack-").size() + 6);
        EXPECT_TRUE(fs::is_regular_file(file));
        EXPECT_EQ(fs::file_size(file), 0u);
    }

    const fs::path folder = create_private_folder(folder_, "quellvar-");
    EXPECT_EQ(folder.parent_path(), folder_);
    EXPECT_EQ(utf8(folder.filename()).rfind("quellvar-", 0), 0u);
    EXPECT_TRUE(is_own_folder(folder));
    EXPECT_TRUE(fs::is_empty(folder));
#ifndef _WIN32
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
#endif
    EXPECT_TRUE(make_folder_private(folder));
    // Usable by this user: the browser's files go in there.
    write(folder / "profile", "x");
    EXPECT_EQ(content_of(folder / "profile"), "x");
}

TEST_F(FilesTest, OwnFoldersAreFoldersThemselves) {
    fs::create_directory(folder_ / "cache");
    write(folder_ / "file", "x");
    EXPECT_TRUE(is_own_folder(folder_ / "cache"));
    EXPECT_FALSE(is_own_folder(folder_ / "file"));
    EXPECT_FALSE(is_own_folder(folder_ / "missing"));

    if (const std::string why = make_link(folder_ / "cache", folder_ / "link", true);
        !why.empty()) {
        GTEST_SKIP() << "cannot make a link here: " << why;
    }
    EXPECT_FALSE(is_own_folder(folder_ / "link"));
}

// ---- locks --------------------------------------------------------------

using FileLockTest = FilesTest;

TEST_F(FileLockTest, RefusesOthersUntilItGoes) {
    for (bool remove_on_unlock : {true, false}) {
        const fs::path path = folder_ / "chromedriver-win64.lock";
        std::optional<FileLock> lock = FileLock::try_lock(path, remove_on_unlock);
        ASSERT_TRUE(lock);
        EXPECT_TRUE(fs::exists(path));
        EXPECT_FALSE(FileLock::try_lock(path, true));
        EXPECT_FALSE(FileLock::try_lock(path, false));

        // Moved, it is the same lock.
        std::optional<FileLock> moved(std::move(*lock));
        lock.reset();
        EXPECT_FALSE(FileLock::try_lock(path, remove_on_unlock));

        moved.reset();
        EXPECT_EQ(fs::exists(path), !remove_on_unlock) << remove_on_unlock;
        EXPECT_TRUE(FileLock::try_lock(path, remove_on_unlock)) << remove_on_unlock;
        fs::remove(path);
    }
}

// Who holds the lock is written in the file for a person looking, and can be
// read while it is held.
TEST_F(FileLockTest, TheHolderIsReadableWhileItHolds) {
    const fs::path path = folder_ / "chromedriver.lock";
    write(path, "an older holder who wrote more\n");
    std::optional<FileLock> lock = FileLock::try_lock(path, true);
    ASSERT_TRUE(lock);
    lock->describe_holder("1234\n");
    EXPECT_EQ(read_regular_file(path, 1024), "1234\n");
    lock->describe_holder("56\n");
    EXPECT_EQ(read_regular_file(path, 1024), "56\n");
}

// Threads of one process compete as processes do. Each holder removes the file
// while it still holds it; whoever opened the file before that and locks it
// after holds a file with no name, and must try the file that has the name
// now, or two would hold the lock at once.
TEST_F(FileLockTest, ALockOnARemovedFileIsNotHeld) {
    const fs::path path = folder_ / "chromedriver.lock";
    std::atomic<int> holders{0};
    std::atomic<int> most{0};
    std::atomic<int> taken{0};
    // Long enough for many holders, and for the others to be caught between
    // opening the file and locking it while a holder lets it go.
    const auto until = Clock::now() + 1500ms;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            while (Clock::now() < until) {
                std::optional<FileLock> lock = FileLock::try_lock(path, true);
                if (!lock) continue;
                const int now = ++holders;
                int seen = most.load();
                while (now > seen && !most.compare_exchange_weak(seen, now)) {
                }
                std::this_thread::sleep_for(1ms);
                --holders;
                ++taken;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(most.load(), 1);
    EXPECT_GT(taken.load(), 0);
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(FileLockTest, NeverLocksThroughALink) {
    write(folder_ / "target", "x");
    const std::string why = make_link(folder_ / "target", folder_ / "link.lock", false);
    if (!why.empty()) GTEST_SKIP() << "cannot make a link here: " << why;
    EXPECT_THROW(FileLock::try_lock(folder_ / "link.lock", false), std::system_error);
    EXPECT_EQ(content_of(folder_ / "target"), "x");
}

// ---- another process ----------------------------------------------------

// The lock is the system's: held while its holder lives, however it ends, and
// the file a killed holder leaves behind blocks nobody.
TEST_F(FileLockTest, HeldByAnotherProcessUntilItIsKilled) {
    const fs::path folder = folder_ / path_of("Zoë Ünïcødé");
    fs::create_directory(folder);
    const fs::path path = folder / "chromedriver.lock";
    const fs::path said = folder_ / "said";
    const ProcessId child =
        spawn_process({utf8(child_program("files_child")), "lock", utf8(path), utf8(said)});
    const bool locked = wait_for(
        [&] { return read_regular_file(said, 100).value_or("").find('\n') != std::string::npos; },
        20s);
    EXPECT_TRUE(locked);
    EXPECT_EQ(read_regular_file(said, 100), "locked\n");
    EXPECT_FALSE(FileLock::try_lock(path, true));
    EXPECT_FALSE(FileLock::try_lock(path, false));

    kill_process_group(child);
    const ExitStatus status = reap_process(child);
    EXPECT_FALSE(status.exited && status.code == 0);
    EXPECT_TRUE(fs::exists(path));
    EXPECT_TRUE(FileLock::try_lock(path, true));
}

// ---- any name -----------------------------------------------------------

struct Name {
    const char* label;
    const char* text;
};

void PrintTo(const Name& name, std::ostream* out) { *out << name.label; }

class NamesTest : public FilesTest, public ::testing::WithParamInterface<Name> {};

TEST_P(NamesTest, EveryFunctionTakesTheName) {
    const std::string name = GetParam().text;
    const fs::path folder = folder_ / path_of(name);
    fs::create_directory(folder);
    EXPECT_TRUE(is_own_folder(folder));

    const fs::path file = folder / path_of(name + ".conf");
    replace_file_atomically(file, name);
    EXPECT_EQ(read_regular_file(file, 1024), name);

    {
        NewFile fresh(folder / path_of(name + " new"));
        fresh.write_at(name.data(), name.size(), 0);
        fresh.close();
    }
    rename_no_replace(folder / path_of(name + " new"), folder / path_of(name + " renamed"));
    EXPECT_THROW(rename_no_replace(folder / path_of(name + " renamed"), file),
                 fs::filesystem_error);
    move_into_place(folder / path_of(name + " renamed"), file, true);
    EXPECT_EQ(read_regular_file(file, 1024), name);

    const fs::path unique = create_unique_file(folder, name + "-");
    EXPECT_EQ(unique.parent_path(), folder);
    EXPECT_EQ(utf8(unique.filename()).rfind(name + "-", 0), 0u) << utf8(unique);

    const fs::path private_folder = create_private_folder(folder, name + "-");
    EXPECT_EQ(private_folder.parent_path(), folder);
    EXPECT_EQ(utf8(private_folder.filename()).rfind(name + "-", 0), 0u) << utf8(private_folder);
    EXPECT_TRUE(is_own_folder(private_folder));

    const fs::path lock_path = folder / path_of(name + ".lock");
    {
        std::optional<FileLock> lock = FileLock::try_lock(lock_path, true);
        ASSERT_TRUE(lock);
        EXPECT_FALSE(FileLock::try_lock(lock_path, true));
    }
    EXPECT_FALSE(fs::exists(lock_path));

    std::set<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        found.insert(utf8(entry.path().filename()));
    }
    EXPECT_EQ(found, (std::set<std::string>{name + ".conf", utf8(unique.filename()),
                                            utf8(private_folder.filename())}));
}

INSTANTIATE_TEST_SUITE_P(Names, NamesTest,
                         ::testing::Values(Name{"Latin", "Zoë Ünïcødé"}, Name{"Japanese", "日本語"},
                                           Name{"Greek", "Ελληνικά"}),
                         [](const ::testing::TestParamInfo<Name>& info) {
                             return std::string(info.param.label);
                         });

}  // namespace
}  // namespace quellvar::platform
