#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/engine_state.hpp"
#include "engine/range_dispatcher.hpp"
#include "engine/run_ledger.hpp"
#include "engine/run_policies.hpp"
#include "engine/workbook_output.hpp"

namespace quellvar {

class RunWorker;

// One range walk, on the engine's worker thread: its opening lines, the
// journal, the first browser, the workers side by side, the final write and
// the closing lines. Its parts are public for its workers.
class RangeRun {
  public:
    RangeRun(std::shared_ptr<EngineState> state, std::uint64_t start_mc, std::uint64_t count,
             std::string folder_path, std::string filename, bool fresh);
    ~RangeRun();

    // The whole run; returns after the closing lines.
    void operator()();

    const ScraperEngineOptions& options() const { return state_->options; }
    RunControl& control() { return state_->control; }
    RunLog& log() { return state_->log; }
    DriverTable& drivers() { return state_->drivers; }
    RangeDispatcher& dispatcher() { return *dispatcher_; }
    RunLedger& ledger() { return ledger_; }
    WorkbookOutput& output() { return *output_; }
    std::uint64_t count() const { return count_; }
    int workers() const { return workers_; }
    // Several browsers keep the lines of each MC number together.
    bool grouped() const { return workers_ > 1; }

    // "Process stopped by user.", once per run.
    void tell_stop();
    // The site's answers and silences, counted across workers.
    SiteVerdict site_did_not_answer(SteadyTime now);
    void site_answered();
    // When the next MC number may begin, all workers together.
    SteadyTime pace_slot(SteadyTime now);

  private:
    bool start_first_browser(RunWorker& first);
    void walk_range(RunWorker& first);
    void finish(RunOutcome outcome);
    RunOutcome ending_outcome() const;
    void closing_steps(RunOutcome outcome);

    std::shared_ptr<EngineState> state_;
    const std::uint64_t start_mc_;
    const std::uint64_t count_;
    const std::string folder_path_;
    const std::string filename_;
    const bool fresh_;
    const int workers_;

    double start_time_ = 0;
    std::string start_time_formatted_;
    RunLedger ledger_;
    std::optional<RangeDispatcher> dispatcher_;
    std::optional<WorkbookOutput> output_;

    std::mutex policy_mutex_;
    SiteOutage site_outage_;
    RatePacer pacer_;
};

}  // namespace quellvar
