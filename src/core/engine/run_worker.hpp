#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "carrier_walk.hpp"
#include "engine/browser_slot.hpp"
#include "engine/range_dispatcher.hpp"
#include "engine/run_log.hpp"

namespace quellvar {

class RangeRun;

// One browser of a run and the MC numbers it walks, one at a time, each to
// its outcome.
class RunWorker {
  public:
    RunWorker(RangeRun& run, std::size_t slot);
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
    bool walk_number(const RangeDispatcher::Next& next);
    bool record_end(std::uint64_t mc, NumberEnd end, std::optional<CarrierRecord>& record);
    bool replace_browser(const std::string& line);
    bool given_up(std::optional<std::uint64_t> held);
    bool site_stayed_away();
    bool pace();
    void leave();

    void log(const std::string& line);
    LogCallback log_callback();
    int id() const { return static_cast<int>(slot_) + 1; }

    RangeRun& run_;
    const std::size_t slot_;
    BrowserSlot browser_;
    RunLog::Block* block_ = nullptr;  // the MC number's lines, while one is walked
    bool left_ = false;
};

}  // namespace quellvar
