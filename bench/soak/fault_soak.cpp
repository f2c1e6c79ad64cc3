// A long run on the fake FMCSA site with faults thrown in at random, to show
// that a run outlives them and loses nothing:
//   - ChromeDriver killed (SIGKILL) every 30 to 60 records;
//   - one batch write that fails (a folder stands where the workbook goes
//     until the run has logged the failure);
//   - the site refusing every query for a minute, once.
// At the end it checks that every MC number ended with exactly one line (a
// record, a skip or a fatal line), that the workbook holds every record the
// log announced, and that no browser process is left, then prints its
// figures. Exit status 0 when all three hold.
//
// Usage: fault_soak [MC numbers, default 300] [seed, default the clock]
// Runs Chromium without its sandbox, as the tests do (root here).

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "fake_fmcsa_site.hpp"
#include "scraper_engine.hpp"
#include "temp_dir.hpp"
#include "test_browser.hpp"
#include "xlsx_reader.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace testing = quellvar::testing;

constexpr long FIRST_MC = 7000;

class Log {
  public:
    void add(const std::string& line) {
        std::lock_guard lock(mutex_);
        lines_.push_back(line);
    }
    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    int count(const std::string& prefix) const {
        std::lock_guard lock(mutex_);
        return static_cast<int>(std::count_if(
            lines_.begin(), lines_.end(), [&](const auto& l) { return l.starts_with(prefix); }));
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace

int main(int argc, char** argv) {
    const int count = std::max(10, argc > 1 ? std::atoi(argv[1]) : 300);
    const unsigned seed = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2]))
                                   : static_cast<unsigned>(Clock::now().time_since_epoch().count());
    std::mt19937 random(seed);
    auto between = [&](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };

    testing::TempDir dir;
    std::filesystem::current_path(dir.path());
    testing::FakeFmcsaSite site(testing::make_carriers(FIRST_MC, count));
    Log log;
    quellvar::ScraperEngine::Options options;
    options.safer_url = site.safer_url();
    options.open_data_url = site.open_data_url();
    options.driver = testing::test_driver_options(dir.path());
    options.watermark = dir / "no-watermark.png";
    quellvar::ScraperEngine engine([&](const std::string& line) { log.add(line); }, options);

    const auto workbook = dir / "soak.xlsx";
    const int outage_at = between(count / 4, count / 2);
    const int failing_batch = between(3, std::max(3, count / 20 - 1)) * 20;
    int next_kill = between(30, 60);
    int kills = 0;
    bool outage_done = false, write_failed = false;

    const auto started = Clock::now();
    engine.start(quellvar::RunRequest{FIRST_MC, count, dir.path().string(), "soak"});
    while (!engine.wait_for_worker(200ms)) {
        const int records = log.count("Data Extracted for MC Number ");
        if (records >= next_kill) {
            for (pid_t pid : testing::test_browser_processes(dir.path(), "chromedriver")) {
                ::kill(pid, SIGKILL);
            }
            ++kills;
            next_kill = records + between(30, 60);
        }
        if (!outage_done && records >= outage_at) {
            outage_done = true;
            site.fail_snapshots(testing::FakeFmcsaSite::Outage::Refused, 1'000'000);
            std::thread([&site] {
                std::this_thread::sleep_for(60s);
                site.fail_snapshots(testing::FakeFmcsaSite::Outage::Refused, 0);
            }).detach();
        }
        if (!write_failed && records == failing_batch - 1) {
            // The batches so far wrote the workbook: a folder takes its place.
            std::filesystem::remove(workbook);
            std::filesystem::create_directory(workbook);
            write_failed = true;
        }
        if (write_failed && std::filesystem::is_directory(workbook) &&
            log.count("Workbook write skipped: ") > 0) {
            std::filesystem::remove(workbook);
        }
    }
    const double minutes = std::chrono::duration<double>(Clock::now() - started).count() / 60.0;

    const auto lines = log.lines();
    int unaccounted = 0;
    for (long mc = FIRST_MC; mc < FIRST_MC + count; ++mc) {
        const auto endings = std::count_if(
            lines.begin(), lines.end(), [&](const auto& l) { return testing::ends_number(l, mc); });
        if (endings != 1) {
            ++unaccounted;
            std::printf("MC %ld ended %ld times\n", mc, static_cast<long>(endings));
        }
    }
    const int records = log.count("Data Extracted for MC Number ");
    int rows = 0;
    try {
        for (int r : testing::read_xlsx(workbook).row_numbers) rows += r >= 5 ? 1 : 0;
    } catch (const std::exception& e) {
        std::printf("workbook unreadable: %s\n", e.what());
    }
    std::this_thread::sleep_for(5s);
    const auto left = testing::test_browser_processes(dir.path()).size();

    std::string summary;
    for (const auto& line : lines) {
        if (line.starts_with("Summary: ")) summary = line;
    }
    std::printf(
        "fault soak (seed %u): %d MC numbers, %d ChromeDriver kills, 1 failing batch "
        "write (at %d records), site down 60 s (from record %d)\n",
        seed, count, kills, failing_batch, outage_at);
    std::printf("  %s\n", summary.c_str());
    const auto refusals = std::count_if(lines.begin(), lines.end(), [](const auto& l) {
        return l.find(": The site did not answer (") != std::string::npos;
    });
    std::printf("  tries the site did not answer: %ld, pauses for the site: %d\n",
                static_cast<long>(refusals), log.count("The site did not answer "));
    std::printf("  MC numbers not accounted for: %d\n", unaccounted);
    std::printf("  records logged: %d, rows in the workbook: %d, lost: %d\n", records, rows,
                records - rows);
    std::printf("  browser processes left 5 s after the run: %zu\n", left);
    std::printf("  time: %.1f min (%.2f s per MC number)\n", minutes, minutes * 60.0 / count);
    return unaccounted == 0 && records == rows && left == 0 ? 0 : 1;
}
