#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace quellvar::webdriver {

// Anything that went wrong while controlling the browser. what() is a sentence
// a user can read in the log.
class Error : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// ChromeDriver could not be reached: refused connection, time-out, a
// connection dropped mid-reply.
class TransportError : public Error {
  public:
    using Error::Error;
};

// ChromeDriver answered, but not with a reply of the W3C WebDriver protocol.
class ProtocolError : public Error {
  public:
    using Error::Error;
};

// The error codes of the W3C WebDriver protocol ("Errors" table).
enum class ErrorKind {
    ElementClickIntercepted,
    ElementNotInteractable,
    InsecureCertificate,
    InvalidArgument,
    InvalidCookieDomain,
    InvalidElementState,
    InvalidSelector,
    InvalidSessionId,
    JavascriptError,
    MoveTargetOutOfBounds,
    NoSuchAlert,
    NoSuchCookie,
    NoSuchElement,
    NoSuchFrame,
    NoSuchWindow,
    NoSuchShadowRoot,
    ScriptTimeout,
    SessionNotCreated,
    StaleElementReference,
    DetachedShadowRoot,
    Timeout,
    UnableToSetCookie,
    UnableToCaptureScreen,
    UnexpectedAlertOpen,
    UnknownCommand,
    UnknownError,
    UnknownMethod,
    UnsupportedOperation,
};

// The kind for a W3C error code; codes the protocol does not define count as
// UnknownError.
ErrorKind error_kind_from_code(std::string_view code);

// An error reply of the protocol: {"value": {"error": code, "message": ...}}.
class W3CError : public Error {
  public:
    W3CError(std::string code, const std::string& message, int http_status = 0);

    const std::string& code() const { return code_; }
    ErrorKind kind() const { return kind_; }
    int http_status() const { return http_status_; }
    bool is_no_such_element() const { return kind_ == ErrorKind::NoSuchElement; }

  private:
    std::string code_;
    ErrorKind kind_;
    int http_status_;
};

// An explicit wait ran out before its condition held.
class TimeoutError : public Error {
  public:
    using Error::Error;
};

// A matching ChromeDriver could not be obtained.
class ProvisionError : public Error {
  public:
    using Error::Error;
};

}  // namespace quellvar::webdriver
