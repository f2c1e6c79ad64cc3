#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "engine/engine_state.hpp"
#include "engine/range_dispatcher.hpp"
#include "engine/run_ledger.hpp"
#include "engine/run_policies.hpp"
#include "engine/run_request.hpp"
#include "engine/run_worker.hpp"
#include "engine/workbook_output.hpp"

namespace quellvar {

// One range walk, on the engine's worker thread: its opening lines, the
// journal, the first browser, the browsers side by side, the final write and
// the closing lines. Its workers are handed what they walk with, and answer to
// it for what they share (RunWide).
class RangeRun final : private RunWide {
  public:
    RangeRun(std::shared_ptr<EngineState> state, RunRequest request);
    ~RangeRun();

    // The whole run; returns after the closing lines.
    void operator()();

    // What the run has done so far.
    RunCounts counts() const { return ledger_.counts(); }

  private:
    const ScraperEngineOptions& options() const { return state_->options; }
    RunControl& control() { return state_->control; }
    RunLog& log() { return state_->log; }
    DriverTable& drivers() { return state_->drivers; }
    WorkbookOutput& output() { return *output_; }
    // Once the journal is open: what each worker walks with.
    WorkerTools worker_tools();

    void tell_stop() override;
    SiteVerdict site_did_not_answer(SteadyTime now) override;
    void site_answered() override;
    bool carrier_page_error(std::uint64_t mc) override;
    SteadyTime pace_slot(SteadyTime now) override;

    bool start_first_browser(RunWorker& first);
    void walk_range(RunWorker& first);
    void finish(RunOutcome outcome);
    RunOutcome ending_outcome() const;
    void closing_steps(RunOutcome outcome);

    std::shared_ptr<EngineState> state_;
    const RunRequest request_;
    // How many side by side: start() has refused any count out of range.
    const int browsers_;

    double start_time_ = 0;
    std::string start_time_formatted_;
    RunLedger ledger_;
    std::optional<RangeDispatcher> dispatcher_;
    std::optional<WorkbookOutput> output_;

    std::mutex policy_mutex_;
    SiteOutage site_outage_;
    CarrierPageErrors carrier_page_errors_;
    RatePacer pacer_;
};

}  // namespace quellvar
