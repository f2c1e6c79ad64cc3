#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "engine/browser_slot.hpp"
#include "engine/engine_options.hpp"
#include "engine/run_control.hpp"
#include "engine/run_life.hpp"
#include "engine/run_log.hpp"

namespace quellvar {

// What an engine keeps across its runs and shares with the worker of the
// current one. The worker holds it too, so an engine dropped by its owner
// mid-run does not pull anything from under the worker.
struct EngineState {
    EngineState(LogCallback lines, EventCallback events, ScraperEngineOptions options)
        : options(std::move(options)),
          log(std::move(lines), std::move(events)),
          life(log, control) {}

    // The same for every run; what differs between runs is in each run's
    // RunRequest.
    const ScraperEngineOptions options;
    RunLog log;
    RunControl control;
    RunLife life;
    DriverTable drivers;

    // Whether the worker of the latest run has not yet finished.
    std::atomic<bool> worker_alive{false};
    std::mutex done_mutex;
    std::condition_variable done;

    // hard_stop's road: quits every browser held, side by side, telling
    // each. The run's closing lines wait for it (wait_for_quits).
    void quit_held_drivers();
    void wait_for_quits(std::chrono::milliseconds limit);

  private:
    std::mutex quitting_mutex_;
    std::condition_variable quitting_done_;
    int quitting_ = 0;
};

}  // namespace quellvar
