#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quellvar::webdriver {

// The HTTP connection to the remote end (ChromeDriver): one HTTP/1.1
// connection kept open from one request to the next. Not thread-safe: its
// owner serialises the calls.
class RemoteConnection {
  public:
    explicit RemoteConnection(std::chrono::milliseconds timeout);
    ~RemoteConnection();
    RemoteConnection(const RemoteConnection&) = delete;
    RemoteConnection& operator=(const RemoteConnection&) = delete;

    struct Reply {
        long status = 0;
        std::string body;
    };

    // Sends one request; a null body sends none. Throws TransportError when
    // no complete reply arrives.
    Reply request(std::string_view method, const std::string& url, const std::string* body);

    // request() plus the reading of a WebDriver reply: returns its "value",
    // or throws W3CError for an error reply and ProtocolError for anything
    // that is not a WebDriver reply.
    nlohmann::json call(std::string_view method, const std::string& url,
                        const nlohmann::json* body = nullptr);

  private:
    struct Handle;
    std::unique_ptr<Handle> handle_;
    std::chrono::milliseconds timeout_;
};

// Decodes a WebDriver reply (exposed for tests); `what` names the request in
// error messages.
nlohmann::json decode_reply(const RemoteConnection::Reply& reply, const std::string& what);

// Makes sure libcurl's global state is set up; cheap after the first call.
void ensure_curl_initialised();

}  // namespace quellvar::webdriver
