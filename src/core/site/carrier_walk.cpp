#include "site/carrier_walk.hpp"

#include <algorithm>
#include <functional>
#include <vector>

#include "site/carrier_fields.hpp"
#include "site/carrier_queries.hpp"
#include "site/carrier_text.hpp"
#include "site/mc_number.hpp"
#include "site/page_trouble.hpp"
#include "webdriver/error.hpp"
#include "webdriver/failure.hpp"
#include "webdriver/keys.hpp"
#include "webdriver/session.hpp"
#include "webdriver/wait.hpp"

namespace quellvar {

namespace wd = webdriver;

namespace {

const char* const SIMPLE_SEARCH_TITLE = "Safety Measurement System - Simple Search";

std::string before_first_line_break(const std::string& text) {
    return text.substr(0, text.find('\n'));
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

// Why a walk stopped short of a record: what a browser step met, as the
// browser's failure says it (`text` its own words); a page that is not the
// site's (`text` what it shows); or neither, a skip (`text` its line).
struct Stop {
    std::optional<wd::FailureKind> met;
    std::string text;
    std::optional<PageTrouble> trouble = std::nullopt;
};

template <class T>
using Step = Expected<T, Stop>;

Unexpected<Stop> skip_line(std::string line) { return {{std::nullopt, std::move(line)}}; }

// A failure of the browser that the step has no line of its own for: the
// browser lost, the page hung or its dialogs, or the fatal line with the
// error's words.
Unexpected<Stop> stop_for(const wd::Failure& failure) { return {{failure.kind, failure.message}}; }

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
    return {{std::nullopt, trouble.what, std::move(trouble)}};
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
        if (stop.met == wd::FailureKind::BrowserGone) {
            result.outcome = Outcome::BrowserLost;
            result.problem = stop.text;
            return;
        }
        if (stop.met == wd::FailureKind::PageHung) {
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
        if (stop.met == wd::FailureKind::Dialogs) {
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
        if (!stop.met) {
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
            const auto usdot_status = text_value(values[USDOT_STATUS]);
            const auto authority = text_value(values[AUTHORITY_STATUS]);
            const auto entity_type = text_value(values[ENTITY_TYPE]);
            if (!usdot_status || !authority || !entity_type) return required_elements_missing();
            record["USDOT Status"] = trim(*usdot_status);
            record["Operating Authority Status"] = before_first_line_break(trim(*authority));
            record["Entity Type"] = trim(*entity_type);
            const auto form_date = text_value(values[FORM_DATE]);
            record["MCS-150 Form Date"] = form_date ? trim(*form_date) : "N/A";
            const std::optional<wd::Element> sms = session().element_from(values[SMS_RESULTS]);
            if (values[OTHER_INFORMATION].is_null() || !sms) return required_elements_missing();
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

WalkResult scrape_carrier(std::uint64_t mc, const WalkContext& context) {
    return Walk(mc, context).run();
}

}  // namespace quellvar
