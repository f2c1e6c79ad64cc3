/*
 * Takes one range of MC numbers from the opening lines to the closing ones. operator() opens the
 * ledger, builds the dispatcher and the output, and starts a first browser; walk_range then adds a
 * thread for each further one. The workers share the dispatcher, ledger and output, and call back
 * through the RunWide overrides, whose outage, page error and pace state is guarded by
 * policy_mutex_. After the threads are joined, finish() makes the final write and settles the
 * outcome, and closing_steps() quits the browsers and tells the result.
 */
#include "engine/range_run.hpp"

#include <cstdio>
#include <ctime>
#include <thread>
#include <vector>

#include "engine/run_progress.hpp"
#include "engine/run_worker.hpp"
#include "files/workbook_path.hpp"
#include "platform/clock.hpp"
#include "settings/settings.hpp"
#include "shared/time_limits.hpp"

namespace quellvar {

namespace {

std::string local_time_hhmm() {
    return platform::clock_text(std::time(nullptr), "%H:%M", platform::Zone::Local);
}

double wall_clock_seconds() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

// Both parameters are moved from at once, so the later members are built from state_ and request_,
// which must stay declared ahead of them.
RangeRun::RangeRun(std::shared_ptr<EngineState> state, RunRequest request)
    : state_(std::move(state)),
      request_(std::move(request)),
      browsers_(request_.options.browsers),
      ledger_(
          RunIdentity{request_.start_mc, request_.count, request_.folder_path, request_.filename},
          workbook_path(request_.folder_path, request_.filename), state_->options.batch_size,
          request_.options.csv),
      pacer_(request_.options.pace_per_minute) {}

RangeRun::~RangeRun() = default;

// Dereferences dispatcher_ and output_, so both must be emplaced before a worker is built.
WorkerTools RangeRun::worker_tools() {
    return WorkerTools{.options = options(),
                       .run_options = request_.options,
                       .control = control(),
                       .log = log(),
                       .drivers = drivers(),
                       .dispatcher = *dispatcher_,
                       .ledger = ledger_,
                       .output = *output_,
                       .run = *this};
}

void RangeRun::operator()() {
    start_time_ = wall_clock_seconds();
    start_time_formatted_ = local_time_hhmm();
    const auto user_email = get_current_user_email();
    log().line("--- Starting Scraper ---");
    log().line("Start time: " + start_time_formatted_);
    const auto xlsx_path = workbook_path(request_.folder_path, request_.filename);
    // No browser has been started yet, so a ledger that does not open ends the run without the
    // closing steps.
    if (!ledger_.open(request_.fresh, [this](const std::string& line) { log().line(line); })) {
        state_->life.end(RunOutcome::Crashed, ledger_.counts());
        return;
    }
    dispatcher_.emplace(request_.start_mc, request_.count, ledger_.walked_before(),
                        static_cast<std::size_t>(browsers_));
    output_.emplace(
        WorkbookOutput::Options{xlsx_path, options().watermark, options().fallback_folder,
                                user_email, options().lead_client, ledger_.keeps_csv()},
        ledger_, log());
    state_->life.started(ledger_.walked_before().size(), ledger_.counts());
    // An empty range also counts as done; the count check keeps it out of this shortcut, and it
    // goes on to the first browser.
    if (request_.count > 0 && dispatcher_->range_done()) {
        // A resumed run with nothing left to walk needs no browser.
        finish(ending_outcome());
        return;
    }

    RunWorker first(worker_tools(), 0);
    if (!start_first_browser(first)) return;
    try {
        walk_range(first);
    } catch (const std::exception& e) {
        log().line(std::string("Engine Crashed: ") + e.what());
        closing_steps(RunOutcome::Crashed);
    }
}

// The first browser gets one try: a run whose browser cannot start at all
// ends at once. False when the run has ended here.
bool RangeRun::start_first_browser(RunWorker& first) {
    using Kind = BrowserSlot::Problem::Kind;
    const auto opened = first.open_browser(1, true);
    if (opened.kind == RunWorker::Opened::Kind::Ready) return true;
    if (opened.kind == RunWorker::Opened::Kind::Stopped) {
        tell_stop();
        // A stop still writes what a resumed run holds; a hard stop or the
        // program's close does not wait for that.
        if (control().called_off()) {
            closing_steps(RunOutcome::Stopped);
        } else {
            finish(RunOutcome::Stopped);
        }
        return false;
    }
    // With no browser started there is nothing to quit, and the run ends without the closing
    // lines. The other problems go through closing_steps.
    if (opened.last_problem == Kind::Driver) {
        state_->life.end(RunOutcome::NoBrowser, ledger_.counts());
        return false;
    }
    closing_steps(RunOutcome::QueryPageFailed);
    return false;
}

void RangeRun::walk_range(RunWorker& first) {
    // The threads hold bare pointers to these workers. Each worker is on the heap, so its address
    // stays put when the vector grows.
    std::vector<std::unique_ptr<RunWorker>> others;
    std::vector<std::thread> threads;
    try {
        // Slot 0 is the first worker's, which walks on this thread: with browsers_ at 3, threads
        // are started for slots 1 and 2.
        for (int slot = 1; slot < browsers_; ++slot) {
            others.push_back(
                std::make_unique<RunWorker>(worker_tools(), static_cast<std::size_t>(slot)));
            threads.emplace_back([worker = others.back().get()] { worker->start_and_walk(); });
        }
    } catch (const std::exception& e) {
        log().line(std::string("Engine Crashed: ") + e.what());
        // Recorded as the run's end rather than thrown on, so that the threads already started are
        // still joined below.
        control().end(RunOutcome::Crashed);
    }
    first.walk();
    // The final write must wait until no other worker can add to the ledger.
    for (auto& thread : threads) thread.join();

    finish(ending_outcome());
}

// The final write and the closing steps. The journal goes once the workbook
// holds everything; records that no workbook took keep it, and the run does
// not count as done.
void RangeRun::finish(RunOutcome outcome) {
    using Final = WorkbookOutput::Final;
    const Final final = output().write_final();
    // Overrides whatever outcome came in, a stop or a crash included, since records were left
    // unsaved.
    if (final == Final::NotWritten) outcome = RunOutcome::NotSaved;
    if (outcome == RunOutcome::Completed && (final == Final::Written || final == Final::NoRecords))
        ledger_.finish();
    closing_steps(outcome);
}

// A recorded end reason goes first; without one, the run is Completed only if the ledger is whole
// and nothing called the run off.
RunOutcome RangeRun::ending_outcome() const {
    if (auto reason = state_->control.end_reason()) return *reason;
    // A hard stop during the last MC number cost it its outcome.
    return ledger_.whole() && !state_->control.called_off() ? RunOutcome::Completed
                                                            : RunOutcome::Stopped;
}

// Several workers may notice the same stop; the line is logged for the first alone.
void RangeRun::tell_stop() {
    if (control().first_to_tell_stop()) log().line("Process stopped by user.");
}

SiteVerdict RangeRun::site_did_not_answer(SteadyTime now) {
    const auto& o = options();
    std::lock_guard lock(policy_mutex_);
    // The qualified name is needed: inside the class the plain one would find this method instead
    // of the free function.
    return quellvar::site_did_not_answer(
        site_outage_, now,
        SiteOutageLimits{o.site_down_streak, o.site_pause, o.site_pause_cap, o.site_down_limit});
}

void RangeRun::site_answered() {
    std::lock_guard lock(policy_mutex_);
    quellvar::site_answered(site_outage_);
    carrier_pages_answered(carrier_page_errors_);
}

bool RangeRun::carrier_page_error(std::uint64_t mc) {
    std::lock_guard lock(policy_mutex_);
    return quellvar::carrier_page_error(carrier_page_errors_, mc, options().site_down_carriers);
}

// One pacer serves all the workers, so the pace is that of the whole run and not of each browser.
SteadyTime RangeRun::pace_slot(SteadyTime now) {
    std::lock_guard lock(policy_mutex_);
    return pacer_.take_slot(now);
}

void RangeRun::closing_steps(RunOutcome outcome) {
    for (const auto& driver : drivers().take_all()) quit_driver(driver);
    // The closing lines come after those of a hard stop's quits.
    state_->wait_for_quits(CLOSE_LIMIT);
    // Read once, so that the run's end and the summary line tell the same figures.
    const RunCounts counts = ledger_.counts();
    state_->life.end(outcome, counts);
    // For example, 5400 seconds are told as "1.50" hours.
    const double hours = (wall_clock_seconds() - start_time_) / 3600.0;
    char hours_text[64];
    std::snprintf(hours_text, sizeof hours_text, "%.2f", hours);
    log().line(summary_line(counts, request_.count));
    log().line("Start time: " + start_time_formatted_ + " ");
    log().line("End time: " + local_time_hhmm());
    log().line(std::string("Total time taken: ") + hours_text + " hours");
    log().line("--- Task Finished ---");
}

}  // namespace quellvar
