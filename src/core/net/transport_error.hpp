#pragma once

#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quellvar::http {

// Why a request got no usable reply.
enum class TransportErrorKind {
    Timeout,          // the time allowed for the request ran out
    Refused,          // no connection could be made (refused, unreachable)
    NameNotResolved,  // the host name has no address
    Tls,              // the TLS handshake failed, e.g. an untrusted certificate
    TooLarge,         // the reply body is larger than its caller allows
    Other,            // anything else: a dropped connection, a broken reply
};

// A short name of the kind for log lines and test output: "time-out",
// "refused", "name not resolved", "TLS", "reply too large", "other".
std::string_view to_string(TransportErrorKind kind);

// A request to another program (a web service, ChromeDriver) that got no
// usable reply. what() is a sentence for the log; kind() says what happened
// for the code that decides what to do next.
//
// The base is virtual so that webdriver::TransportError can be both this
// and a webdriver::Error and still be one std::exception.
class TransportError : public virtual std::exception {
  public:
    TransportError(TransportErrorKind kind, const std::string& message);

    TransportErrorKind kind() const noexcept { return kind_; }
    const char* what() const noexcept override { return message_.what(); }

  private:
    TransportErrorKind kind_;
    std::runtime_error message_;  // copies without throwing
};

}  // namespace quellvar::http
