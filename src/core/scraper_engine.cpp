#include "scraper_engine.hpp"

#include <algorithm>
#include <cmath>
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
    // The browsers of the latest run, one slot per worker. Owned by the
    // workers; hard_stop may take them away from the UI thread.
    mutable std::mutex drivers_mutex;
    std::vector<std::shared_ptr<wd::Driver>> drivers;
    // The latest run's: hard_stop calls its browser starts off.
    std::atomic<std::shared_ptr<wd::CancelToken>> cancel;
    mutable std::mutex done_mutex;
    mutable std::condition_variable done;
    // hard_stop quitting browsers: the run's closing lines wait for it.
    std::mutex quitting_mutex;
    std::condition_variable quitting_done;
    int quitting = 0;
    // Wakes the workers from a pause when the run is stopped or ends.
    std::mutex pause_mutex;
    std::condition_variable pause_wake;

    void log(const std::string& line) const {
        if (log_callback) log_callback(line);
    }
    const QuellvarAPIClient& lead_client() const {
        return options.lead_client ? *options.lead_client : api_client;
    }
    void wake() {
        { std::lock_guard lock(pause_mutex); }
        pause_wake.notify_all();
    }

    std::shared_ptr<wd::Driver> driver(std::size_t slot) const {
        std::lock_guard lock(drivers_mutex);
        return slot < drivers.size() ? drivers[slot] : nullptr;
    }
    void set_driver(std::size_t slot, std::shared_ptr<wd::Driver> driver) {
        std::lock_guard lock(drivers_mutex);
        if (slot >= drivers.size()) drivers.resize(slot + 1);
        drivers[slot] = std::move(driver);
    }
    std::shared_ptr<wd::Driver> take_driver(std::size_t slot) {
        std::lock_guard lock(drivers_mutex);
        return slot < drivers.size() ? std::exchange(drivers[slot], nullptr) : nullptr;
    }
    std::vector<std::shared_ptr<wd::Driver>> take_drivers() {
        std::lock_guard lock(drivers_mutex);
        std::vector<std::shared_ptr<wd::Driver>> taken;
        for (auto& driver : drivers) {
            if (driver) taken.push_back(std::exchange(driver, nullptr));
        }
        return taken;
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

// One run. Its first browser works on the engine's worker thread; each
// further browser of the run gets a thread of its own.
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
          fresh_(fresh),
          workers_(static_cast<std::size_t>(std::max(1, state_->options.workers))) {}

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

        Worker first(*this, 0);
        auto driver = first.store_driver(first.initialize_driver());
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
        first.make_wait(*driver);
        outcome_ = RunOutcome::QueryPageFailed;
        try {
            driver->session().navigate(mc_list_url());
            bool prepared = false;
            try {
                first.prepare_query_page(*driver);
                prepared = true;
            } catch (const std::exception& e) {
                log(std::string("Initialization failed: ") + e.what());
            }
            if (prepared) {
                outcome_ = RunOutcome::Running;
                walk_range(first);
            }
        } catch (const std::exception& e) {
            log(std::string("Engine Crashed: ") + e.what());
            if (outcome_ != RunOutcome::QueryPageFailed) outcome_ = RunOutcome::Crashed;
        }
        closing_steps();
    }

  private:
    enum class Restart { Done, Stopped, Failed };

    // One browser of the run and the MC numbers it walks.
    class Worker {
      public:
        Worker(Run& run, std::size_t slot)
            : run_(run), state_(*run.state_), slot_(slot), grouped_(run.workers_ > 1) {}
        Worker(const Worker&) = delete;
        Worker& operator=(const Worker&) = delete;

        // With one browser a line goes out as it happens. With more, the
        // lines of an MC number wait for its end and then go out together.
        void log(const std::string& line) {
            if (grouped_ && in_number_) {
                lines_.push_back(line);
            } else {
                run_.log(line);
            }
        }
        LogCallback log_callback() {
            return [this](const std::string& line) { log(line); };
        }
        void flush() {
            in_number_ = false;
            if (lines_.empty()) return;
            run_.log_together(lines_);
            lines_.clear();
        }

        std::shared_ptr<wd::Driver> initialize_driver() {
            std::unique_ptr<wd::Driver> driver =
                wd::initialize_driver(log_callback(), driver_options(), run_.cancel_.get());
            return std::shared_ptr<wd::Driver>(std::move(driver));
        }

        // The run's browser options. Two browsers cannot share a profile
        // folder: when the Chrome arguments name one, each browser after the
        // first gets its own beside it ("profile-2", "profile-3", ...).
        wd::DriverOptions driver_options() const {
            wd::DriverOptions options = state_.options.driver;
            if (slot_ == 0) return options;
            static constexpr std::string_view PROFILE = "--user-data-dir=";
            for (auto& arg : options.extra_chrome_args) {
                if (arg.starts_with(PROFILE) && arg.size() > PROFILE.size())
                    arg += "-" + std::to_string(slot_ + 1);
            }
            return options;
        }

        // Hands a new browser to the worker. One that hard_stop missed
        // because it came a moment too late is quit at once.
        std::shared_ptr<wd::Driver> store_driver(std::shared_ptr<wd::Driver> driver) {
            state_.set_driver(slot_, driver);
            if (!driver || !run_.cancel_->cancelled()) return driver;
            quit(state_.take_driver(slot_));
            return nullptr;
        }

        void make_wait(wd::Driver& driver) {
            wait_.emplace(driver.session(), state_.options.wait_limit,
                          state_.options.poll_interval);
        }

        // Selects the MC/MX search on the query page and remembers its window.
        void prepare_query_page(wd::Driver& driver) {
            wait_->until(wd::element_to_be_clickable(wd::By::css("input[value='MC_MX']"))).click();
            original_window_ = driver.session().window_handle();
        }

        // A browser beyond the run's first, started as the first was. False
        // when it could not be had.
        bool start() {
            const Restart started = start_browser(false);
            if (started == Restart::Failed) run_.worker_lost(*this);
            if (started != Restart::Done) run_.leave(*this);
            return started == Restart::Done;
        }

        // Takes MC numbers until none is left, the run ends, or this worker
        // has no browser any more.
        void walk() {
            try {
                while (auto mc = run_.take(*this)) {
                    if (!walk_one(*mc)) break;
                }
            } catch (const std::exception& e) {
                log(std::string("Engine Crashed: ") + e.what());
                flush();
                run_.end_run(RunOutcome::Crashed);
            }
            flush();
            run_.leave(*this);
        }

        std::uint64_t restarts() const { return restarts_; }

      private:
        WalkContext walk_context() {
            auto driver = state_.driver(slot_);
            return WalkContext{
                driver ? &driver->session() : nullptr,
                driver && wait_ ? &*wait_ : nullptr,
                original_window_,
                log_callback(),
                [this](std::string_view dot, std::string_view legal_name) {
                    return fetch_officer_names(dot, legal_name, log_callback(),
                                               state_.options.open_data_url);
                },
            };
        }

        // Walks one MC number until it has its outcome line. False when this
        // worker takes no more: the run is stopped or ending, or no browser
        // could be had (the MC number then goes back to the others).
        bool walk_one(std::uint64_t mc) {
            in_number_ = true;
            bool announced = false;
            for (;;) {
                if (!state_.is_running) {
                    // Cut off by a stop before its outcome: walked again on
                    // resume.
                    flush();
                    run_.note_stop();
                    return false;
                }
                if (run_.ending()) {
                    flush();
                    return false;
                }
                if (!announced) {
                    log("Processing MC Number: " + padded_mc(mc) + ". Number " +
                        std::to_string(mc - run_.start_mc_ + 1) + " of " +
                        std::to_string(run_.count_));
                    announced = true;
                } else {
                    log("Trying MC Number " + std::to_string(mc) + " again.");
                }
                if (!run_.pace()) continue;
                WalkResult result;
                try {
                    result = scrape_carrier(mc, walk_context());
                } catch (const BrowserLost& e) {
                    if (!state_.is_running) {
                        // Stopped under the walk's feet: the MC number ends here.
                        log("Fatal error on " + std::to_string(mc) + ": " + e.what());
                        run_.cut_by_stop(mc, *this);
                        flush();
                        return false;
                    }
                    log("Browser lost on MC Number " + std::to_string(mc) + ": " + e.what() +
                        ". Restarting driver.");
                    if (start_browser(true) == Restart::Failed) return lost(mc);
                    continue;
                } catch (const SiteDidNotAnswer& e) {
                    log("MC Number " + std::to_string(mc) + ": The site did not answer (" +
                        e.what() + "); skipped for now.");
                    if (!clean_up()) return lost(mc);
                    if (!run_.wait_for_site(*this)) {
                        if (!state_.is_running || run_.ending()) continue;
                        run_.site_gone(mc, *this);
                        flush();
                        return false;
                    }
                    continue;
                }
                run_.site_answered();
                const bool is_record = result.outcome == WalkResult::Outcome::Record;
                if (!run_.finish(mc, result, *this)) {
                    flush();
                    return false;
                }
                if (!clean_up(result.result_window)) return lost(mc, false);
                flush();
                if (is_record) run_.after_record();
                return true;
            }
        }

        // This worker has no browser any more; an MC number it held without
        // an outcome goes back to the other workers.
        bool lost(std::uint64_t mc, bool give_back = true) {
            flush();
            run_.worker_lost(*this, give_back ? std::optional(mc) : std::nullopt);
            return false;
        }

        // Starts this worker's browser exactly as the run's first: a new
        // one for a lost browser (`restart`), or a further browser of the
        // run.
        Restart start_browser(bool restart) {
            quit(state_.take_driver(slot_));
            wait_.reset();
            const auto& options = state_.options;
            for (int attempt = 0; attempt < options.restart_tries; ++attempt) {
                if (attempt > 0) {
                    const auto pause =
                        doubled(options.restart_pause, attempt - 1, options.restart_pause * 64);
                    log("Trying to start the browser again in " + spoken(pause) + ".");
                    if (!run_.pause(pause)) return Restart::Stopped;
                }
                if (!state_.is_running || run_.ending()) return Restart::Stopped;
                auto fresh = store_driver(initialize_driver());
                if (run_.cancel_->cancelled()) return Restart::Stopped;
                if (!fresh) continue;
                if (!state_.is_running || run_.ending()) {
                    quit(state_.take_driver(slot_));
                    return Restart::Stopped;
                }
                make_wait(*fresh);
                try {
                    fresh->session().navigate(run_.mc_list_url());
                    prepare_query_page(*fresh);
                    if (restart) ++restarts_;
                    return Restart::Done;
                } catch (const std::exception& e) {
                    log(std::string("Initialization failed: ") + e.what());
                    quit(state_.take_driver(slot_));
                    wait_.reset();
                }
            }
            return Restart::Failed;
        }

        // Back to the query page's window before the next MC number; a
        // browser that lost that window, kept a window it would not close,
        // or is gone, is replaced. Other failures end the clean-up quietly.
        // False when no browser could be had again.
        bool clean_up(const std::optional<std::string>& result_window = std::nullopt) {
            try {
                auto driver = state_.driver(slot_);
                if (!driver) return true;
                if (return_to_query_window(driver->session(), original_window_, result_window)) {
                    return true;
                }
                log("Original window lost. Restarting driver.");
            } catch (const WindowNotClosedError& e) {
                if (!state_.is_running) return true;
                log(std::string("Window close error: ") + e.what() + ". Restarting driver.");
            } catch (const std::exception& e) {
                auto driver = state_.driver(slot_);
                if (!driver || !state_.is_running || !is_browser_gone(e, driver->session()))
                    return true;
                log(std::string("Browser lost: ") + e.what() + ". Restarting driver.");
            }
            return start_browser(true) != Restart::Failed;
        }

        Run& run_;
        ScraperEngine::State& state_;
        const std::size_t slot_;
        const bool grouped_;
        bool in_number_ = false;
        std::vector<std::string> lines_;
        std::optional<wd::Wait> wait_;
        std::string original_window_;
        std::uint64_t restarts_ = 0;
        bool left_ = false;  // counted out of the run's workers

        friend class Run;
    };

    void log(const std::string& line) const { state_->log(line); }

    // Lines of one MC number, with no other line between them.
    void log_together(const std::vector<std::string>& lines) const {
        std::lock_guard lock(log_mutex_);
        for (const auto& line : lines) state_->log(line);
    }

    std::string mc_list_url() const { return state_->options.safer_url + "/CompanySnapshot.aspx"; }

    static void quit(const std::shared_ptr<wd::Driver>& driver) {
        if (!driver) return;
        try {
            driver->quit();
        } catch (const std::exception&) {
        }
    }

    // Sleeps up to `duration`; false when the run was stopped or is ending.
    bool pause(std::chrono::milliseconds duration) {
        std::unique_lock lock(state_->pause_mutex);
        return !state_->pause_wake.wait_for(
            lock, duration, [&] { return !state_->is_running.load() || ending_.load(); });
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
    // cannot take it, which ends the run. Called with data_mutex_ held.
    bool journal(std::uint64_t mc, NumberOutcome outcome, Worker& worker,
                 const CarrierRecord* record = nullptr) {
        try {
            journal_->store(mc, outcome, record);
            return true;
        } catch (const std::exception& e) {
            worker.log("Fatal error: could not write the run journal (" + std::string(e.what()) +
                       "). Ending the run.");
            return false;
        }
    }

    // The next MC number to walk, in ascending order (ones given back by a
    // worker that lost its browser first); none when the range is done, the
    // run is ending, or it was stopped.
    // A worker that takes none leaves the run.
    std::optional<std::uint64_t> take(Worker& worker) {
        std::lock_guard lock(dispatch_mutex_);
        while (next_ < count_ && walked_before_.count(start_mc_ + next_)) ++next_;
        const bool given_back = !given_back_.empty();
        if (ending_ || (!given_back && next_ >= count_)) {
            leave_locked(worker);
            return std::nullopt;
        }
        if (!state_->is_running) {
            note_stop_locked();
            leave_locked(worker);
            return std::nullopt;
        }
        if (given_back) return given_back_.extract(given_back_.begin()).value();
        return start_mc_ + next_++;
    }

    void leave(Worker& worker) {
        std::lock_guard lock(dispatch_mutex_);
        leave_locked(worker);
    }
    void leave_locked(Worker& worker) {
        if (worker.left_) return;
        worker.left_ = true;
        --workers_left_;
    }

    void note_stop() {
        std::lock_guard lock(dispatch_mutex_);
        note_stop_locked();
    }
    void note_stop_locked() {
        if (stop_told_) return;
        stop_told_ = true;
        log("Process stopped by user.");
    }

    bool ending() const { return ending_; }

    // Ends the run for every worker: none takes another MC number.
    void end_run(RunOutcome why) {
        {
            std::lock_guard lock(dispatch_mutex_);
            if (!end_reason_) end_reason_ = why;
            ending_ = true;
        }
        state_->wake();
    }

    // A worker that cannot get a browser ends, giving back the MC number it
    // held; the run ends with the last worker.
    void worker_lost(Worker& worker, std::optional<std::uint64_t> held = std::nullopt) {
        const auto& options = state_->options;
        bool last = false;
        {
            std::lock_guard lock(dispatch_mutex_);
            if (held) given_back_.insert(*held);
            leave_locked(worker);
            last = workers_left_ == 0;
        }
        if (!last) {
            worker.log("Browser " + std::to_string(worker.slot_ + 1) + " of " +
                       std::to_string(workers_) + " could not be started " +
                       std::to_string(options.restart_tries) +
                       " times in a row and is skipped; the other browsers go on.");
            return;
        }
        worker.log("Fatal error: the browser could not be started " +
                   std::to_string(options.restart_tries) + " times in a row. Ending the run.");
        end_run(RunOutcome::NoBrowser);
    }

    // Waits before the next MC number so that the run keeps to its rate; false
    // when stopped meanwhile.
    bool pace() {
        const double rate = state_->options.rate_per_minute;
        if (rate <= 0) return true;
        using namespace std::chrono;
        const auto gap = duration_cast<steady_clock::duration>(duration<double>(60.0 / rate));
        steady_clock::time_point slot;
        {
            std::lock_guard lock(pace_mutex_);
            slot = std::max(steady_clock::now(), next_slot_);
            next_slot_ = slot + gap;
        }
        const auto wait = slot - steady_clock::now();
        if (wait <= steady_clock::duration::zero()) return true;
        return pause(ceil<milliseconds>(wait));
    }

    // Counts an MC number's outcome and keeps it in the journal; false when
    // the journal could not take it (the run then ends).
    bool finish(std::uint64_t mc, WalkResult& result, Worker& worker) {
        std::lock_guard lock(data_mutex_);
        bool journaled = true;
        switch (result.outcome) {
            case WalkResult::Outcome::Record:
                for (std::string_view field : fit_to_cells(*result.record)) {
                    worker.log("MC Number " + std::to_string(mc) + ": " + std::string(field) +
                               " is longer than a cell holds; the rest was skipped.");
                }
                journaled = journal(mc, NumberOutcome::Record, worker, &*result.record);
                data_.emplace(mc, std::move(*result.record));
                ++records_;
                batch_due_ = batch_due_ || data_.size() % ScraperEngine::BATCH_SIZE == 0;
                break;
            case WalkResult::Outcome::Skipped:
                ++skipped_;
                journaled = journal(mc, NumberOutcome::Skipped, worker);
                break;
            case WalkResult::Outcome::Failed:
                ++failed_;
                journaled = journal(mc, NumberOutcome::Failed, worker);
                break;
        }
        if (!journaled) end_run(RunOutcome::Crashed);
        return journaled;
    }

    // An MC number whose walk a hard stop cut short.
    void cut_by_stop(std::uint64_t mc, Worker& worker) {
        std::lock_guard lock(data_mutex_);
        ++failed_;
        cut_by_stop_ = true;
        if (!journal(mc, NumberOutcome::Stopped, worker)) end_run(RunOutcome::Crashed);
    }

    // The site stayed away too long: the run ends.
    void site_gone(std::uint64_t mc, Worker& worker) {
        {
            std::lock_guard lock(data_mutex_);
            journal(mc, NumberOutcome::SiteDidNotAnswer, worker);
        }
        end_run(RunOutcome::SiteDidNotAnswer);
    }

    // After a record: the batch write when the records reached a multiple
    // of the batch size.
    void after_record() {
        {
            std::lock_guard lock(data_mutex_);
            if (!batch_due_) return;
            batch_due_ = false;
        }
        log("WRITING BATCH TO EXCEL WORKBOOK.");
        if (auto written = write_batch()) report_progress(*written);
    }

    void site_answered() {
        std::lock_guard lock(site_mutex_);
        site_down_streak_ = 0;
    }

    // After a try that the site did not answer: gives the site time once
    // several tries in a row went unanswered. False when the run must end
    // (the site stayed away too long, or the run was stopped meanwhile).
    bool wait_for_site(Worker& worker) {
        const auto& options = state_->options;
        const auto now = std::chrono::steady_clock::now();
        std::chrono::milliseconds pause_for{0};
        int streak = 0;
        {
            std::lock_guard lock(site_mutex_);
            if (site_down_streak_ == 0) site_down_since_ = now;
            streak = ++site_down_streak_;
            if (streak < options.site_down_streak) return true;
            pause_for = doubled(options.site_pause, streak - options.site_down_streak,
                                options.site_pause_cap);
            if (now - site_down_since_ + pause_for > options.site_down_limit) {
                worker.log("Fatal error: the site refused or did not answer for " +
                           spoken(options.site_down_limit) +
                           ". Ending the run; Use USA/Canada VPN for SAFER lookup.");
                return false;
            }
        }
        worker.log("The site did not answer " + std::to_string(streak) +
                   " tries in a row; skipped for now, trying again in " + spoken(pause_for) + ".");
        return pause(pause_for);
    }

    void walk_range(Worker& first) {
        workers_left_ = workers_;
        std::vector<std::unique_ptr<Worker>> others;
        std::vector<std::thread> threads;
        for (std::size_t slot = 1; slot < workers_; ++slot) {
            others.push_back(std::make_unique<Worker>(*this, slot));
            threads.emplace_back([worker = others.back().get()] {
                if (worker->start()) worker->walk();
            });
        }
        first.walk();
        for (auto& thread : threads) thread.join();
        restarts_ = first.restarts();
        for (const auto& worker : others) restarts_ += worker->restarts();

        if (end_reason_) {
            outcome_ = *end_reason_;
        } else {
            // A hard stop during the last MC number cost it its outcome.
            const bool whole = walked_before_.size() + records_ + skipped_ + failed_ == count_ &&
                               !cut_by_stop_ && !cancel_->cancelled();
            outcome_ = whole ? RunOutcome::Completed : RunOutcome::Stopped;
        }
        final_write();
        if (outcome_ == RunOutcome::Completed && (written_ || data_.empty())) {
            // The workbook holds everything: no second copy is left behind.
            journal_->remove();
            journal_.reset();
        }
    }

    // The records in MC order, and how many they are.
    std::vector<CarrierRecord> rows() const {
        std::lock_guard lock(data_mutex_);
        std::vector<CarrierRecord> rows;
        rows.reserve(data_.size());
        for (const auto& [mc, record] : data_) rows.push_back(record);
        return rows;
    }

    // Writes the records to `path`; returns how many it wrote.
    std::size_t write_to(const std::filesystem::path& path) {
        std::lock_guard lock(write_mutex_);
        const std::vector<CarrierRecord> records = rows();
        if (state_->options.watermark) {
            export_to_watermarked_xlsx(records, path, *state_->options.watermark);
        } else {
            export_to_watermarked_xlsx(records, path);
        }
        return records.size();
    }

    // A batch write that fails keeps every record for the next write.
    std::optional<std::size_t> write_batch() {
        try {
            return write_to(xlsx_path_);
        } catch (const std::exception& e) {
            log(std::string("Workbook write skipped: ") + e.what() +
                ". The records are kept; trying again at the next write.");
            return std::nullopt;
        }
    }

    void final_write() {
        if (data_.empty()) return;
        log("FINAL WRITE TO EXCEL WORKBOOK. TOTAL " + std::to_string(data_.size()) + " ENTRIES.");
        std::string cause;
        try {
            const std::size_t written = write_to(xlsx_path_);
            written_ = true;
            report_progress(written);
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
                const std::size_t written = write_to(path);
                log("Records saved to " + path.string() + ".");
                report_progress(written);
                return;
            } catch (const std::exception& e) {
                cause = e.what();
            }
        }
        log("Fatal error: no workbook could be written (" + cause + "); " +
            std::to_string(data_.size()) + " records are lost.");
    }

    // Tells the lead server of the records written since its last report.
    void report_progress(std::size_t written) {
        if (!user_email_ || !counts_as_true(*user_email_)) return;
        std::size_t fresh = 0;
        {
            std::lock_guard lock(data_mutex_);
            if (written <= last_reported_count_) return;
            fresh = written - last_reported_count_;
            // Noted before it is sent: a crash may lose a report, never send
            // it twice.
            if (journal_) {
                try {
                    journal_->set_reported(written);
                } catch (const std::exception&) {
                    return;
                }
            }
            last_reported_count_ = written;
        }
        state_->lead_client().report_progress(*user_email_, static_cast<std::int64_t>(fresh));
    }

    void closing_steps() {
        for (const auto& driver : state_->take_drivers()) quit(driver);
        {
            // The closing lines come after those of a hard stop's quits.
            std::unique_lock lock(state_->quitting_mutex);
            state_->quitting_done.wait_for(lock, ScraperEngine::CLOSE_LIMIT,
                                           [&] { return state_->quitting == 0; });
        }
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
    bool fresh_ = false;
    const std::size_t workers_;

    double start_time_ = 0;
    std::string start_time_formatted_;
    std::optional<nlohmann::json> user_email_;
    std::filesystem::path xlsx_path_;
    RunOutcome outcome_ = RunOutcome::Running;
    std::set<std::uint64_t> walked_before_;  // final outcomes of a resumed run

    mutable std::mutex log_mutex_;

    // What the workers take; guarded by dispatch_mutex_.
    std::mutex dispatch_mutex_;
    std::uint64_t next_ = 0;              // place in the range of the next MC number
    std::set<std::uint64_t> given_back_;  // by workers that lost their browser
    bool stop_told_ = false;
    std::optional<RunOutcome> end_reason_;
    std::atomic<bool> ending_{false};
    std::size_t workers_left_ = 0;

    // What the workers gathered; guarded by data_mutex_.
    mutable std::mutex data_mutex_;
    std::unique_ptr<RunJournal> journal_;
    // Every record of the run, resumed ones included, by MC number.
    std::map<std::uint64_t, CarrierRecord> data_;
    std::size_t last_reported_count_ = 0;
    std::uint64_t records_ = 0;  // gathered by this run, resumed ones not counted
    std::uint64_t skipped_ = 0;
    std::uint64_t failed_ = 0;
    bool cut_by_stop_ = false;
    bool batch_due_ = false;

    std::mutex write_mutex_;  // one workbook write at a time
    bool written_ = false;    // the final write reached the workbook
    std::uint64_t restarts_ = 0;

    std::mutex site_mutex_;
    int site_down_streak_ = 0;
    std::chrono::steady_clock::time_point site_down_since_;

    std::mutex pace_mutex_;
    std::chrono::steady_clock::time_point next_slot_{};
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
    const auto& options = state_->options;
    if (options.workers < MIN_WORKERS || options.workers > MAX_WORKERS) {
        state_->log("Error: The number of browsers must be between " + std::to_string(MIN_WORKERS) +
                    " and " + std::to_string(MAX_WORKERS) + ".");
        return;
    }
    if (!(options.rate_per_minute >= 0) || !std::isfinite(options.rate_per_minute)) {
        state_->log("Error: The rate must be a number of MC numbers per minute, 0 for no cap.");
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

// The steps of hard_stop that may take long: quitting the browsers held,
// side by side.
void quit_held_drivers(ScraperEngine::State& state) {
    {
        std::lock_guard lock(state.quitting_mutex);
        ++state.quitting;
    }
    struct Done {
        ScraperEngine::State& state;
        ~Done() {
            {
                std::lock_guard lock(state.quitting_mutex);
                --state.quitting;
            }
            state.quitting_done.notify_all();
        }
    } done{state};
    std::vector<std::shared_ptr<wd::Driver>> drivers = state.take_drivers();
    if (drivers.empty()) return;
    state.log("!!! FORCE SHUTDOWN INITIATED !!!");
    auto quit = [&state](const std::shared_ptr<wd::Driver>& driver) {
        try {
            driver->quit();
            state.log("Chrome Driver closed successfully.");
        } catch (const std::exception& e) {
            state.log(std::string("Driver close error: ") + e.what());
        }
    };
    std::vector<std::thread> others;
    for (std::size_t i = 1; i < drivers.size(); ++i) others.emplace_back(quit, drivers[i]);
    quit(drivers.front());
    for (auto& thread : others) thread.join();
}

}  // namespace

void ScraperEngine::hard_stop() {
    if (auto cancel = state_->cancel.load()) cancel->cancel();
    state_->is_running = false;
    state_->wake();
    quit_held_drivers(*state_);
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
        quit_held_drivers(*state);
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
