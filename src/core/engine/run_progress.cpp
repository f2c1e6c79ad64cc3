/*
 * Folds a run's events, one at a time, into the state a front end shows. Both progress functions
 * work on a copy, so the caller must keep what they return. An event that no branch handles leaves
 * the state as it was.
 */
#include "engine/run_progress.hpp"

namespace quellvar {

RunProgress next_progress(RunProgress progress, const RunEvent& event) {
    if (const auto* started = std::get_if<RunStarted>(&event)) {
        // Starting from a blank state drops the browsers and pause of an earlier run.
        progress = RunProgress{};
        progress.total = started->request.count;
        progress.processed = started->already_walked;
        progress.counts = started->counts;
        progress.running = true;
    } else if (const auto* number = std::get_if<NumberStarted>(&event)) {
        if (!number->again) ++progress.processed;
    } else if (const auto* ended = std::get_if<NumberEnded>(&event)) {
        progress.counts = ended->counts;
        // An ending from whichever browser clears the pause, unless it is itself another silence
        // of the site.
        if (ended->outcome != NumberEnd::SiteDidNotAnswer) progress.site_pause_until = {};
    } else if (const auto* changed = std::get_if<BrowserChanged>(&event)) {
        if (changed->state == BrowserState::Ready) {
            progress.browsers_ready.insert(changed->browser);
        } else {
            // Erasing a browser that is not in the set does nothing, as when Starting comes before
            // its first Ready.
            progress.browsers_ready.erase(changed->browser);
        }
    } else if (const auto* paused = std::get_if<Paused>(&event)) {
        if (paused->why == PauseReason::SiteDidNotAnswer) progress.site_pause_until = paused->until;
    } else if (const auto* run_ended = std::get_if<RunEnded>(&event)) {
        progress.counts = run_ended->counts;
        progress.running = false;
        progress.browsers_ready.clear();
        progress.site_pause_until = {};
    }
    return progress;
}

RunProgress asked_progress(RunProgress progress, const RunRequest& request) {
    // running is left alone: RunStarted sets it, and puts back the numbers already walked.
    progress.total = request.count;
    progress.processed = 0;
    return progress;
}

std::string summary_line(const RunCounts& counts, std::uint64_t total) {
    return "Summary: " + std::to_string(counts.walked) + " of " + std::to_string(total) +
           " MC numbers walked, " + std::to_string(counts.records) + " records, " +
           std::to_string(counts.without_data) + " without data, " + std::to_string(counts.failed) +
           " failed, " + std::to_string(counts.restarts) + " browser restarts.";
}

}  // namespace quellvar
