// Times our WebDriver client against Python's Selenium bindings, side by side
// on the same ChromeDriver and the same local page:
//   - one find-element + get-text round trip (the page walk's commonest pair),
//   - starting a browser session.
// Usage: webdriver_bench [round trips, default 300] [blocks, default 6]
// Each block starts one session per side and runs its share of round trips.
// Needs /usr/bin/python3 with Debian's python3-selenium. Runs Chromium
// without its sandbox, since benchmarks run as root here like the tests.

#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/process.hpp"
#include "webdriver/chrome_service.hpp"
#include "webdriver/driver.hpp"
#include "webdriver/session.hpp"

using namespace quellvar::webdriver;
using namespace quellvar::platform;
using Clock = std::chrono::steady_clock;

namespace {

// Matches the span beside a label containing "Telephone:", in a list whose class is exactly
// "col1". In kPage that is the second item, "(555) 010-0199". Both sides get this same string, so
// they ask the browser for the same search.
constexpr const char* kXPath = "//ul[@class='col1']//li[label[contains(text(),'Telephone:')]]/span";

constexpr const char* kPage = R"(<!DOCTYPE html><html><head><title>Registration</title></head>
<body><ul class="col1">
<li><label>Legal Name:</label><span>ACME TRUCKING LLC</span></li>
<li><label>Telephone:</label><span>(555) 010-0199</span></li>
<li><label>Email:</label><span>OPS@ACME.EXAMPLE</span></li>
</ul></body></html>)";

// The Selenium side, which takes its six arguments by position. It times the session starts first,
// each browser being quit outside the timer, then opens another session for the round trips. The
// JSON line must stay its only output, because main parses everything captured; a failed assert
// ends it with a nonzero exit code.
constexpr const char* kSeleniumScript = R"PY(
import json, sys, time
from selenium import webdriver
from selenium.webdriver.common.by import By

driver_url, page_url, rounds, starts, xpath = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
args = json.loads(sys.argv[6])

def options():
    o = webdriver.ChromeOptions()
    for a in args:
        o.add_argument(a)
    return o

start_ms = []
for _ in range(starts):
    t = time.perf_counter()
    d = webdriver.Remote(command_executor=driver_url, options=options())
    start_ms.append((time.perf_counter() - t) * 1000)
    d.quit()

d = webdriver.Remote(command_executor=driver_url, options=options())
d.get(page_url)
for _ in range(20):
    d.find_element(By.XPATH, xpath).text
round_ms = []
for _ in range(rounds):
    t = time.perf_counter()
    text = d.find_element(By.XPATH, xpath).text
    round_ms.append((time.perf_counter() - t) * 1000)
assert text == "(555) 010-0199", text
d.quit()
print(json.dumps({"start": start_ms, "round": round_ms}))
)PY";

double ms_since(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// Takes a copy, so sorting leaves the caller's figures in order. An even count averages the middle
// pair: 1, 2, 4, 9 gives 3. The vector must not be empty.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Picks one measured value without interpolating: with 6 values and p = 0.9, 5.4 is cut to index
// 5, the slowest. The min keeps p = 1 inside the vector.
double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

// The same list goes to Selenium as JSON, so both sides start Chromium with equal flags.
ChromeOptions bench_chrome() {
    ChromeOptions chrome;
    chrome.args = program_chrome_arguments();
    for (const char* a : {"--no-sandbox", "--disable-background-networking", "--no-first-run",
                          "--disable-component-update", "--disable-sync"}) {
        chrome.args.push_back(a);
    }
    return chrome;
}

// Only the find and the text read fall inside the timer; the locator is built beforehand and the
// text is checked after the loop. Needs at least one round, since an empty text fails that check.
void ours_rounds(Session& session, int rounds, std::vector<double>& out) {
    const By by = By::xpath(kXPath);
    std::string text;
    for (int i = 0; i < rounds; ++i) {
        const auto t = Clock::now();
        text = session.find_element(by).text();
        out.push_back(ms_since(t));
    }
    if (text != "(555) 010-0199") throw std::runtime_error("unexpected text: " + text);
}

// The ratio is ours divided by Selenium's, so below 1 means ours is faster: 4 ms against 8 ms
// prints 0.50x.
void print_row(const char* what, const std::vector<double>& ours, const std::vector<double>& sel) {
    std::printf("%-34s %10.2f %10.2f %8.2fx   (p90 %.2f / %.2f ms, n=%zu/%zu)\n", what,
                median(ours), median(sel), median(ours) / median(sel), percentile(ours, 0.9),
                percentile(sel, 0.9), ours.size(), sel.size());
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 300;
    // At least one block, because the rounds are divided by this number below.
    const int blocks = std::max(1, argc > 2 ? std::atoi(argv[2]) : 6);

    httplib::Server server;
    server.Get("/registration", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(kPage, "text/html; charset=utf-8");
    });
    // Binding comes first, as the system picks the free port and the page address needs it; the
    // wait below holds back the first request until the server accepts connections.
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread server_thread([&] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const std::string page = "http://127.0.0.1:" + std::to_string(port) + "/registration";

    std::string script_path =
        (std::filesystem::temp_directory_path() / "quellvar-selenium-XXXXXX.py").string();
    // The 3 is the length of ".py", which must stay after the random part. The X's are replaced
    // inside script_path itself, so later uses see the real name.
    const int fd = ::mkstemps(script_path.data(), 3);
    ::close(fd);
    // The unnamed stream is closed at the end of this statement, so the whole script is on disk
    // before Python opens it.
    std::ofstream(script_path) << kSeleniumScript;

    int status = 0;
    try {
        ChromeService service(find_chromedriver());
        std::vector<double> our_rounds, our_starts, sel_rounds, sel_starts;

        // Block by block, one side then the other, so that the load of this
        // shared machine falls on both alike.
        for (int block = 0; block < blocks; ++block) {
            // The first blocks take the remainder: 20 rounds in 6 blocks gives 4, 4, 3, 3, 3, 3.
            const int block_rounds = rounds / blocks + (block < rounds % blocks ? 1 : 0);
            const auto t = Clock::now();
            auto started = Session::create(service.url(), bench_chrome());
            our_starts.push_back(ms_since(t));
            started->quit();
            // Like the Selenium side: a fresh session, the page, a warm-up.
            auto session = Session::create(service.url(), bench_chrome());
            session->navigate(page);
            for (int i = 0; i < 20; ++i) session->find_element(By::xpath(kXPath)).text();
            ours_rounds(*session, block_rounds, our_rounds);
            session->quit();

            // The "1" asks for one timed start, matching the single one above, so both sides end
            // with equally many figures.
            const CommandOutput selenium = run_command(
                {"/usr/bin/python3", script_path, service.url(), page, std::to_string(block_rounds),
                 "1", kXPath, nlohmann::json(bench_chrome().args).dump()},
                std::chrono::minutes(5));
            // With exceptions off, bad JSON yields a discarded value, and the error below can then
            // quote what Python printed.
            const nlohmann::json figures = nlohmann::json::parse(selenium.output, nullptr, false);
            if (selenium.exit_code != 0 || figures.is_discarded()) {
                throw std::runtime_error("the Selenium run failed: " + selenium.output);
            }
            for (double v : figures["start"]) sel_starts.push_back(v);
            for (double v : figures["round"]) sel_rounds.push_back(v);
        }

        std::printf("%-34s %10s %10s %9s\n", "median, ms", "ours", "Selenium", "ratio");
        print_row("find element + get text", our_rounds, sel_rounds);
        print_row("start a session", our_starts, sel_starts);
        service.stop();
    } catch (const std::exception& e) {
        std::cerr << "benchmark failed: " << e.what() << "\n";
        status = 1;
    }
    std::filesystem::remove(script_path);
    // Stopping makes the listening call return, which lets the join finish. The thread uses the
    // server by reference, so it must end before the server is destroyed.
    server.stop();
    server_thread.join();
    return status;
}
