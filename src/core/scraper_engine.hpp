#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "carrier_record.hpp"
#include "log_callback.hpp"
#include "service_addresses.hpp"
#include "webdriver/driver.hpp"

namespace quellvar {

class QuellvarAPIClient;

// What differs between a user's run and a test: service addresses, the
// browser set-up, the lead server client and the wait limit.
struct ScraperEngineOptions {
    std::string safer_url = addresses::SAFER_URL;
    std::string open_data_url = addresses::OPEN_DATA_URL;
    const QuellvarAPIClient* lead_client = nullptr;  // nullptr: the program's own
    webdriver::DriverOptions driver;
    std::chrono::milliseconds wait_limit = std::chrono::seconds(30);
    std::chrono::milliseconds poll_interval{100};
    std::optional<std::filesystem::path> watermark;  // unset: the program's own

    // A lost browser is replaced; this many failed starts in a row end the
    // run. The pause before each new try doubles from restart_pause.
    int restart_tries = 3;
    std::chrono::milliseconds restart_pause{1000};
    // After this many tries in a row that the site did not answer, the run
    // pauses before each new try, from site_pause doubling up to
    // site_pause_cap, and ends once the site has not answered for
    // site_down_limit in all.
    int site_down_streak = 5;
    std::chrono::milliseconds site_pause = std::chrono::minutes(1);
    std::chrono::milliseconds site_pause_cap = std::chrono::minutes(8);
    std::chrono::milliseconds site_down_limit = std::chrono::minutes(30);
    // Where the records go when the run's own folder takes no workbook; unset:
    // the user's home folder.
    std::optional<std::filesystem::path> fallback_folder;

    // Browsers walking the range side by side, each with its own query page
    // (MIN_WORKERS to MAX_WORKERS). With one, every line goes out as it
    // happens; with more, the lines of an MC number go out together when it
    // ends.
    int workers = 1;
    // At most this many MC numbers a minute towards the site, all workers
    // together; 0: no cap.
    double rate_per_minute = 0;
};

// How a run ended.
enum class RunOutcome {
    Running,           // no run yet, or its worker has not finished
    Completed,         // every MC number of the range was walked
    Stopped,           // stop, hard_stop or close came first
    NoBrowser,         // the browser could not be started or restarted
    QueryPageFailed,   // the query page could not be loaded or prepared
    SiteDidNotAnswer,  // the site refused or did not answer for too long
    Crashed,           // anything else ended the run early
};

// Runs one range walk at a time on a worker thread: starts the browser,
// walks each MC number through the SAFER and SMS pages, writes the workbook
// after every 20th record and at the end, and tells the lead server how many
// records were gathered. Everything the user sees goes through the log.
class ScraperEngine {
  public:
    static constexpr std::chrono::seconds WAIT_LIMIT{30};
    static constexpr std::size_t BATCH_SIZE = 20;
    static constexpr std::chrono::seconds CLOSE_LIMIT{15};
    static constexpr int MIN_WORKERS = 1;
    static constexpr int MAX_WORKERS = 16;

    using Options = ScraperEngineOptions;

    explicit ScraperEngine(LogCallback log_callback, Options options = {});
    // Lets a running worker finish on its own; it keeps what it uses alive.
    ~ScraperEngine();
    ScraperEngine(const ScraperEngine&) = delete;
    ScraperEngine& operator=(const ScraperEngine&) = delete;

    // Starts a run, or logs "Scraper is already running!" while one is in
    // progress (also while a stopped run's worker is still finishing). Options
    // out of range (workers, rate) are refused with an "Error: ..." line. A run
    // with the same range, folder and file name as an unfinished one that
    // left its journal continues it, unless `fresh`.
    void start(std::uint64_t start_mc, std::uint64_t count, std::string folder_path,
               std::string filename, bool fresh = false);
    // Asks the workers to stop before their next MC number.
    void stop();
    // Clears the running flag and quits every browser at once; a browser start
    // under way is called off and leaves nothing running, and the run starts
    // no other browser.
    void hard_stop();
    // For the program's exit: stops like hard_stop, lets the worker write the
    // records gathered so far and log its closing lines, and waits for it.
    // Returns within `limit` in all, even when the browser does not answer
    // its quit (it is then left to the lifeline, see webdriver/lifeline.hpp).
    // True when no worker is left.
    bool close(std::chrono::milliseconds limit = CLOSE_LIMIT);

    bool is_running() const;
    // Whether the worker of the latest run has not yet finished.
    bool worker_alive() const;
    // Blocks until the latest run's worker has finished (tests, the terminal
    // runner); true when it finished within `limit`.
    bool wait_for_worker(std::chrono::milliseconds limit) const;
    // How the latest run ended; Running until its worker has finished.
    RunOutcome outcome() const;

    struct State;

  private:
    std::shared_ptr<State> state_;
};

}  // namespace quellvar
