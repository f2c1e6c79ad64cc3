/*
 * Turns an error reply's code and message into an exception with a short what() and an ErrorKind
 * to branch on. The constructors trim the message, look the code up in a fixed table and keep the
 * code itself, so a code that the table lacks is still readable through code(). The optional data
 * sits behind a shared pointer that stays null when the reply had none.
 */
#include "webdriver/error.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include <nlohmann/json.hpp>

namespace quellvar::webdriver {

namespace {

// The size must equal the number of rows: a spare slot would hold an empty name with the first
// ErrorKind, and an empty code would then match it.
constexpr std::array<std::pair<std::string_view, ErrorKind>, 31> kCodes{{
    {"element click intercepted", ErrorKind::ElementClickIntercepted},
    {"element not interactable", ErrorKind::ElementNotInteractable},
    {"insecure certificate", ErrorKind::InsecureCertificate},
    {"invalid argument", ErrorKind::InvalidArgument},
    {"invalid cookie domain", ErrorKind::InvalidCookieDomain},
    {"invalid element state", ErrorKind::InvalidElementState},
    {"invalid selector", ErrorKind::InvalidSelector},
    {"invalid session id", ErrorKind::InvalidSessionId},
    {"javascript error", ErrorKind::JavascriptError},
    {"move target out of bounds", ErrorKind::MoveTargetOutOfBounds},
    {"no such alert", ErrorKind::NoSuchAlert},
    {"no such cookie", ErrorKind::NoSuchCookie},
    {"no such element", ErrorKind::NoSuchElement},
    {"no such frame", ErrorKind::NoSuchFrame},
    {"no such window", ErrorKind::NoSuchWindow},
    {"no such shadow root", ErrorKind::NoSuchShadowRoot},
    {"script timeout", ErrorKind::ScriptTimeout},
    {"session not created", ErrorKind::SessionNotCreated},
    {"stale element reference", ErrorKind::StaleElementReference},
    {"detached shadow root", ErrorKind::DetachedShadowRoot},
    {"timeout", ErrorKind::Timeout},
    {"unable to set cookie", ErrorKind::UnableToSetCookie},
    {"unable to capture screen", ErrorKind::UnableToCaptureScreen},
    {"unexpected alert open", ErrorKind::UnexpectedAlertOpen},
    {"unknown command", ErrorKind::UnknownCommand},
    {"unknown error", ErrorKind::UnknownError},
    {"unknown method", ErrorKind::UnknownMethod},
    {"unsupported operation", ErrorKind::UnsupportedOperation},
    {"chrome not reachable", ErrorKind::ChromeNotReachable},
    {"disconnected", ErrorKind::Disconnected},
    {"tab crashed", ErrorKind::TabCrashed},
}};

// ChromeDriver's messages start with the code and end with a line naming the
// browser build; a Selenium Grid adds lines about its host, build and
// system. The first part is what a reader of the log needs.
std::string readable_message(const std::string& code, const std::string& message) {
    std::size_t end = message.size();
    for (const char* trailer : {"\n  (Session info:", "\nHost info:", "\nBuild info:",
                                "\nSystem info:", "\nDriver info:"}) {
        // find() gives npos, the largest size_t, for a missing trailer, so min() leaves `end`
        // alone; otherwise the earliest trailer wins, whatever their order.
        end = std::min(end, message.find(trailer));
    }
    std::string text = message.substr(0, end);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    if (text.empty()) return code;
    // The code is put in front only when missing: "no such element" with "Unable to locate" gives
    // "no such element: Unable to locate", while a message that already starts with the code stays
    // as it is.
    if (text.compare(0, code.size(), code) != 0) return code + ": " + text;
    return text;
}

}  // namespace

ErrorKind error_kind_from_code(std::string_view code) {
    for (const auto& [name, kind] : kCodes) {
        if (name == code) return kind;
    }
    return ErrorKind::UnknownError;
}

W3CError::W3CError(std::string code, const std::string& message, int http_status)
    : W3CError(std::move(code), message, http_status, nlohmann::json(), std::string()) {}

// The order matters: the base class reads `code` before it is moved into code_, and kind_ is
// looked up from code_, which must therefore stay declared before kind_.
W3CError::W3CError(std::string code, const std::string& message, int http_status,
                   nlohmann::json data, std::string stacktrace)
    : Error(readable_message(code, message)),
      code_(std::move(code)),
      kind_(error_kind_from_code(code_)),
      http_status_(http_status),
      data_(data.is_null() ? nullptr : std::make_shared<const nlohmann::json>(std::move(data))),
      stacktrace_(std::move(stacktrace)) {}

// The static null value lets this return a reference even when there is no data.
const nlohmann::json& W3CError::data() const {
    static const nlohmann::json none;
    return data_ ? *data_ : none;
}

}  // namespace quellvar::webdriver
