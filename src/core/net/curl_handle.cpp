#include "net/curl_handle.hpp"

#include <memory>
#include <mutex>
#include <new>
#include <utility>

namespace quellvar::http {

namespace {

// The process's one curl_global_init; cheap after the first call.
void ensure_curl_initialised() {
    static std::once_flag once;
    std::call_once(once, [] {
        const CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT);
        if (rc != CURLE_OK) {
            throw TransportError(TransportErrorKind::Other,
                                 std::string("libcurl cannot start: ") + curl_easy_strerror(rc));
        }
    });
}

}  // namespace

CurlHandle::CurlHandle() {
    ensure_curl_initialised();
    handle_ = curl_easy_init();
    if (!handle_) throw TransportError(TransportErrorKind::Other, "cannot set up an HTTP request");
    try {
        set(CURLOPT_ERRORBUFFER, error_);
        set(CURLOPT_NOSIGNAL, 1L);
        set(CURLOPT_FOLLOWLOCATION, 0L);
        set(CURLOPT_SSL_VERIFYPEER, 1L);
        set(CURLOPT_SSL_VERIFYHOST, 2L);
        set(CURLOPT_WRITEFUNCTION, &CurlHandle::on_body);
        set(CURLOPT_WRITEDATA, this);
    } catch (...) {
        curl_easy_cleanup(handle_);
        throw;
    }
}

CurlHandle::~CurlHandle() {
    // The handle goes first: it points at the header list.
    curl_easy_cleanup(handle_);
    curl_slist_free_all(headers_);
}

void CurlHandle::check_option(CURLoption option, CURLcode rc) const {
    if (rc == CURLE_OK) return;
    const curl_easyoption* known = curl_easy_option_by_id(option);
    const std::string name =
        known ? "CURLOPT_" + std::string(known->name) : "option " + std::to_string(option);
    throw TransportError(TransportErrorKind::Other,
                         "libcurl refused " + name + ": " + curl_easy_strerror(rc));
}

void CurlHandle::set_headers(std::initializer_list<const char*> lines) {
    curl_slist* list = nullptr;
    for (const char* line : lines) {
        curl_slist* longer = curl_slist_append(list, line);
        if (!longer) {
            curl_slist_free_all(list);
            throw TransportError(TransportErrorKind::Other, "out of memory for request headers");
        }
        list = longer;
    }
    try {
        set(CURLOPT_HTTPHEADER, list);
    } catch (...) {
        curl_slist_free_all(list);
        throw;
    }
    curl_slist_free_all(headers_);
    headers_ = list;
}

std::size_t CurlHandle::on_body(char* data, std::size_t size, std::size_t count, void* self) {
    auto* handle = static_cast<CurlHandle*>(self);
    const std::size_t n = size * count;
    if (!handle->sink_) return n;
    if (n > handle->max_body_ - handle->received_) {
        handle->too_large_ = true;
        return 0;  // libcurl stops the transfer
    }
    handle->received_ += n;
    try {
        (*handle->sink_)(data, n);
    } catch (...) {
        // An exception must not cross libcurl's C frames: it is thrown again
        // once perform() is back.
        handle->sink_error_ = std::current_exception();
        return 0;
    }
    return n;
}

int CurlHandle::on_progress(void* self, curl_off_t, curl_off_t received, curl_off_t, curl_off_t) {
    auto* handle = static_cast<CurlHandle*>(self);
    // A reply that has begun is read to its end.
    if (!handle->should_stop_ || received > 0) return 0;
    try {
        if (!handle->should_stop_()) return 0;
    } catch (...) {
        // A check that fails cannot say "go on".
    }
    handle->stopped_ = true;
    return 1;  // libcurl stops the transfer
}

void CurlHandle::set_stop_check(std::function<bool()> should_stop) {
    should_stop_ = std::move(should_stop);
    if (should_stop_) {
        set(CURLOPT_XFERINFOFUNCTION, &CurlHandle::on_progress);
        set(CURLOPT_XFERINFODATA, this);
        set(CURLOPT_NOPROGRESS, 0L);
    } else {
        set(CURLOPT_NOPROGRESS, 1L);
    }
}

void CurlHandle::perform(const BodySink& sink, std::size_t max_body) {
    set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(max_body));
    sink_ = &sink;
    max_body_ = max_body;
    received_ = 0;
    too_large_ = false;
    stopped_ = false;
    sink_error_ = nullptr;
    error_[0] = '\0';
    const CURLcode rc = curl_easy_perform(handle_);
    sink_ = nullptr;
    if (sink_error_) std::rethrow_exception(std::exchange(sink_error_, nullptr));
    if (rc == CURLE_OK) return;
    if (stopped_) throw TransportError(TransportErrorKind::Other, "the request was called off");
    if (too_large_ || rc == CURLE_FILESIZE_EXCEEDED) {
        throw TransportError(TransportErrorKind::TooLarge,
                             "the reply is larger than " + describe_size(max_body));
    }
    throw TransportError(transport_error_kind(rc),
                         error_[0] != '\0' ? error_ : curl_easy_strerror(rc));
}

std::string CurlHandle::perform(std::size_t max_body) {
    std::string body;
    perform([&body](const char* data, std::size_t size) { body.append(data, size); }, max_body);
    return body;
}

long CurlHandle::response_code() const {
    long status = 0;
    const CURLcode rc = curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &status);
    if (rc != CURLE_OK) throw TransportError(TransportErrorKind::Other, curl_easy_strerror(rc));
    return status;
}

std::string url_escape(std::string_view text) {
    ensure_curl_initialised();
    char* escaped = curl_easy_escape(nullptr, text.data(), static_cast<int>(text.size()));
    if (!escaped) throw std::bad_alloc();
    std::string result(escaped);
    curl_free(escaped);
    return result;
}

std::optional<UrlParts> split_url(const std::string& url) {
    ensure_curl_initialised();
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), curl_url_cleanup);
    if (!handle) throw std::bad_alloc();
    if (curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
    UrlParts parts;
    for (auto [part, target] :
         {std::pair{CURLUPART_SCHEME, &parts.scheme}, std::pair{CURLUPART_HOST, &parts.host}}) {
        char* value = nullptr;
        if (curl_url_get(handle.get(), part, &value, 0) == CURLUE_OK && value) {
            *target = value;
            curl_free(value);
        }
    }
    for (CURLUPart part : {CURLUPART_USER, CURLUPART_PASSWORD}) {
        char* value = nullptr;
        if (curl_url_get(handle.get(), part, &value, 0) == CURLUE_OK && value) {
            parts.credentials = true;
            curl_free(value);
        }
    }
    return parts;
}

TransportErrorKind transport_error_kind(CURLcode code) {
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT:
            return TransportErrorKind::Timeout;
        case CURLE_COULDNT_CONNECT:
            return TransportErrorKind::Refused;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return TransportErrorKind::NameNotResolved;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_SSL_CLIENTCERT:
        case CURLE_USE_SSL_FAILED:
            return TransportErrorKind::Tls;
        case CURLE_FILESIZE_EXCEEDED:
            return TransportErrorKind::TooLarge;
        default:
            return TransportErrorKind::Other;
    }
}

std::string describe_size(std::size_t bytes) {
    constexpr std::size_t kib = 1024;
    if (bytes >= kib * kib && bytes % (kib * kib) == 0) {
        return std::to_string(bytes / (kib * kib)) + " MiB";
    }
    if (bytes >= kib && bytes % kib == 0) return std::to_string(bytes / kib) + " KiB";
    return std::to_string(bytes) + " bytes";
}

}  // namespace quellvar::http
