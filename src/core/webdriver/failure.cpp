#include "webdriver/failure.hpp"

#include "shared/time_limits.hpp"
#include "webdriver/cancel_token.hpp"
#include "webdriver/devtools.hpp"
#include "webdriver/error.hpp"
#include "webdriver/session.hpp"

namespace quellvar::webdriver {

namespace {

bool ran_past_its_limit(const std::exception& error) {
    const auto* transport = dynamic_cast<const TransportError*>(&error);
    return transport && transport->kind() == http::TransportErrorKind::Timeout;
}

// What the failure of a second question says of the browser: only the
// page's own refusal counts as an answer (a Grid hub that cannot reach the
// node says so with a code of no kind).
Reply reply_of(const std::exception& error) {
    if (ran_past_its_limit(error)) return Reply::Silent;
    return browser_sign(error) == BrowserSign::Alive ? Reply::Answered : Reply::Gone;
}

// One cheap command on a fresh connection. ChromeDriver answers it once a
// page that holds the session has loaded, so the limit is generous. A
// browser that answers, or refuses for a reason of the page's (an open
// dialog), is there.
Reply ask_remote_end(const Session& session) {
    try {
        auto probe = Session::attach(session.driver_url(), session.id(), BROWSER_PROBE_LIMIT,
                                     nlohmann::json::object(), session.remote_end());
        probe->window_handles();
        return Reply::Answered;
    } catch (const std::exception& e) {
        return reply_of(e);
    }
}

// Whether the window `keep` answers a command that its page must answer: a
// page process that the hung page shared is still held by its loop.
Reply ask_window(const Session& session, const std::string& keep) {
    try {
        auto probe = Session::attach(session.driver_url(), session.id(), FREED_BROWSER_LIMIT,
                                     nlohmann::json::object(), session.remote_end());
        probe->switch_to_window(keep);
        probe->title();
        return Reply::Answered;
    } catch (const std::exception& e) {
        return reply_of(e);
    }
}

Reply ask_devtools(const std::string& address) {
    try {
        DevTools(address).targets();
        return Reply::Answered;
    } catch (const TransportError& e) {
        return e.kind() == http::TransportErrorKind::Timeout ? Reply::Silent : Reply::Gone;
    } catch (const std::exception&) {
        // An answer that is no list of targets is an answer.
        return Reply::Answered;
    }
}

// What the error says of the step, the browser being there.
FailureKind kind_of(const std::exception& error) {
    if (dynamic_cast<const TimeoutError*>(&error)) return FailureKind::TimedOut;
    if (ran_past_its_limit(error)) return FailureKind::TimedOut;
    if (const auto* w3c = dynamic_cast<const W3CError*>(&error)) {
        switch (w3c->kind()) {
            case ErrorKind::NoSuchElement:
                return FailureKind::NoSuchElement;
            case ErrorKind::Timeout:
            case ErrorKind::ScriptTimeout:
                return FailureKind::TimedOut;
            case ErrorKind::UnexpectedAlertOpen:
                return FailureKind::Dialogs;
            default:
                break;
        }
    }
    return FailureKind::PageError;
}

}  // namespace

BrowserSign browser_sign(const std::exception& error) {
    if (const auto* w3c = dynamic_cast<const W3CError*>(&error)) {
        switch (w3c->kind()) {
            case ErrorKind::InvalidSessionId:
            case ErrorKind::ChromeNotReachable:
            case ErrorKind::Disconnected:
            case ErrorKind::TabCrashed:
                return BrowserSign::Gone;
            // A Selenium Grid hub tells a node that went away with its
            // browsers this way, until it drops the node.
            case ErrorKind::UnknownError:
                return BrowserSign::Unsure;
            default:
                return BrowserSign::Alive;
        }
    }
    if (const auto* transport = dynamic_cast<const TransportError*>(&error)) {
        switch (transport->kind()) {
            case http::TransportErrorKind::Timeout:
                return BrowserSign::Unsure;
            // ChromeDriver answered, with more than a reply may hold: what
            // the page put there, not a lost browser.
            case http::TransportErrorKind::TooLarge:
                return BrowserSign::Alive;
            default:
                return BrowserSign::Gone;
        }
    }
    return BrowserSign::Alive;
}

Probe probe_for(const std::exception& error, bool devtools_at_hand) {
    if (browser_sign(error) != BrowserSign::Unsure) return Probe::None;
    return ran_past_its_limit(error) && devtools_at_hand ? Probe::DevTools : Probe::RemoteEnd;
}

FailureKind classify_failure(const std::exception& error, const Probes& probes) {
    switch (browser_sign(error)) {
        case BrowserSign::Gone:
            return FailureKind::BrowserGone;
        case BrowserSign::Alive:
            return kind_of(error);
        case BrowserSign::Unsure:
            break;
    }
    switch (probes.devtools) {
        case Reply::Answered:
            // The browser answers from its own process; what does not answer
            // is ChromeDriver, stuck in the page.
            return FailureKind::PageHung;
        case Reply::Gone:
        case Reply::Silent:
            return FailureKind::BrowserGone;
        case Reply::NotAsked:
            break;
    }
    switch (probes.remote_end) {
        case Reply::Answered:
            return kind_of(error);
        case Reply::Gone:
            return FailureKind::BrowserGone;
        case Reply::Silent:
            // A session that answers neither the command nor a second
            // question: its page holds it up, where a lost node or browser
            // would have been told at once.
            return ran_past_its_limit(error) ? FailureKind::PageHung : FailureKind::BrowserGone;
        case Reply::NotAsked:
            break;
    }
    return kind_of(error);
}

Failure failure_of(const std::exception& error, const Session& session) {
    // A wait cut short by the run's call-off: the run is taking the browser
    // away, which is asked nothing more.
    if (dynamic_cast<const Cancelled*>(&error)) return {FailureKind::BrowserGone, error.what()};
    const auto devtools = session.devtools_address();
    Probes probes;
    switch (probe_for(error, devtools.has_value())) {
        case Probe::None:
            break;
        case Probe::DevTools:
            probes.devtools = ask_devtools(*devtools);
            break;
        case Probe::RemoteEnd:
            probes.remote_end = ask_remote_end(session);
            break;
    }
    return Failure{classify_failure(error, probes), error.what()};
}

bool is_browser_gone(const std::exception& error, const Session& session) {
    return failure_of(error, session).kind == FailureKind::BrowserGone;
}

Freed free_hung_pages(const Session& session, const std::string& keep) {
    const auto address = session.devtools_address();
    if (!address) return Freed::NoDevTools;
    try {
        const DevTools devtools(*address);
        for (const DevTools::Target& target : devtools.targets()) {
            if (target.type == "page" && target.id != keep) devtools.close(target.id);
        }
    } catch (const std::exception&) {
        // The browser went meanwhile: ChromeDriver tells below.
    }
    return ask_window(session, keep) == Reply::Answered ? Freed::Yes : Freed::RemoteEndSilent;
}

}  // namespace quellvar::webdriver
