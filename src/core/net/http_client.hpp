#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "net/transport_error.hpp"

// A small blocking HTTP client over libcurl for the program's JSON services.
// Every call opens its own connection and closes it before returning. TLS
// certificates and host names are always verified. Redirects are not
// followed: a 3xx reply comes back like any other status.
namespace quellvar::http {

// The largest reply body accepted from the lead server or the open-data
// portal; their answers are a few hundred bytes.
inline constexpr std::size_t MAX_REPLY_BYTES = std::size_t{4} << 20;

struct Response {
    long status;
    std::string body;
};

// Both calls throw TransportError when no reply could be had: no connection,
// a failed name lookup or TLS handshake, the time-out, a broken reply, a
// body over MAX_REPLY_BYTES. Its what() is curl's own description.

// POSTs json_body with the content type application/json. The time-out bounds
// the whole call, from name lookup to the last byte of the reply.
Response post_json(const std::string& url, const std::string& json_body,
                   std::chrono::milliseconds timeout);

// GETs url with the query parameters appended, keys and values URL-encoded.
// The time-out bounds the whole call, as for post_json.
// A `proxy` ("http://host:port", "socks5h://host:port") carries the request;
// empty: the one the environment names, if any.
Response get(const std::string& url, const std::vector<std::pair<std::string, std::string>>& query,
             std::chrono::milliseconds timeout, const std::string& proxy = {});

}  // namespace quellvar::http
