#include "net/http_client.hpp"

#include <algorithm>

#include "net/curl_handle.hpp"

namespace quellvar::http {
namespace {

Response perform(CurlHandle& handle, const std::string& url, std::chrono::milliseconds timeout) {
    // libcurl reads 0 as "no limit"; every call here has one.
    const long timeout_ms = std::max<long>(1, static_cast<long>(timeout.count()));
    handle.set(CURLOPT_URL, url.c_str());
    handle.set(CURLOPT_PROTOCOLS_STR, "http,https");
    handle.set(CURLOPT_TIMEOUT_MS, timeout_ms);
    Response response{0, handle.perform(MAX_REPLY_BYTES)};
    response.status = handle.response_code();
    return response;
}

}  // namespace

Response post_json(const std::string& url, const std::string& json_body,
                   std::chrono::milliseconds timeout) {
    CurlHandle handle;
    // Without "Expect:" libcurl asks larger bodies to wait for "100
    // Continue", which some servers never send; the body then leaves a
    // second later.
    handle.set_headers({"Content-Type: application/json", "Expect:"});
    handle.set(CURLOPT_POST, 1L);
    handle.set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(json_body.size()));
    handle.set(CURLOPT_POSTFIELDS, json_body.data());
    return perform(handle, url, timeout);
}

Response get(const std::string& url, const std::vector<std::pair<std::string, std::string>>& query,
             std::chrono::milliseconds timeout, const std::string& proxy) {
    std::string full_url = url;
    char separator = url.find('?') == std::string::npos ? '?' : '&';
    for (const auto& [key, value] : query) {
        full_url += separator;
        full_url += url_escape(key);
        full_url += '=';
        full_url += url_escape(value);
        separator = '&';
    }
    CurlHandle handle;
    handle.set(CURLOPT_HTTPGET, 1L);
    if (!proxy.empty()) {
        handle.set(CURLOPT_PROXY, proxy.c_str());
        // The proxy named here carries every request, loopback included.
        handle.set(CURLOPT_NOPROXY, "");
    }
    return perform(handle, full_url, timeout);
}

}  // namespace quellvar::http
