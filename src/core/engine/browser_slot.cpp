/*
 * Keeps one browser per slot ready for carrier walks: starts it, prepares the query page, lends it
 * out and tidies up its windows after a walk. A slot holds its driver itself and also enters it in
 * the DriverTable, which is guarded by a mutex so that a stop can take a driver away; a driver
 * missing from the table counts as gone even while the slot still holds it. The order of calls is
 * open(), then walk_context() for a walk, then clean_up(), whose text, if any, gives the reason
 * the browser needs restarting. open() begins with quit(), so it also serves as the restart.
 */
#include "engine/browser_slot.hpp"

#include <algorithm>
#include <utility>

#include "engine/run_control.hpp"
#include "settings/run_options.hpp"
#include "site/carrier_fields.hpp"
#include "webdriver/cancel_token.hpp"
#include "webdriver/error.hpp"
#include "webdriver/failure.hpp"
#include "webdriver/session.hpp"

namespace quellvar {

namespace wd = webdriver;

// The table grows to fit: putting slot 3 into a table of one leaves slots 1 and 2 null, which the
// readers treat as no driver.
void DriverTable::put(std::size_t slot, std::shared_ptr<wd::Driver> driver) {
    std::lock_guard lock(mutex_);
    if (slot >= drivers_.size()) drivers_.resize(slot + 1);
    drivers_[slot] = std::move(driver);
}

// Hands out a shared owner, so the driver stays alive for the caller even if another thread takes
// it from the table right after the lock is released.
std::shared_ptr<wd::Driver> DriverTable::get(std::size_t slot) const {
    std::lock_guard lock(mutex_);
    return slot < drivers_.size() ? drivers_[slot] : nullptr;
}

std::shared_ptr<wd::Driver> DriverTable::take(std::size_t slot) {
    std::lock_guard lock(mutex_);
    // Read and cleared under one lock, so two callers racing for the same slot cannot both receive
    // the driver.
    return slot < drivers_.size() ? std::exchange(drivers_[slot], nullptr) : nullptr;
}

std::vector<std::shared_ptr<wd::Driver>> DriverTable::take_all() {
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<wd::Driver>> taken;
    for (auto& driver : drivers_) {
        // The entries become null but the table keeps its size, so slot numbers stay valid.
        if (driver) taken.push_back(std::exchange(driver, nullptr));
    }
    return taken;
}

std::vector<std::shared_ptr<wd::Driver>> DriverTable::all() const {
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<wd::Driver>> held;
    for (const auto& driver : drivers_) {
        if (driver) held.push_back(driver);
    }
    return held;
}

// Gives a std::exception from quitting back as text instead of throwing it, so a clean-up can
// carry on with its next step. Null is accepted and does nothing.
std::optional<std::string> quit_driver(const std::shared_ptr<wd::Driver>& driver) {
    if (!driver) return std::nullopt;
    try {
        driver->quit();
    } catch (const std::exception& e) {
        return e.what();
    }
    return std::nullopt;
}

std::unique_ptr<wd::Driver> initialize_driver(const LogCallback& log,
                                              const wd::DriverOptions& options,
                                              wd::CancelToken* cancel) {
    // A start that was called off is not logged as a driver error, since it was stopped on
    // purpose.
    wd::DriverStart start = wd::start_driver(options, cancel);
    if (start.error && start.error->kind != wd::StartError::Kind::CalledOff && log)
        log("Driver Error: " + start.error->message);
    return std::move(start.driver);
}

BrowserSlot::BrowserSlot(const ScraperEngineOptions& options, const RunOptions& run_options,
                         DriverTable& drivers, std::size_t slot)
    : options_(options), run_options_(run_options), drivers_(drivers), slot_(slot) {}

wd::DriverOptions BrowserSlot::driver_options() const {
    // Works on a copy; changing the shared options would add another proxy argument and another
    // suffix at each restart.
    wd::DriverOptions options = options_.driver;
    options.grid_url = run_options_.grid_url;
    if (!run_options_.proxy.empty())
        options.extra_chrome_args.push_back(chrome_proxy_argument(run_options_.proxy));
    if (slot_ == 0) return options;
    // Chrome does not let two running browsers share a profile directory, so slots after the first
    // get their own: in slot 1, "--user-data-dir=/p" becomes "--user-data-dir=/p-2". An argument
    // with no path after the equals sign is left alone.
    static constexpr std::string_view PROFILE = "--user-data-dir=";
    for (auto& arg : options.extra_chrome_args) {
        if (arg.starts_with(PROFILE) && arg.size() > PROFILE.size())
            arg += "-" + std::to_string(slot_ + 1);
    }
    return options;
}

void BrowserSlot::quit() {
    // The wait was given a bare pointer to the cancel token and works on the driver's session, so
    // it goes before both.
    wait_.reset();
    cancel_.reset();
    original_window_.clear();
    // The table's entry and driver_ normally name the same driver, which is then told to quit
    // twice. Both are needed: after a stop has emptied the table, driver_ is the one reference
    // left here.
    quit_driver(drivers_.take(slot_));
    quit_driver(std::exchange(driver_, nullptr));
}

std::optional<BrowserSlot::Problem> BrowserSlot::open(const RunControl& control) {
    using Kind = Problem::Kind;
    quit();
    const auto cancel = control.cancel_token();
    wd::DriverStart start = wd::start_driver(driver_options(), cancel.get());
    if (!start) {
        const bool called_off = start.error->kind == wd::StartError::Kind::CalledOff;
        return Problem{called_off ? Kind::CalledOff : Kind::Driver, start.error->message};
    }
    driver_ = std::move(start.driver);
    // Entered in the table before the stop is checked below. The other way round, a stop falling
    // between the two could miss the browser and go unnoticed here as well.
    drivers_.put(slot_, driver_);
    // hard_stop may have come a moment too late to find this browser.
    if (cancel->cancelled() || control.state() != RunState::Running) {
        quit();
        return Problem{Kind::CalledOff, "the run was stopped"};
    }
    // Kept as a member because wait_ holds only a bare pointer to the token.
    cancel_ = cancel;
    wait_.emplace(driver_->session(), options_.wait_limit, options_.poll_interval, std::nullopt,
                  cancel_.get());
    try {
        driver_->session().navigate(options_.safer_url + "/CompanySnapshot.aspx");
    } catch (const std::exception& e) {
        quit();
        return Problem{Kind::QueryPage, e.what()};
    }
    try {
        // Selects the MC/MX search and then notes this window's handle, which the walk and the
        // clean-up use to tell the query page from the windows opened later. Cancelled has its own
        // handler first, so a stop is not reported as a failed preparation.
        wait_->value_of(clickable_element(wd::By::css("input[value='MC_MX']"))).click();
        original_window_ = driver_->session().window_handle();
    } catch (const wd::Cancelled&) {
        quit();
        return Problem{Kind::CalledOff, "the run was stopped"};
    } catch (const std::exception& e) {
        quit();
        return Problem{Kind::Prepare, e.what()};
    }
    return std::nullopt;
}

namespace {

// A page's dialog text as the log tells it: at most 200 bytes, cut where a
// character begins.
std::string dialog_text_for_log(std::string text) {
    static constexpr std::size_t LIMIT = 200;
    if (text.size() <= LIMIT) return text;
    // In UTF-8 a byte of the form 10xxxxxx continues a character. If a three-byte character fills
    // bytes 199 to 201, byte 200 is such a byte, so the cut moves back to 199 and the character is
    // dropped whole. The ellipsis comes on top of the limit.
    std::size_t end = LIMIT;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
    return text + "\u2026";
}

}  // namespace

// Closes the current window; a dialog in it is dismissed and the close tried
// once more. The handles of the windows left.
std::vector<std::string> close_current_window(wd::Session& session) {
    try {
        return session.close_window();
    } catch (const wd::W3CError& e) {
        // An open dialog is the one refusal dealt with here; other errors, and a failure of the
        // second close, go to the caller.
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

WindowsBack return_to_query_window(wd::Session& session, const std::string& original_window,
                                   std::optional<std::string> current_window) {
    using Kind = WindowsBack::Kind;
    std::vector<std::string> handles = session.window_handles();
    // Windows that refused to close are remembered and not tried again, otherwise each round would
    // run into them anew.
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
        if (!is_in(handles, original_window)) return {Kind::QueryWindowGone};
        // A separate list, because `handles` is replaced during the loop below. With query page Q,
        // current window R and popup P, R is closed without a switch, then P after one, and the
        // next round finds Q alone and stops.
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
                // An empty current_window equals no handle, so after the first attempt each window
                // is switched to before it is closed.
                if (handle != current_window) session.switch_to_window(handle);
                current_window.reset();
                handles = close_current_window(session);
            } catch (const wd::W3CError& e) {
                current_window.reset();
                // After a failed attempt there is no new list from the close, so the browser is
                // asked for one at the end of the round.
                fresh = false;
                if (e.kind() == wd::ErrorKind::NoSuchWindow) continue;  // closed meanwhile
                stuck.push_back(handle);
                why = e.what();
            }
        }
        if (!fresh) handles = session.window_handles();
    }
    if (!is_in(handles, original_window)) return {Kind::QueryWindowGone};
    session.switch_to_window(original_window);
    // Windows still open are reported rather than passed over. The reason added is that of the
    // last refusal, and it is left out when none refused, as when pages kept opening new windows.
    if (handles.size() > 1) {
        std::string open;
        for (const std::string& handle : handles) {
            if (handle != original_window) open += (open.empty() ? "" : ", ") + handle;
        }
        return {Kind::WindowLeftOpen, "browser window " + open + " would not close" +
                                          (why.empty() ? std::string() : ": " + why)};
    }
    return {Kind::Back};
}

WalkContext BrowserSlot::walk_context(LogCallback log, OfficerLookup officer_lookup) const {
    // A browser that hard_stop took away counts as none.
    const bool held = driver_ && drivers_.get(slot_);
    // A page's dialog is dismissed by the browser and told once; the walk
    // goes on.
    if (held) {
        // The observer takes its own copy of the log callback, since the original is moved into
        // the context below.
        driver_->session().set_prompt_observer([log](const std::string& text) {
            if (log)
                log("The page showed an alert (\"" + dialog_text_for_log(text) +
                    "\"); it was dismissed.");
        });
    }
    // Session and wait are bare pointers into this slot, so the context must not be used after
    // quit() or a new open().
    return WalkContext{
        held ? &driver_->session() : nullptr,
        held && wait_ ? &*wait_ : nullptr,
        original_window_,
        std::move(log),
        std::move(officer_lookup),
    };
}

// Nothing means no restart is asked for; a text is the line that explains one. The restart itself
// is left to the caller.
std::optional<std::string> BrowserSlot::clean_up(const std::optional<std::string>& result_window) {
    return put_back(result_window, true);
}

std::optional<std::string> BrowserSlot::put_back(const std::optional<std::string>& result_window,
                                                 bool first) {
    // A browser that hard_stop took away has nothing to clean up.
    const auto held = [&] { return driver_ && drivers_.get(slot_); };
    if (!held()) return std::nullopt;
    wd::Session& session = driver_->session();
    const auto back = wd::attempt(
        session, [&] { return return_to_query_window(session, original_window_, result_window); });
    if (back) {
        switch (back->kind) {
            case WindowsBack::Kind::Back:
                return std::nullopt;
            case WindowsBack::Kind::QueryWindowGone:
                return "Original window lost. Restarting driver.";
            case WindowsBack::Kind::WindowLeftOpen:
                return "Window close error: " + back->left_open + ". Restarting driver.";
        }
    }
    // Asked again because a stop may have taken the browser during the clean-up; the failure is
    // then expected and no restart is wanted.
    if (!held()) return std::nullopt;
    const wd::Failure& failure = back.error();
    if (failure.kind == wd::FailureKind::PageHung) {
        // A page that stopped answering is closed, and the clean-up tried
        // once more.
        switch (wd::free_hung_pages(session, original_window_)) {
            case wd::Freed::Yes:
                // `first` limits this to one retry. The result window is not passed on, since it
                // may no longer be the current one; without it the retry switches to each window
                // before closing it.
                if (first) return put_back(std::nullopt, false);
                break;
            case wd::Freed::NoDevTools:
                return "A page holds the browser: " + failure.message + ". Restarting driver.";
            case wd::Freed::RemoteEndSilent:
                break;
        }
        return "Browser lost: " + failure.message + ". Restarting driver.";
    }
    // Of the remaining failures, a browser that is gone is the one that asks for a restart; the
    // others are passed over without a message.
    if (failure.kind != wd::FailureKind::BrowserGone) return std::nullopt;
    return "Browser lost: " + failure.message + ". Restarting driver.";
}

}  // namespace quellvar
