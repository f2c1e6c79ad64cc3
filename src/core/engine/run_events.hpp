#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <variant>

#include "engine/run_request.hpp"
#include "site/number_end.hpp"

namespace quellvar {

// How a run ended.
enum class RunOutcome {
    Running,           // no run yet, or its worker has not finished
    Completed,         // every MC number of the range was walked
    Stopped,           // stop, hard_stop or close came first
    NoBrowser,         // the browser could not be started or restarted
    QueryPageFailed,   // the query page could not be loaded or prepared
    SiteDidNotAnswer,  // the site refused or did not answer for too long
    NotSaved,          // no workbook could be written; the run journal keeps the records
    Crashed,           // anything else ended the run early
};

// What a run has done so far. `walked` counts the MC numbers that is_walked()
// takes, those walked before a resume included; the others count this run's
// own. A number cut short by a stop counts nowhere: it is walked again.
// Every count only grows during a run, and the counts of one run's events
// are taken in the order those events go out: a front end that shows the
// latest never shows a count going back.
struct RunCounts {
    std::uint64_t walked = 0;
    std::uint64_t records = 0;  // every record the workbook holds, resumed ones included
    std::uint64_t without_data = 0;
    std::uint64_t failed = 0;
    std::uint64_t restarts = 0;

    friend bool operator==(const RunCounts&, const RunCounts&) = default;
};

enum class BrowserState {
    Starting,  // a browser is being started for the worker
    Ready,     // its query page is prepared
    Lost,      // it crashed, closed or lost its query window
    GivenUp,   // no browser could be had; the worker ends
};

enum class PauseReason { SiteDidNotAnswer, BrowserRestart, Pace };

// The run has opened its journal and is about to start its first browser. A
// run that ends before that (its journal unusable, a crash) tells it just
// before its RunEnded, with nothing walked: every run tells one RunStarted,
// then one RunEnded.
struct RunStarted {
    RunRequest request;                // as the engine took it at start()
    std::uint64_t already_walked = 0;  // by an earlier run that this one resumes
    RunCounts counts;                  // what the resumed run kept, else zeros
};
// Why start() began no run.
enum class StartRefusal {
    AlreadyRunning,      // a run is under way, or a stopped run's worker is still finishing
    BrowsersOutOfRange,  // not MIN_BROWSERS to MAX_BROWSERS browsers
    PaceNotANumber,      // a pace below 0, or not a finite number
};
// start() began no run, and said why in `line`, the log line it wrote. No
// RunStarted or RunEnded follows.
struct StartRefused {
    StartRefusal why = StartRefusal::AlreadyRunning;
    std::string line;
};
// A browser took an MC number (`browser`: its number, 1 for the run's
// first). `again` when another browser held it before and gave it back
// without an outcome: the progress counts it once.
struct NumberStarted {
    std::uint64_t mc = 0;
    std::uint64_t place = 0;  // 1 for the range's first MC number
    int browser = 0;
    bool again = false;
};
struct NumberEnded {
    std::uint64_t mc = 0;
    NumberEnd outcome = NumberEnd::Failed;
    RunCounts counts;
    int browser = 0;
};
struct BrowserChanged {
    int browser = 0;
    BrowserState state = BrowserState::Starting;
};
// The records reached a workbook: a batch, the final write, or the fallback
// workbook beside it or in the home folder.
struct WorkbookWritten {
    std::filesystem::path path;
    std::size_t records = 0;
    bool final = false;
};
// A browser waits before it goes on.
struct Paused {
    std::chrono::system_clock::time_point until;
    PauseReason why = PauseReason::Pace;
    int browser = 0;
};
// The run has ended: sent once per run, on every road out of it.
struct RunEnded {
    RunOutcome outcome = RunOutcome::Crashed;
    RunCounts counts;
};

// What a run reports besides its log lines, for front ends that show
// progress: they read these, never the text of the lines.
using RunEvent = std::variant<RunStarted, NumberStarted, NumberEnded, BrowserChanged,
                              WorkbookWritten, Paused, RunEnded, StartRefused>;

// Receives the run's events as they happen; may be called from any thread,
// never from two at once, nor while a log line is being sent. With several
// browsers the lines of an MC number go out together once it is done with,
// so its NumberStarted and NumberEnded may come before its lines.
using EventCallback = std::function<void(const RunEvent& event)>;

}  // namespace quellvar
