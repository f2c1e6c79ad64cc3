#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "engine/run_events.hpp"
#include "webdriver/cancel_token.hpp"

namespace quellvar {

// Where the engine's current run is: the one word that its life, its
// workers and the fate of each MC number read.
enum class RunState {
    Idle,      // no run yet
    Running,   // begun: the workers take MC numbers
    Stopping,  // stop: no new MC number; the workers finish theirs
    Closing,   // hard_stop or close: no new MC number, and the browsers are
               // quit under the walk
    Ending,    // the run ends for a reason of its own; its closing steps follow
    Ended,     // the run has done its closing steps
};

// Stopped by the user, whether or not the browsers are being quit.
constexpr bool is_stopped(RunState state) {
    return state == RunState::Stopping || state == RunState::Closing;
}

// Whether and how the engine's current run goes on: the running flag that
// start, stop and the run's own end set, the call-off of browser starts that
// hard_stop and close make, and an end that a worker calls for everyone.
class RunControl {
  public:
    // A new run: running, nothing stopped or ended, a fresh call-off.
    void begin();
    // stop: no new MC number.
    void stop();
    // hard_stop and close: no new MC number, browser starts called off.
    void call_off();
    // Ends the run for every worker; the first reason given is kept.
    void end(RunOutcome why);
    // The run has done its closing steps.
    void finished();

    RunState state() const;
    // Begun and neither stopped nor finished; a run that is ending is still
    // running until it has done its closing steps.
    bool running() const { return running_; }
    bool called_off() const;
    std::optional<RunOutcome> end_reason() const;
    // True for the first caller only: the one that logs that the run was
    // stopped.
    bool first_to_tell_stop();

    // Sleeps until `until`; false when the run was stopped or is ending
    // meanwhile.
    bool sleep_until(std::chrono::steady_clock::time_point until);
    bool sleep_for(std::chrono::milliseconds duration) {
        return sleep_until(std::chrono::steady_clock::now() + duration);
    }

    // The run's call-off, which browser starts watch.
    std::shared_ptr<webdriver::CancelToken> cancel_token() const;

  private:
    void wake();

    std::atomic<bool> begun_{false};
    std::atomic<bool> running_{false};
    std::atomic<bool> ending_{false};
    std::atomic<bool> finished_{false};
    std::atomic<std::shared_ptr<webdriver::CancelToken>> cancel_{
        std::make_shared<webdriver::CancelToken>()};
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<RunOutcome> end_reason_;
    bool stop_told_ = false;
};

}  // namespace quellvar
