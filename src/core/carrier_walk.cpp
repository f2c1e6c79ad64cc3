/*
 * Walks one carrier through the browser: the number is typed into the query page, the snapshot
 * opens in a second window, and that window is followed through the SMS results to the
 * registration details, filling a record on the way. scrape_carrier builds a Walk for the call,
 * and run() turns the way the steps end into a result: a Skip becomes a logged skip line, other
 * failures a fatal line, while a lost browser or a site refusal leaves as an exception. The steps
 * share the browser's current window, so each depends on the page the step before it left open.
 * The windows stay open afterwards; they have to be closed before the next walk, because the
 * result window is recognised merely by not being the query window.
 */
#include "carrier_walk.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <stdexcept>
#include <vector>

#include "browser_health.hpp"
#include "carrier_text.hpp"
#include "mc_number.hpp"
#include "webdriver/error.hpp"
#include "webdriver/keys.hpp"
#include "webdriver/session.hpp"
#include "webdriver/wait.hpp"

namespace quellvar {

namespace wd = webdriver;

namespace {

// Compared for equality with the page title after the SMS link is followed, so one changed
// character would let the search form pass for a carrier's page.
const char* const SIMPLE_SEARCH_TITLE = "Safety Measurement System - Simple Search";

// Ends the walk for one carrier with a line of its own.
struct Skip {
    // Skip does not derive from std::exception, so the handlers for std::exception further down
    // let it through to run(), which logs this line as it stands.
    std::string line;
};

// With "col1" and "Email:" this gives
// //ul[@class='col1']//li[label[contains(text(),'Email:')]]/span. Both arguments land inside
// single quotes, so neither may contain one.
std::string registration_xpath(const char* column, const char* label) {
    return std::string("//ul[@class='") + column + "']//li[label[contains(text(),'" + label +
           "')]]/span";
}

// The text between the first capital X and the next one (or the end),
// trimmed; nothing when the text has no capital X.
std::optional<std::string> piece_after_x(const std::string& text) {
    // For "X AB X C" the marks are at 0 and 5, so the length is 5 - 0 - 1 = 4 and " AB " is
    // trimmed to "AB". With a single X the piece runs to the end of the text.
    const auto first = text.find('X');
    if (first == std::string::npos) return std::nullopt;
    const auto next = text.find('X', first + 1);
    return trim(
        text.substr(first + 1, next == std::string::npos ? std::string::npos : next - first - 1));
}

std::string before_first_line_break(const std::string& text) {
    // Without a line break find returns npos, and substr(0, npos) is the whole text.
    return text.substr(0, text.find('\n'));
}

// Joins the pieces of an address into one line: every <br> a blank, runs
// of white space one blank, no blanks at either end.
std::string clean_address(std::string html) {
    // Each search starts over from the front; it ends because the blank put in can never form a
    // new "<br>".
    for (std::size_t at; (at = html.find("<br>")) != std::string::npos;) html.replace(at, 4, " ");
    return collapse_white_space(html);
}

std::string join(const std::vector<std::string>& pieces, const char* separator) {
    // The separator goes in once `out` has text, so no pieces give an empty string, and "A" and
    // "B" joined by ", " give "A, B".
    std::string out;
    for (const std::string& piece : pieces) {
        if (!out.empty()) out += separator;
        out += piece;
    }
    return out;
}

// What the current page shows when it is an error page rather than the
// site's: the browser's error code, or the site's refusal by its title or
// main heading.
const char* const ERROR_PAGE_SCRIPT = R"(
const code = document.querySelector('.error-code');
const heading = document.querySelector('h1');
return [document.URL, code ? code.textContent : '', document.title,
        heading ? heading.textContent : ''];)";

class Walk {
  public:
    // Keeps a reference to the context, which must therefore outlive the Walk.
    Walk(std::uint64_t mc, const WalkContext& context)
        : mc_(mc), mc_text_(std::to_string(mc)), context_(context) {}

    // BrowserLost and SiteDidNotAnswer are std::exceptions too, so their handlers must stand
    // before the general one, or they would be logged as fatal and returned as Failed. What the
    // rethrow helpers throw from inside a handler is not caught by the handlers beside it and goes
    // straight to the caller.
    WalkResult run() {
        try {
            if (!context_.session) throw BrowserLost("the browser is not running");
            return {WalkResult::Outcome::Record, walk()};
        } catch (const BrowserLost&) {
            throw;
        } catch (const SiteDidNotAnswer&) {
            throw;
        } catch (const Skip& skip) {
            // The look at the page comes before the log line, so a number that met an error page
            // leaves no skip line behind when the exception goes out.
            rethrow_if_site_did_not_answer();
            log(skip.line);
            return {WalkResult::Outcome::Skipped, std::nullopt};
        } catch (const std::exception& e) {
            rethrow_if_browser_gone(e);
            rethrow_if_site_did_not_answer();
            log("Fatal error on " + mc_text_ + ": " + e.what());
        }
        return {WalkResult::Outcome::Failed, std::nullopt};
    }

  private:
    // Dereferences without a check: run() has turned a null session into BrowserLost before any
    // step gets here.
    wd::Session& session() const { return *context_.session; }
    const wd::Wait& wait() const { return *context_.wait; }
    void log(const std::string& line) const {
        if (context_.log) context_.log(line);
    }
    // Tells a lost browser apart from a page that lacks something, before
    // a catch-all turns it into a skip line or "N/A".
    void rethrow_if_browser_gone(const std::exception& e) const {
        if (context_.session && is_browser_gone(e, session())) throw BrowserLost(e.what());
    }
    // A walk that found nothing may have been shown an error page instead
    // of the site's: the browser's own (no connection, no name, a reset) or
    // the site's refusal. Only the failing roads pay for this look.
    void rethrow_if_site_did_not_answer() const {
        if (!context_.session) return;
        std::optional<std::string> refusal;
        // If even this look fails, the walk keeps the ending it already had. The throw stands
        // after the try block, since inside it the handler would swallow SiteDidNotAnswer.
        try {
            refusal = site_refusal(session());
        } catch (const std::exception&) {
            return;
        }
        if (refusal) throw SiteDidNotAnswer(*refusal);
    }
    Skip skip(const std::string& what) const { return Skip{"MC Number " + mc_text_ + ": " + what}; }

    // Runs `step`; a missing element becomes the "required elements" skip,
    // other failures go on to the fatal line.
    template <class Step>
    auto required(Step step) {
        try {
            return step();
        } catch (const wd::W3CError& e) {
            if (e.is_no_such_element()) throw skip("Required elements not found. Skipping.");
            throw;
        }
    }

    std::string read_text(const std::string& xpath) {
        return session().find_element(wd::By::xpath(xpath)).text();
    }

    // The order is fixed: the snapshot is read before the click that leaves it, and the legal name
    // is waited for before the other registration fields. The record is handed out only when the
    // whole walk succeeds; a skip halfway discards what was read.
    CarrierRecord walk() {
        open_snapshot();
        CarrierRecord record;
        record["MC Number"] = "MC " + padded_mc(mc_);
        read_snapshot(record);
        open_registration();
        const std::string raw_legal_name = read_legal_name();
        try {
            read_registration(record, raw_legal_name);
        } catch (const Skip&) {
            throw;
        } catch (const std::exception& e) {
            // Past the legal name, a std::exception from a field without its own fallback ends as
            // a skip with its message, not as the fatal line.
            throw Skip{std::string("Error during data extraction: ") + e.what()};
        }
        log("Data Extracted for MC Number " + mc_text_);
        return record;
    }

    void open_snapshot() {
        wd::Element query = wait().until(
            wd::presence_of_element_located(wd::By::css("input[name='query_string']")));
        // The query page is reused between walks and typed keys are added to what a field holds,
        // so a number left from the carrier before would run into this one.
        query.clear();
        query.send_keys(mc_text_);
        wd::Element submit =
            wait().until(wd::element_to_be_clickable(wd::By::css("input[type='SUBMIT']")));
        // Counted before the key press; counted afterwards, the new window could already be
        // included and the wait would want one more. With just the query page open, `before` is 1
        // and the wait ends at 2 windows.
        const std::size_t before = session().window_handles().size();
        // Control held while Enter is pressed: the result opens in a new
        // window and the query page stays as it is.
        submit.send_keys(std::string(wd::keys::CONTROL) + wd::keys::ENTER);
        wait().until(wd::number_of_windows_to_be_greater_than(before));
        std::optional<std::string> result_window;
        // Takes the first window that is not the query page, so a window left over from an earlier
        // walk could be taken for the result.
        for (const std::string& handle : session().window_handles()) {
            if (handle != context_.original_window) {
                result_window = handle;
                break;
            }
        }
        if (!result_window) throw std::runtime_error("no result window besides the query page");
        session().switch_to_window(*result_window);
        try {
            wait().until(wd::number_of_windows_to_be_greater_than(1));
        } catch (const std::exception&) {
            throw skip("Timed out waiting for page load. Skipping.");
        }
    }

    void read_snapshot(CarrierRecord& record) {
        // These three fields are mandatory: if one is missing, the carrier is skipped. The form
        // date below is optional and falls back to "N/A".
        required([&] {
            record["USDOT Status"] =
                trim(read_text("//th[contains(., 'USDOT Status:')]/following-sibling::td"));
            record["Operating Authority Status"] = before_first_line_break(trim(read_text(
                "//th[contains(., 'Operating Authority Status:')]/following-sibling::td[1]")));
            record["Entity Type"] =
                trim(read_text("//th[contains(., 'Entity Type:')]/following-sibling::td[1]"));
            return 0;
        });
        try {
            record["MCS-150 Form Date"] =
                trim(read_text("//th[contains(., 'MCS-150 Form Date:')]/following-sibling::td[1]"));
        } catch (const std::exception&) {
            record["MCS-150 Form Date"] = "N/A";
        }
        required([&] {
            // The element is not used; its presence is the condition for going on.
            session().find_element(
                wd::By::xpath("//b[contains(text(), 'Other Information for this Carrier')]"));
            return 0;
        });
        wd::Element sms =
            required([&] { return session().find_element(wd::By::link_text("SMS Results")); });
        sms.click();
        // The click can end on the search form instead of a carrier's results. There is nothing to
        // read there, so it counts as a missing element.
        if (session().title() == SIMPLE_SEARCH_TITLE) {
            throw skip("Required elements not found. Skipping.");
        }
    }

    void open_registration() {
        const wd::By link_by = wd::By::link_text("Carrier Registration Details");
        std::optional<wd::Element> link;
        try {
            wait().until(wd::presence_of_element_located(link_by));
            link = wait().until(wd::element_to_be_clickable(link_by));
        } catch (const std::exception&) {
            throw skip("Timed out waiting for Registration link. Skipping.");
        }
        try {
            // A click may fail although the link counts as clickable, for example when something
            // covers it. The link is then scrolled into view and clicked once more; a second
            // failure skips the carrier.
            link->click();
            return;
        } catch (const std::exception&) {
        }
        required([&] {
            // The element's reference goes in the argument list, which is how the script receives
            // the link as arguments[0].
            session().execute_script("arguments[0].scrollIntoView();",
                                     nlohmann::json::array({link->reference()}));
            return 0;
        });
        try {
            link->click();
        } catch (const std::exception&) {
            throw Skip{"MC Number " + mc_text_ +
                       " Skipped. Cannot click Carrier Registration Details link."};
        }
    }

    std::string read_legal_name() {
        try {
            // The registration fields read afterwards are looked up without waiting, so this wait
            // is what gives the page time to appear.
            return wait()
                .until(wd::presence_of_element_located(
                    wd::By::xpath(registration_xpath("col1", "Legal Name:"))))
                .text();
        } catch (const std::exception&) {
            throw skip("Timed out waiting for Legal Name. Skipping.");
        }
    }

    void read_registration(CarrierRecord& record, const std::string& raw_legal_name) {
        // The record gets the normalized name, while the officer lookup below is given the name as
        // the page shows it.
        record["Legal Name"] = normalize_legal_name(raw_legal_name);
        record["Telephone"] = read_text(registration_xpath("col1", "Telephone:"));
        record["Email"] = read_text(registration_xpath("col1", "Email:"));
        // The inner HTML is read because clean_address needs the <br> marks between the lines. A
        // failure at any point here sets both fields to "N/A", even if the address was already
        // stored, so the two always agree.
        try {
            const nlohmann::json html =
                session()
                    .find_element(wd::By::xpath(registration_xpath("col1", "Address:")))
                    .property("innerHTML");
            const std::string address = clean_address(html.get<std::string>());
            record["Address"] = address;
            record["State"] = state_code_from_address(address);
        } catch (const std::exception&) {
            record["Address"] = "N/A";
            record["State"] = "N/A";
        }
        const std::string dot = read_text(registration_xpath("col1", "U.S. DOT#:"));
        record["U.S DOT"] = dot;
        // The officer is looked up before the rest is read, so a carrier
        // skipped below has still been asked for.
        auto [full_name, first_name] = context_.fetch_officer_names
                                           ? context_.fetch_officer_names(dot, raw_legal_name)
                                           : OfficerNames{};
        record["Carrier Full Name"] = full_name;
        record["Carrier Name"] = first_name;
        // The record's keys double as the page's labels: "VMT Year" is read from the label
        // containing "VMT Year:". Renaming a key here changes what is searched for.
        for (const char* field :
             {"Vehicle Miles Traveled", "VMT Year", "Power Units", "DUNS Number", "Drivers",
              "Carrier Operation", "Passenger", "HM", "HHG", "New Entrant"}) {
            record[field] =
                read_text(registration_xpath("col2", (std::string(field) + ":").c_str()));
        }

        const std::string operation =
            session()
                .find_element(
                    wd::By::xpath("//ul[@class='opClass']//li[contains(@class,'checked')]"))
                .text();
        auto classification = piece_after_x(operation);
        // Without a mark the carrier is skipped through the handler in walk(), whereas a cargo
        // item without one is listed as "Unknown".
        if (!classification) {
            throw std::runtime_error("the checked operation classification \"" + operation +
                                     "\" has no X mark");
        }
        record["Operation Classification"] = *classification;
        record["Cargo Info"] = read_vehicle_table();

        std::vector<std::string> cargo;
        // find_elements gives an empty list when nothing is checked, so such a carrier gets an
        // empty cargo field and is not skipped.
        for (const wd::Element& item : session().find_elements(
                 wd::By::xpath("//ul[@class='cargo']//li[contains(@class, 'checked')]"))) {
            cargo.push_back(piece_after_x(item.text()).value_or("Unknown"));
        }
        record["Cargo Classifications"] = join(cargo, ", ");
    }

    std::string read_vehicle_table() {
        wd::Element table =
            session().find_element(wd::By::xpath("//table[contains(., 'Vehicle Type')]"));
        std::vector<wd::Element> rows = table.find_elements(wd::By::tag_name("tr"));
        std::vector<std::string> phrases;
        // Row 0 is passed over as the heading. A row with type T and counts "1,200", "0" and "3"
        // yields "T: Owned - 1200" and "T: Trip Leased - 3"; counts of zero or less leave no
        // phrase.
        for (std::size_t r = 1; r < rows.size(); ++r) {
            const std::string type = rows[r].find_element(wd::By::class_name("vehType")).text();
            std::vector<wd::Element> cells = rows[r].find_elements(wd::By::tag_name("td"));
            auto cell = [&](std::size_t i) -> const wd::Element& {
                // Too few cells throw, which skips the carrier, instead of reading past the end of
                // the vector.
                if (i >= cells.size()) {
                    throw std::runtime_error("vehicle row \"" + type + "\" has " +
                                             std::to_string(cells.size()) + " count cells");
                }
                return cells[i];
            };
            // Phrases are added after all three counts are read, so one unreadable count drops the
            // whole row but not the rows after it.
            auto owned = safe_int_conversion(cell(0).text(), context_.log);
            if (!owned) continue;
            auto term = safe_int_conversion(cell(1).text(), context_.log);
            if (!term) continue;
            auto trip = safe_int_conversion(cell(2).text(), context_.log);
            if (!trip) continue;
            if (*owned > 0) phrases.push_back(type + ": Owned - " + std::to_string(*owned));
            if (*term > 0) phrases.push_back(type + ": Term Leased - " + std::to_string(*term));
            if (*trip > 0) phrases.push_back(type + ": Trip Leased - " + std::to_string(*trip));
        }
        return join(phrases, ", ");
    }

    std::uint64_t mc_;
    std::string mc_text_;
    const WalkContext& context_;
};

}  // namespace

// "1,234" gives 1234 and "-5" gives -5, while "12.5", a lone "-" and a number too large for long
// long are logged and give nothing. Callers must tell nothing apart from 0, which is what blank
// text gives.
std::optional<long long> safe_int_conversion(std::string_view text, const LogCallback& log) {
    std::string digits;
    for (char c : text) {
        if (c != ',') digits += c;
    }
    digits = trim(digits);
    if (digits.empty()) return 0;
    std::string_view number = digits;
    bool negative = false;
    // The sign is taken off by hand because std::from_chars does not accept a leading plus.
    if (number.front() == '+' || number.front() == '-') {
        negative = number.front() == '-';
        number.remove_prefix(1);
    }
    long long value = 0;
    bool all_digits = !number.empty();
    // from_chars would accept a second minus and stop quietly at a stray character, so digits
    // alone are let through: "--5" fails here.
    for (char c : number) all_digits = all_digits && c >= '0' && c <= '9';
    if (all_digits) {
        auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
        if (error == std::errc() && end == number.data() + number.size()) {
            return negative ? -value : value;
        }
    }
    if (log) log("Invalid integer value found in table. Skipping.");
    return std::nullopt;
}

std::optional<std::string> site_refusal(wd::Session& session) {
    const nlohmann::json page = session.execute_script(ERROR_PAGE_SCRIPT);
    // The script returns exactly four values: address, error code, title and heading. Any other
    // shape counts as no refusal.
    if (!page.is_array() || page.size() != 4) return std::nullopt;
    auto text = [&](std::size_t i) {
        return page[i].is_string() ? trim(page[i].get<std::string>()) : std::string();
    };
    const std::string url = text(0);
    const std::string code = text(1);
    if (url.starts_with("chrome-error://") || !code.empty()) {
        return code.empty() ? std::string("the browser could not load the page") : code;
    }
    static const std::array<std::string_view, 8> refusals = {
        "access denied",    "forbidden",       "service unavailable", "bad gateway",
        "gateway time-out", "gateway timeout", "too many requests",   "request rejected",
    };
    // Error pages lead with the refusal ("Access Denied", "503 Service
    // Unavailable"); a carrier's own page may merely mention the words.
    for (const std::string& shown : {text(2), text(3)}) {
        std::string lower = to_lower(shown);
        // "503 Service Unavailable" becomes "service unavailable" and matches, while the text
        // returned keeps its number and capitals. A text made up of these characters alone is
        // erased entirely and matches nothing.
        lower.erase(0, lower.find_first_not_of("0123456789 -:"));
        for (std::string_view refusal : refusals) {
            if (lower.starts_with(refusal)) return shown;
        }
    }
    return std::nullopt;
}

WalkResult scrape_carrier(std::uint64_t mc, const WalkContext& context) {
    return Walk(mc, context).run();
}

bool return_to_query_window(wd::Session& session, const std::string& original_window) {
    std::vector<std::string> handles = session.window_handles();
    for (std::size_t i = 1; i < handles.size(); ++i) {
        try {
            // Closing a window leaves the session without a current one, so each round has to
            // switch first. A failure affects that window alone and the loop goes on.
            session.switch_to_window(handles[i]);
            session.close_window();
        } catch (const std::exception&) {
        }
    }
    // Asked again because the first list is out of date after the closing, and switching to a
    // window that no longer exists would throw.
    handles = session.window_handles();
    if (std::find(handles.begin(), handles.end(), original_window) == handles.end()) return false;
    session.switch_to_window(original_window);
    return true;
}

}  // namespace quellvar
