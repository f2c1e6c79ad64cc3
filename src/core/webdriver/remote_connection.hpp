#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quellvar::http {
class CurlHandle;
}

namespace quellvar::webdriver {

// The HTTP connection to the remote end (ChromeDriver): one HTTP/1.1
// connection kept open from one request to the next. Not thread-safe: its
// owner serialises the calls.
class RemoteConnection {
  public:
    // The largest reply accepted from ChromeDriver. Page sources and
    // scripts' results stay far below it.
    static constexpr std::size_t MAX_REPLY_BYTES = std::size_t{64} << 20;

    explicit RemoteConnection(std::chrono::milliseconds timeout);
    ~RemoteConnection();
    RemoteConnection(const RemoteConnection&) = delete;
    RemoteConnection& operator=(const RemoteConnection&) = delete;

    struct Reply {
        long status = 0;
        std::string body;
    };

    // Sends one request; a null body sends none. Throws TransportError when
    // no complete reply arrives or it is larger than MAX_REPLY_BYTES.
    Reply request(std::string_view method, const std::string& url, const std::string* body);

    // request() plus the reading of a WebDriver reply: returns its "value",
    // or throws W3CError for an error reply and ProtocolError for anything
    // that is not a WebDriver reply.
    nlohmann::json call(std::string_view method, const std::string& url,
                        const nlohmann::json* body = nullptr);

  private:
    std::unique_ptr<http::CurlHandle> handle_;
    std::chrono::milliseconds timeout_;
};

// Decodes a WebDriver reply (exposed for tests); `what` names the request in
// error messages.
nlohmann::json decode_reply(const RemoteConnection::Reply& reply, const std::string& what);

}  // namespace quellvar::webdriver
