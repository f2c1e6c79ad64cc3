#include "settings/run_options.hpp"

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <chrono>
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "temp_dir.hpp"

namespace quellvar {
namespace {

using testing::ScopedWorkingDir;
using testing::TempDir;

// The dialog's four fields as typed: the options they make, or the start of
// the refusal the terminal runner prints for the same value.
struct TypedCase {
    std::string browsers;
    std::string pace;
    std::string proxy;
    std::string grid;
    std::optional<RunOptions> options;
    std::string refusal = "";
};

std::string repeated(const std::string& text, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += text;
    return out;
}

// A hub address of exactly `length` characters.
std::string hub_of_length(std::size_t length) {
    const std::string start = "http://hub:4444/";
    return start + std::string(length - start.size(), 'p');
}

TEST(CheckRunOptions, TakesGoodValuesAndRefusesBadOnesInTheRunnersWords) {
    const TypedCase cases[] = {
        {"1", "", "", "", RunOptions{}},
        {" 4 ", " 2.5 ", " socks5://127.0.0.1:1080 ", " http://hub:4444 ",
         RunOptions{4, 2.5, "socks5://127.0.0.1:1080", "http://hub:4444"}},
        {"16", "30", "proxy.example.com:3128", "",
         RunOptions{16, 30, "proxy.example.com:3128", ""}},
        {"2", "", "http://10.0.0.1:8080/", "", RunOptions{2, 0, "http://10.0.0.1:8080/", ""}},
        {"2", "", "SOCKS5://[::1]:1080", "https://grid.example",
         RunOptions{2, 0, "SOCKS5://[::1]:1080", "https://grid.example"}},
        {"", "", "", "", std::nullopt,
         "Error: --workers takes a whole number from 1 to 16, not \"\""},
        {"0", "", "", "", std::nullopt, "Error: --workers takes a whole number from 1 to 16"},
        {"17", "", "", "", std::nullopt, "Error: --workers takes a whole number from 1 to 16"},
        {"2.5", "", "", "", std::nullopt, "Error: --workers takes"},
        {"two", "", "", "", std::nullopt, "Error: --workers takes"},
        {"1", "0", "", "", std::nullopt,
         "Error: --rate takes a number of MC numbers a minute above 0"},
        {"1", "-3", "", "", std::nullopt, "Error: --rate takes"},
        {"1", "1e3", "", "", std::nullopt, "Error: --rate takes"},
        {"1", "60001", "", "", std::nullopt, "Error: --rate takes"},
        // The refusal never repeats the password.
        {"1", "", "user:secret@proxy:8080", "", std::nullopt,
         "Error: --proxy takes a proxy server that needs no password; a user name and password "
         "are not supported, not \"***@proxy:8080\""},
        {"1", "", "http://user@proxy:8080", "", std::nullopt,
         "Error: --proxy takes a proxy server that needs no password"},
        {"1", "", "proxy", "", std::nullopt,
         "Error: --proxy takes the proxy server as host:port or socks5://host:port, not \"proxy\""},
        {"1", "", "proxy:0", "", std::nullopt, "Error: --proxy takes the proxy server"},
        {"1", "", "proxy:65536", "", std::nullopt, "Error: --proxy takes the proxy server"},
        {"1", "", "ftp://proxy:21", "", std::nullopt, "Error: --proxy takes the proxy server"},
        {"1", "", "socks4://proxy:1080", "", std::nullopt, "Error: --proxy takes the proxy server"},
        {"1", "", "proxy:8080/pac", "", std::nullopt, "Error: --proxy takes the proxy server"},
        {"1", "", "pro xy:8080", "", std::nullopt, "Error: --proxy takes the proxy server"},
        {"1", "", "-proxy:8080", "", std::nullopt, "Error: --proxy takes the proxy server"},
        {"1", "", "", "127.0.0.1:4444", std::nullopt, "Error: --grid takes the hub's address"},
        {"1", "", "", "ftp://hub", std::nullopt, "Error: --grid takes the hub's address"},
        {"1", "", "", "file:///etc/passwd", std::nullopt, "Error: --grid takes the hub's address"},
        // A hub that asks for a password is refused like such a proxy; an
        // "@" in the path is no password.
        {"1", "", "", "http://user:pass@hub:4444", std::nullopt,
         "Error: --grid takes a hub that needs no password; a user name and password are not "
         "supported, not \"http://***@hub:4444\""},
        {"1", "", "", "https://user@hub", std::nullopt,
         "Error: --grid takes a hub that needs no password"},
        {"1", "", "", "http://:pw@hub:4444/wd/hub", std::nullopt,
         "Error: --grid takes a hub that needs no password"},
        {"1", "", "", "http://hub:4444/wd/hub@x", RunOptions{1, 0, "", "http://hub:4444/wd/hub@x"}},
        {"1", "", "", std::string("http://hub:4444\0@evil", 21), std::nullopt,
         "Error: --grid takes"},
        // Addresses are refused by their length before anything reads them,
        // and not shown back whole; characters are counted, not bytes.
        {"1", "", std::string(60000, 'a'), "", std::nullopt,
         "Error: --proxy takes the proxy server as host:port or socks5://host:port, at most 2048 "
         "characters, not one of 60000 characters"},
        {"1", "", "http://" + std::string(60000, '(') + ":80", "", std::nullopt,
         "Error: --proxy takes the proxy server as host:port or socks5://host:port, at most 2048 "
         "characters, not one of 60010 characters"},
        {"1", "", "", hub_of_length(2048), RunOptions{1, 0, "", hub_of_length(2048)}},
        {"1", "", "", hub_of_length(2049), std::nullopt,
         "Error: --grid takes the hub's address, http://HOST:PORT or https://HOST:PORT, at most "
         "2048 characters, not one of 2049 characters"},
        {"1", "", repeated("\u00e9", 2048), "", std::nullopt,
         "Error: --proxy takes the proxy server as host:port or socks5://host:port, not \""},
        {"1", "", repeated("\u00e9", 2049), "", std::nullopt,
         "Error: --proxy takes the proxy server as host:port or socks5://host:port, at most 2048 "
         "characters, not one of 2049 characters"},
        {"1", "", "", "http://" + std::string(60000, 'a'), std::nullopt,
         "Error: --grid takes the hub's address, http://HOST:PORT or https://HOST:PORT, at most "
         "2048 characters, not one of 60007 characters"},
        {"1", std::string(60000, '1'), "", "", std::nullopt, "Error: --rate takes"},
    };
    for (const TypedCase& c : cases) {
        SCOPED_TRACE(c.browsers.substr(0, 40) + " | " + c.pace.substr(0, 40) + " | " +
                     c.proxy.substr(0, 40) + " | " + c.grid.substr(0, 40));
        const auto checked = check_run_options(c.browsers, c.pace, c.proxy, c.grid);
        if (c.options) {
            ASSERT_TRUE(std::holds_alternative<RunOptions>(checked))
                << std::get<std::string>(checked);
            EXPECT_EQ(std::get<RunOptions>(checked), *c.options);
        } else {
            ASSERT_TRUE(std::holds_alternative<std::string>(checked));
            EXPECT_TRUE(std::get<std::string>(checked).starts_with(c.refusal))
                << std::get<std::string>(checked);
        }
    }
}

TEST(CheckRunOptions, RefusesInTheDialogsOwnWordsWhenTheDialogAsks) {
    const TypedCase cases[] = {
        {"0", "", "", "", std::nullopt,
         "Browsers side by side: a whole number from 1 to 16, not \"0\""},
        {"two", "", "", "", std::nullopt,
         "Browsers side by side: a whole number from 1 to 16, not \"two\""},
        {"2", "fast", "", "", std::nullopt,
         "Pace: a number of MC numbers a minute above 0 (for example 30 or 2.5), or empty for no "
         "cap, not \"fast\""},
        {"2", "", "proxy", "", std::nullopt,
         "Proxy server: host:port or socks5://host:port, not \"proxy\""},
        {"2", "", "ann:pw@proxy:8080", "", std::nullopt,
         "Proxy server: one that needs no password; a user name and password are not supported, "
         "not \"***@proxy:8080\""},
        {"1", "", "http://" + std::string(60000, '(') + ":80", "", std::nullopt,
         "Proxy server: host:port or socks5://host:port, at most 2048 characters, not one of "
         "60010 characters"},
        {"2", "", "", "127.0.0.1:4444", std::nullopt,
         "Selenium Grid hub: its address, http://HOST:PORT or https://HOST:PORT, not "
         "\"127.0.0.1:4444\""},
        {"2", "", "", "http://ann:pw@hub:4444", std::nullopt,
         "Selenium Grid hub: one that needs no password; a user name and password are not "
         "supported, not \"http://***@hub:4444\""},
        {" 3 ", "", "", "", RunOptions{3, 0, "", ""}},
    };
    for (const TypedCase& c : cases) {
        SCOPED_TRACE(c.browsers + " | " + c.pace + " | " + c.proxy.substr(0, 40) + " | " + c.grid);
        const auto checked =
            check_run_options(c.browsers, c.pace, c.proxy, c.grid, RefusalWords::Dialog);
        if (c.options) {
            ASSERT_TRUE(std::holds_alternative<RunOptions>(checked))
                << std::get<std::string>(checked);
            EXPECT_EQ(std::get<RunOptions>(checked), *c.options);
        } else {
            ASSERT_TRUE(std::holds_alternative<std::string>(checked));
            EXPECT_EQ(std::get<std::string>(checked), c.refusal);
        }
    }
}

TEST(ProxyForms, ChromeAndLibcurlGetTheSameServer) {
    struct Case {
        const char* proxy;
        const char* chrome;
        const char* curl;
    };
    const Case cases[] = {
        {"127.0.0.1:8080", "--proxy-server=http://127.0.0.1:8080", "http://127.0.0.1:8080"},
        {"http://proxy.example:3128/", "--proxy-server=http://proxy.example:3128",
         "http://proxy.example:3128"},
        // Chrome has a SOCKS5 proxy look names up; libcurl does so with socks5h.
        {"SOCKS5://[::1]:1080", "--proxy-server=socks5://[::1]:1080", "socks5h://[::1]:1080"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.proxy);
        EXPECT_EQ(chrome_proxy_argument(c.proxy), c.chrome);
        EXPECT_EQ(curl_proxy(c.proxy), c.curl);
    }
}

TEST(PaceText, ShowsThePaceAsTyped) {
    EXPECT_EQ(pace_text(0), "");
    EXPECT_EQ(pace_text(30), "30");
    EXPECT_EQ(pace_text(2.5), "2.5");
    EXPECT_EQ(pace_text(0.000001), "0.000001");
    EXPECT_EQ(parse_pace(pace_text(1234.125)), 1234.125);
}

class RunOptionsFileTest : public ::testing::Test {
  protected:
    TempDir dir;
    ScopedWorkingDir cwd{dir.path()};
};

TEST_F(RunOptionsFileTest, EveryOptionRoundTripsAndTheFileIsOneObject) {
    EXPECT_EQ(read_run_options().options, RunOptions{});
    EXPECT_EQ(read_run_options().problem, "");
    const RunOptions options{2, 30, "socks5://127.0.0.1:1080", "", true};
    save_run_options(options);
    EXPECT_EQ(dir.read(RUN_OPTIONS_FILE),
              "{\"browsers\": 2, \"pace_per_minute\": 30, \"proxy\": "
              "\"socks5://127.0.0.1:1080\", \"grid_url\": \"\", \"csv\": true}\n");
    const RunOptionsRead read = read_run_options();
    EXPECT_EQ(read.options, options);
    EXPECT_EQ(read.problem, "");

    const RunOptions other{16, 2.5, "", "http://127.0.0.1:4444"};
    save_run_options(other);
    EXPECT_EQ(read_run_options().options, other);
    // No cap is null; a missing member takes its default.
    save_run_options(RunOptions{3, 0, "", ""});
    EXPECT_NE(dir.read(RUN_OPTIONS_FILE).find("\"pace_per_minute\": null"), std::string::npos);
    dir.write(RUN_OPTIONS_FILE, R"({"browsers": 5})");
    EXPECT_EQ(read_run_options().options, (RunOptions{5, 0, "", ""}));
    EXPECT_EQ(read_run_options().problem, "");
    // Only the one file is left: the temporary one went.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

// Whatever is at the file's place, the reader gives the defaults at once and
// says the file could not be used; what it could use it keeps.
TEST_F(RunOptionsFileTest, AnUnusableFileGivesTheDefaultsAndSaysSo) {
    struct Case {
        const char* name;
        std::function<void()> make;
        RunOptions options;
        const char* problem;
        // A proxy or hub that cannot be used stops a run with these words.
        std::string refusal = "";
    };
    const char* unreadable = "The saved run options (.run_options.json) could not be read";
    const std::string deep =
        "{\"browsers\": " + std::string(100000, '[') + std::string(100000, ']') + "}";
    const Case cases[] = {
#ifndef _WIN32
        {"FIFO", [] { ASSERT_EQ(::mkfifo(RUN_OPTIONS_FILE, 0600), 0); }, {}, unreadable},
#endif
        {"folder", [] { std::filesystem::create_directory(RUN_OPTIONS_FILE); }, {}, unreadable},
        {"10 MB",
         [&] { dir.write(RUN_OPTIONS_FILE, R"({"browsers": 4})" + std::string(10 << 20, ' ')); },
         {},
         unreadable},
        {"deep nesting", [&] { dir.write(RUN_OPTIONS_FILE, deep); }, {}, unreadable},
        {"not JSON", [&] { dir.write(RUN_OPTIONS_FILE, "browsers=4"); }, {}, unreadable},
        {"an array", [&] { dir.write(RUN_OPTIONS_FILE, "[4]"); }, {}, unreadable},
        {"not UTF-8",
         [&] { dir.write(RUN_OPTIONS_FILE, "{\"proxy\": \"\xff\"}"); },
         {},
         unreadable},
        {"wrong types",
         [&] {
             dir.write(
                 RUN_OPTIONS_FILE,
                 R"({"browsers": "4", "pace_per_minute": "30", "proxy": 8080, "grid_url": [], "csv": "yes"})");
         },
         {},
         "Some saved run options (.run_options.json) could not be used: browsers, "
         "pace_per_minute, proxy, grid_url, csv; their defaults are shown.",
         proxy_refusal("8080")},
        {"values out of range",
         [&] {
             dir.write(
                 RUN_OPTIONS_FILE,
                 R"({"browsers": 99, "pace_per_minute": -1, "proxy": "a:b@c:1", "grid_url": "ftp://x"})");
         },
         {},
         "Some saved run options",
         proxy_refusal("a:b@c:1")},
        {"some good, some not",
         [&] {
             dir.write(RUN_OPTIONS_FILE,
                       R"({"browsers": 3, "pace_per_minute": 2.5, "proxy": true})");
         },
         RunOptions{3, 2.5, "", ""},
         "Some saved run options (.run_options.json) could not be used: proxy;",
         proxy_refusal("true")},
        {"60,000-character proxy",
         [&] {
             dir.write(RUN_OPTIONS_FILE,
                       R"({"browsers": 3, "proxy": ")" + std::string(60000, 'a') + "\"}");
         },
         RunOptions{3, 0, "", ""},
         "Some saved run options (.run_options.json) could not be used: proxy;",
         proxy_refusal(std::string(60000, 'a'))},
        {"hub with a password",
         [&] {
             dir.write(RUN_OPTIONS_FILE,
                       R"({"proxy": "proxy:3128", "grid_url": "http://ann:pw@hub:4444"})");
         },
         RunOptions{1, 0, "proxy:3128", ""},
         "Some saved run options (.run_options.json) could not be used: grid_url;",
         grid_refusal("http://ann:pw@hub:4444")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(RUN_OPTIONS_FILE);
        c.make();
        const auto began = std::chrono::steady_clock::now();
        const RunOptionsRead read = read_run_options();
        EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(2));
        EXPECT_EQ(read.options, c.options);
        EXPECT_TRUE(read.problem.starts_with(c.problem)) << read.problem;
        EXPECT_EQ(read.refusal, c.refusal);
    }
    // Saving replaces an unreadable file with a good one.
    std::filesystem::remove_all(RUN_OPTIONS_FILE);
    dir.write(RUN_OPTIONS_FILE, deep);
    save_run_options(RunOptions{2, 0, "", ""});
    EXPECT_EQ(read_run_options().options.browsers, 2);
    EXPECT_EQ(read_run_options().problem, "");
}

#ifndef _WIN32
// Permission bits are POSIX's; the Windows side keeps the file in the user's
// own folder.

// The proxy and hub say where the user's traffic goes: the file is the
// user's alone after every save, even where an older one was readable by all.
TEST_F(RunOptionsFileTest, TheFileIsReadableByItsOwnerAloneAfterEverySave) {
    for (mode_t earlier : {mode_t{0644}, mode_t{0666}, mode_t{0600}}) {
        SCOPED_TRACE(earlier);
        dir.write(RUN_OPTIONS_FILE, "{}");
        ASSERT_EQ(::chmod(RUN_OPTIONS_FILE, earlier), 0);
        save_run_options(RunOptions{2, 0, "proxy:3128", ""});
        struct stat info {};
        ASSERT_EQ(::stat(RUN_OPTIONS_FILE, &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600);
    }
}
#endif

}  // namespace
}  // namespace quellvar
