#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "log/log_callback.hpp"
#include "net/officer_lookup.hpp"
#include "site/carrier_fields.hpp"
#include "site/carrier_record.hpp"
#include "site/page_trouble.hpp"

namespace quellvar {

namespace webdriver {
class Session;
class Wait;
}  // namespace webdriver

// Looks up the company officer for a USDOT number.
using OfficerLookup =
    std::function<OfficerNames(std::string_view dot_number, std::string_view local_legal_name)>;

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

// What the walk reads of the snapshot (USDOT status, operating authority
// status, entity type, MCS-150 form date, the "Other Information" box and the
// "SMS Results" link) and of the registration details (the legal name first,
// then the rest), each page in one round trip with read_fields.
const std::vector<FieldQuery>& snapshot_queries();
const std::vector<FieldQuery>& registration_queries();

// What the current window shows, in one round trip (see ShownPage).
ShownPage read_shown_page(webdriver::Session& session);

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

// A browser window that would not close, even after a dialog in it was
// dismissed. The browser is no longer down to the query window and should be
// restarted.
class WindowNotClosedError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The clean-up after one walk: closes every window but `original_window`, by
// handle and in whatever order the browser lists them (`current_window`, the
// browser's current window when known, first and without switching to it),
// and switches back to `original_window`. A window whose close is refused
// for an open dialog has the dialog dismissed and is closed again. False
// when `original_window` is gone (the browser's last window is never
// closed). Throws
// WindowNotClosedError, after switching back, when another window is still
// open; other browser failures throw their webdriver errors.
bool return_to_query_window(webdriver::Session& session, const std::string& original_window,
                            std::optional<std::string> current_window = std::nullopt);

// Fills the record from the registration details as read_fields gives them
// (registration_queries() order): the legal name, contact details, the
// second column, the operation and cargo classifications and the vehicle
// table, asking `officer_lookup` for the company officer. Throws when a value
// the record cannot do without is missing or not text.
void read_registration_values(CarrierRecord& record, const nlohmann::json& values,
                              const OfficerLookup& officer_lookup, const LogCallback& log);

// A vehicle-table count: commas removed, blanks trimmed, empty is 0. Text
// that is not a whole number is logged and gives nothing.
std::optional<long long> safe_int_conversion(std::string_view text, const LogCallback& log);

}  // namespace quellvar
