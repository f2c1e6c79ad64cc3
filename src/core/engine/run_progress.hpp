#pragma once

#include <chrono>
#include <cstdint>
#include <set>
#include <string>

#include "engine/run_events.hpp"

namespace quellvar {

// What a front end shows of a run, followed from its events alone: how many
// MC numbers of the range were taken, the counts, the browsers working and a
// pause for the site. The window and the terminal runner both keep one.
struct RunProgress {
    std::uint64_t total = 0;  // MC numbers in the range
    // MC numbers taken so far, those an earlier run walked included; one
    // that a browser gave back and another took again counts once.
    std::uint64_t processed = 0;
    RunCounts counts;
    std::set<int> browsers_ready;  // the browsers that are ready, by number
    // Until when the run waits for the site; the epoch when it does not.
    std::chrono::system_clock::time_point site_pause_until{};
    bool running = false;

    friend bool operator==(const RunProgress&, const RunProgress&) = default;
};

// The progress after `event`; nothing else is read.
RunProgress next_progress(RunProgress progress, const RunEvent& event);

// The progress once a front end has asked for `request`, before the run's
// first event (its RunStarted tells the same total): the range's MC numbers,
// none of them taken. The counts, the browsers and a pause stay as they are:
// when the engine refuses the request because a run is still finishing, that
// run's own events go on telling them.
RunProgress asked_progress(RunProgress progress, const RunRequest& request);

// The run's summary in the words of the log's closing lines, which the
// window shows again once the run has ended: "Summary: 12 of 45 MC numbers
// walked, 10 records, 1 without data, 1 failed, 0 browser restarts."
std::string summary_line(const RunCounts& counts, std::uint64_t total);

}  // namespace quellvar
