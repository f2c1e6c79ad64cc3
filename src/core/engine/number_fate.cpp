#include "engine/number_fate.hpp"

namespace quellvar {

using Then = NumberFate::Then;
using Outcome = WalkResult::Outcome;

NumberFate decide_fate(const NumberSeen& seen) {
    const bool running = seen.state == RunState::Running;
    if (!seen.walk) {
        if (running) return {};
        // Cut off before a try: one that was never begun goes back untold;
        // one that was told as started ends as stopped.
        if (!seen.tried) return {std::nullopt, true, std::nullopt, Then::Leave};
        return {NumberEnd::Stopped, false, std::nullopt, Then::Leave};
    }
    switch (*seen.walk) {
        case Outcome::Record:
            return {NumberEnd::Record, false, std::nullopt, Then::Next};
        case Outcome::Skipped:
            return {NumberEnd::Skipped, false, std::nullopt, Then::Next};
        case Outcome::Failed:
            return {NumberEnd::Failed, false, std::nullopt, Then::Next};
        case Outcome::PageHung:
        case Outcome::OverBudget:
            // Ended here, whatever the control says: the number is walked
            // again on resume. A page that still holds the browser takes it.
            return {NumberEnd::Failed, false, std::nullopt,
                    seen.browser_held ? Then::NewBrowserAndNext : Then::Next};
        case Outcome::CarrierPageError:
            if (!running) return {NumberEnd::Stopped, false, std::nullopt, Then::Leave};
            if (seen.page_error_too_often || seen.over_budget)
                return {NumberEnd::Failed, false, std::nullopt, Then::Next};
            return {};
        case Outcome::BrowserLost:
            // A stop or the run's end took the browser, or needs no other.
            if (!running) return {NumberEnd::Stopped, false, std::nullopt, Then::Leave};
            if (seen.lost_too_often || seen.over_budget)
                return {NumberEnd::Failed, false, std::nullopt, Then::NewBrowserAndNext};
            return {std::nullopt, false, std::nullopt, Then::NewBrowserAndTry};
        case Outcome::SiteDidNotAnswer:
            if (seen.site_gone)
                return {NumberEnd::SiteDidNotAnswer, false, RunOutcome::SiteDidNotAnswer,
                        Then::Leave};
            if (!running) return {NumberEnd::Stopped, false, std::nullopt, Then::Leave};
            return {};
    }
    return {NumberEnd::Failed, false, std::nullopt, Then::Next};
}

}  // namespace quellvar
