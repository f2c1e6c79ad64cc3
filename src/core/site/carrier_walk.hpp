#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "log/log_callback.hpp"
#include "site/carrier_record.hpp"
#include "site/registration_page.hpp"

namespace quellvar {

namespace webdriver {
class Session;
class Wait;
}  // namespace webdriver

// What one carrier's walk works on: the browser with the query page open in
// `original_window` and MC/MX selected, the run's explicit wait, the log and
// the officer lookup. A null session stands for a browser that could not be
// restarted.
struct WalkContext {
    webdriver::Session* session;
    const webdriver::Wait* wait;
    std::string original_window;
    LogCallback log;
    OfficerLookup fetch_officer_names;
    // The end of the MC number's time budget: no wait or command of the
    // walk lasts past it. None: no budget.
    std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt;
};

// How one walk ended, and the result window, once the walk has switched to
// it (it stays the browser's current window; the clean-up closes it first).
// A skip or a failure has logged its line, a page that stopped answering
// too; the roads on which the MC number may be walked again, and the end of
// its time budget, have logged nothing.
struct WalkResult {
    enum class Outcome {
        Record,
        Skipped,
        Failed,
        PageHung,          // the page held a command up (a script that never
                           // returns) and was closed; the browser is there
        BrowserLost,       // the browser itself is gone (closed, crashed, its
                           // ChromeDriver dead), as opposed to a page that
                           // lacks an element
        SiteDidNotAnswer,  // the SAFER query's result was Chromium's error page, or
                           // a page was the site's refusal
        CarrierPageError,  // Chromium's error page on the carrier's own pages, after
                           // SAFER had answered: a redirect loop, a reset
        OverBudget,        // the MC number's time budget ran out during the walk
    };
    Outcome outcome = Outcome::Failed;
    std::optional<CarrierRecord> record;  // with Outcome::Record
    // With BrowserLost, SiteDidNotAnswer and CarrierPageError: what was seen
    // (for an error page, Chromium's name of the error).
    std::string problem;
    // With PageHung and OverBudget: the page still holds the browser (on a
    // Grid, where it cannot be closed from here); the browser must go.
    bool browser_held = false;
    std::optional<std::string> result_window;
};

// Types the MC number into the SAFER query, opens the snapshot in a new
// window and follows it to the SMS registration details. Returns the record,
// or how the walk ended. Throws nothing but a failure of the log itself;
// leaves the windows it opened for the caller to close.
WalkResult scrape_carrier(std::uint64_t mc, const WalkContext& context);

}  // namespace quellvar
