// Starting and ending browsers: nothing may stay behind on any road.
#include <gtest/gtest.h>
#include <signal.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <thread>

#include "fake_downloads.hpp"
#include "platform/process.hpp"
#include "temp_dir.hpp"
#include "test_browser.hpp"
#include "webdriver/error.hpp"
#include "webdriver/wait.hpp"

namespace quellvar::webdriver {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace platform;
using testing::TempDir;

// Starts real ChromeDrivers and browsers, ends them in different ways and checks which processes
// and folders remain. A Footprint is taken while the driver still runs, because its process ids
// and paths come from the live service and session; after the quit it is compared with /proc and
// the file system. Other tests cover a quit from a second thread, services that fail to start,
// reading the announced port, clearing folders whose owner has ended, and the fall-back to the
// provisioner when the first driver cannot be started.
bool process_alive(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    // Without a stat file there is no such process, not even one waiting to be reaped.
    if (!std::getline(stat, line)) return false;
    // The command name stands in parentheses and may itself hold spaces or parentheses, so the
    // last ")" is the one that closes it. In "12 (a) b) S 1" the state S is two characters after
    // that.
    const char state = line[line.rfind(')') + 2];
    // A zombie (Z) keeps its /proc entry until its parent reaps it, but it no longer runs, so it
    // counts as ended.
    return state != 'Z' && state != 'X';
}

// With the error code, a folder that cannot be opened gives an empty list instead of an exception.
// Names come in no defined order, so callers sort them or expect a single one.
std::vector<std::string> folder_listing(const fs::path& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) names.push_back(e.path().filename());
    return names;
}

// Everything a started driver owns, noted before it is quit.
struct Footprint {
    // The service's pid serves as the id of its process group as well. A capability that is
    // missing makes at() throw here, before the test goes on to quit.
    explicit Footprint(const Driver& driver)
        : group(driver.service().pid()),
          browser(driver.session().capabilities().at("goog:processID").get<pid_t>()),
          temp_dir(driver.service().temp_dir()),
          profile(
              driver.session().capabilities().at("chrome").at("userDataDir").get<std::string>()) {}

    // The profile is left out because it may be the test's own folder, which rightly outlives the
    // driver. The browser is checked by its own pid too, so it would be noticed even outside the
    // driver's group.
    void expect_gone() const {
        EXPECT_TRUE(live_group_members(group).empty());
        EXPECT_FALSE(process_alive(group));
        EXPECT_FALSE(process_alive(browser));
        EXPECT_FALSE(fs::exists(temp_dir)) << temp_dir;
    }

    pid_t group;
    pid_t browser;
    fs::path temp_dir;
    fs::path profile;
};

TEST(DriverLifecycle, QuitLeavesNothingBehindWhateverStateTheBrowserIsIn) {
    struct Case {
        const char* name;
        bool own_profile;
        bool crash_first;
    };
    const Case cases[] = {
        {"test profile, clean quit", true, false},
        {"ChromeDriver's temporary profile, clean quit", false, false},
        {"ChromeDriver's temporary profile, browser crashed", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        DriverOptions options = testing::test_driver_options(dir.path());
        // Relies on test_driver_options putting the profile argument last; an argument added after
        // it there would be dropped here instead.
        if (!c.own_profile) options.extra_chrome_args.pop_back();  // --user-data-dir
        std::unique_ptr<Driver> driver = initialize_driver({}, options);
        ASSERT_TRUE(driver);
        const Footprint footprint(*driver);
        // A profile made by ChromeDriver lies directly in the service's private folder, the test's
        // own one elsewhere.
        EXPECT_EQ(footprint.profile.parent_path() == footprint.temp_dir, !c.own_profile);
        // The private folder names its owner: this process.
        EXPECT_TRUE(footprint.temp_dir.filename().string().starts_with(
            "quellvar-chrome-" + std::to_string(::getpid()) + "-" +
            std::to_string(*process_start_time(::getpid())) + "-"))
            << footprint.temp_dir;
        // Shows that the group had live members before the quit; otherwise finding it empty
        // afterwards would prove nothing.
        EXPECT_FALSE(live_group_members(footprint.group).empty());

        if (c.crash_first) {
            ::kill(footprint.browser, SIGKILL);
            EXPECT_THROW(driver->session().title(), Error);
        }
        // An error is accepted only in the crash case, and the checks below run either way: a quit
        // that throws must still have cleaned up.
        try {
            driver->quit();
        } catch (const Error& e) {
            // ChromeDriver may or may not complain about a browser that is gone.
            EXPECT_TRUE(c.crash_first) << e.what();
        }
        footprint.expect_gone();
        // The test's own profile may remain, since its TempDir is still in scope at this point.
        EXPECT_FALSE(fs::exists(footprint.profile) && !c.own_profile);
        EXPECT_EQ(driver->session().is_closed(), true);
        EXPECT_THROW(driver->session().title(), W3CError);
        // A second quit on an ended driver must do nothing and not throw.
        EXPECT_NO_THROW(driver->quit());
    }
}

// The user's own folders, as the browser would find them: a home with its
// configuration and cache folders, and no runtime folder (a root shell, a
// service). The browser writes into none of them, though it writes a crash
// database and a settings cache on every start.
TEST(DriverLifecycle, TheBrowserWritesNothingOutsideItsOwnFolders) {
    TempDir dir;
    const fs::path home = dir / "home";
    fs::create_directories(home / ".config");
    fs::create_directories(home / ".cache");
    DriverOptions options = testing::test_driver_options(dir.path());
    for (const std::string& entry :
         {"HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / ".config").string(),
          "XDG_CACHE_HOME=" + (home / ".cache").string(), std::string("XDG_RUNTIME_DIR=")}) {
        options.service.environment.push_back(entry);
    }
    DriverStart start = start_driver(options);
    ASSERT_TRUE(start) << start.error->message;
    Session& session = start.driver->session();
    session.navigate("data:text/html,<title>here</title>");
    EXPECT_EQ(session.title(), "here");
    const fs::path temp_dir = start.driver->service().temp_dir();
    // Where they went instead: the browser's private folder.
    EXPECT_TRUE(fs::exists(temp_dir / "config" / "chromium" / "Crash Reports"))
        << ::testing::PrintToString(folder_listing(temp_dir));
    start.driver->quit();

    std::vector<std::string> written;
    for (const auto& entry : fs::recursive_directory_iterator(home))
        if (!entry.is_directory()) written.push_back(entry.path().string());
    EXPECT_TRUE(written.empty()) << ::testing::PrintToString(written);
    EXPECT_EQ(folder_listing(home / ".config"), std::vector<std::string>{});
    EXPECT_EQ(folder_listing(home / ".cache"), std::vector<std::string>{});
}

TEST(DriverLifecycle, QuitFromAnotherThreadEndsAWaitAtOnce) {
    testing::TestBrowser browser;
    const Footprint footprint(browser.driver());
    std::atomic<bool> ended{false};
    std::atomic<int> looks{0};
    std::string failure;
    std::thread worker([&] {
        // The element never comes; each look is counted, so that the quit
        // is known to come while the wait is under way.
        const auto never = presence_of_element_located(By::css("#never"));
        const Condition<Element> counted{never.description, [&](Session& session) {
                                             ++looks;
                                             return never.check(session);
                                         }};
        try {
            Wait(browser.session(), 30s).value_of(counted);
            failure = "the wait held";
        } catch (const TimeoutError& e) {
            failure = std::string("timed out: ") + e.what();
        } catch (const Error& e) {
            failure = e.what();
        }
        ended = true;
    });
    for (const auto deadline = std::chrono::steady_clock::now() + 30s;
         looks < 2 && std::chrono::steady_clock::now() < deadline;)
        std::this_thread::sleep_for(10ms);
    ASSERT_GE(looks, 2) << "the wait never looked for the element";
    const auto quit_at = std::chrono::steady_clock::now();
    browser.driver().quit();
    worker.join();
    EXPECT_LT(std::chrono::steady_clock::now() - quit_at, 15s);
    EXPECT_TRUE(ended);
    EXPECT_EQ(failure.find("timed out"), std::string::npos) << failure;
    EXPECT_NE(failure, "the wait held");
    footprint.expect_gone();
}

TEST(DriverLifecycle, AChromeDriverThatDoesNotStartLeavesNothingBehind) {
    TempDir dir;
    // Everything the service creates goes under this folder.
    ::setenv("TMPDIR", dir.path().c_str(), 1);
    // The script prints nothing and keeps running. With exec the sleep takes over the shell's
    // process, so there is no child process besides it.
    dir.write("silent", "#!/bin/sh\nexec sleep 60\n");
    fs::permissions(dir / "silent", fs::perms::owner_all);
    struct Case {
        fs::path executable;
        const char* message_part;
    };
    // Three ways to fail: the program cannot be started, it ends straight away, or it runs on
    // without announcing a port.
    const Case cases[] = {
        {"/nonexistent/chromedriver",
         "ChromeDriver /nonexistent/chromedriver did not start: cannot start "
         "/nonexistent/chromedriver: "
         "No such file or directory"},
        {"/bin/true", "ChromeDriver /bin/true did not start: it ended at once"},
        {dir / "silent", "did not start: it named no port"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.executable);
        ServiceOptions options;
        // Only the silent script uses up this limit, which is far below its 60 s of sleep.
        options.start_timeout = 1s;
        options.environment = {std::string(testing::BROWSER_MARK_NAME) + "=" +
                               testing::browser_mark()};
        try {
            ChromeService service(c.executable, options);
            ADD_FAILURE() << "started";
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos) << e.what();
        }
        // A constructor that throws gets no destructor call, so the service has to remove its
        // private folder on the failure path itself.
        EXPECT_EQ(folder_listing(dir.path()), std::vector<std::string>{"silent"});
    }
    ::unsetenv("TMPDIR");
}

// ChromeDriver names the port it took in its output; what else the output
// holds, however long, is passed over in one read.
TEST(DriverLifecycle, TheAnnouncedPortIsReadFromChromeDriversOutput) {
    const std::string said = "ChromeDriver was started successfully on port ";
    struct Case {
        std::string output;
        std::optional<int> port;
    };
    // Ports from 1 to 65535 count, with or without a full stop or newline after them. 401234 must
    // not be cut down to 40123, and 60000 digits must be turned down without overflowing. "on port
    // 0" in the first line is not the announcement and is passed over.
    const Case cases[] = {
        {"Starting ChromeDriver 156.0.8078.149 on port 0\n" + said + "40123.\n", 40123},
        {said + "1\n", 1},
        {said + "65535", 65535},
        {said + "0\n", std::nullopt},
        {said + "65536\n", std::nullopt},
        {said + "401234\n", std::nullopt},
        {said + std::string(60000, '9'), std::nullopt},
        {std::string(60000, ' ') + said + "9515", 9515},
        {said, std::nullopt},
        {"Starting ChromeDriver on port 9515", std::nullopt},
    };
    for (const Case& c : cases) {
        // Some outputs are 60000 characters long, so the trace shows just the beginning.
        SCOPED_TRACE(c.output.substr(0, 80));
        EXPECT_EQ(announced_port_in(c.output), c.port);
    }
}

TEST(DriverLifecycle, PrivateFoldersOfProgramsThatEndedAreRemovedAndNoOthers) {
    TempDir root;
    const pid_t self = ::getpid();
    const unsigned long long started = *process_start_time(self);
    // A pid above the kernel's limit never runs.
    const std::string gone = "quellvar-chrome-2000000000-12345-aB3dE9";
    // This process's pid with a start time one too high stands for an earlier process whose pid
    // was given out again: that owner has ended, so the folder must go.
    const std::string pid_reused =
        "quellvar-chrome-" + std::to_string(self) + "-" + std::to_string(started + 1) + "-Xy12Zz";
    // Pid and start time both match this running process, so the folder is in use and must stay.
    const std::string live =
        "quellvar-chrome-" + std::to_string(self) + "-" + std::to_string(started) + "-Qw34Er";
    const std::vector<std::string> kept = {
        live,
        "quellvar-chrome-Ab12Cd",  // an owner it cannot tell
        "quellvar-chrome-x-1-Ab12Cd",
        "quellvar-test-000000",
        "something-else",
    };
    // The folders are filled several levels deep, so removing them has to be recursive.
    for (const auto& name : {gone, pid_reused}) {
        fs::create_directories(root / name / "profile" / "Default");
        root.write(name + "/profile/Default/Cookies", "x");
    }
    for (const auto& name : kept) fs::create_directories(root / name);
    // A file, not a folder, with a dead owner's name is not touched either.
    root.write("quellvar-chrome-2000000000-1-file00", "x");

    ChromeService::remove_orphaned_folders(root.path());
    auto listing = folder_listing(root.path());
    std::sort(listing.begin(), listing.end());
    auto expected = kept;
    expected.push_back("quellvar-chrome-2000000000-1-file00");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listing, expected);
}

// On a busy machine ChromeDriver may find the port it chose taken on the
// other loopback address and end at once, or drop the New Session request
// without a reply. The same ChromeDriver is started again on another port;
// what keeps failing is told with ChromeDriver's own words.
TEST(DriverLifecycle, APortTakenOrARequestDroppedAtTheStartIsTriedAgain) {
    // Speaks just enough of ChromeDriver for its start: names a port, says
    // it is ready, and closes the New Session request unanswered.
    const char* const dropping_driver = R"(import socket
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen(8)
print("ChromeDriver was started successfully on port %d." % s.getsockname()[1], flush=True)
while True:
    c, _ = s.accept()
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = c.recv(65536)
        if not chunk:
            break
        data += chunk
    if data.startswith(b"GET /status"):
        body = b'{"value": {"ready": true, "message": "ready"}}'
        c.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n"
                  b"Content-Length: %d\r\n\r\n" % len(body) + body)
    c.close()
)";
    const char* const port_taken =
        "echo 'Starting ChromeDriver 156.0.8078.159 on port 0'\n"
        "echo '[1799058664.175][SEVERE]: bind() failed: Address already in use (98)'\n"
        "echo 'IPv4 port not available. Exiting...'\n"
        "exit 1\n";
    // Only the faked failures are counted: the real ChromeDriver that
    // follows may itself need another start on a busy machine (its port
    // taken too), which is the road under test, not a fault of the case.
    struct Case {
        const char* name;
        std::string failure;  // what the first `fails` starts do
        int fails;
        bool started;
        int faked;  // starts that met the faked failure
    };
    const Case cases[] = {
        {"port taken once", port_taken, 1, true, 1},
        // Three tries, then the provisioner's attempt, which has nothing here.
        {"port taken every time", port_taken, 9, false, 3},
        {"request dropped once", "exec /usr/bin/python3 \"$DIR/dropping_driver.py\"\n", 1, true, 1},
        {"request dropped twice", "exec /usr/bin/python3 \"$DIR/dropping_driver.py\"\n", 2, false,
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.write("dropping_driver.py", dropping_driver);
        dir.write("chromedriver", "#!/bin/sh\nDIR='" + dir.path().string() +
                                      "'\n"
                                      "n=$(($(cat \"$DIR/starts\" 2>/dev/null || echo 0) + 1))\n"
                                      "echo $n > \"$DIR/starts\"\n"
                                      "if [ $n -le " +
                                      std::to_string(c.fails) +
                                      " ]; then\necho $n > \"$DIR/faked\"\n" + c.failure +
                                      "fi\nexec /usr/bin/chromedriver \"$@\"\n");
        fs::permissions(dir / "chromedriver", fs::perms::owner_all);
        DriverOptions options = testing::test_driver_options(dir.path());
        options.chromedriver = dir / "chromedriver";
        const DriverStart start = start_driver(options);
        EXPECT_EQ(dir.read("faked"), std::to_string(c.faked) + "\n");
        EXPECT_EQ(bool(start), c.started) << (start.error ? start.error->message : "");
        if (start) {
            EXPECT_EQ(start.driver->session().window_handles().size(), 1u);
            const Footprint footprint(*start.driver);
            start.driver->quit();
            footprint.expect_gone();
        } else {
            // Nothing of the failed starts is left running.
            EXPECT_EQ(testing::processes_carrying(std::string(testing::OWNER_MARK_NAME) + "=" +
                                                  dir.path().string()),
                      0);
        }
    }
}

TEST(DriverLifecycle, TheProvisionerStepsInWhenTheFirstAttemptFails) {
    TempDir dir;
    testing::FakeDownloads fake;
    // The version is asked of the installed Chromium, so that the list and the served archive
    // offer a driver that fits it.
    const std::string version =
        Provisioner(fake.options(dir / "cache", "/usr/bin/chromium")).installed_chrome_version();
    fake.list({version});
    fake.serve(version, testing::real_chromedriver_zip());

    DriverOptions options = testing::test_driver_options(dir.path());
    options.chromedriver = "/nonexistent/chromedriver";
    options.provisioner = fake.options(dir / "cache", "");
    // A lock left by a download that died; waiting for it would fail.
    fs::create_directories(dir / "cache");
    std::ofstream(Provisioner::lock_file_in(dir / "cache")) << "4242\n";

    std::vector<std::string> log;
    std::unique_ptr<Driver> driver =
        initialize_driver([&](const std::string& line) { log.push_back(line); }, options);
    ASSERT_TRUE(driver) << (log.empty() ? "" : log.front());
    // A first failure that the second attempt makes good is not logged.
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(driver->service().executable(),
              dir / "cache" / (version + "-linux64") / "chromedriver-linux64" / "chromedriver");
    EXPECT_FALSE(fs::exists(Provisioner::lock_file_in(dir / "cache")));
    EXPECT_EQ(driver->session().window_handles().size(), 1u);
    const Footprint footprint(*driver);
    driver->quit();
    footprint.expect_gone();
}

TEST(DriverLifecycle, WhenBothAttemptsFailOnlyTheSecondFailureIsLogged) {
    TempDir dir;
    testing::FakeDownloads fake;  // serves nothing: the version list is missing
    DriverOptions options = testing::test_driver_options(dir.path());
    options.chromedriver = "/nonexistent/chromedriver";
    options.provisioner = fake.options(dir / "cache", "");

    std::vector<std::string> log;
    // When both attempts fail the caller gets a null pointer and a log line, not an exception.
    EXPECT_EQ(initialize_driver([&](const std::string& line) { log.push_back(line); }, options),
              nullptr);
    EXPECT_EQ(log,
              std::vector<std::string>{"Driver Error: the download from " +
                                       fake.site.url("/versions.json") + " failed with HTTP 404"});
}

}  // namespace
}  // namespace quellvar::webdriver
