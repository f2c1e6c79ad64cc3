#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "shared/time_limits.hpp"

namespace quellvar::webdriver {

// The browser's own DevTools endpoint, which ChromeDriver reports as
// "goog:chromeOptions"."debuggerAddress" in its New Session reply. The
// browser answers it from its own process, so it answers while a page's
// renderer is stuck in a script, and ChromeDriver with it.
class DevTools {
  public:
    // A tab or window of the browser ("page"), or one of its own ("browser_ui",
    // "service_worker", ...).
    struct Target {
        std::string id;  // the same as ChromeDriver's window handle for a page
        std::string type;
        std::string url;
    };

    // `address` is "host:port" as ChromeDriver reports it; each request has
    // `limit` on a connection of its own.
    explicit DevTools(std::string address, std::chrono::milliseconds limit = DEVTOOLS_LIMIT);

    // The address that a New Session reply's capabilities give, when it is
    // one on this machine; nothing otherwise (a Selenium Grid's node reports
    // its own loopback address, which is not ours).
    static std::optional<std::string> address_in(const nlohmann::json& capabilities);

    // HTTP GET /json/list. Throws TransportError when the browser does not
    // answer, ProtocolError when its answer is not a list of targets.
    std::vector<Target> targets() const;
    // HTTP GET /json/close/{id}: the browser closes the target itself,
    // without asking its page; a command of ChromeDriver's stuck in that page
    // then fails. Throws as targets() does; a target that is gone already
    // is no failure.
    void close(const std::string& id) const;

  private:
    std::string base_url_;
    std::chrono::milliseconds limit_;
};

}  // namespace quellvar::webdriver
