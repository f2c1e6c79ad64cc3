#include "site/carrier_walk.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <iterator>
#include <stdexcept>
#include <vector>

#include "site/carrier_fields.hpp"
#include "site/carrier_text.hpp"
#include "site/mc_number.hpp"
#include "webdriver/error.hpp"
#include "webdriver/failure.hpp"
#include "webdriver/keys.hpp"
#include "webdriver/session.hpp"
#include "webdriver/wait.hpp"

namespace quellvar {

namespace wd = webdriver;

namespace {

const char* const SIMPLE_SEARCH_TITLE = "Safety Measurement System - Simple Search";

std::string registration_xpath(const char* column, const char* label) {
    return std::string("//ul[@class='") + column + "']//li[label[contains(text(),'" + label +
           "')]]/span";
}

// The text between the first capital X and the next one (or the end),
// trimmed; nothing when the text has no capital X.
std::optional<std::string> piece_after_x(const std::string& text) {
    const auto first = text.find('X');
    if (first == std::string::npos) return std::nullopt;
    const auto next = text.find('X', first + 1);
    return trim(
        text.substr(first + 1, next == std::string::npos ? std::string::npos : next - first - 1));
}

std::string before_first_line_break(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

std::string join(const std::vector<std::string>& pieces, const char* separator) {
    std::string out;
    for (const std::string& piece : pieces) {
        if (!out.empty()) out += separator;
        out += piece;
    }
    return out;
}

// The result window: the first handle the browser lists that was not there
// before the submit, once the browser has more windows than then.
wd::Condition<std::string> new_window_since(std::vector<std::string> before) {
    return {"a new browser window besides the " + std::to_string(before.size()) + " open before",
            [before](wd::Session& session) -> std::optional<std::string> {
                const std::vector<std::string> handles = session.window_handles();
                if (handles.size() <= before.size()) return std::nullopt;
                for (const std::string& handle : handles) {
                    if (std::find(before.begin(), before.end(), handle) == before.end()) {
                        return handle;
                    }
                }
                return std::nullopt;
            }};
}

// The registration details, read in one round trip once the legal name is
// there. The positions below name the values.
enum Registration : std::size_t {
    LEGAL_NAME,
    TELEPHONE,
    EMAIL,
    ADDRESS,
    US_DOT,
    FIRST_COL2_FIELD,
    OPERATION = FIRST_COL2_FIELD + 10,
    VEHICLE_TABLE,
    CARGO,
    REGISTRATION_VALUES
};

const char* const COL2_FIELDS[] = {
    "Vehicle Miles Traveled", "VMT Year",  "Power Units", "DUNS Number", "Drivers",
    "Carrier Operation",      "Passenger", "HM",          "HHG",         "New Entrant"};
static_assert(std::size(COL2_FIELDS) == OPERATION - FIRST_COL2_FIELD);

std::runtime_error no_such_element(const wd::By& by, const std::string& where = "") {
    return std::runtime_error("no such element: unable to locate " + by.describe() + where);
}

std::optional<std::string> text_value(const nlohmann::json& value) {
    if (value.is_null()) return std::nullopt;
    return value.get<std::string>();
}

// A value of the registration details that the record cannot do without.
std::string required_text(const nlohmann::json& values, std::size_t at) {
    if (auto text = text_value(values.at(at))) return *text;
    throw no_such_element(registration_queries()[at].by);
}

// What the current page shows when it is an error page rather than the
// site's: the browser's error code, or the site's refusal by its title or
// main heading.
const char* const ERROR_PAGE_SCRIPT = R"(
const code = document.querySelector('.error-code');
const heading = document.querySelector('h1');
return [document.URL, code ? code.textContent : '', document.title,
        heading ? heading.textContent : ''];)";

std::string vehicle_phrases(const nlohmann::json& rows, const LogCallback& log) {
    if (rows.is_null()) throw no_such_element(registration_queries()[VEHICLE_TABLE].by);
    std::vector<std::string> phrases;
    for (const nlohmann::json& row : rows) {
        const auto type = text_value(row.at("heading"));
        if (!type) {
            throw no_such_element(wd::By::class_name("vehType"), " in a vehicle table row");
        }
        const nlohmann::json& cells = row.at("cells");
        auto cell = [&](std::size_t i) {
            if (i >= cells.size()) {
                throw std::runtime_error("vehicle row \"" + *type + "\" has " +
                                         std::to_string(cells.size()) + " count cells");
            }
            return cells[i].get<std::string>();
        };
        auto owned = safe_int_conversion(cell(0), log);
        if (!owned) continue;
        auto term = safe_int_conversion(cell(1), log);
        if (!term) continue;
        auto trip = safe_int_conversion(cell(2), log);
        if (!trip) continue;
        if (*owned > 0) phrases.push_back(*type + ": Owned - " + std::to_string(*owned));
        if (*term > 0) phrases.push_back(*type + ": Term Leased - " + std::to_string(*term));
        if (*trip > 0) phrases.push_back(*type + ": Trip Leased - " + std::to_string(*trip));
    }
    return join(phrases, ", ");
}

}  // namespace

void read_registration_values(CarrierRecord& record, const nlohmann::json& values,
                              const OfficerLookup& officer_lookup, const LogCallback& log) {
    if (!values.is_array() || values.size() != registration_queries().size()) {
        throw std::runtime_error("the registration details are not one value per field");
    }
    const std::string raw_legal_name = values[LEGAL_NAME].get<std::string>();
    record["Legal Name"] = normalize_legal_name(raw_legal_name);
    record["Telephone"] = required_text(values, TELEPHONE);
    record["Email"] = required_text(values, EMAIL);
    // The address as a person reads it, on one line.
    if (const auto address = text_value(values[ADDRESS])) {
        const std::string line = collapse_white_space(*address);
        record["Address"] = line;
        record["State"] = state_code_from_address(line);
    } else {
        record["Address"] = "N/A";
        record["State"] = "N/A";
    }
    const std::string dot = required_text(values, US_DOT);
    record["U.S DOT"] = dot;
    // The officer is looked up before the rest is taken, so a carrier
    // skipped below has still been asked for.
    auto [full_name, first_name] =
        officer_lookup ? officer_lookup(dot, raw_legal_name) : OfficerNames{};
    record["Carrier Full Name"] = full_name;
    record["Carrier Name"] = first_name;
    for (std::size_t i = 0; i < std::size(COL2_FIELDS); ++i) {
        record[COL2_FIELDS[i]] = required_text(values, FIRST_COL2_FIELD + i);
    }

    const std::string operation = required_text(values, OPERATION);
    auto classification = piece_after_x(operation);
    if (!classification) {
        throw std::runtime_error("the checked operation classification \"" + operation +
                                 "\" has no X mark");
    }
    record["Operation Classification"] = *classification;
    record["Cargo Info"] = vehicle_phrases(values[VEHICLE_TABLE], log);

    std::vector<std::string> cargo;
    for (const nlohmann::json& item : values[CARGO]) {
        cargo.push_back(piece_after_x(item.get<std::string>()).value_or("Unknown"));
    }
    record["Cargo Classifications"] = join(cargo, ", ");
}

namespace {

// Why a walk stopped short of a record.
struct Stop {
    enum class Kind {
        Skip,         // `text` is the skip line
        Fatal,        // `text` is what failed, for the fatal line
        BrowserLost,  // `text` is what was seen
        PageHung,     // `text` is the error of the command the page held up
        Dialogs,      // the page's dialogs refused a step
        Trouble,      // an error page or the site's refusal, in `trouble`
    };
    Kind kind = Kind::Fatal;
    std::string text;
    std::optional<PageTrouble> trouble = std::nullopt;
};

template <class T>
using Step = Expected<T, Stop>;

Unexpected<Stop> skip_line(std::string line) { return {{Stop::Kind::Skip, std::move(line)}}; }

// A failure of the browser that the step has no line of its own for: the
// browser lost, the page hung or its dialogs, or the fatal line with the
// error's words.
Unexpected<Stop> stop_for(const wd::Failure& failure) {
    switch (failure.kind) {
        case wd::FailureKind::BrowserGone:
            return {{Stop::Kind::BrowserLost, failure.message}};
        case wd::FailureKind::PageHung:
            return {{Stop::Kind::PageHung, failure.message}};
        case wd::FailureKind::Dialogs:
            return {{Stop::Kind::Dialogs, failure.message}};
        default:
            return {{Stop::Kind::Fatal, failure.message}};
    }
}

// Failures that end the walk whatever the step: its own line would not be
// true of them.
bool overrides_step_line(const wd::Failure& failure) {
    return failure.kind == wd::FailureKind::BrowserGone ||
           failure.kind == wd::FailureKind::PageHung || failure.kind == wd::FailureKind::Dialogs;
}

// A failure of the browser that the step tells with `line`, unless the
// browser itself is gone, the page hung or its dialogs refused the step.
Unexpected<Stop> skip_unless_lost(const wd::Failure& failure, std::string line) {
    if (overrides_step_line(failure)) return stop_for(failure);
    return skip_line(std::move(line));
}

Unexpected<Stop> trouble_stop(PageTrouble trouble) {
    return {{Stop::Kind::Trouble, trouble.what, std::move(trouble)}};
}

// What a wait of the walk found: the awaited value, or a page that is not
// the site's, seen while the value was not there yet.
template <class T>
struct Found {
    std::optional<T> value;
    std::optional<PageTrouble> trouble = std::nullopt;
};

// `check` until it gives a value; while it gives none, the page is looked at
// too, so that an error page ends the wait at once instead of at its limit.
template <class T>
wd::Condition<Found<T>> unless_trouble(std::string description,
                                       std::function<std::optional<T>(wd::Session&)> check) {
    return {std::move(description), [check](wd::Session& session) -> std::optional<Found<T>> {
                try {
                    if (std::optional<T> value = check(session)) return Found<T>{std::move(value)};
                } catch (const wd::W3CError& e) {
                    if (!e.is_no_such_element()) throw;
                }
                if (auto trouble = page_trouble(read_shown_page(session)))
                    return Found<T>{std::nullopt, std::move(trouble)};
                return std::nullopt;
            }};
}

class Walk {
  public:
    Walk(std::uint64_t mc, const WalkContext& context)
        : mc_(mc), mc_text_(std::to_string(mc)), context_(context) {}

    WalkResult run() {
        WalkResult result;
        if (!context_.session) {
            result.outcome = WalkResult::Outcome::BrowserLost;
            result.problem = "the browser is not running";
            return result;
        }
        // The run's wait, bounded by the MC number's budget as well.
        wait_.emplace(session(), context_.wait ? context_.wait->limit() : WAIT_LIMIT,
                      context_.wait ? context_.wait->poll() : POLL_INTERVAL, context_.deadline,
                      context_.wait ? context_.wait->cancel() : nullptr);
        // No command of the walk lasts past the MC number's budget; the
        // clean-up after it has none.
        session().set_deadline(context_.deadline);
        struct Unbound {
            wd::Session& session;
            ~Unbound() { session.set_deadline(std::nullopt); }
        } unbound{session()};
        Step<CarrierRecord> walked = walk();
        if (walked) {
            result.record = std::move(*walked);
            result.outcome = WalkResult::Outcome::Record;
        } else {
            ending_for(walked.error(), result);
        }
        result.result_window = result_window_;
        return result;
    }

  private:
    wd::Session& session() const { return *context_.session; }
    const wd::Wait& wait() const { return *wait_; }
    void log(const std::string& line) const {
        if (context_.log) context_.log(line);
    }

    bool over_budget() const {
        // A wait or command cut at the deadline ends a moment after it.
        return context_.deadline &&
               std::chrono::steady_clock::now() + std::chrono::milliseconds(50) >=
                   *context_.deadline;
    }

    // Runs `step` with the browser; its failures become the walk's stops
    // (stop_for). A step may also return a stop of its own.
    template <class F>
    auto guarded(F step) -> decltype(step()) {
        auto done = wd::attempt(session(), step);
        if (!done) return stop_for(done.error());
        return std::move(*done);
    }

    // How a walk that did not end with a record ended. A lost browser, an
    // error page instead of the site's (the browser's own: no connection, no
    // name, a reset; or the site's refusal) and the end of the time budget
    // are for the caller to tell; a page that stopped answering is closed
    // first. Only the failing roads pay for the look at the page. Anything
    // else is a skip or a fatal error, each with its line.
    void ending_for(const Stop& stop, WalkResult& result) const {
        using Outcome = WalkResult::Outcome;
        if (stop.kind == Stop::Kind::BrowserLost) {
            result.outcome = Outcome::BrowserLost;
            result.problem = stop.text;
            return;
        }
        if (stop.kind == Stop::Kind::PageHung) {
            switch (wd::free_hung_pages(session(), context_.original_window)) {
                case wd::Freed::Yes:
                    break;
                case wd::Freed::NoDevTools:
                    result.browser_held = true;
                    break;
                case wd::Freed::RemoteEndSilent:
                    result.outcome = Outcome::BrowserLost;
                    result.problem = stop.text;
                    return;
            }
            if (over_budget()) {
                result.outcome = Outcome::OverBudget;
                return;
            }
            log("MC Number " + mc_text_ + ": the page stopped answering; skipped.");
            result.outcome = Outcome::PageHung;
            return;
        }
        if (over_budget()) {
            result.outcome = Outcome::OverBudget;
            return;
        }
        if (stop.kind == Stop::Kind::Dialogs) {
            log("MC Number " + mc_text_ + ": the page kept showing dialogs; skipped.");
            result.outcome = Outcome::Skipped;
            return;
        }
        std::optional<PageTrouble> trouble = stop.trouble;
        if (!trouble) trouble = trouble_seen();
        if (trouble) {
            result.problem = trouble->what;
            result.outcome = trouble_of(*trouble, safer_answered_) == TroubleOf::Carrier
                                 ? Outcome::CarrierPageError
                                 : Outcome::SiteDidNotAnswer;
            return;
        }
        if (stop.kind == Stop::Kind::Skip) {
            log(stop.text);
            result.outcome = Outcome::Skipped;
            return;
        }
        log("Fatal error on " + mc_text_ + ": " + stop.text);
        result.outcome = Outcome::Failed;
    }

    std::optional<PageTrouble> trouble_seen() const {
        try {
            return page_trouble(read_shown_page(session()));
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }

    Unexpected<Stop> skip(const std::string& what) const {
        return skip_line("MC Number " + mc_text_ + ": " + what);
    }
    Unexpected<Stop> required_elements_missing() const {
        return skip("Required elements not found. Skipping.");
    }

    Step<CarrierRecord> walk() {
        if (Step<void> opened = open_snapshot(); !opened) return unexpected(opened.error());
        CarrierRecord record;
        record["MC Number"] = "MC " + padded_mc(mc_);
        if (Step<void> read = read_snapshot(record); !read) return unexpected(read.error());
        if (Step<void> opened = open_registration(); !opened) return unexpected(opened.error());
        Step<nlohmann::json> registration = read_registration_details();
        if (!registration) return unexpected(registration.error());
        auto filled = wd::attempt(session(), [&] {
            read_registration_values(record, *registration, context_.fetch_officer_names,
                                     context_.log);
        });
        if (!filled) {
            return skip_unless_lost(filled.error(), std::string("Error during data extraction: ") +
                                                        filled.error().message);
        }
        log("Data Extracted for MC Number " + mc_text_);
        return record;
    }

    Step<void> open_snapshot() {
        return guarded([&]() -> Step<void> {
            wd::Element query = wait().value_of(
                wd::presence_of_element_located(wd::By::css("input[name='query_string']")));
            query.clear();
            query.send_keys(mc_text_);
            wd::Element submit =
                wait().value_of(clickable_element(wd::By::css("input[type='SUBMIT']")));
            const std::vector<std::string> before = session().window_handles();
            // Control held while Enter is pressed: the result opens in a new
            // window and the query page stays as it is.
            submit.send_keys(std::string(wd::keys::CONTROL) + wd::keys::ENTER);
            const std::string result_window = wait().value_of(new_window_since(before));
            session().switch_to_window(result_window);
            result_window_ = result_window;
            return {};
        });
    }

    Step<void> read_snapshot(CarrierRecord& record) {
        return guarded([&]() -> Step<void> {
            const nlohmann::json values = read_fields(session(), snapshot_queries());
            const auto usdot_status = text_value(values[0]);
            const auto authority = text_value(values[1]);
            const auto entity_type = text_value(values[2]);
            if (!usdot_status || !authority || !entity_type) return required_elements_missing();
            record["USDOT Status"] = trim(*usdot_status);
            record["Operating Authority Status"] = before_first_line_break(trim(*authority));
            record["Entity Type"] = trim(*entity_type);
            const auto form_date = text_value(values[3]);
            record["MCS-150 Form Date"] = form_date ? trim(*form_date) : "N/A";
            const std::optional<wd::Element> sms = session().element_from(values[5]);
            if (values[4].is_null() || !sms) return required_elements_missing();
            // SAFER has answered for this number: what goes wrong from here
            // on is the carrier's own pages.
            safer_answered_ = true;
            sms->click();
            // The page the click led to, with its title, in one look.
            const ShownPage shown = read_shown_page(session());
            if (auto trouble = page_trouble(shown)) return trouble_stop(std::move(*trouble));
            if (shown.title == SIMPLE_SEARCH_TITLE) return required_elements_missing();
            return {};
        });
    }

    Step<void> open_registration() {
        const wd::By link_by = wd::By::link_text("Carrier Registration Details");
        auto link = wd::attempt(session(), [&] {
            const Found<wd::Element> present = wait().value_of(unless_trouble<wd::Element>(
                "presence of the element located by " + link_by.describe(),
                [link_by](wd::Session& session) -> std::optional<wd::Element> {
                    return session.find_element(link_by);
                }));
            if (present.trouble) return present;
            return Found<wd::Element>{wait().value_of(clickable_element(link_by))};
        });
        if (!link) {
            return skip_unless_lost(
                link.error(),
                "MC Number " + mc_text_ + ": Timed out waiting for Registration link. Skipping.");
        }
        if (link->trouble) return trouble_stop(std::move(*link->trouble));
        const wd::Element& element = *link->value;
        auto clicked = wd::attempt(session(), [&] { element.click(); });
        if (clicked) return {};
        if (overrides_step_line(clicked.error())) return stop_for(clicked.error());
        // Something lies over the link: brought into view, it is clicked
        // once more.
        auto scrolled = wd::attempt(session(), [&] {
            session().execute_script("arguments[0].scrollIntoView();",
                                     nlohmann::json::array({element.reference()}));
        });
        if (!scrolled) {
            if (scrolled.error().kind == wd::FailureKind::NoSuchElement)
                return required_elements_missing();
            return stop_for(scrolled.error());
        }
        clicked = wd::attempt(session(), [&] { element.click(); });
        if (!clicked) {
            return skip_unless_lost(
                clicked.error(), "MC Number " + mc_text_ +
                                     " Skipped. Cannot click Carrier Registration Details link.");
        }
        return {};
    }

    // Waits for the legal name and reads it with the rest of the details,
    // all at the moment it is there.
    Step<nlohmann::json> read_registration_details() {
        auto values = wd::attempt(session(), [&] {
            Found<nlohmann::json> found = wait().value_of(unless_trouble<nlohmann::json>(
                "presence of the element located by " +
                    registration_queries()[LEGAL_NAME].by.describe(),
                [](wd::Session& session) -> std::optional<nlohmann::json> {
                    nlohmann::json values = read_fields(session, registration_queries(), true);
                    if (values.is_null()) return std::nullopt;
                    return values;
                }));
            // A text, or the legal name cannot be read.
            if (found.value) (*found.value)[LEGAL_NAME].get<std::string>();
            return found;
        });
        if (!values) {
            return skip_unless_lost(
                values.error(),
                "MC Number " + mc_text_ + ": Timed out waiting for Legal Name. Skipping.");
        }
        if (values->trouble) return trouble_stop(std::move(*values->trouble));
        return std::move(*values->value);
    }

    std::uint64_t mc_;
    std::string mc_text_;
    const WalkContext& context_;
    std::optional<wd::Wait> wait_;
    std::optional<std::string> result_window_;
    bool safer_answered_ = false;
};

}  // namespace

std::optional<long long> safe_int_conversion(std::string_view text, const LogCallback& log) {
    std::string digits;
    for (char c : text) {
        if (c != ',') digits += c;
    }
    digits = trim(digits);
    if (digits.empty()) return 0;
    std::string_view number = digits;
    bool negative = false;
    if (number.front() == '+' || number.front() == '-') {
        negative = number.front() == '-';
        number.remove_prefix(1);
    }
    long long value = 0;
    bool all_digits = !number.empty();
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

const std::vector<FieldQuery>& snapshot_queries() {
    static const std::vector<FieldQuery> queries = [] {
        auto cell = [](const char* label) {
            return FieldQuery{wd::By::xpath(std::string("//th[contains(., '") + label +
                                            "')]/following-sibling::td[1]")};
        };
        return std::vector<FieldQuery>{
            {wd::By::xpath("//th[contains(., 'USDOT Status:')]/following-sibling::td")},
            cell("Operating Authority Status:"),
            cell("Entity Type:"),
            cell("MCS-150 Form Date:"),
            {wd::By::xpath("//b[contains(text(), 'Other Information for this Carrier')]"),
             FieldTake::Element},
            {wd::By::link_text("SMS Results"), FieldTake::Element},
        };
    }();
    return queries;
}

const std::vector<FieldQuery>& registration_queries() {
    static const std::vector<FieldQuery> queries = [] {
        std::vector<FieldQuery> q(REGISTRATION_VALUES, FieldQuery{wd::By::xpath("")});
        q[LEGAL_NAME].by = wd::By::xpath(registration_xpath("col1", "Legal Name:"));
        q[TELEPHONE].by = wd::By::xpath(registration_xpath("col1", "Telephone:"));
        q[EMAIL].by = wd::By::xpath(registration_xpath("col1", "Email:"));
        q[ADDRESS].by = wd::By::xpath(registration_xpath("col1", "Address:"));
        q[US_DOT].by = wd::By::xpath(registration_xpath("col1", "U.S. DOT#:"));
        for (std::size_t i = 0; i < std::size(COL2_FIELDS); ++i) {
            q[FIRST_COL2_FIELD + i].by = wd::By::xpath(
                registration_xpath("col2", (std::string(COL2_FIELDS[i]) + ":").c_str()));
        }
        q[OPERATION].by = wd::By::xpath("//ul[@class='opClass']//li[contains(@class,'checked')]");
        q[VEHICLE_TABLE] = {wd::By::xpath("//table[contains(., 'Vehicle Type')]"), FieldTake::Rows,
                            wd::By::class_name("vehType").value};
        q[CARGO] = {wd::By::xpath("//ul[@class='cargo']//li[contains(@class, 'checked')]"),
                    FieldTake::Texts};
        return q;
    }();
    return queries;
}

ShownPage read_shown_page(wd::Session& session) {
    const nlohmann::json page = session.execute_script(ERROR_PAGE_SCRIPT);
    ShownPage shown;
    if (!page.is_array() || page.size() != 4) return shown;
    auto text = [&](std::size_t i) {
        return page[i].is_string() ? page[i].get<std::string>() : std::string();
    };
    shown.url = text(0);
    shown.error_code = text(1);
    shown.title = text(2);
    shown.heading = text(3);
    return shown;
}

WalkResult scrape_carrier(std::uint64_t mc, const WalkContext& context) {
    return Walk(mc, context).run();
}

namespace {

// Closes the current window; a dialog in it is dismissed and the close tried
// once more. The handles of the windows left.
std::vector<std::string> close_current_window(wd::Session& session) {
    try {
        return session.close_window();
    } catch (const wd::W3CError& e) {
        if (e.kind() != wd::ErrorKind::UnexpectedAlertOpen) throw;
    }
    try {
        session.dismiss_alert();
    } catch (const wd::W3CError& e) {
        // The refused close may have dismissed the dialog already.
        if (e.kind() != wd::ErrorKind::NoSuchAlert) throw;
    }
    return session.close_window();
}

}  // namespace

bool return_to_query_window(wd::Session& session, const std::string& original_window,
                            std::optional<std::string> current_window) {
    std::vector<std::string> handles = session.window_handles();
    std::vector<std::string> stuck;
    std::string why;
    auto is_in = [](const std::vector<std::string>& list, const std::string& handle) {
        return std::find(list.begin(), list.end(), handle) != list.end();
    };
    // A page may open a window while another closes, so the list is looked
    // at again until nothing is left to try.
    for (int round = 0; round < 3; ++round) {
        // Without the query window there is nothing to go back to, and the
        // last window of a browser is never closed.
        if (!is_in(handles, original_window)) return false;
        std::vector<std::string> others;
        for (const std::string& handle : handles) {
            if (handle != original_window && !is_in(stuck, handle)) others.push_back(handle);
        }
        if (others.empty()) break;
        // The walk's own window first: it is current, no switch needed.
        if (current_window && is_in(others, *current_window)) {
            std::erase(others, *current_window);
            others.insert(others.begin(), *current_window);
        }
        bool fresh = true;
        for (const std::string& handle : others) {
            try {
                if (handle != current_window) session.switch_to_window(handle);
                current_window.reset();
                handles = close_current_window(session);
            } catch (const wd::W3CError& e) {
                current_window.reset();
                fresh = false;
                if (e.kind() == wd::ErrorKind::NoSuchWindow) continue;  // closed meanwhile
                stuck.push_back(handle);
                why = e.what();
            }
        }
        if (!fresh) handles = session.window_handles();
    }
    if (!is_in(handles, original_window)) return false;
    session.switch_to_window(original_window);
    if (handles.size() > 1) {
        std::string open;
        for (const std::string& handle : handles) {
            if (handle != original_window) open += (open.empty() ? "" : ", ") + handle;
        }
        throw WindowNotClosedError("browser window " + open + " would not close" +
                                   (why.empty() ? std::string() : ": " + why));
    }
    return true;
}

}  // namespace quellvar
