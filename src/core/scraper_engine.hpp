#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/engine_options.hpp"
#include "engine/run_events.hpp"
#include "engine/run_request.hpp"
#include "log/log_callback.hpp"
#include "settings/run_options.hpp"
#include "shared/time_limits.hpp"

namespace quellvar {

struct EngineState;

// Runs one range walk at a time on a worker thread: starts the browser,
// walks each MC number through the SAFER and SMS pages, writes the workbook
// after every BATCH_SIZE records (engine/engine_options.hpp) and at the end,
// and tells the lead server how many records were gathered. Everything the
// user reads goes through the log; what a front end counts goes through the
// events, as it happens.
class ScraperEngine {
  public:
    static constexpr std::chrono::seconds CLOSE_LIMIT = quellvar::CLOSE_LIMIT;

    using Options = ScraperEngineOptions;

    explicit ScraperEngine(LogCallback log_callback, Options options = {},
                           EventCallback event_callback = {});
    // Lets a running worker finish on its own; it keeps what it uses alive.
    ~ScraperEngine();
    ScraperEngine(const ScraperEngine&) = delete;
    ScraperEngine& operator=(const ScraperEngine&) = delete;

    // Starts a run of `request`, or refuses it: "Scraper is already running!"
    // while one is in progress (also while a stopped run's worker is still
    // finishing), an "Error: ..." line for browsers or a pace out of range.
    // A refusal is logged and told as StartRefused, and begins no run. A
    // run with the same range, folder and file name as an unfinished one
    // that left its journal continues it, unless request.fresh.
    void start(RunRequest request);
    // Asks the browsers to stop before their next MC number.
    void stop();
    // Clears the running flag and quits every browser at once; a browser start
    // under way is called off and leaves nothing running, and the run starts
    // no other browser.
    void hard_stop();
    // For the program's exit: stops like hard_stop, lets the worker write the
    // records gathered so far and log its closing lines, and waits for it.
    // Returns within `limit` in all, even when the browser does not answer
    // its quit: a browser not gone by half the limit is killed, so that the
    // worker can still write (and whatever is left then goes with the
    // lifeline, see platform/lifeline.hpp).
    // True when no worker is left. `cause` says who wants the program
    // closed, for the line that tells the stop.
    enum class CloseCause {
        User,    // its user closed the window
        System,  // the system asked it to close: a termination signal, a closed console
    };
    bool close(std::chrono::milliseconds limit = CLOSE_LIMIT, CloseCause cause = CloseCause::User);

    bool is_running() const;
    // Whether the worker of the latest run has not yet finished.
    bool worker_alive() const;
    // Blocks until the latest run's worker has finished (tests, the terminal
    // runner); true when it finished within `limit`.
    bool wait_for_worker(std::chrono::milliseconds limit) const;
    // The same wait, for another thread: it may outlive the engine. The
    // worker has let go of everything it held (the run's journal among
    // them) once it returns true.
    using WorkerWait = std::function<bool(std::chrono::milliseconds limit)>;
    WorkerWait worker_wait() const;
    // How the latest run ended; Running until its worker has finished.
    RunOutcome outcome() const;

  private:
    std::shared_ptr<EngineState> state_;
};

}  // namespace quellvar
