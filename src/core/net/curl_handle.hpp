#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <exception>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "net/transport_error.hpp"

namespace quellvar::http {

// The one owner of a libcurl easy handle, for every HTTP request the program
// makes: the handle, its error buffer, its header list and the reading of
// the reply body with a size cap. Every option set through it is checked.
//
// libcurl's global state is set up once, by the first handle, url_escape()
// or split_url() of the process.
//
// A new handle does not raise signals (worker threads use it), follows no
// redirect and verifies TLS certificates and host names. Callers add the
// address, the protocols allowed and the time-outs. One handle may send many
// requests in turn, reusing its connection; it is not thread-safe.
class CurlHandle {
  public:
    // Receives the reply body piece by piece as it arrives.
    using BodySink = std::function<void(const char* data, std::size_t size)>;

    CurlHandle();  // throws TransportError (kind Other)
    ~CurlHandle();
    CurlHandle(const CurlHandle&) = delete;
    CurlHandle& operator=(const CurlHandle&) = delete;

    // Sets one option; a failure (an unknown option, a feature libcurl was
    // built without, no memory) throws TransportError (kind Other) naming
    // the option. The value must outlive the requests that use it, as
    // libcurl keeps pointers to buffers it was given.
    template <typename Value>
    void set(CURLoption option, Value value) {
        check_option(option, curl_easy_setopt(handle_, option, value));
    }

    // Replaces the request headers, e.g. {"Content-Type: application/json"}.
    void set_headers(std::initializer_list<const char*> lines);

    // Sends the request. The reply body goes to `sink`, at most `max_body`
    // bytes of it: a longer body, or an announced length over the cap, stops
    // the transfer with kind TooLarge before more is read. Throws
    // TransportError with the kind curl's result code gives; what() is
    // curl's own description of the failure. What the sink throws comes
    // through as it is.
    void perform(const BodySink& sink, std::size_t max_body);
    // The same, returning the body.
    std::string perform(std::size_t max_body);

    // The HTTP status of the last reply.
    long response_code() const;

    // Asked about once a second while a transfer waits for its reply: once
    // it returns true, the transfer stops with TransportError (kind Other)
    // "the request was called off". A reply whose body has begun to arrive
    // is read to its end, so that what the other side did is known. Empty:
    // transfers run to their end or time-out.
    void set_stop_check(std::function<bool()> should_stop);

  private:
    static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self);
    static int on_progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
    void check_option(CURLoption option, CURLcode rc) const;

    CURL* handle_ = nullptr;
    curl_slist* headers_ = nullptr;
    char error_[CURL_ERROR_SIZE] = {};
    // The transfer under way.
    const BodySink* sink_ = nullptr;
    std::size_t max_body_ = 0;
    std::size_t received_ = 0;
    bool too_large_ = false;
    std::exception_ptr sink_error_;
    std::function<bool()> should_stop_;
    bool stopped_ = false;
};

// `text` with every character but the unreserved ones (A-Z a-z 0-9 - . _ ~)
// as %XX, for a query value or a path segment. Throws std::bad_alloc.
std::string url_escape(std::string_view text);

// The scheme and host of an absolute URL as libcurl reads it ("https",
// "example.com"), and whether it names a user or a password; nothing when it
// is not one.
struct UrlParts {
    std::string scheme;
    std::string host;
    bool credentials = false;
};
std::optional<UrlParts> split_url(const std::string& url);

// The kind of transport failure a libcurl result code stands for.
TransportErrorKind transport_error_kind(CURLcode code);

// "4 MiB", "64 KiB", "1000 bytes": a size limit as a person reads it.
std::string describe_size(std::size_t bytes);

}  // namespace quellvar::http
