#include "engine/number_fate.hpp"

namespace quellvar {

using Then = NumberFate::Then;
using Outcome = WalkResult::Outcome;

namespace {

NumberFate fate(std::optional<NumberEnd> end, Then then) {
    return {end, false, std::nullopt, then};
}

// What the browser needs before the worker goes on with `then`: put back
// after a walk, or replaced when the walk lost it, a page still holds it or
// the clean-up found it unfit.
Then browser_first(const NumberSeen& seen, Then then) {
    switch (seen.browser) {
        case BrowserNow::Ready:
        case BrowserNow::None:
            return then;
        case BrowserNow::Used:
            return seen.walk == Outcome::BrowserLost || seen.browser_held ? Then::NewBrowser
                                                                          : Then::CleanUp;
        case BrowserNow::Spoiled:
            return Then::NewBrowser;
    }
    return then;
}

// Done with the number, which ends as `end` unless it has its end already:
// the browser is put back or replaced, then the worker takes the next. A run
// that is not running starts no browser.
NumberFate finish(const NumberSeen& seen, NumberEnd end) {
    Then then = browser_first(seen, Then::Next);
    if (then == Then::NewBrowser && seen.state != RunState::Running) then = Then::Next;
    return fate(seen.ended ? std::nullopt : std::optional<NumberEnd>(end), then);
}

// Another try, once the browser is put back or replaced.
NumberFate again(const NumberSeen& seen) {
    return fate(std::nullopt, browser_first(seen, Then::Walk));
}

}  // namespace

std::optional<Outcome> walk_met(const NumberSeen& seen) {
    if (seen.walk == Outcome::CarrierPageError && seen.site_silent)
        return Outcome::SiteDidNotAnswer;
    return seen.walk;
}

NumberFate decide_fate(const NumberSeen& seen) {
    // No browser could be had: the worker leaves, and a number without an
    // end goes back to the others.
    if (seen.browser == BrowserNow::None)
        return {std::nullopt, !seen.ended, std::nullopt, Then::Leave};
    const bool running = seen.state == RunState::Running;
    const std::optional<Outcome> met = walk_met(seen);
    if (!met) {
        if (running) return fate(std::nullopt, Then::Walk);
        // Cut off before a try: one that was never begun goes back untold;
        // one that was told as started ends as stopped.
        if (!seen.tried) return {std::nullopt, true, std::nullopt, Then::Leave};
        return fate(NumberEnd::Stopped, Then::Leave);
    }
    if (seen.ended) return finish(seen, *seen.ended);
    switch (*met) {
        case Outcome::Record:
            return finish(seen, NumberEnd::Record);
        case Outcome::Skipped:
            return finish(seen, NumberEnd::Skipped);
        case Outcome::Failed:
            return finish(seen, NumberEnd::Failed);
        case Outcome::PageHung:
        case Outcome::OverBudget:
            // Ended here, whatever the run's state: the number is walked
            // again on resume. A page that still holds the browser takes it.
            return finish(seen, NumberEnd::Failed);
        case Outcome::CarrierPageError:
            if (!running) return fate(NumberEnd::Stopped, Then::Leave);
            if (seen.page_errors > seen.retries || seen.over_budget)
                return finish(seen, NumberEnd::Failed);
            return again(seen);
        case Outcome::BrowserLost:
            // A stop or the run's end took the browser, or needs no other.
            if (!running) return fate(NumberEnd::Stopped, Then::Leave);
            if (seen.losses > seen.retries || seen.over_budget)
                return finish(seen, NumberEnd::Failed);
            return again(seen);
        case Outcome::SiteDidNotAnswer:
            // The browser is put back (replaced only while the run goes on)
            // before the run waits for the site; then the site's absence
            // ends the run, whatever else was asked of it.
            if (seen.browser == BrowserNow::Used) return fate(std::nullopt, Then::CleanUp);
            if (seen.browser == BrowserNow::Spoiled && running)
                return fate(std::nullopt, Then::NewBrowser);
            if (!seen.site_gone) return fate(std::nullopt, Then::WaitForSite);
            if (*seen.site_gone)
                return {NumberEnd::SiteDidNotAnswer, false, RunOutcome::SiteDidNotAnswer,
                        Then::Leave};
            if (!running) return fate(NumberEnd::Stopped, Then::Leave);
            return fate(std::nullopt, Then::Walk);
    }
    return finish(seen, NumberEnd::Failed);
}

}  // namespace quellvar
