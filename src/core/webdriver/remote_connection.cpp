#include "webdriver/remote_connection.hpp"

#include <curl/curl.h>

#include <mutex>

#include "webdriver/error.hpp"

namespace quellvar::webdriver {

void ensure_curl_initialised() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct RemoteConnection::Handle {
    CURL* curl = nullptr;
    curl_slist* headers = nullptr;
    char error[CURL_ERROR_SIZE] = {};
};

namespace {

size_t append_body(char* data, size_t size, size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

std::string shorten(const std::string& text, size_t limit = 200) {
    if (text.size() <= limit) return text;
    return text.substr(0, limit) + "...";
}

}  // namespace

RemoteConnection::RemoteConnection(std::chrono::milliseconds timeout)
    : handle_(std::make_unique<Handle>()), timeout_(timeout) {
    ensure_curl_initialised();
    handle_->curl = curl_easy_init();
    if (!handle_->curl) throw TransportError("cannot set up an HTTP connection to ChromeDriver");
    handle_->headers = curl_slist_append(nullptr, "Content-Type: application/json; charset=utf-8");
    // ChromeDriver never asks for the body in two steps; waiting for a
    // "100 Continue" would only add a round trip.
    handle_->headers = curl_slist_append(handle_->headers, "Expect:");
    CURL* c = handle_->curl;
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, handle_->error);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, handle_->headers);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, append_body);
    curl_easy_setopt(c, CURLOPT_TCP_NODELAY, 1L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, 5000L);
}

RemoteConnection::~RemoteConnection() {
    curl_easy_cleanup(handle_->curl);
    curl_slist_free_all(handle_->headers);
}

RemoteConnection::Reply RemoteConnection::request(std::string_view method, const std::string& url,
                                                  const std::string* body) {
    CURL* c = handle_->curl;
    Reply reply;
    handle_->error[0] = '\0';
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &reply.body);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout_.count()));
    const std::string method_text(method);
    if (method == "GET") {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, nullptr);
    } else {
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, body ? body->data() : "");
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(body ? body->size() : 0));
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST,
                         method == "POST" ? nullptr : method_text.c_str());
    }
    const CURLcode rc = curl_easy_perform(c);
    if (rc != CURLE_OK) {
        std::string detail = handle_->error[0] ? handle_->error : curl_easy_strerror(rc);
        throw TransportError("no reply from ChromeDriver to " + method_text + " " + url + ": " +
                             detail);
    }
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &reply.status);
    return reply;
}

nlohmann::json RemoteConnection::call(std::string_view method, const std::string& url,
                                      const nlohmann::json* body) {
    std::string text;
    if (body) text = body->dump();
    const Reply reply = request(method, url, body ? &text : nullptr);
    return decode_reply(reply, std::string(method) + " " + url);
}

nlohmann::json decode_reply(const RemoteConnection::Reply& reply, const std::string& what) {
    const std::string status = "HTTP " + std::to_string(reply.status);
    nlohmann::json parsed = nlohmann::json::parse(reply.body, nullptr, false);
    if (parsed.is_discarded()) {
        throw ProtocolError("ChromeDriver's reply to " + what + " is not JSON (" + status +
                            "): " + shorten(reply.body));
    }
    if (!parsed.is_object() || !parsed.contains("value")) {
        throw ProtocolError("ChromeDriver's reply to " + what + " has no \"value\" (" + status +
                            "): " + shorten(reply.body));
    }
    nlohmann::json& value = parsed["value"];
    const bool error_reply = value.is_object() && value.contains("error");
    if (error_reply) {
        const auto& code = value["error"];
        const auto& message = value.value("message", nlohmann::json());
        if (!code.is_string() || !(message.is_string() || message.is_null())) {
            throw ProtocolError("ChromeDriver's error reply to " + what + " is malformed (" +
                                status + "): " + shorten(reply.body));
        }
        throw W3CError(code.get<std::string>(),
                       message.is_string() ? message.get<std::string>() : std::string(),
                       static_cast<int>(reply.status));
    }
    if (reply.status < 200 || reply.status >= 300) {
        throw ProtocolError("ChromeDriver failed " + what + " without saying why (" + status +
                            "): " + shorten(reply.body));
    }
    return std::move(value);
}

}  // namespace quellvar::webdriver
