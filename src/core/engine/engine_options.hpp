#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "service_addresses.hpp"
#include "shared/time_limits.hpp"
#include "webdriver/driver.hpp"

namespace quellvar {

class QuellvarAPIClient;

// A user's run writes its workbook after every this many records.
inline constexpr std::size_t BATCH_SIZE = 20;

// What differs between a user's run and a test, the same for every run of
// an engine: service addresses, the browser set-up, the lead server client
// and the time limits. What one run walks with (its browsers, pace, proxy
// and Selenium Grid hub) comes with its RunRequest.
struct ScraperEngineOptions {
    std::string safer_url = addresses::SAFER_URL;
    std::string open_data_url = addresses::OPEN_DATA_URL;
    const QuellvarAPIClient* lead_client = nullptr;  // nullptr: the program's own
    // Every browser starts with these; its hub is the run's own (grid_url
    // here is not read).
    webdriver::DriverOptions driver;
    std::chrono::milliseconds wait_limit = WAIT_LIMIT;
    std::chrono::milliseconds poll_interval = POLL_INTERVAL;
    std::optional<std::filesystem::path> watermark;  // unset: the program's own
    // The workbook is written after every batch_size records (and at the
    // end); tests that are about what happens around a batch write take
    // smaller batches, so that they need fewer carriers.
    std::size_t batch_size = BATCH_SIZE;

    // A lost browser is replaced; this many failed starts in a row end the
    // run. The pause before each new try doubles from restart_pause.
    int restart_tries = 3;
    std::chrono::milliseconds restart_pause{1000};
    // An MC number whose walk loses the browser is walked again with a new
    // one, at most this many times; then it ends as failed and the run goes
    // on (a page that crashes the browser every time must not hold the run).
    int lost_browser_retries = 3;
    // After this many tries in a row that the site did not answer, the run
    // pauses before each new try, from site_pause doubling up to
    // site_pause_cap, and ends once the site has not answered for
    // site_down_limit in all.
    int site_down_streak = 5;
    std::chrono::milliseconds site_pause = std::chrono::minutes(1);
    std::chrono::milliseconds site_pause_cap = std::chrono::minutes(8);
    std::chrono::milliseconds site_down_limit = std::chrono::minutes(30);
    // Chromium's error page on a carrier's own pages, once SAFER has
    // answered for it (a redirect loop or a reset on the SMS side), fails
    // that MC number after lost_browser_retries tries more; once this many
    // different carriers in a row have met one, it is the site as a whole
    // that does not answer, and the outage rule above takes over.
    int site_down_carriers = 3;
    // How long one MC number may take in all, its waits, tries and browser
    // restarts included (the run's pauses for the site and for its pace
    // are not): then it fails and the run goes on.
    std::chrono::milliseconds number_budget = std::chrono::minutes(3);
    // Where the records go when the run's own folder takes no workbook; unset:
    // platform::recovered_files_folder() (Documents on Windows).
    std::optional<std::filesystem::path> fallback_folder;
};

}  // namespace quellvar
