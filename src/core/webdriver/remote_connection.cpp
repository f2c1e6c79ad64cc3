/*
 * Sends WebDriver commands as JSON over one reused curl handle, to a local ChromeDriver or to a
 * Selenium Grid hub, and turns the replies into values or exceptions. The constructor sets the
 * options that hold for the connection's life, and request() sets those that change with each
 * command. call() joins the steps: it writes the body as text, sends it and passes the reply to
 * decode_reply(). Failed transfers become TransportError, errors named by the remote end W3CError,
 * and replies of an unexpected form ProtocolError.
 */
#include "webdriver/remote_connection.hpp"

#include "net/curl_handle.hpp"
#include "shared/json_reader.hpp"
#include "webdriver/error.hpp"

namespace quellvar::webdriver {

namespace {

std::string shorten(const std::string& text, size_t limit = 200) {
    if (text.size() <= limit) return text;
    return text.substr(0, limit) + "...";
}

// "ChromeDriver's", "the Selenium Grid hub's".
std::string possessive(RemoteEnd end) { return describe(end) + "'s"; }

}  // namespace

std::string describe(RemoteEnd end) {
    return end == RemoteEnd::GridHub ? "the Selenium Grid hub" : "ChromeDriver";
}

RemoteConnection::RemoteConnection(std::chrono::milliseconds timeout, RemoteEnd end)
    : timeout_(timeout), end_(end) {
    try {
        handle_ = std::make_unique<http::CurlHandle>();
        http::CurlHandle& h = *handle_;
        // Neither ChromeDriver nor the Grid asks for the body in two steps;
        // waiting for a "100 Continue" would only add a round trip. The Grid
        // refuses JSON whose type does not name UTF-8.
        h.set_headers({"Content-Type: application/json; charset=utf-8", "Expect:"});
        h.set(CURLOPT_TCP_NODELAY, 1L);
        if (end == RemoteEnd::LocalChromeDriver) {
            // The asterisk turns proxies off for every host, so a proxy named in the environment
            // cannot catch commands meant for this machine.
            h.set(CURLOPT_PROTOCOLS_STR, "http");
            h.set(CURLOPT_NOPROXY, "*");
            h.set(CURLOPT_CONNECTTIMEOUT_MS, 5000L);
        } else {
            // libcurl takes the proxy from the environment and verifies
            // certificates unless told otherwise.
            h.set(CURLOPT_PROTOCOLS_STR, "http,https");
            h.set(CURLOPT_CONNECTTIMEOUT_MS, 10000L);
        }
    } catch (const http::TransportError& e) {
        throw TransportError(
            e.kind(), "cannot set up an HTTP connection to " + describe(end) + ": " + e.what());
    }
}

void RemoteConnection::set_stop_check(std::function<bool()> should_stop) {
    try {
        handle_->set_stop_check(std::move(should_stop));
    } catch (const http::TransportError& e) {
        throw TransportError(
            e.kind(), "cannot set up an HTTP connection to " + describe(end_) + ": " + e.what());
    }
}

// Defined here because the unique_ptr needs the complete CurlHandle type to delete it.
RemoteConnection::~RemoteConnection() = default;

RemoteConnection::Reply RemoteConnection::request(
    std::string_view method, const std::string& url, const std::string* body,
    std::optional<std::chrono::milliseconds> timeout) {
    http::CurlHandle& h = *handle_;
    const std::string method_text(method);
    Reply reply;
    try {
        h.set(CURLOPT_URL, url.c_str());
        // For libcurl a timeout of 0 means no limit at all, not an immediate failure.
        h.set(CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.value_or(timeout_).count()));
        // The handle remembers its last request, so both options are set each time. Without
        // clearing the custom name, a GET after a DELETE would go out as DELETE. A body passed
        // with GET is not sent.
        if (method == "GET") {
            h.set(CURLOPT_HTTPGET, 1L);
            h.set(CURLOPT_CUSTOMREQUEST, static_cast<const char*>(nullptr));
        } else {
            h.set(CURLOPT_POST, 1L);
            // libcurl does not copy this text, so the body must stay alive until perform()
            // returns. The empty string stands in for a missing body, because with a null pointer
            // libcurl would ask a read callback for the data.
            h.set(CURLOPT_POSTFIELDS, body ? body->data() : "");
            h.set(CURLOPT_POSTFIELDSIZE, static_cast<long>(body ? body->size() : 0));
            // Other methods, such as DELETE, are sent as a POST with the name replaced.
            h.set(CURLOPT_CUSTOMREQUEST, method == "POST" ? nullptr : method_text.c_str());
        }
        reply.body = h.perform(MAX_REPLY_BYTES);
        reply.status = h.response_code();
    } catch (const http::TransportError& e) {
        const std::string what = method_text + " " + url;
        if (e.kind() == http::TransportErrorKind::TooLarge) {
            throw TransportError(e.kind(), possessive(end_) + " reply to " + what +
                                               " is larger than " +
                                               http::describe_size(MAX_REPLY_BYTES));
        }
        throw TransportError(e.kind(),
                             "no reply from " + describe(end_) + " to " + what + ": " + e.what());
    }
    return reply;
}

nlohmann::json RemoteConnection::call(std::string_view method, const std::string& url,
                                      const nlohmann::json* body,
                                      std::optional<std::chrono::milliseconds> timeout) {
    std::string text;
    // Kept in a local of this function, so that it outlives the transfer that reads from it.
    if (body) text = body->dump();
    const Reply reply = request(method, url, body ? &text : nullptr, timeout);
    return decode_reply(reply, std::string(method) + " " + url, end_);
}

// Checks run from form to meaning: JSON, then "value", then an error inside it, then the HTTP
// status. An error object therefore raises W3CError whatever the status is.
nlohmann::json decode_reply(const RemoteConnection::Reply& reply, const std::string& what,
                            RemoteEnd end) {
    const std::string status = "HTTP " + std::to_string(reply.status);
    nlohmann::json parsed = parse_json(reply.body, false);
    if (parsed.is_discarded()) {
        throw ProtocolError(possessive(end) + " reply to " + what + " is not JSON (" + status +
                            "): " + shorten(reply.body));
    }
    if (!parsed.is_object() || !parsed.contains("value")) {
        throw ProtocolError(possessive(end) + " reply to " + what + " has no \"value\" (" + status +
                            "): " + shorten(reply.body));
    }
    nlohmann::json& value = parsed["value"];
    const bool error_reply = value.is_object() && value.contains("error");
    if (error_reply) {
        const auto& code = value["error"];
        // A missing message reads as null and becomes an empty string; only one of another type
        // makes the reply malformed.
        const auto& message = value.value("message", nlohmann::json());
        if (!code.is_string() || !(message.is_string() || message.is_null())) {
            throw ProtocolError(possessive(end) + " error reply to " + what + " is malformed (" +
                                status + "): " + shorten(reply.body));
        }
        const auto data = value.find("data");
        const auto stacktrace = value.find("stacktrace");
        throw W3CError(code.get<std::string>(),
                       message.is_string() ? message.get<std::string>() : std::string(),
                       static_cast<int>(reply.status),
                       data == value.end() ? nlohmann::json() : std::move(*data),
                       stacktrace != value.end() && stacktrace->is_string()
                           ? stacktrace->get<std::string>()
                           : std::string());
    }
    // Covers failures without an error object, such as status 500 with {"value": null}.
    if (reply.status < 200 || reply.status >= 300) {
        throw ProtocolError(describe(end) + " failed " + what + " without saying why (" + status +
                            "): " + shorten(reply.body));
    }
    // `value` is a reference into `parsed`, so a plain return would copy the whole tree.
    return std::move(value);
}

}  // namespace quellvar::webdriver
