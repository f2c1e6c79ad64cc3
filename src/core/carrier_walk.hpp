#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "carrier_record.hpp"
#include "log_callback.hpp"
#include "officer_lookup.hpp"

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
};

// The browser itself is gone (closed, crashed, its ChromeDriver dead), as
// opposed to a page that lacks an element. Nothing was logged for the MC
// number: the run replaces the browser and walks it again.
class BrowserLost : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The site did not answer the MC number's pages: the browser showed its own
// error page, or the site its refusal. Nothing was logged for the MC number;
// what() says what was seen.
class SiteDidNotAnswer : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// How one carrier's walk ended; every ending but a record logged its line.
struct WalkResult {
    enum class Outcome { Record, Skipped, Failed };
    Outcome outcome = Outcome::Failed;
    std::optional<CarrierRecord> record;  // with Outcome::Record
};

// Types the MC number into the SAFER query, opens the snapshot in a new
// window and follows it to the SMS registration details. Returns the record,
// or how the walk ended after logging why the number was skipped. Throws
// BrowserLost and SiteDidNotAnswer only; leaves the windows it opened for the
// caller to close.
WalkResult scrape_carrier(std::uint64_t mc, const WalkContext& context);

// When the current page is an error page instead of the site's (the
// browser's own, such as a refused connection, or the site's refusal such as
// "Access Denied" or "Service Unavailable"), what it says; else nothing.
std::optional<std::string> site_refusal(webdriver::Session& session);

// The clean-up after one walk: closes every window after the first one the
// browser lists and switches back to `original_window`. False when that
// window is gone. A window that cannot be closed is passed over; other
// browser failures throw.
bool return_to_query_window(webdriver::Session& session, const std::string& original_window);

// A vehicle-table count: commas removed, blanks trimmed, empty is 0. Text
// that is not a whole number is logged and gives nothing.
std::optional<long long> safe_int_conversion(std::string_view text, const LogCallback& log);

}  // namespace quellvar
