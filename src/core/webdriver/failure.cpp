#include "webdriver/failure.hpp"

#include "shared/time_limits.hpp"
#include "webdriver/error.hpp"
#include "webdriver/session.hpp"

namespace quellvar::webdriver {

namespace {

// One cheap command on a fresh connection. ChromeDriver answers it once a
// page that holds the session has loaded, so the limit is generous. A
// browser that answers, or refuses for a reason of the page's (an open
// dialog), is there.
bool browser_answers(const Session& session) {
    try {
        auto probe = Session::attach(session.driver_url(), session.id(), BROWSER_PROBE_LIMIT,
                                     nlohmann::json::object(), session.remote_end());
        probe->window_handles();
        return true;
    } catch (const std::exception& e) {
        return browser_sign(e) == BrowserSign::Alive;
    }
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

bool is_browser_gone(const std::exception& error, const Session& session) {
    switch (browser_sign(error)) {
        case BrowserSign::Gone:
            return true;
        case BrowserSign::Unsure:
            return !browser_answers(session);
        case BrowserSign::Alive:
            return false;
    }
    return false;
}

Failure failure_of(const std::exception& error, const Session& session) {
    Failure failure{FailureKind::PageError, error.what()};
    if (is_browser_gone(error, session)) {
        failure.kind = FailureKind::BrowserGone;
    } else if (dynamic_cast<const TimeoutError*>(&error)) {
        failure.kind = FailureKind::TimedOut;
    } else if (const auto* w3c = dynamic_cast<const W3CError*>(&error)) {
        if (w3c->kind() == ErrorKind::NoSuchElement) failure.kind = FailureKind::NoSuchElement;
        if (w3c->kind() == ErrorKind::Timeout || w3c->kind() == ErrorKind::ScriptTimeout)
            failure.kind = FailureKind::TimedOut;
    } else if (const auto* transport = dynamic_cast<const TransportError*>(&error)) {
        if (transport->kind() == http::TransportErrorKind::Timeout)
            failure.kind = FailureKind::TimedOut;
    }
    return failure;
}

}  // namespace quellvar::webdriver
