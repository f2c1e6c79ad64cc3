#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quellvar::http {
class CurlHandle;
}

namespace quellvar::webdriver {

// Who answers the WebDriver commands.
enum class RemoteEnd {
    // A ChromeDriver this program started on the loopback interface: plain
    // HTTP, never through a proxy, whatever the environment names.
    LocalChromeDriver,
    // A Selenium Grid hub (or another W3C remote end) on some machine: HTTP
    // or HTTPS with verified certificates, through the proxy that the
    // environment names (http_proxy, https_proxy, no_proxy) as for any
    // other server.
    GridHub,
};

// "ChromeDriver", "the Selenium Grid hub": the remote end in messages.
std::string describe(RemoteEnd end);

// The HTTP connection to the remote end: one HTTP/1.1 connection kept open
// from one request to the next. Not thread-safe: its owner serialises the
// calls.
class RemoteConnection {
  public:
    // The largest reply accepted from the remote end. Page sources and
    // scripts' results stay far below it.
    static constexpr std::size_t MAX_REPLY_BYTES = std::size_t{64} << 20;

    explicit RemoteConnection(std::chrono::milliseconds timeout,
                              RemoteEnd end = RemoteEnd::LocalChromeDriver);
    ~RemoteConnection();
    RemoteConnection(const RemoteConnection&) = delete;
    RemoteConnection& operator=(const RemoteConnection&) = delete;

    struct Reply {
        long status = 0;
        std::string body;
    };

    // Sends one request; a null body sends none. Throws TransportError when
    // no complete reply arrives within `timeout` (none: the connection's
    // own) or it is larger than MAX_REPLY_BYTES.
    Reply request(std::string_view method, const std::string& url, const std::string* body,
                  std::optional<std::chrono::milliseconds> timeout = std::nullopt);

    // request() plus the reading of a WebDriver reply: returns its "value",
    // or throws W3CError for an error reply and ProtocolError for anything
    // that is not a WebDriver reply.
    nlohmann::json call(std::string_view method, const std::string& url,
                        const nlohmann::json* body = nullptr,
                        std::optional<std::chrono::milliseconds> timeout = std::nullopt);

    // Lets a request under way be called off: `should_stop` is asked about
    // once a second until the reply begins, and once it says true the
    // request fails with TransportError. Empty: requests run to their end
    // or time-out.
    void set_stop_check(std::function<bool()> should_stop);

    RemoteEnd remote_end() const { return end_; }

  private:
    std::unique_ptr<http::CurlHandle> handle_;
    std::chrono::milliseconds timeout_;
    RemoteEnd end_;
};

// Decodes a WebDriver reply (exposed for tests); `what` names the request in
// error messages.
nlohmann::json decode_reply(const RemoteConnection::Reply& reply, const std::string& what,
                            RemoteEnd end = RemoteEnd::LocalChromeDriver);

}  // namespace quellvar::webdriver
