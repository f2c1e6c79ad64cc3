#include "scraper_engine.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <future>
#include <map>
#include <set>

#include "api_client.hpp"
#include "app_paths.hpp"
#include "browser_health.hpp"
#include "carrier_text.hpp"
#include "carrier_walk.hpp"
#include "mc_number.hpp"
#include "officer_lookup.hpp"
#include "run_journal.hpp"
#include "settings.hpp"
#include "version.hpp"
#include "webdriver/cancel_token.hpp"
#include "webdriver/session.hpp"
#include "webdriver/wait.hpp"
#include "workbook_path.hpp"
#include "workbook_writer.hpp"

namespace quellvar {

namespace wd = webdriver;

// Everything the worker uses. The worker holds it too, so an engine dropped
// by its owner mid-run does not pull anything from under the worker.
struct ScraperEngine::State {
    LogCallback log_callback;
    Options options;
    std::atomic<bool> is_running{false};
    std::atomic<bool> worker_alive{false};
    std::atomic<RunOutcome> outcome{RunOutcome::Running};
    // Owned by the worker; hard_stop may take it away from the UI thread.
    std::atomic<std::shared_ptr<wd::Driver>> driver;
    // The latest run's: hard_stop calls its browser starts off.
    std::atomic<std::shared_ptr<wd::CancelToken>> cancel;
    mutable std::mutex done_mutex;
    mutable std::condition_variable done;
    // Wakes the worker from a pause when the run is stopped.
    std::mutex pause_mutex;
    std::condition_variable pause_wake;

    void log(const std::string& line) const {
        if (log_callback) log_callback(line);
    }
    const QuellvarAPIClient& lead_client() const {
        return options.lead_client ? *options.lead_client : api_client;
    }
    // Sleeps up to `duration`; false when the run was stopped meanwhile.
    bool pause(std::chrono::milliseconds duration) {
        std::unique_lock lock(pause_mutex);
        return !pause_wake.wait_for(lock, duration, [&] { return !is_running.load(); });
    }
    void wake() {
        { std::lock_guard lock(pause_mutex); }
        pause_wake.notify_all();
    }
};

namespace {

std::string local_time_hhmm() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buffer[8];
    std::strftime(buffer, sizeof buffer, "%H:%M", &local);
    return buffer;
}

double wall_clock_seconds() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

// "1 min", "30 s", "250 ms": a pause as the log tells it.
std::string spoken(std::chrono::milliseconds duration) {
    using namespace std::chrono;
    if (duration >= minutes(1) && duration % minutes(1) == milliseconds(0)) {
        return std::to_string(duration_cast<minutes>(duration).count()) + " min";
    }
    if (duration >= seconds(1) && duration % seconds(1) == milliseconds(0)) {
        return std::to_string(duration_cast<seconds>(duration).count()) + " s";
    }
    return std::to_string(duration.count()) + " ms";
}

// `base` doubled `steps` times, at most `cap`.
std::chrono::milliseconds doubled(std::chrono::milliseconds base, int steps,
                                  std::chrono::milliseconds cap) {
    std::chrono::milliseconds value = base;
    for (int i = 0; i < steps && value < cap; ++i) value *= 2;
    return std::min(value, cap);
}

// A free name beside `path` for a workbook that must not replace anything:
// "leads (recovered).xlsx", then "leads (recovered 2).xlsx" and so on.
std::filesystem::path free_name_beside(const std::filesystem::path& folder,
                                       const std::filesystem::path& name, const std::string& word,
                                       bool with_journal = false) {
    const std::string stem = name.stem().string();
    const std::string extension = name.extension().string();
    for (int n = 1;; ++n) {
        const std::string suffix =
            n == 1 ? " (" + word + ")" : " (" + word + " " + std::to_string(n) + ")";
        std::filesystem::path candidate = folder / (stem + suffix + extension);
        std::error_code ec;
        const bool taken =
            std::filesystem::exists(candidate, ec) ||
            (with_journal && std::filesystem::exists(RunJournal::path_for(candidate), ec));
        if (!taken && !ec) return candidate;
        if (n > 10000) throw std::runtime_error("no free file name in " + folder.string());
    }
}

// One run of the worker; lives on the worker's stack.
class Run {
  public:
    Run(std::shared_ptr<ScraperEngine::State> state, std::uint64_t start_mc, std::uint64_t count,
        std::string folder_path, std::string filename, bool fresh)
        : state_(std::move(state)),
          cancel_(state_->cancel.load()),
          start_mc_(start_mc),
          count_(count),
          folder_path_(std::move(folder_path)),
          filename_(std::move(filename)),
          fresh_(fresh) {}

    void operator()() {
        start_time_ = wall_clock_seconds();
        start_time_formatted_ = local_time_hhmm();
        user_email_ = get_current_user_email();
        log("--- Starting Scraper ---");
        log("Start time: " + start_time_formatted_);
        xlsx_path_ = workbook_path(folder_path_, filename_);
        if (!open_journal()) {
            outcome_ = RunOutcome::Crashed;
            state_->outcome = outcome_;
            state_->is_running = false;
            return;
        }

        auto driver = store_driver(initialize_driver());
        if (!driver) {
            if (cancel_->cancelled()) {
                // Stopped while the browser was starting.
                log("Process stopped by user.");
                outcome_ = RunOutcome::Stopped;
                closing_steps();
                return;
            }
            state_->outcome = RunOutcome::NoBrowser;
            state_->is_running = false;
            return;
        }
        make_wait(*driver);
        outcome_ = RunOutcome::QueryPageFailed;
        try {
            driver->session().navigate(mc_list_url());
            bool prepared = false;
            try {
                prepare_query_page(*driver);
                prepared = true;
            } catch (const std::exception& e) {
                log(std::string("Initialization failed: ") + e.what());
            }
            if (prepared) {
                outcome_ = RunOutcome::Running;
                walk_range();
            }
        } catch (const std::exception& e) {
            log(std::string("Engine Crashed: ") + e.what());
            if (outcome_ != RunOutcome::QueryPageFailed) outcome_ = RunOutcome::Crashed;
        }
        closing_steps();
    }

  private:
    enum class Restart { Done, Stopped, Failed };

    void log(const std::string& line) const { state_->log(line); }

    std::string mc_list_url() const { return state_->options.safer_url + "/CompanySnapshot.aspx"; }

    std::shared_ptr<wd::Driver> initialize_driver() {
        std::unique_ptr<wd::Driver> driver =
            wd::initialize_driver(state_->log_callback, state_->options.driver, cancel_.get());
        return std::shared_ptr<wd::Driver>(std::move(driver));
    }

    // Hands a new browser to the run. One that hard_stop missed because it
    // came a moment too late is quit at once.
    std::shared_ptr<wd::Driver> store_driver(std::shared_ptr<wd::Driver> driver) {
        state_->driver.store(driver);
        if (!driver || !cancel_->cancelled()) return driver;
        quit(state_->driver.exchange(nullptr));
        return nullptr;
    }

    static void quit(const std::shared_ptr<wd::Driver>& driver) {
        if (!driver) return;
        try {
            driver->quit();
        } catch (const std::exception&) {
        }
    }

    void make_wait(wd::Driver& driver) {
        wait_.emplace(driver.session(), state_->options.wait_limit, state_->options.poll_interval);
    }

    // Selects the MC/MX search on the query page and remembers its window.
    void prepare_query_page(wd::Driver& driver) {
        wait_->until(wd::element_to_be_clickable(wd::By::css("input[value='MC_MX']"))).click();
        original_window_ = driver.session().window_handle();
    }

    WalkContext walk_context() {
        auto driver = state_->driver.load();
        return WalkContext{
            driver ? &driver->session() : nullptr,
            driver && wait_ ? &*wait_ : nullptr,
            original_window_,
            state_->log_callback,
            [this](std::string_view dot, std::string_view legal_name) {
                return fetch_officer_names(dot, legal_name, state_->log_callback,
                                           state_->options.open_data_url);
            },
        };
    }

    // Opens the run's journal: resumes the run it holds when that is this
    // run, else starts afresh, keeping whatever workbook and journal were
    // there under names of their own. False (after an "Error: ..." line) when
    // no journal can be kept.
    bool open_journal() {
        const auto path = RunJournal::path_for(xlsx_path_);
        const std::string name = path.filename().string();
        try {
            try {
                journal_ = std::make_unique<RunJournal>(path);
            } catch (const JournalDamaged& e) {
                const auto aside = free_name_beside(path.parent_path(), path.filename(), "damaged");
                RunJournal::move(path, aside);
                log("The run journal " + name + " could not be read (" + e.what() +
                    "); moved it to " + aside.filename().string() + ", and the run begins afresh.");
                journal_ = std::make_unique<RunJournal>(path);
            }
            const RunIdentity run{start_mc_, count_, folder_path_, filename_};
            const auto held = journal_->identity();
            if (held == run && !fresh_) {
                resume();
                return true;
            }
            keep_what_is_there(held.has_value());
            journal_->begin(run, PROGRAM_VERSION);
            return true;
        } catch (const JournalBusy&) {
            log("Error: Another run is using " + name);
        } catch (const std::exception& e) {
            log("Error: Cannot keep the run journal " + name + ": " + e.what());
        }
        journal_.reset();
        return false;
    }

    void resume() {
        for (auto& [mc, record] : journal_->records()) data_.emplace(mc, std::move(record));
        for (std::uint64_t i = 0; i < count_; ++i) {
            if (journal_->has_final(start_mc_ + i)) walked_before_.insert(start_mc_ + i);
        }
        last_reported_count_ = std::min(journal_->reported(), data_.size());
        log("Resuming " + xlsx_path_.filename().string() + ": " +
            std::to_string(walked_before_.size()) + " of " + std::to_string(count_) +
            " MC numbers already walked, " + std::to_string(data_.size()) + " records kept.");
    }

    // A new run never destroys a workbook it did not write, nor the journal
    // of another run: both move to a free name beside them.
    void keep_what_is_there(bool journal_holds_a_run) {
        std::error_code ec;
        const bool workbook_there = std::filesystem::is_regular_file(xlsx_path_, ec);
        if (!workbook_there && !journal_holds_a_run) return;
        const auto folder = xlsx_path_.parent_path();
        const auto previous = free_name_beside(folder, xlsx_path_.filename(), "previous", true);
        if (workbook_there) {
            std::filesystem::rename(xlsx_path_, previous);
            log("Kept the earlier " + xlsx_path_.filename().string() + " as " +
                previous.filename().string() + ".");
        }
        if (journal_holds_a_run) {
            const auto path = journal_->path();
            journal_.reset();
            const auto target = RunJournal::path_for(previous);
            RunJournal::move(path, target);
            log("Kept the unfinished run's journal as " + target.filename().string() + ".");
            journal_ = std::make_unique<RunJournal>(path);
        }
    }

    // Stores how an MC number ended; false (after a line) when the journal
    // cannot take it, which ends the run.
    bool journal(std::uint64_t mc, NumberOutcome outcome, const CarrierRecord* record = nullptr) {
        try {
            journal_->store(mc, outcome, record);
            return true;
        } catch (const std::exception& e) {
            log("Fatal error: could not write the run journal (" + std::string(e.what()) +
                "). Ending the run.");
            return false;
        }
    }

    void walk_range() {
        std::uint64_t i = 0;
        bool announced = false;
        while (i < count_) {
            if (!state_->is_running) {
                log("Process stopped by user.");
                outcome_ = RunOutcome::Stopped;
                break;
            }
            const std::uint64_t mc = start_mc_ + i;
            if (walked_before_.count(mc)) {
                ++i;
                continue;
            }
            if (!announced) {
                log("Processing MC Number: " + padded_mc(mc) + ". Number " + std::to_string(i + 1) +
                    " of " + std::to_string(count_));
                announced = true;
            } else {
                log("Trying MC Number " + std::to_string(mc) + " again.");
            }
            WalkResult result;
            try {
                result = scrape_carrier(mc, walk_context());
            } catch (const BrowserLost& e) {
                if (!state_->is_running) {
                    // Stopped under the walk's feet: the MC number ends here.
                    log("Fatal error on " + std::to_string(mc) + ": " + e.what());
                    ++failed_;
                    ++i;
                    cut_by_stop_ = true;
                    if (!journal(mc, NumberOutcome::Stopped)) return end_early(RunOutcome::Crashed);
                    continue;
                }
                log("Browser lost on MC Number " + std::to_string(mc) + ": " + e.what() +
                    ". Restarting driver.");
                const Restart restart = restart_browser();
                if (restart == Restart::Failed) return end_early(RunOutcome::NoBrowser);
                continue;
            } catch (const SiteDidNotAnswer& e) {
                log("MC Number " + std::to_string(mc) + ": The site did not answer (" + e.what() +
                    "); skipped for now.");
                if (!clean_up()) return end_early(RunOutcome::NoBrowser);
                if (!wait_for_site()) {
                    if (!state_->is_running) continue;
                    journal(mc, NumberOutcome::SiteDidNotAnswer);
                    return end_early(RunOutcome::SiteDidNotAnswer);
                }
                continue;
            }
            site_down_streak_ = 0;
            announced = false;
            ++i;
            bool journaled = true;
            switch (result.outcome) {
                case WalkResult::Outcome::Record:
                    for (std::string_view field : fit_to_cells(*result.record)) {
                        log("MC Number " + std::to_string(mc) + ": " + std::string(field) +
                            " is longer than a cell holds; the rest was skipped.");
                    }
                    journaled = journal(mc, NumberOutcome::Record, &*result.record);
                    data_.emplace(mc, std::move(*result.record));
                    ++records_;
                    break;
                case WalkResult::Outcome::Skipped:
                    ++skipped_;
                    journaled = journal(mc, NumberOutcome::Skipped);
                    break;
                case WalkResult::Outcome::Failed:
                    ++failed_;
                    journaled = journal(mc, NumberOutcome::Failed);
                    break;
            }
            if (!journaled) return end_early(RunOutcome::Crashed);
            const bool is_record = result.outcome == WalkResult::Outcome::Record;
            if (!clean_up(result.result_window)) return end_early(RunOutcome::NoBrowser);
            if (is_record && data_.size() % ScraperEngine::BATCH_SIZE == 0) {
                log("WRITING BATCH TO EXCEL WORKBOOK.");
                if (write_batch()) report_progress();
            }
        }
        if (outcome_ == RunOutcome::Running) {
            // A hard stop during the last MC number cost it its outcome.
            const bool whole = i == count_ && !cut_by_stop_ && !cancel_->cancelled();
            outcome_ = whole ? RunOutcome::Completed : RunOutcome::Stopped;
        }
        final_write();
        if (outcome_ == RunOutcome::Completed && (written_ || data_.empty())) {
            // The workbook holds everything: no second copy is left behind.
            journal_->remove();
            journal_.reset();
        }
    }

    void end_early(RunOutcome outcome) {
        outcome_ = outcome;
        final_write();
    }

    // Replaces a lost browser with one started exactly as the run's first.
    Restart restart_browser() {
        quit(state_->driver.exchange(nullptr));
        wait_.reset();
        const auto& options = state_->options;
        for (int attempt = 0; attempt < options.restart_tries; ++attempt) {
            if (attempt > 0) {
                const auto pause =
                    doubled(options.restart_pause, attempt - 1, options.restart_pause * 64);
                log("Trying to start the browser again in " + spoken(pause) + ".");
                if (!state_->pause(pause)) return Restart::Stopped;
            }
            if (!state_->is_running) return Restart::Stopped;
            auto fresh = store_driver(initialize_driver());
            if (cancel_->cancelled()) return Restart::Stopped;
            if (!fresh) continue;
            if (!state_->is_running) {
                quit(state_->driver.exchange(nullptr));
                return Restart::Stopped;
            }
            make_wait(*fresh);
            try {
                fresh->session().navigate(mc_list_url());
                prepare_query_page(*fresh);
                ++restarts_;
                return Restart::Done;
            } catch (const std::exception& e) {
                log(std::string("Initialization failed: ") + e.what());
                quit(state_->driver.exchange(nullptr));
                wait_.reset();
            }
        }
        log("Fatal error: the browser could not be started " +
            std::to_string(options.restart_tries) + " times in a row. Ending the run.");
        return Restart::Failed;
    }

    // After a try that the site did not answer: gives the site time once
    // several tries in a row went unanswered. False when the run must end
    // (the site stayed away too long, or the run was stopped meanwhile).
    bool wait_for_site() {
        const auto& options = state_->options;
        const auto now = std::chrono::steady_clock::now();
        if (site_down_streak_ == 0) site_down_since_ = now;
        ++site_down_streak_;
        if (site_down_streak_ < options.site_down_streak) return true;
        const auto pause = doubled(options.site_pause, site_down_streak_ - options.site_down_streak,
                                   options.site_pause_cap);
        if (now - site_down_since_ + pause > options.site_down_limit) {
            log("Fatal error: the site refused or did not answer for " +
                spoken(options.site_down_limit) +
                ". Ending the run; Use USA/Canada VPN for SAFER lookup.");
            return false;
        }
        log("The site did not answer " + std::to_string(site_down_streak_) +
            " tries in a row; skipped for now, trying again in " + spoken(pause) + ".");
        return state_->pause(pause);
    }

    bool write_to(const std::filesystem::path& path) {
        std::vector<CarrierRecord> rows;
        rows.reserve(data_.size());
        for (const auto& [mc, record] : data_) rows.push_back(record);
        if (state_->options.watermark) {
            export_to_watermarked_xlsx(rows, path, *state_->options.watermark);
        } else {
            export_to_watermarked_xlsx(rows, path);
        }
        return true;
    }

    // A batch write that fails keeps every record for the next write.
    bool write_batch() {
        try {
            return write_to(xlsx_path_);
        } catch (const std::exception& e) {
            log(std::string("Workbook write skipped: ") + e.what() +
                ". The records are kept; trying again at the next write.");
            return false;
        }
    }

    void final_write() {
        if (data_.empty()) return;
        log("FINAL WRITE TO EXCEL WORKBOOK. TOTAL " + std::to_string(data_.size()) + " ENTRIES.");
        std::string cause;
        try {
            write_to(xlsx_path_);
            written_ = true;
            report_progress();
            return;
        } catch (const std::exception& e) {
            cause = e.what();
            log("Final workbook write failed: " + cause + ". Saving the records elsewhere.");
        }
        std::vector<std::filesystem::path> folders = {xlsx_path_.parent_path()};
        if (state_->options.fallback_folder) {
            folders.push_back(*state_->options.fallback_folder);
        } else if (const char* home = std::getenv("HOME"); home && *home) {
            folders.emplace_back(home);
        }
        for (const auto& folder : folders) {
            try {
                const auto path = free_name_beside(folder, xlsx_path_.filename(), "recovered");
                write_to(path);
                log("Records saved to " + path.string() + ".");
                report_progress();
                return;
            } catch (const std::exception& e) {
                cause = e.what();
            }
        }
        log("Fatal error: no workbook could be written (" + cause + "); " +
            std::to_string(data_.size()) + " records are lost.");
    }

    void report_progress() {
        if (!user_email_ || !counts_as_true(*user_email_)) return;
        if (data_.size() <= last_reported_count_) return;
        const std::size_t fresh = data_.size() - last_reported_count_;
        // Noted before it is sent: a crash may lose a report, never send it twice.
        if (journal_) {
            try {
                journal_->set_reported(data_.size());
            } catch (const std::exception&) {
                return;
            }
        }
        last_reported_count_ = data_.size();
        state_->lead_client().report_progress(*user_email_, static_cast<std::int64_t>(fresh));
    }

    // Back to the query page's window before the next MC number; a browser
    // that lost that window, kept a window it would not close, or is gone, is
    // replaced. Other failures end the clean-up quietly. False when no
    // browser could be had again.
    bool clean_up(const std::optional<std::string>& result_window = std::nullopt) {
        try {
            auto driver = state_->driver.load();
            if (!driver) return true;
            if (return_to_query_window(driver->session(), original_window_, result_window)) {
                return true;
            }
            log("Original window lost. Restarting driver.");
        } catch (const WindowNotClosedError& e) {
            if (!state_->is_running) return true;
            log(std::string("Window close error: ") + e.what() + ". Restarting driver.");
        } catch (const std::exception& e) {
            auto driver = state_->driver.load();
            if (!driver || !state_->is_running || !is_browser_gone(e, driver->session()))
                return true;
            log(std::string("Browser lost: ") + e.what() + ". Restarting driver.");
        }
        return restart_browser() != Restart::Failed;
    }

    void closing_steps() {
        quit(state_->driver.exchange(nullptr));
        wait_.reset();
        state_->outcome = outcome_ == RunOutcome::Running ? RunOutcome::Crashed : outcome_;
        state_->is_running = false;
        const double hours = (wall_clock_seconds() - start_time_) / 3600.0;
        char hours_text[64];
        std::snprintf(hours_text, sizeof hours_text, "%.2f", hours);
        const std::uint64_t walked = walked_before_.size() + records_ + skipped_ + failed_;
        log("Summary: " + std::to_string(walked) + " of " + std::to_string(count_) +
            " MC numbers walked, " + std::to_string(data_.size()) + " records, " +
            std::to_string(skipped_) + " without data, " + std::to_string(failed_) + " failed, " +
            std::to_string(restarts_) + " browser restarts.");
        log("Start time: " + start_time_formatted_ + " ");
        log("End time: " + local_time_hhmm());
        log(std::string("Total time taken: ") + hours_text + " hours");
        log("--- Task Finished ---");
    }

    std::shared_ptr<ScraperEngine::State> state_;
    const std::shared_ptr<wd::CancelToken> cancel_;
    std::uint64_t start_mc_;
    std::uint64_t count_;
    std::string folder_path_;
    std::string filename_;

    double start_time_ = 0;
    std::string start_time_formatted_;
    std::optional<nlohmann::json> user_email_;
    std::filesystem::path xlsx_path_;
    std::optional<wd::Wait> wait_;
    std::string original_window_;
    // Every record of the run, resumed ones included, by MC number.
    std::map<std::uint64_t, CarrierRecord> data_;
    std::size_t last_reported_count_ = 0;
    bool fresh_ = false;
    std::unique_ptr<RunJournal> journal_;
    std::set<std::uint64_t> walked_before_;  // final outcomes of a resumed run
    bool written_ = false;                   // the final write reached the workbook
    RunOutcome outcome_ = RunOutcome::Running;
    std::uint64_t records_ = 0;  // gathered by this run, resumed ones not counted
    std::uint64_t skipped_ = 0;
    std::uint64_t failed_ = 0;
    std::uint64_t restarts_ = 0;
    bool cut_by_stop_ = false;
    int site_down_streak_ = 0;
    std::chrono::steady_clock::time_point site_down_since_;
};

}  // namespace

ScraperEngine::ScraperEngine(LogCallback log_callback, Options options)
    : state_(std::make_shared<State>()) {
    state_->log_callback = std::move(log_callback);
    state_->options = std::move(options);
}

ScraperEngine::~ScraperEngine() = default;

bool ScraperEngine::is_running() const { return state_->is_running; }

bool ScraperEngine::worker_alive() const { return state_->worker_alive; }

RunOutcome ScraperEngine::outcome() const { return state_->outcome; }

void ScraperEngine::start(std::uint64_t start_mc, std::uint64_t count, std::string folder_path,
                          std::string filename, bool fresh) {
    if (state_->is_running || state_->worker_alive) {
        state_->log("Scraper is already running!");
        return;
    }
    state_->cancel.store(std::make_shared<wd::CancelToken>());
    state_->outcome = RunOutcome::Running;
    state_->is_running = true;
    state_->worker_alive = true;
    std::thread worker([state = state_, start_mc, count, folder_path = std::move(folder_path),
                        filename = std::move(filename), fresh]() mutable {
        try {
            Run(state, start_mc, count, std::move(folder_path), std::move(filename), fresh)();
        } catch (...) {
            // A failure of the log itself; nothing is left to tell it to.
            state->is_running = false;
            state->outcome = RunOutcome::Crashed;
        }
        {
            std::lock_guard lock(state->done_mutex);
            state->worker_alive = false;
        }
        state->done.notify_all();
    });
    // The worker does not hold the program open: closing the window ends it.
    worker.detach();
}

void ScraperEngine::stop() {
    state_->is_running = false;
    state_->wake();
    state_->log("!!! Stopping Scraper... !!!");
}

namespace {

// The steps of hard_stop that may take long: quitting the browser held.
void quit_held_driver(ScraperEngine::State& state) {
    std::shared_ptr<wd::Driver> driver = state.driver.exchange(nullptr);
    if (!driver) return;
    state.log("!!! FORCE SHUTDOWN INITIATED !!!");
    try {
        driver->quit();
        state.log("Chrome Driver closed successfully.");
    } catch (const std::exception& e) {
        state.log(std::string("Driver close error: ") + e.what());
    }
}

}  // namespace

void ScraperEngine::hard_stop() {
    if (auto cancel = state_->cancel.load()) cancel->cancel();
    state_->is_running = false;
    state_->wake();
    quit_held_driver(*state_);
}

bool ScraperEngine::close(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    if (!state_->worker_alive) return true;
    if (auto cancel = state_->cancel.load()) cancel->cancel();
    state_->is_running = false;
    state_->wake();
    // The quit runs beside the caller, so that a browser that does not
    // answer cannot hold the window past the limit.
    auto quitting = std::make_shared<std::promise<void>>();
    std::future<void> quit = quitting->get_future();
    std::thread([state = state_, quitting] {
        quit_held_driver(*state);
        quitting->set_value();
    }).detach();
    if (quit.wait_until(deadline) != std::future_status::ready) return false;
    return wait_for_worker(std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now()));
}

bool ScraperEngine::wait_for_worker(std::chrono::milliseconds limit) const {
    std::unique_lock lock(state_->done_mutex);
    return state_->done.wait_for(lock, limit, [&] { return !state_->worker_alive; });
}

}  // namespace quellvar
