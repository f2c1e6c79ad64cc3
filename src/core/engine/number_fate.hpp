#pragma once

#include <optional>

#include "engine/run_control.hpp"
#include "engine/run_events.hpp"
#include "site/carrier_walk.hpp"

namespace quellvar {

// What is known of one MC number where its walk may end: after a try, or
// before the next one.
struct NumberSeen {
    // How the latest try ended; nothing when no try is under way.
    std::optional<WalkResult::Outcome> walk;
    bool tried = false;           // a try began: the number was told as started
    bool lost_too_often = false;  // the browser was lost on it more often than allowed
    bool site_gone = false;       // the site stayed away longer than the run waits
    RunState state = RunState::Running;
    // Its own pages showed Chromium's error page more often than allowed.
    bool page_error_too_often = false;
    // Its time budget is spent: no other try.
    bool over_budget = false;
    // The page that held the browser up still does (see WalkResult).
    bool browser_held = false;
};

// What follows for the MC number and the worker walking it.
struct NumberFate {
    enum class Then {
        Try,                // try it (again) with the same browser
        NewBrowserAndTry,   // start another browser, then try it again
        Next,               // take the next MC number
        NewBrowserAndNext,  // start another browser, then take the next MC number
        Leave,              // this worker takes no more
    };
    // How the number ended: journaled, counted and told in NumberEnded.
    // Nothing while it has no end yet, or when it goes back untold.
    std::optional<NumberEnd> end;
    // Back to the range, for another worker or a resumed run.
    bool given_back = false;
    // The run ends for every worker, and how.
    std::optional<RunOutcome> run_ends;
    Then then = Then::Try;

    friend bool operator==(const NumberFate&, const NumberFate&) = default;
};

// Decides the fate of an MC number from what was seen and the run's state. Nothing else is read:
// the same input gives the same fate.
NumberFate decide_fate(const NumberSeen& seen);

}  // namespace quellvar
