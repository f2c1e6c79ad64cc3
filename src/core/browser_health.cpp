#include "browser_health.hpp"

#include <array>
#include <chrono>
#include <string>
#include <string_view>

#include "carrier_text.hpp"
#include "webdriver/error.hpp"
#include "webdriver/session.hpp"

namespace quellvar {

namespace wd = webdriver;

namespace {

// How ChromeDriver words a browser that went away under a session, and how a
// Selenium Grid hub words a node that went away with its browsers (until it
// drops the node; then the session is unknown: "invalid session id").
constexpr std::array<std::string_view, 7> GONE_PHRASES = {
    "chrome not reachable",
    "disconnected",
    "session deleted because of page crash",
    "tab crashed",
    "not connected to devtools",
    "cannot connect to chrome",
    "unable to execute request for an existing session",
};

bool mentions_gone(const std::string& message) {
    const std::string lower = to_lower(message);
    for (std::string_view phrase : GONE_PHRASES) {
        if (lower.find(phrase) != std::string::npos) return true;
    }
    return false;
}

bool is_transport_timeout(const wd::TransportError& error) {
    return error.kind() == http::TransportErrorKind::Timeout;
}

// One cheap command on a fresh connection. ChromeDriver answers it once a
// page that holds the session has loaded, so the limit is generous.
bool browser_answers(const wd::Session& session) {
    try {
        auto probe =
            wd::Session::attach(session.driver_url(), session.id(), std::chrono::seconds(20),
                                nlohmann::json::object(), session.remote_end());
        probe->window_handles();
        return true;
    } catch (const std::exception& e) {
        return !is_sure_sign_of_lost_browser(e) && dynamic_cast<const wd::W3CError*>(&e);
    }
}

}  // namespace

bool is_sure_sign_of_lost_browser(const std::exception& error) {
    if (const auto* w3c = dynamic_cast<const wd::W3CError*>(&error)) {
        return w3c->kind() == wd::ErrorKind::InvalidSessionId || mentions_gone(w3c->what());
    }
    if (const auto* transport = dynamic_cast<const wd::TransportError*>(&error)) {
        return !is_transport_timeout(*transport);
    }
    return false;
}

bool is_browser_gone(const std::exception& error, const wd::Session& session) {
    if (is_sure_sign_of_lost_browser(error)) return true;
    if (const auto* transport = dynamic_cast<const wd::TransportError*>(&error)) {
        return is_transport_timeout(*transport) && !browser_answers(session);
    }
    return false;
}

}  // namespace quellvar
