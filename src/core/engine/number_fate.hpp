#pragma once

#include <optional>

#include "engine/run_control.hpp"
#include "engine/run_events.hpp"
#include "site/carrier_walk.hpp"

namespace quellvar {

// The worker's browser, as the latest step left it.
enum class BrowserNow {
    Ready,    // on the query page: a new browser, or one put back after a walk
    Used,     // a walk ran in it: its result windows are still open
    Spoiled,  // the clean-up after a walk found it unfit; another must come
    None,     // no browser could be had: the worker leaves the run
};

// What is known of one MC number where the worker walking it decides what
// follows: before a try, after one, and after each step that follows a try
// (its clean-up, another browser, the wait for the site).
struct NumberSeen {
    // Where the run is, as the worker last looked: before a try, after one
    // and after the wait for the site.
    RunState state = RunState::Running;
    bool tried = false;  // a try began: the number was told as started
    // How the latest try ended; nothing when no try is under way.
    std::optional<WalkResult::Outcome> walk;
    BrowserNow browser = BrowserNow::Ready;
    // The page that held the browser up still does (see WalkResult).
    bool browser_held = false;
    // The number's tries so far that lost the browser while the run went
    // on, and that met Chromium's error page on its own pages; each may
    // happen `retries` times and be tried again.
    int losses = 0;
    int page_errors = 0;
    int retries = 0;
    // Its time budget is spent: no other try.
    bool over_budget = false;
    // The run takes this error page on the carrier's own pages for the
    // site's silence: several carriers' pages in a row showed one.
    bool site_silent = false;
    // After the wait for the site: whether it stayed away longer than the
    // run waits. Nothing before that wait.
    std::optional<bool> site_gone;
    // The end recorded for the number already, by an earlier decision.
    std::optional<NumberEnd> ended;
};

// What follows for the MC number and the worker walking it.
struct NumberFate {
    enum class Then {
        Walk,         // walk it: a first try, or another
        CleanUp,      // put the browser back to its query page
        NewBrowser,   // start another browser in place of this one
        WaitForSite,  // tell the site's silence and wait as the run does
        Next,         // done with it: take the next MC number
        Leave,        // this worker takes no more
    };
    // How the number ended: journaled, counted and told in NumberEnded.
    // Nothing while it has no end yet, when it goes back untold, or when
    // it has one already.
    std::optional<NumberEnd> end;
    // Back to the range, for another worker or a resumed run.
    bool given_back = false;
    // The run ends for every worker, and how.
    std::optional<RunOutcome> run_ends;
    Then then = Then::Walk;

    friend bool operator==(const NumberFate&, const NumberFate&) = default;
};

// What the latest try met, as the fate takes it: Chromium's error page on
// the carrier's own pages counts as the site's silence when the run says so.
std::optional<WalkResult::Outcome> walk_met(const NumberSeen& seen);

// Decides the fate of an MC number from what was seen and the run's state.
// Nothing else is read: the same input gives the same fate. The worker does
// what it says, records what the step met, and asks again, until the fate
// is Next or Leave.
NumberFate decide_fate(const NumberSeen& seen);

}  // namespace quellvar
