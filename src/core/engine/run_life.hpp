#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "engine/run_control.hpp"
#include "engine/run_events.hpp"
#include "engine/run_log.hpp"

namespace quellvar {

// A run's life as its front ends are told it: begun, one RunStarted, and one
// RunEnded with the run's outcome, whichever road the run leaves by (the
// crash of the run's own thread among them). Its state is the run's control's
// (RunState): Ended once RunEnded is sent.
class RunLife {
  public:
    RunLife(RunLog& log, RunControl& control) : log_(log), control_(control) {}

    // A new run of `request`, as the engine took it: no outcome yet.
    void begin(RunRequest request);
    // Tells RunStarted with the run's request, what an earlier run walked and
    // the counts it kept; a second call in the same run tells nothing.
    void started(std::uint64_t already_walked, const RunCounts& counts);
    // Ends the run: its outcome, the running flag cleared, and RunEnded with
    // `counts`. A run that never told RunStarted (it ended before its
    // journal was open) tells it first, so that every run's events hold one
    // RunStarted and then one RunEnded. Only the first call of a run does
    // anything; the others return false.
    bool end(RunOutcome outcome, const RunCounts& counts);

    RunState state() const { return control_.state(); }
    // Running until the run has ended.
    RunOutcome outcome() const { return outcome_; }

  private:
    RunLog& log_;
    RunControl& control_;
    mutable std::mutex mutex_;
    bool begun_ = false;  // begun and RunEnded not sent yet
    bool told_started_ = false;
    RunRequest request_;
    std::atomic<RunOutcome> outcome_{RunOutcome::Running};
};

}  // namespace quellvar
