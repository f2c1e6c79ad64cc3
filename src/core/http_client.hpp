#pragma once

#include <chrono>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// A small blocking HTTP client over libcurl for the program's JSON services.
// Every call opens its own connection and closes it before returning. TLS
// certificates and host names are always verified. Redirects are not
// followed: a 3xx reply comes back like any other status.
namespace quellvar::http {

struct Response {
    long status;
    std::string body;
};

// No reply could be had: no connection, a failed name lookup or TLS
// handshake, the time-out, a broken reply. what() is curl's own description.
class TransportError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// POSTs json_body with the content type application/json. The time-out bounds
// the whole call, from name lookup to the last byte of the reply.
Response post_json(const std::string& url, const std::string& json_body,
                   std::chrono::milliseconds timeout);

// GETs url with the query parameters appended, keys and values URL-encoded.
// The time-out bounds the whole call, as for post_json.
Response get(const std::string& url, const std::vector<std::pair<std::string, std::string>>& query,
             std::chrono::milliseconds timeout);

}  // namespace quellvar::http
