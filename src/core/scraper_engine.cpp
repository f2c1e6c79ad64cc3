#include "scraper_engine.hpp"

#include <cmath>
#include <future>
#include <optional>
#include <thread>

#include "engine/engine_state.hpp"
#include "engine/range_run.hpp"

namespace quellvar {

ScraperEngine::ScraperEngine(LogCallback log_callback, Options options,
                             EventCallback event_callback)
    : state_(std::make_shared<EngineState>(std::move(log_callback), std::move(event_callback),
                                           std::move(options))) {}

ScraperEngine::~ScraperEngine() = default;

bool ScraperEngine::is_running() const { return state_->control.running(); }

bool ScraperEngine::worker_alive() const { return state_->worker_alive; }

RunOutcome ScraperEngine::outcome() const { return state_->life.outcome(); }

void ScraperEngine::start(RunRequest request) {
    const auto refuse = [this](StartRefusal why, std::string line) {
        state_->log.line(line);
        state_->log.event(StartRefused{why, std::move(line)});
    };
    if (state_->control.running() || state_->worker_alive) {
        refuse(StartRefusal::AlreadyRunning, "Scraper is already running!");
        return;
    }
    const RunOptions& options = request.options;
    if (options.browsers < MIN_BROWSERS || options.browsers > MAX_BROWSERS) {
        refuse(StartRefusal::BrowsersOutOfRange, "Error: The number of browsers must be between " +
                                                     std::to_string(MIN_BROWSERS) + " and " +
                                                     std::to_string(MAX_BROWSERS) + ".");
        return;
    }
    if (!(options.pace_per_minute >= 0) || !std::isfinite(options.pace_per_minute)) {
        refuse(StartRefusal::PaceNotANumber,
               "Error: The rate must be a number of MC numbers per minute, 0 for no cap.");
        return;
    }
    state_->life.begin(request);
    state_->control.begin();
    state_->worker_alive = true;
    std::thread worker([state = state_, request = std::move(request)]() mutable {
        std::optional<RangeRun> run;
        try {
            run.emplace(state, std::move(request));
            (*run)();
        } catch (...) {
            // A failure of the log itself. The run still ends, and its
            // RunEnded goes out unless the events fail too.
            try {
                state->life.end(RunOutcome::Crashed, run ? run->counts() : RunCounts{});
            } catch (...) {
            }
        }
        // The run's journal and workbook are let go before anyone waiting is
        // told the worker is done: a new run may open them at once.
        run.reset();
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
    state_->control.stop();
    state_->log.line("!!! Stopping Scraper... !!!");
}

void ScraperEngine::hard_stop() {
    state_->control.call_off();
    state_->quit_held_drivers();
}

bool ScraperEngine::close(std::chrono::milliseconds limit, CloseCause cause) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    if (!state_->worker_alive) return true;
    // Told first, in place of "Process stopped by user.": the user asked
    // for nothing.
    if (cause == CloseCause::System && state_->control.first_to_tell_stop())
        state_->log.line("Process stopped: the program was asked to close.");
    state_->control.call_off();
    // The quit runs beside the caller, so that a browser that does not
    // answer cannot hold the window past the limit. One that has not quit by
    // half the limit is killed, so that the worker's command under way fails
    // at once and the worker writes the records in the time left (Windows
    // gives a program a few seconds after its console closes).
    const auto held = state_->drivers.all();
    auto quitting = std::make_shared<std::promise<void>>();
    std::future<void> quit = quitting->get_future();
    std::thread([state = state_, quitting] {
        state->quit_held_drivers();
        quitting->set_value();
    }).detach();
    if (quit.wait_for(limit / 2) != std::future_status::ready) {
        for (const auto& driver : held) driver->kill();
    }
    if (quit.wait_until(deadline) != std::future_status::ready) return false;
    return wait_for_worker(std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now()));
}

bool ScraperEngine::wait_for_worker(std::chrono::milliseconds limit) const {
    return worker_wait()(limit);
}

ScraperEngine::WorkerWait ScraperEngine::worker_wait() const {
    return [state = state_](std::chrono::milliseconds limit) {
        std::unique_lock lock(state->done_mutex);
        return state->done.wait_for(lock, limit, [&] { return !state->worker_alive; });
    };
}

}  // namespace quellvar
