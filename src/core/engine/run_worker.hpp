#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "engine/browser_slot.hpp"
#include "engine/engine_options.hpp"
#include "engine/number_fate.hpp"
#include "engine/range_dispatcher.hpp"
#include "engine/run_control.hpp"
#include "engine/run_ledger.hpp"
#include "engine/run_log.hpp"
#include "engine/run_policies.hpp"
#include "engine/workbook_output.hpp"
#include "settings/run_options.hpp"
#include "site/carrier_walk.hpp"

namespace quellvar {

// What all the workers of a run answer to together: the stop told once, the
// site's silences counted across them, and the pace they keep between them.
// Called from every worker's thread.
class RunWide {
  public:
    // "Process stopped by user.", once per run.
    virtual void tell_stop() = 0;
    virtual SiteVerdict site_did_not_answer(SteadyTime now) = 0;
    virtual void site_answered() = 0;
    // Chromium's error page on MC number `mc`'s own pages: true when it is
    // the site's silence instead (several different carriers in a row).
    virtual bool carrier_page_error(std::uint64_t mc) = 0;
    // When the next MC number may begin, all workers together.
    virtual SteadyTime pace_slot(SteadyTime now) = 0;

  protected:
    ~RunWide() = default;
};

// What a worker walks with, every part of it the run's and outliving the
// worker.
struct WorkerTools {
    const ScraperEngineOptions& options;
    const RunOptions& run_options;  // the browsers, pace, proxy and hub of the run
    RunControl& control;
    RunLog& log;
    DriverTable& drivers;
    RangeDispatcher& dispatcher;
    RunLedger& ledger;
    WorkbookOutput& output;
    RunWide& run;
};

// One browser of a run and the MC numbers it walks, one at a time, each to
// its outcome.
class RunWorker {
  public:
    RunWorker(const WorkerTools& tools, std::size_t slot);
    RunWorker(const RunWorker&) = delete;
    RunWorker& operator=(const RunWorker&) = delete;

    // How starting a browser ended.
    struct Opened {
        enum class Kind { Ready, Stopped, Failed } kind = Kind::Failed;
        std::optional<BrowserSlot::Problem::Kind> last_problem;
    };
    // Starts the worker's browser, up to `tries` times with the restart
    // pause between tries, telling each failure. The first browser of a run
    // tells a query page that did not load as a crash; the others as a
    // failed preparation.
    Opened open_browser(int tries, bool first_of_run);

    // A browser beyond the run's first, then its share of the range. The
    // worker leaves the run when it ends.
    void start_and_walk();
    // Takes MC numbers until none is left, the run ends, or this worker has
    // no browser any more; then leaves the run.
    void walk();

    void quit_browser() { browser_.quit(); }

  private:
    // One MC number on its way to its end: what its fate reads, and what
    // the steps after a try need of the try.
    struct Number {
        RangeDispatcher::Next next;
        NumberSeen seen = {};
        WalkResult result = {};         // the latest try's
        bool just_walked = false;       // its end not told yet
        std::string spoiled_line = {};  // why the clean-up found the browser unfit
        // The number's time budget, from its first try on; the run's own
        // pauses (its pace, the site's absence) move its end on.
        std::optional<SteadyTime> budget_end = std::nullopt;
        void not_counted(SteadyTime since);
    };

    bool walk_number(const RangeDispatcher::Next& next);
    void try_number(Number& number);
    void clean_up(Number& number);
    void new_browser(Number& number);
    WalkResult walk_once(std::uint64_t mc, SteadyTime budget_end);
    void note_walk(std::uint64_t mc, const WalkResult& result, bool over_budget, NumberSeen& seen);
    void tell_walk_end(std::uint64_t mc, const NumberSeen& seen, const NumberFate& fate,
                       const std::string& problem);
    bool record_end(std::uint64_t mc, NumberEnd end, std::optional<CarrierRecord>& record);
    bool start_again();
    void give_up();
    bool site_stayed_away();
    bool pace();
    void leave();

    void log(const std::string& line);
    LogCallback log_callback();
    int id() const { return static_cast<int>(slot_) + 1; }
    int browsers() const { return tools_.run_options.browsers; }
    // Several browsers keep the lines of each MC number together.
    bool grouped() const { return browsers() > 1; }

    const WorkerTools tools_;
    const std::size_t slot_;
    BrowserSlot browser_;
    RunLog::Block* block_ = nullptr;  // the MC number's lines, while one is walked
    bool left_ = false;
};

}  // namespace quellvar
