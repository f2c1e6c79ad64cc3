#include "site/browser_health.hpp"

#include <chrono>

#include "shared/time_limits.hpp"
#include "webdriver/error.hpp"
#include "webdriver/session.hpp"

namespace quellvar {

namespace wd = webdriver;

namespace {

// One cheap command on a fresh connection. ChromeDriver answers it once a
// page that holds the session has loaded, so the limit is generous. A
// browser that answers, or refuses for a reason of the page's (an open
// dialog), is there.
bool browser_answers(const wd::Session& session) {
    try {
        auto probe = wd::Session::attach(session.driver_url(), session.id(), BROWSER_PROBE_LIMIT,
                                         nlohmann::json::object(), session.remote_end());
        probe->window_handles();
        return true;
    } catch (const std::exception& e) {
        return browser_sign(e) == BrowserSign::Alive;
    }
}

}  // namespace

BrowserSign browser_sign(const std::exception& error) {
    if (const auto* w3c = dynamic_cast<const wd::W3CError*>(&error)) {
        switch (w3c->kind()) {
            case wd::ErrorKind::InvalidSessionId:
            case wd::ErrorKind::ChromeNotReachable:
            case wd::ErrorKind::Disconnected:
            case wd::ErrorKind::TabCrashed:
                return BrowserSign::Gone;
            // A Selenium Grid hub tells a node that went away with its
            // browsers this way, until it drops the node.
            case wd::ErrorKind::UnknownError:
                return BrowserSign::Unsure;
            default:
                return BrowserSign::Alive;
        }
    }
    if (const auto* transport = dynamic_cast<const wd::TransportError*>(&error)) {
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

bool is_sure_sign_of_lost_browser(const std::exception& error) {
    return browser_sign(error) == BrowserSign::Gone;
}

bool is_browser_gone(const std::exception& error, const wd::Session& session) {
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

}  // namespace quellvar
