#include "http_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>

namespace quellvar::http {
namespace {

void ensure_curl_initialized() {
    static std::once_flag once;
    std::call_once(once, [] {
        CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT);
        if (rc != CURLE_OK) throw TransportError(curl_easy_strerror(rc));
    });
}

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

size_t append_body(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

EasyHandle new_handle() {
    ensure_curl_initialized();
    EasyHandle handle(curl_easy_init());
    if (!handle) throw TransportError("curl_easy_init failed");
    return handle;
}

// Option failures only happen when memory runs out or libcurl lacks a
// feature; they are reported like any other failure of the call.
void set(CURLcode rc) {
    if (rc != CURLE_OK) throw TransportError(curl_easy_strerror(rc));
}

// Takes the handle over so that it is cleaned up before the error buffer it
// points to goes away.
Response perform(EasyHandle&& easy, const std::string& url, std::chrono::milliseconds timeout) {
    char error_buffer[CURL_ERROR_SIZE] = {};
    Response response{0, {}};
    EasyHandle owned = std::move(easy);
    CURL* handle = owned.get();
    // libcurl reads 0 as "no limit"; every call here has one.
    const long timeout_ms = std::max<long>(1, static_cast<long>(timeout.count()));
    set(curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_buffer));
    set(curl_easy_setopt(handle, CURLOPT_URL, url.c_str()));
    set(curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https"));
    // The worker threads that call this must not get signals from libcurl.
    set(curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L));
    set(curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, timeout_ms));
    set(curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L));
    set(curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L));
    set(curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L));
    set(curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, append_body));
    set(curl_easy_setopt(handle, CURLOPT_WRITEDATA, &response.body));

    CURLcode rc = curl_easy_perform(handle);
    if (rc != CURLE_OK) {
        throw TransportError(error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(rc));
    }
    set(curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &response.status));
    return response;
}

// Unreserved characters stay, everything else becomes %XX.
std::string url_encode(const std::string& text) {
    ensure_curl_initialized();
    char* encoded = curl_easy_escape(nullptr, text.data(), static_cast<int>(text.size()));
    if (!encoded) throw TransportError("out of memory");
    std::string out(encoded);
    curl_free(encoded);
    return out;
}

}  // namespace

Response post_json(const std::string& url, const std::string& json_body,
                   std::chrono::milliseconds timeout) {
    EasyHandle handle = new_handle();
    HeaderList headers(curl_slist_append(nullptr, "Content-Type: application/json"));
    if (!headers) throw TransportError("out of memory");
    // Without this libcurl asks larger bodies to wait for "100 Continue",
    // which some servers never send; the body then leaves a second later.
    curl_slist* with_expect = curl_slist_append(headers.get(), "Expect:");
    if (!with_expect) throw TransportError("out of memory");
    set(curl_easy_setopt(handle.get(), CURLOPT_HTTPHEADER, headers.get()));
    set(curl_easy_setopt(handle.get(), CURLOPT_POST, 1L));
    set(curl_easy_setopt(handle.get(), CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(json_body.size())));
    set(curl_easy_setopt(handle.get(), CURLOPT_POSTFIELDS, json_body.data()));
    return perform(std::move(handle), url, timeout);
}

Response get(const std::string& url, const std::vector<std::pair<std::string, std::string>>& query,
             std::chrono::milliseconds timeout) {
    std::string full_url = url;
    char separator = url.find('?') == std::string::npos ? '?' : '&';
    for (const auto& [key, value] : query) {
        full_url += separator;
        full_url += url_encode(key);
        full_url += '=';
        full_url += url_encode(value);
        separator = '&';
    }
    EasyHandle handle = new_handle();
    set(curl_easy_setopt(handle.get(), CURLOPT_HTTPGET, 1L));
    return perform(std::move(handle), full_url, timeout);
}

}  // namespace quellvar::http
