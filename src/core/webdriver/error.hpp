#pragma once

#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "net/transport_error.hpp"

namespace quellvar::webdriver {

// Anything that went wrong while controlling the browser. what() is a sentence
// a user can read in the log.
class Error : public virtual std::exception {
  public:
    explicit Error(const std::string& message) : message_(message) {}
    const char* what() const noexcept override { return message_.what(); }

  private:
    std::runtime_error message_;  // copies without throwing
};

// ChromeDriver could not be reached or its reply could not be had: refused
// connection, time-out, a connection dropped mid-reply, a reply too large.
// It is the program's one transport error as well, so that
// `catch (const http::TransportError&)` takes failed requests to ChromeDriver
// and to the web services alike; kind() tells them apart.
class TransportError : public Error, public http::TransportError {
  public:
    TransportError(http::TransportErrorKind kind, const std::string& message)
        : Error(message), http::TransportError(kind, message) {}
    const char* what() const noexcept override { return Error::what(); }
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
    // ChromeDriver's own codes beside the protocol's, for a browser that
    // went away under the session.
    ChromeNotReachable,
    Disconnected,
    TabCrashed,
};

// The kind for a W3C error code (or one of ChromeDriver's own); codes
// neither defines count as UnknownError.
ErrorKind error_kind_from_code(std::string_view code);

// An error reply of the protocol: {"value": {"error": code, "message": ...,
// "stacktrace": ..., "data": ...}}.
class W3CError : public Error {
  public:
    W3CError(std::string code, const std::string& message, int http_status = 0);
    // `data` as the reply has it (null when it has none); `stacktrace` empty
    // when it has none.
    W3CError(std::string code, const std::string& message, int http_status, nlohmann::json data,
             std::string stacktrace);

    const std::string& code() const { return code_; }
    ErrorKind kind() const { return kind_; }
    int http_status() const { return http_status_; }
    bool is_no_such_element() const { return kind_ == ErrorKind::NoSuchElement; }
    // The error's "data" member, any JSON value; null when the reply had none.
    const nlohmann::json& data() const;
    // The remote end's stack trace; empty when the reply had none.
    const std::string& stacktrace() const { return stacktrace_; }

  private:
    std::string code_;
    ErrorKind kind_;
    int http_status_;
    std::shared_ptr<const nlohmann::json> data_;  // shared: copying stays cheap
    std::string stacktrace_;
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
