// The terminal runner, exactly as quellvar-cli runs it, but pointed at local
// sites and with the test browser's options. The tests start it as a process
// of their own to send it signals and read its exit status.
//
// Environment:
//   QUELLVAR_TEST_SAFER_URL, QUELLVAR_TEST_OPEN_DATA_URL  the fake FMCSA site
//   QUELLVAR_TEST_DIR        where the browser's profile and driver cache go
//   QUELLVAR_TEST_SANDBOX=1  keep the browser's sandbox (an ordinary user)
//   QUELLVAR_TEST_CHROMEDRIVER  another ChromeDriver for the first attempt
//   QUELLVAR_TEST_LEAD_URL   a local lead server instead of the maker's
//   QUELLVAR_TEST_BATCH_SIZE  records between workbook writes, for a short run
//
// Built for Windows as well (windows/CMakeLists.txt), where it takes its
// browser from a remote end (--grid) and its browser arguments from
// --chrome-arg: the Windows check walks the fake site with it under Wine.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

#include "net/api_client.hpp"
#include "terminal_runner.hpp"
#ifndef _WIN32
#include "test_browser.hpp"
#endif

namespace {

std::string from_environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

}  // namespace

int main(int argc, char** argv) {
    using namespace quellvar;
    const std::filesystem::path dir = from_environment("QUELLVAR_TEST_DIR");
    ScraperEngine::Options options;
    options.safer_url = from_environment("QUELLVAR_TEST_SAFER_URL");
    options.open_data_url = from_environment("QUELLVAR_TEST_OPEN_DATA_URL");
#ifndef _WIN32
    options.driver = testing::test_driver_options(dir);
    if (from_environment("QUELLVAR_TEST_SANDBOX") == "1") {
        auto& args = options.driver.extra_chrome_args;
        args.erase(std::remove(args.begin(), args.end(), "--no-sandbox"), args.end());
    }
    if (auto chromedriver = from_environment("QUELLVAR_TEST_CHROMEDRIVER"); !chromedriver.empty())
        options.driver.chromedriver = chromedriver;
#endif
    std::optional<QuellvarAPIClient> lead_client;
    if (auto lead_url = from_environment("QUELLVAR_TEST_LEAD_URL"); !lead_url.empty()) {
        lead_client.emplace(lead_url, "https://wa.me/");
        options.lead_client = &*lead_client;
    }
    if (auto batch = from_environment("QUELLVAR_TEST_BATCH_SIZE"); !batch.empty())
        options.batch_size = std::stoul(batch);
    options.wait_limit = std::chrono::seconds(5);
    options.watermark = dir / "no-watermark.png";
    return run_terminal(argc, argv, options);
}
