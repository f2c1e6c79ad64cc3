// The driver provisioner against a fake Chrome for Testing service.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "fake_downloads.hpp"
#include "platform/process.hpp"
#include "temp_dir.hpp"
#include "webdriver/crc32c.hpp"
#include "webdriver/error.hpp"
#include "webdriver/provisioner.hpp"

namespace quellvar::webdriver {
namespace {

namespace fs = std::filesystem;
using platform::CommandOutput;
using platform::run_command;
using testing::FakeDownloads;
using testing::TempDir;
using testing::ZipEntry;

// The scripted browsers below print this number as literal text, and some expected messages
// contain it too, so they have to change together with it.
constexpr const char* kVersion = "156.0.8078.149";

// Asks the ChromeDriver installed on this machine, which must exist. "ChromeDriver " has 13
// characters; the version runs from there to the next blank. With 156.0.8078.149 that blank is at
// 27, so 27 - 13 = 14 characters are taken. Output shorter than the prefix makes substr throw.
std::string installed_chromedriver_version() {
    const CommandOutput out =
        run_command({"/usr/bin/chromedriver", "--version"}, std::chrono::seconds(10));
    return out.output.substr(std::string("ChromeDriver ").size(), out.output.find(' ', 13) - 13);
}

// What the cache holds besides its lock-free, finished entries.
std::vector<std::string> cache_listing(const fs::path& cache) {
    // Takes each name directly in the folder, a lock file or a leftover download included, so an
    // empty result means that nothing stayed behind.
    std::vector<std::string> names;
    // With the error code, a cache folder that does not exist gives an empty list instead of an
    // exception.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(cache, ec)) names.push_back(e.path().filename());
    // A directory is read in no fixed order; sorting makes the result comparable.
    std::sort(names.begin(), names.end());
    return names;
}

// Writes a program that the provisioner can run in place of a browser. The owner's execute
// permission is needed for that, and the file lives as long as the TempDir.
fs::path write_script(const TempDir& dir, const std::string& name, const std::string& text) {
    dir.write(name, text);
    fs::permissions(dir / name, fs::perms::owner_all);
    return dir / name;
}

TEST(Provisioner, ChoosesTheClosestDriverVersion) {
    struct Case {
        std::vector<std::string> available;
        const char* browser;
        std::optional<std::string> chosen;
    };
    // An exact match wins, then the nearest version of the same build, then the nearest build of
    // the same major version; another major version is never chosen. Parts compare as numbers: in
    // the second row 100 beats 90, which as text would sort the other way.
    const Case cases[] = {
        {{"156.0.8078.100", "156.0.8078.149", "157.0.1.1"}, "156.0.8078.149", "156.0.8078.149"},
        {{"156.0.8078.100", "156.0.8078.90", "156.0.9000.1"}, "156.0.8078.149", "156.0.8078.100"},
        {{"156.0.7000.10", "156.0.7999.2", "155.0.8078.149"}, "156.0.8078.149", "156.0.7999.2"},
        {{"155.0.1.1", "157.0.1.1"}, "156.0.8078.149", std::nullopt},
        {{"156.0.8078.149"}, "not a version", std::nullopt},
        {{"bad", "156.1"}, "156.0.8078.149", std::nullopt},
        // A part too long for any version is no version, not a failure.
        {{"99999999999999999999.0.0.0", "156.0.8078.1"}, "156.0.8078.149", "156.0.8078.1"},
        {{"156.0.8078.149"}, "156.0.8078.99999999999999999999", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.browser);
        // An unreadable browser version gives no choice, while an unreadable entry in the list is
        // merely passed over.
        EXPECT_EQ(choose_driver_version(c.available, c.browser), c.chosen);
    }
}

// What `chrome --version` and `chromedriver --version` print is read by
// hand: output of any length is read at its start, in one pass.
TEST(Provisioner, ReadsTheVersionAProgramPrints) {
    struct Case {
        const char* what;
        std::string output;
        const char* prefix;
        std::optional<std::string> version;
    };
    // With an empty prefix the first number of four parts is taken, so "1.2" is skipped. With a
    // prefix the output has to carry it. The rows of 60,000 characters show that a version far
    // from the start is not found, and that long runs of digits or dots do no harm.
    const Case cases[] = {
        {"Chromium", "Chromium 120.0.6099.109 built on Debian 12.4\n", "", "120.0.6099.109"},
        {"Google Chrome", "Google Chrome 156.0.8078.149 \n", "", "156.0.8078.149"},
        {"a shorter number first", "Chromium 1.2 built 120.0.6099.109", "", "120.0.6099.109"},
        {"ChromeDriver", "ChromeDriver 156.0.8078.149 (3419140ab-refs/branch-heads/6099@{#1483})",
         "ChromeDriver ", "156.0.8078.149"},
        {"no version after the prefix", "Chromium 156.0.8078.149", "ChromeDriver ", std::nullopt},
        {"three parts", "Chromium 156.0.8078", "", std::nullopt},
        {"60,000 digits", std::string(60000, '1'), "", std::nullopt},
        {"a version after 60,000 digits", std::string(60000, '1') + " 1.2.3.4", "", std::nullopt},
        {"60,000 dotted digits", "ChromeDriver " + std::string(60000, '.'), "ChromeDriver ",
         std::nullopt},
        {"empty", "", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(version_in_output(c.output, c.prefix), c.version);
    }
}

// The list at Chrome for Testing: each version with this machine's
// ChromeDriver, in the list's order; entries of another form passed over.
TEST(Provisioner, ReadsTheListOfDriverVersions) {
    // Of the six entries two are usable. The first shows that another platform ahead of linux64 is
    // skipped. The others fail on one point each: a platform that is a number, an object in place
    // of the list of downloads, a version that is a number, and downloads that are a list.
    const std::string list = R"({"versions": [
        {"version": "1.0.0.1", "downloads": {"chromedriver": [
            {"platform": "win64", "url": "https://x/win"},
            {"platform": "linux64", "url": "https://x/1"}]}},
        {"version": "1.0.0.2", "downloads": {"chromedriver": [{"platform": 5, "url": "https://x/2"}]}},
        {"version": "1.0.0.3", "downloads": {"chromedriver": {"platform": "linux64"}}},
        {"version": 4, "downloads": {"chromedriver": [{"platform": "linux64", "url": "https://x/4"}]}},
        {"version": "1.0.0.5", "downloads": []},
        {"version": "1.0.0.6", "downloads": {"chromedriver": [{"platform": "linux64", "url": "https://x/6"}]}}
    ]})";
    const auto listed = driver_downloads(list, "linux64");
    // The result is empty when the list as a whole cannot be read, so it is checked before it is
    // used.
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 2u);
    EXPECT_EQ((*listed)[0].version, "1.0.0.1");
    EXPECT_EQ((*listed)[0].url, "https://x/1");
    EXPECT_EQ((*listed)[1].version, "1.0.0.6");
    // Damage to the outer form voids the whole list, unlike a bad entry: no JSON, a wrong type at
    // the top or under "versions", text that is cut off, and a byte that is not valid UTF-8.
    for (const char* unreadable : {"", "[]", R"({"versions": {}})", "{\"versions\": [", "\xff"})
        EXPECT_FALSE(driver_downloads(unreadable, "linux64")) << unreadable;
}

TEST(Provisioner, Crc32cMatchesTheCastagnoliCheckValue) {
    // The published check value of CRC-32C for these nine digits. The third argument in the next
    // check is the finished result of the piece before, so pieces can be chained without further
    // steps.
    EXPECT_EQ(crc32c("123456789", 9), 0xE3069283u);
    // Fed in pieces, as a download arrives.
    EXPECT_EQ(crc32c("56789", 5, crc32c("1234", 4)), 0xE3069283u);
}

// Runs with the real Chromium and ChromeDriver of this machine, which must have the same version.
// It follows one driver through download, reuse from the cache and replacement.
TEST(Provisioner, DownloadsChecksAndCachesTheMatchingDriver) {
    const std::string version = installed_chromedriver_version();
    TempDir dir;
    FakeDownloads fake;
    // The neighbours have other major versions, so just the middle entry fits.
    fake.list({"155.0.7000.1", version, "157.0.1.1"});
    fake.serve(version, testing::real_chromedriver_zip());
    const fs::path cache = dir / "cache";

    Provisioner provisioner(fake.options(cache, "/usr/bin/chromium"));
    EXPECT_EQ(provisioner.installed_chrome_version(), version);
    const fs::path driver = provisioner.chromedriver_for_installed_chrome();
    // The cache has one folder for each version and platform, and the archive's own folder lies
    // inside it.
    EXPECT_EQ(driver, cache / (version + "-linux64") / "chromedriver-linux64" / "chromedriver");
    // Owner permissions alone: other users can neither replace the driver nor look into the cache.
    EXPECT_EQ(fs::status(driver).permissions(), fs::perms::owner_all);
    EXPECT_EQ(fs::status(cache).permissions(), fs::perms::owner_all);
    // Runs the unpacked file, which shows that it is complete and executable.
    EXPECT_NE(
        run_command({driver.string(), "--version"}, std::chrono::seconds(10)).output.find(version),
        std::string::npos);
    // One finished entry, with no archive and no lock file beside it.
    EXPECT_EQ(cache_listing(cache), std::vector<std::string>{version + "-linux64"});
    EXPECT_EQ(fake.site.hits(FakeDownloads::zip_path(version)), 1);

    // Next time it comes from the cache, without asking the service.
    EXPECT_EQ(
        Provisioner(fake.options(cache, "/usr/bin/chromium")).chromedriver_for_installed_chrome(),
        driver);
    // The count is still 1, although a new Provisioner did the work: the second run did not ask
    // for the list.
    EXPECT_EQ(fake.site.hits("/versions.json"), 1);

    // A cached driver that no longer reports its version is fetched afresh.
    dir.write("broken", testing::fake_chromedriver("1.2.3.4"));
    fs::copy_file(dir / "broken", driver, fs::copy_options::overwrite_existing);
    EXPECT_EQ(
        Provisioner(fake.options(cache, "/usr/bin/chromium")).chromedriver_for_installed_chrome(),
        driver);
    // The second download of the archive is the proof that the cached file was rejected.
    EXPECT_EQ(fake.site.hits(FakeDownloads::zip_path(version)), 2);
    EXPECT_NE(
        run_command({driver.string(), "--version"}, std::chrono::seconds(10)).output.find(version),
        std::string::npos);
}

// Each case spoils one thing in an otherwise usable service and expects a ProvisionError that
// names it. Browser and driver are small scripts, so nothing needs to be installed.
TEST(Provisioner, RefusesWhatItCannotTrust) {
    const std::string good_script = testing::fake_chromedriver(kVersion);
    const std::string good_zip =
        testing::make_zip({{"chromedriver-linux64/chromedriver", good_script}});
    struct Case {
        const char* name;
        std::function<void(FakeDownloads&)> set_up;
        const char* message_part;
    };
    const Case cases[] = {
        {"an entry climbing out of the folder",
         [&](FakeDownloads& f) {
             f.list({kVersion});
             // The archive also holds a good driver, so the refusal can come from the second entry
             // alone.
             f.serve(kVersion,
                     testing::make_zip({{"chromedriver-linux64/chromedriver", good_script},
                                        {"chromedriver-linux64/../../../escaped", "x"}}));
         },
         "holds an entry outside its folder: chromedriver-linux64/../../../escaped"},
        {"a file and a folder of one name",
         [&](FakeDownloads& f) {
             f.list({kVersion});
             // The first entry creates a plain file where the second needs a folder, so unpacking
             // cannot go on.
             f.serve(kVersion,
                     testing::make_zip({{"chromedriver-linux64", "x"},
                                        {"chromedriver-linux64/chromedriver", good_script}}));
         },
         "is damaged (entry chromedriver-linux64/chromedriver: "},
        {"an absolute entry",
         [&](FakeDownloads& f) {
             f.list({kVersion});
             f.serve(kVersion, testing::make_zip({{"/tmp/quellvar-absolute-entry", "x"}}));
         },
         "outside its folder: /tmp/quellvar-absolute-entry"},
        {"a symbolic link",
         [&](FakeDownloads& f) {
             f.list({kVersion});
             // The third field makes the entry a link to /bin/sh. Without the refusal, the
             // driver's path would lead to a program that did not come from the archive.
             f.serve(kVersion,
                     testing::make_zip({{"chromedriver-linux64/chromedriver", "", "/bin/sh"}}));
         },
         "holds a link: chromedriver-linux64/chromedriver"},
        {"a cut-off archive",
         [&](FakeDownloads& f) {
             f.list({kVersion});
             f.serve(kVersion, good_zip.substr(0, 40));
         },
         "is damaged"},
        {"an archive with damaged contents",
         [&](FakeDownloads& f) {
             f.list({kVersion});
             std::string zip = good_zip;
             // Changes one letter of the script inside the archive. The length stays the same, so
             // it is the entry's checksum that no longer fits. The search relies on the script
             // being stored uncompressed; the entry's name is in lower case and does not match.
             zip[zip.find("ChromeDriver")] = 'c';
             f.serve(kVersion, zip);
         },
         "is damaged"},
        {"a driver of another version",
         [&](FakeDownloads& f) {
             f.list({kVersion});
             // The archive is intact; the mismatch shows when the unpacked driver is asked for its
             // version.
             f.serve(kVersion, testing::make_zip({{"chromedriver-linux64/chromedriver",
                                                   testing::fake_chromedriver("155.0.1.1")}}));
         },
         "reports version 155.0.1.1, not 156.0.8078.149"},
        {"a checksum that does not match",
         [&](FakeDownloads& f) {
             f.list({kVersion});
             // The body is good, but the header carries the checksum of the archive with one more
             // byte, as if the end had been lost on the way.
             f.site.reply("GET", FakeDownloads::zip_path(kVersion), 200, good_zip,
                          "application/zip",
                          {{"x-goog-hash", testing::crc32c_header(good_zip + "x")}});
         },
         "does not match its checksum"},
        {"an archive without a driver",
         [&](FakeDownloads& f) {
             f.list({kVersion});
             f.serve(kVersion, testing::make_zip({{"chromedriver-linux64/README", "x"}}));
         },
         "holds no chromedriver-linux64/chromedriver"},
        {"a missing archive", [&](FakeDownloads& f) { f.list({kVersion}); },
         "failed with HTTP 404"},
        {"a redirect",
         [&](FakeDownloads& f) {
             f.list({kVersion});
             // The address in the list has been checked, the one in the Location header has not,
             // so the redirect itself is the error.
             f.site.reply("GET", FakeDownloads::zip_path(kVersion), 302, "", "text/plain",
                          {{"Location", "http://127.0.0.1:9/x.zip"}});
         },
         "redirects are not followed"},
        {"an archive on another host",
         [&](FakeDownloads& f) {
             f.list_raw(nlohmann::json::array(
                 {FakeDownloads::entry(kVersion, "https://elsewhere.invalid/cd.zip")}));
         },
         "it is not below http://127.0.0.1:"},
        {"an archive path climbing out of the download folder",
         [&](FakeDownloads& f) {
             // This address begins with the permitted folder, so comparing the beginning alone
             // would accept it; the ".." then leads out of it.
             f.list_raw(nlohmann::json::array({FakeDownloads::entry(
                 kVersion, f.site.url("/chrome-for-testing-public/../private/cd.zip"))}));
         },
         "it is not below http://127.0.0.1:"},
        {"no driver for this browser",
         [&](FakeDownloads& f) {
             f.list({"155.0.7000.1", "157.0.1.1"});
         },
         "no ChromeDriver for browser version 156.0.8078.149 on linux64 is listed"},
        {"a version list nested 100,000 deep",
         [&](FakeDownloads& f) {
             // Properly closed brackets, so it is the depth that makes this list unreadable.
             f.site.reply("GET", "/versions.json", 200,
                          std::string(100000, '[') + std::string(100000, ']'), "application/json");
         },
         "is not readable"},
        {"an unreadable version list",
         [&](FakeDownloads& f) {
             f.site.reply("GET", "/versions.json", 200, "<html>", "text/html");
         },
         "is not readable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so that no driver or leftover of one case can affect the
        // next.
        TempDir dir;
        const fs::path browser = write_script(
            dir, "browser", "#!/bin/sh\necho 'Chromium 156.0.8078.149 built on Debian'\n");
        // The extra level gives the climbing entry a place to land: from a folder inside the
        // cache, "chromedriver-linux64/../../../escaped" leads to home/escaped. That is still
        // inside the TempDir, where the check below looks for it.
        const fs::path cache = dir / "home" / "cache";
        FakeDownloads fake;
        c.set_up(fake);
        Provisioner provisioner(fake.options(cache, browser));
        try {
            provisioner.chromedriver_for_installed_chrome();
            ADD_FAILURE() << "accepted";
        } catch (const ProvisionError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos) << e.what();
        }
        // Nothing half-done stays: no driver, no download, no lock.
        EXPECT_EQ(cache_listing(cache), std::vector<std::string>{});
        EXPECT_FALSE(fs::exists(dir / "home" / "escaped"));
        EXPECT_FALSE(fs::exists("/tmp/quellvar-absolute-entry"));
    }
}

TEST(Provisioner, RefusesPlainHttpBeyondThisMachine) {
    TempDir dir;
    ProvisionerOptions options;
    options.versions_url = "http://example.invalid/versions.json";
    options.cache_dir = dir / "cache";
    options.browser = write_script(dir, "browser", "#!/bin/sh\necho 'Chromium 156.0.8078.149'\n");
    try {
        Provisioner(options).chromedriver_for_installed_chrome();
        FAIL() << "accepted";
    } catch (const ProvisionError& e) {
        EXPECT_STREQ(e.what(),
                     "refusing to download over an insecure connection: "
                     "http://example.invalid/versions.json");
    }
}

// Another download (another program, another browser of the same run) holds
// the lock: this one waits for it, and gives up at its limit. A lock file
// that nobody holds, left by a download that was killed, stops nobody.
TEST(Provisioner, WaitsForTheLockOfAnotherDownload) {
    TempDir dir;
    FakeDownloads fake;
    // Lists a version but serves no archive. Getting past the lock therefore ends in a different
    // error, which is how the second half of the test recognises it.
    fake.list({kVersion});
    const fs::path browser =
        write_script(dir, "browser", "#!/bin/sh\necho 'Chromium 156.0.8078.149'\n");
    Provisioner provisioner(fake.options(dir / "cache", browser));
    // The folder is made by hand, because the lock file has to exist before the provisioner runs.
    fs::create_directories(dir / "cache");
    EXPECT_EQ(provisioner.lock_file(), dir / "cache" / "chromedriver-linux64.lock");
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the file is opened again. The number in it does not count as a lock.
    std::ofstream(provisioner.lock_file()) << "4242\n";
    // An open file description of its own: to flock, another holder.
    const int holder = ::open(provisioner.lock_file().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    try {
        provisioner.chromedriver_for_installed_chrome();
        FAIL() << "went past the lock";
    } catch (const ProvisionError& e) {
        EXPECT_NE(std::string(e.what()).find("another ChromeDriver download holds the lock file"),
                  std::string::npos);
    }
    // The lock is taken before the list is requested, so a download that gives up has asked the
    // service nothing.
    EXPECT_EQ(fake.site.hits("/versions.json"), 0);
    // Giving up must leave the holder's file in place.
    EXPECT_TRUE(fs::exists(provisioner.lock_file()));

    // The holder ends (a download killed with its program): the file stays,
    // the lock does not.
    ::close(holder);
    // The lock went with its last descriptor, so the same provisioner now takes over the old file.
    // It fetches the list and then fails for want of an archive, and the message must no longer
    // speak of the lock.
    try {
        provisioner.chromedriver_for_installed_chrome();
        FAIL() << "a driver from a list without downloads";
    } catch (const ProvisionError& e) {
        EXPECT_EQ(std::string(e.what()).find("holds the lock file"), std::string::npos) << e.what();
    }
    EXPECT_EQ(fake.site.hits("/versions.json"), 1);
    // The file is removed even though this download failed.
    EXPECT_FALSE(fs::exists(provisioner.lock_file())) << "removed by the download that held it";
}

// At each browser start a lock file goes only when nobody holds its lock.
TEST(Provisioner, OnlyALockFileThatNobodyHoldsIsRemovedAsStale) {
    TempDir dir;
    const fs::path cache = dir / "cache";
    fs::create_directories(cache);
    const fs::path lock = Provisioner::lock_file_in(cache);
    // A missing file is the normal case at a browser start and must not be an error.
    EXPECT_NO_THROW(Provisioner::remove_stale_lock_file(cache)) << "no file at all";

    std::ofstream(lock) << "4242\n";
    const int holder = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    // Removing the file while its lock is held would let another download create a new file of the
    // same name and lock that one, so both would run at once.
    Provisioner::remove_stale_lock_file(cache);
    EXPECT_TRUE(fs::exists(lock)) << "a download under way holds it";

    ::close(holder);
    // Same call, same file content: the one difference is that nobody holds the lock now.
    Provisioner::remove_stale_lock_file(cache);
    EXPECT_FALSE(fs::exists(lock));
}

}  // namespace
}  // namespace quellvar::webdriver
