// Weighs the run journal against the walk: what storing one MC number's
// outcome costs (one transaction, committed with a full sync before store()
// returns) beside what walking one carrier takes. The journal should add
// less than 1% to a run.
//
// Usage: journal_bench [MC numbers stored, default 400] [carriers walked, default 20]
// Arguments that are not numbers are left alone (run-benchmarks.sh gives
// every benchmark the same ones).
//
// The journal: in a fresh folder under /tmp, which should be on a disk as
// runs use (a tmpfs makes every sync free and the figure meaningless; the
// benchmark says so), a run begins, then the MC numbers are stored one by
// one as the engine stores them: mostly records with all 26 fields filled as
// the walk fills them, now and then a skip or a failure, and after every
// 20th record the count reported to the lead server. Each store() and
// set_reported() call is timed.
//
// The walk: a whole run of our engine on the fake FMCSA site with the real
// browser, set up as the engine tests set it up. Its time runs from the
// first "Processing MC Number" line (the browser is up and the query page
// prepared by then) to the line that ends the last MC number, divided by the
// carriers walked. It includes the run loop's own work, its journal among
// it. Runs Chromium without its sandbox, since benchmarks run as root here
// like the tests.

#include <sys/statfs.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "fake_fmcsa_site.hpp"
#include "fake_http_server.hpp"
#include "files/run_journal.hpp"
#include "net/api_client.hpp"
#include "scraper_engine.hpp"
#include "settings/settings.hpp"
#include "site/carrier_record.hpp"
#include "temp_dir.hpp"
#include "test_browser.hpp"

using namespace quellvar;
using Clock = std::chrono::steady_clock;

namespace {

constexpr long FIRST_MC = 1234;
constexpr double TARGET_PERCENT = 1.0;
constexpr long TMPFS_MAGIC_NUMBER = 0x01021994;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Spread {
    double mean = 0, median = 0, p95 = 0, max = 0;
};

Spread spread_of(std::vector<double> v) {
    Spread s;
    if (v.empty()) return s;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    s.mean = std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(n);
    s.median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    // Nearest rank.
    const auto rank = static_cast<std::size_t>(std::ceil(0.95 * static_cast<double>(n)));
    s.p95 = v[std::max<std::size_t>(rank, 1) - 1];
    s.max = v.back();
    return s;
}

// The records the walk makes of the fake site's ordinary carriers, with
// every field filled: the few that the walk may leave empty (no e-mail, no
// state for an address abroad) get text of their usual length.
std::vector<CarrierRecord> realistic_records(int n) {
    std::vector<CarrierRecord> out;
    for (const testing::FakeCarrier& carrier : testing::make_carriers(FIRST_MC, n)) {
        const auto expected = testing::expected_record(carrier);
        if (!expected) throw std::runtime_error("an ordinary carrier has no record");
        CarrierRecord record;
        for (const auto& [name, value] : *expected) {
            std::string text = value.value_or("");
            if (text.empty()) text = name == "Email" ? "DISPATCH@LONESTARFREIGHT.COM" : "TX";
            record[name] = text;
        }
        out.push_back(std::move(record));
    }
    return out;
}

struct JournalTimes {
    std::vector<double> store_ms;
    std::vector<double> reported_ms;
    int records = 0, skipped = 0, failed = 0;
    bool on_tmpfs = false;
};

// Stores `n` MC numbers' outcomes as a run does.
JournalTimes time_journal(int n) {
    testing::TempDir dir;
    JournalTimes times;
    struct statfs fs {};
    if (::statfs(dir.path().c_str(), &fs) == 0) {
        times.on_tmpfs = static_cast<long>(fs.f_type) == TMPFS_MAGIC_NUMBER;
    }
    const std::vector<CarrierRecord> records = realistic_records(n);
    RunJournal journal(RunJournal::path_for(dir / "leads.xlsx"));
    journal.begin(RunIdentity{static_cast<std::uint64_t>(FIRST_MC), static_cast<std::uint64_t>(n),
                              dir.path().string(), "leads"},
                  "bench");
    for (int i = 0; i < n; ++i) {
        const auto mc = static_cast<std::uint64_t>(FIRST_MC + i);
        NumberOutcome outcome = NumberOutcome::Record;
        if (i % 10 == 7) outcome = NumberOutcome::Skipped;
        if (i % 25 == 13) outcome = NumberOutcome::Failed;
        const auto start = Clock::now();
        journal.store(
            mc, outcome,
            outcome == NumberOutcome::Record ? &records[static_cast<std::size_t>(i)] : nullptr);
        times.store_ms.push_back(ms_since(start));
        switch (outcome) {
            case NumberOutcome::Record:
                ++times.records;
                if (times.records % BATCH_SIZE == 0) {
                    const auto noted = Clock::now();
                    journal.set_reported(static_cast<std::size_t>(times.records));
                    times.reported_ms.push_back(ms_since(noted));
                }
                break;
            case NumberOutcome::Skipped:
                ++times.skipped;
                break;
            default:
                ++times.failed;
                break;
        }
    }
    // What was stored must read back, or the timings are of something else.
    if (journal.records().size() != static_cast<std::size_t>(times.records) ||
        journal.final_count() != static_cast<std::size_t>(times.records + times.skipped) ||
        journal.reported() != static_cast<std::size_t>(times.records) / BATCH_SIZE * BATCH_SIZE) {
        throw std::runtime_error("the journal does not hold what was stored");
    }
    return times;
}

struct WalkTime {
    double seconds_per_carrier = 0;
    double first_carrier_seconds = 0;  // browser warm-up included
};

// A whole run of the engine over `n` carriers, as the engine tests run it.
WalkTime time_walk(int n) {
    testing::TempDir dir;
    testing::FakeFmcsaSite site(testing::make_carriers(FIRST_MC, n));
    testing::ScopedWorkingDir cwd(dir.path());
    testing::FakeHttpServer lead_server;
    lead_server.reply("POST", "/leads/progress/", 200, "{}");
    QuellvarAPIClient lead_client(lead_server.base_url(), "https://wa.me/");
    set_user_onboarded("bench@example.com");

    std::mutex mutex;
    std::vector<std::pair<std::string, Clock::time_point>> lines;
    ScraperEngine::Options options;
    options.safer_url = site.safer_url();
    options.open_data_url = site.open_data_url();
    options.lead_client = &lead_client;
    options.driver = testing::test_driver_options(dir.path());
    options.wait_limit = std::chrono::seconds(5);
    options.watermark = dir / "no-watermark.png";
    ScraperEngine engine(
        [&](const std::string& line) {
            const auto now = Clock::now();
            std::lock_guard lock(mutex);
            lines.emplace_back(line, now);
        },
        options);
    engine.start(RunRequest{static_cast<std::uint64_t>(FIRST_MC), static_cast<std::uint64_t>(n),
                            dir.path().string(), "leads"});
    if (!engine.wait_for_worker(std::chrono::minutes(30))) {
        engine.close();
        throw std::runtime_error("the engine's run did not end");
    }

    std::lock_guard lock(mutex);
    std::optional<Clock::time_point> first_start, first_end, last_end;
    int records = 0;
    for (const auto& [line, at] : lines) {
        if (!first_start && line.starts_with("Processing MC Number: ")) first_start = at;
        if (line.starts_with("Data Extracted for MC Number ")) ++records;
        if (testing::ends_number(line, static_cast<std::uint64_t>(FIRST_MC)) && !first_end) {
            first_end = at;
        }
        if (testing::ends_number(line, static_cast<std::uint64_t>(FIRST_MC + n - 1))) last_end = at;
    }
    if (engine.outcome() != RunOutcome::Completed || records != n || !first_start || !first_end ||
        !last_end) {
        std::string all;
        for (const auto& [line, at] : lines) all += line + "\n";
        throw std::runtime_error("the engine's run went wrong:\n" + all);
    }
    WalkTime walk;
    walk.seconds_per_carrier = std::chrono::duration<double>(*last_end - *first_start).count() / n;
    walk.first_carrier_seconds = std::chrono::duration<double>(*first_end - *first_start).count();
    return walk;
}

void print_spread(const char* what, const std::vector<double>& ms) {
    const Spread s = spread_of(ms);
    std::printf("  %-28s %8.2f %8.2f %8.2f %8.2f   (%zu calls)\n", what, s.mean, s.median, s.p95,
                s.max, ms.size());
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> numbers;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--repeat") == 0) {
            ++i;  // workbook_bench's; its count is not ours
            continue;
        }
        char* end = nullptr;
        const long value = std::strtol(argv[i], &end, 10);
        if (end != argv[i] && *end == '\0' && value > 0) numbers.push_back(static_cast<int>(value));
    }
    const int stores = std::max(20, numbers.size() > 0 ? numbers[0] : 400);
    const int carriers = std::max(2, numbers.size() > 1 ? numbers[1] : 20);

    try {
        const JournalTimes journal = time_journal(stores);
        const double store_total =
            std::accumulate(journal.store_ms.begin(), journal.store_ms.end(), 0.0);
        const double reported_total =
            std::accumulate(journal.reported_ms.begin(), journal.reported_ms.end(), 0.0);
        const double journal_per_mc = (store_total + reported_total) / stores;

        std::printf(
            "run journal: %d MC numbers stored in %s (%d records, %d skipped, %d failed),\n"
            "one commit with a full sync each, and the reported count after every %zu records\n",
            stores, std::filesystem::temp_directory_path().c_str(), journal.records,
            journal.skipped, journal.failed, BATCH_SIZE);
        if (journal.on_tmpfs) {
            std::printf(
                "  (the folder is on a tmpfs, where a sync costs nothing: not a disk "
                "as runs use)\n");
        }
        std::printf("  %-28s %8s %8s %8s %8s\n", "per commit, ms", "mean", "median", "p95", "max");
        print_spread("store()", journal.store_ms);
        print_spread("set_reported()", journal.reported_ms);
        std::printf("  %-28s %8.2f ms\n", "journal per MC number", journal_per_mc);

        const WalkTime walk = time_walk(carriers);
        std::printf(
            "\ncarrier walk: a run of the engine over %d carriers on the fake site, real browser,\n"
            "from the first \"Processing MC Number\" line to the last MC number's end\n",
            carriers);
        std::printf("  %-28s %8.1f ms\n", "walk per carrier", walk.seconds_per_carrier * 1000);
        std::printf("  %-28s %8.1f ms\n", "  first carrier", walk.first_carrier_seconds * 1000);

        const double percent = journal_per_mc / (walk.seconds_per_carrier * 1000) * 100;
        std::printf("\n  %-28s %8.3f %%   target < %.0f%%   %s\n", "journal / walk per carrier",
                    percent, TARGET_PERCENT, percent < TARGET_PERCENT ? "PASS" : "FAIL");
    } catch (const std::exception& e) {
        std::cerr << "benchmark failed: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
