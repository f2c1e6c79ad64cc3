/*
 * Opens, drives and ends one browser session by turning typed commands into HTTP requests. create
 * and attach build the shared Session, whose browser calls then go through execute, which deals
 * with dialogs and retries, and execute_once, which finds the route, fills in the URL, works out
 * the time limit and sends the request under mutex_. Small helpers turn the JSON reply into text,
 * lists or elements and throw ProtocolError when its shape is wrong. New Session and Delete
 * Session go around that path, each over a connection made for that one request.
 */
#include "webdriver/session.hpp"

#include <algorithm>
#include <array>

#include "net/curl_handle.hpp"
#include "webdriver/devtools.hpp"
#include "webdriver/error.hpp"

namespace quellvar::webdriver {

namespace {

// The endpoint table of the W3C WebDriver protocol, for the commands in use.
// Is Element Displayed and Shutdown are ChromeDriver's own.
struct RouteEntry {
    // Read only by the compile-time order check; route_of finds an entry by its index and never
    // looks at this field.
    Command command;
    CommandRoute route;
};

// The entries must stand in the order of the Command enumerators, because route_of uses the
// command's number as the index: Status is 0, Shutdown is 23.
constexpr std::array<RouteEntry, 24> kRoutes{{
    {Command::Status, {"GET", "/status"}},
    {Command::NewSession, {"POST", "/session"}},
    {Command::DeleteSession, {"DELETE", "/session/$sessionId"}},
    {Command::NavigateTo, {"POST", "/session/$sessionId/url"}},
    {Command::GetCurrentUrl, {"GET", "/session/$sessionId/url"}},
    {Command::GetTitle, {"GET", "/session/$sessionId/title"}},
    {Command::GetWindowHandle, {"GET", "/session/$sessionId/window"}},
    {Command::CloseWindow, {"DELETE", "/session/$sessionId/window"}},
    {Command::SwitchToWindow, {"POST", "/session/$sessionId/window"}},
    {Command::GetWindowHandles, {"GET", "/session/$sessionId/window/handles"}},
    {Command::FindElement, {"POST", "/session/$sessionId/element"}},
    {Command::FindElements, {"POST", "/session/$sessionId/elements"}},
    {Command::FindElementFromElement, {"POST", "/session/$sessionId/element/$elementId/element"}},
    {Command::FindElementsFromElement, {"POST", "/session/$sessionId/element/$elementId/elements"}},
    {Command::GetElementProperty, {"GET", "/session/$sessionId/element/$elementId/property/$name"}},
    {Command::GetElementText, {"GET", "/session/$sessionId/element/$elementId/text"}},
    {Command::IsElementEnabled, {"GET", "/session/$sessionId/element/$elementId/enabled"}},
    {Command::IsElementDisplayed, {"GET", "/session/$sessionId/element/$elementId/displayed"}},
    {Command::ElementClick, {"POST", "/session/$sessionId/element/$elementId/click"}},
    {Command::ElementClear, {"POST", "/session/$sessionId/element/$elementId/clear"}},
    {Command::ElementSendKeys, {"POST", "/session/$sessionId/element/$elementId/value"}},
    {Command::ExecuteScript, {"POST", "/session/$sessionId/execute/sync"}},
    {Command::DismissAlert, {"POST", "/session/$sessionId/alert/dismiss"}},
    {Command::Shutdown, {"GET", "/shutdown"}},
}};

constexpr bool routes_in_command_order() {
    for (size_t i = 0; i < kRoutes.size(); ++i) {
        if (static_cast<size_t>(kRoutes[i].command) != i) return false;
    }
    return true;
}
static_assert(routes_in_command_order());
// Ties the table's length to the enum: Shutdown is number 23, so 24 entries are needed. This works
// only while Shutdown stays the last enumerator; a new command belongs before it, in both the enum
// and the table.
static_assert(kRoutes.size() == static_cast<size_t>(Command::Shutdown) + 1);

// Fills in the first occurrence only, and leaves a path without the placeholder as it is, so
// url_for can try all three on every route.
void replace(std::string& path, std::string_view placeholder, std::string_view value) {
    const size_t at = path.find(placeholder);
    if (at == std::string::npos) return;
    path.replace(at, placeholder.size(), http::url_escape(value));
}

std::vector<std::string> string_list(const nlohmann::json& value, const char* what) {
    if (!value.is_array()) throw ProtocolError(std::string(what) + " is not a list");
    std::vector<std::string> result;
    for (const auto& item : value) {
        if (!item.is_string()) throw ProtocolError(std::string(what) + " holds a non-text item");
        result.push_back(item.get<std::string>());
    }
    return result;
}

// Checks the type first so that a malformed reply surfaces as ProtocolError and not as the JSON
// library's own type error.
std::string text_of(const nlohmann::json& value, const char* what) {
    if (!value.is_string()) throw ProtocolError(std::string(what) + " is not text");
    return value.get<std::string>();
}

nlohmann::json locator(const By& by) { return {{"using", by.strategy}, {"value", by.value}}; }

}  // namespace

const CommandRoute& route_of(Command command) {
    return kRoutes.at(static_cast<size_t>(command)).route;
}

// Builds the New Session body. Optional settings that are unset are left out, not sent as empty
// values, so the remote end's defaults apply; "args" is sent even when empty.
nlohmann::json ChromeOptions::capabilities() const {
    nlohmann::json chrome = {{"args", args}};
    if (!binary.empty()) chrome["binary"] = binary;
    if (!exclude_switches.empty()) chrome["excludeSwitches"] = exclude_switches;
    if (!prefs.is_null()) chrome["prefs"] = prefs;
    nlohmann::json always = {{"browserName", "chrome"}, {"goog:chromeOptions", chrome}};
    if (!prompt_behavior.empty()) always["unhandledPromptBehavior"] = prompt_behavior;
    nlohmann::json timeouts = nlohmann::json::object();
    // The count is in milliseconds: a page load limit of 30 s is sent as "pageLoad": 30000.
    if (page_load_timeout) timeouts["pageLoad"] = page_load_timeout->count();
    if (script_timeout) timeouts["script"] = script_timeout->count();
    if (!timeouts.empty()) always["timeouts"] = timeouts;
    return {{"capabilities", {{"alwaysMatch", always}}}};
}

// Both step limits start at the command limit, so until set_step_limits is called every command
// has the same bound. The object must be owned by a shared_ptr, as create and attach arrange, or
// shared_from_this in element_from throws.
Session::Session(Token, std::string driver_url, std::string id, nlohmann::json capabilities,
                 std::chrono::milliseconds command_timeout, RemoteEnd end)
    : driver_url_(std::move(driver_url)),
      end_(end),
      id_(std::move(id)),
      capabilities_(std::move(capabilities)),
      command_timeout_(command_timeout),
      page_step_limit_(command_timeout),
      script_limit_(command_timeout),
      connection_(command_timeout, end) {}

std::optional<std::string> Session::devtools_address() const {
    // A loopback address from a Grid session would point at this machine and not at the browser's,
    // so the capabilities are not even looked at.
    if (end_ != RemoteEnd::LocalChromeDriver) return std::nullopt;
    return DevTools::address_in(capabilities_);
}

void Session::set_step_limits(std::chrono::milliseconds page_step,
                              std::chrono::milliseconds script) {
    // Capped by the command limit: with a command limit of 60 s, a page step of 90 s becomes 60 s
    // and one of 20 s stays 20 s. The command limit itself is unchanged, so a later call can raise
    // the step limits again.
    page_step_limit_ = std::min(page_step, command_timeout_);
    script_limit_ = std::min(script, command_timeout_);
}

std::chrono::milliseconds Session::limit_for(Command command) const {
    switch (command) {
        case Command::Status:
        case Command::NewSession:
        case Command::DeleteSession:
        case Command::Shutdown:
            return command_timeout_;
        case Command::ExecuteScript:
            return script_limit_;
        // A command added to the enum gets the page step limit unless it is listed above.
        default:
            return page_step_limit_;
    }
}

// Stored as a plain tick count so that it fits an atomic and execute_once can read it without a
// lock. Each attempt reads it afresh; a request already sent keeps the limit it was given.
void Session::set_deadline(std::optional<std::chrono::steady_clock::time_point> deadline) {
    deadline_ = deadline ? deadline->time_since_epoch().count() : 0;
}

std::shared_ptr<Session> Session::create(const std::string& driver_url, const ChromeOptions& chrome,
                                         std::chrono::milliseconds command_timeout, RemoteEnd end,
                                         const std::function<bool()>& should_stop) {
    // Serves this one request and closes on return; the Session opens its own. The stop check is
    // set here alone, so it can call off the start of the browser but not later commands.
    RemoteConnection connection(command_timeout, end);
    if (should_stop) connection.set_stop_check(should_stop);
    const nlohmann::json request = chrome.capabilities();
    const nlohmann::json value = connection.call(
        "POST", driver_url + std::string(route_of(Command::NewSession).path), &request);
    // The order matters: on a const JSON value, operator[] must not be used with a key that is
    // absent, so contains has to come first.
    if (!value.is_object() || !value.contains("sessionId") || !value["sessionId"].is_string()) {
        throw ProtocolError(describe(end) + "'s new session has no session id: " + value.dump());
    }
    return std::make_shared<Session>(Token{}, driver_url, value["sessionId"].get<std::string>(),
                                     value.value("capabilities", nlohmann::json::object()),
                                     command_timeout, end);
}

std::shared_ptr<Session> Session::attach(const std::string& driver_url, std::string session_id,
                                         std::chrono::milliseconds command_timeout,
                                         nlohmann::json capabilities, RemoteEnd end) {
    // Nothing is sent here, so a wrong session id shows only when the first command is refused.
    return std::make_shared<Session>(Token{}, driver_url, std::move(session_id),
                                     std::move(capabilities), command_timeout, end);
}

// For GetElementText with session "s1" and element "e7", the path
// "/session/$sessionId/element/$elementId/text" becomes "/session/s1/element/e7/text", appended to
// driver_url_.
std::string Session::url_for(Command command, PathParams params) const {
    std::string path(route_of(command).path);
    replace(path, "$sessionId", id_);
    replace(path, "$elementId", params.element_id);
    replace(path, "$name", params.name);
    return driver_url_ + path;
}

namespace {

// The dialog's text as the error gives it: W3C puts it in data.text.
std::string prompt_text(const W3CError& error) {
    const nlohmann::json& data = error.data();
    if (data.is_object() && data.contains("text") && data["text"].is_string())
        return data["text"].get<std::string>();
    return {};
}

}  // namespace

nlohmann::json Session::execute(Command command, const nlohmann::json& body, PathParams params) {
    // ChromeDriver may refuse a command or two more for the same dialog
    // while it closes; a page that keeps opening dialogs is refused for good.
    static constexpr int PROMPT_RETRIES = 3;
    // refused counts the refusals so far. Those seen at 0, 1 and 2 lead to another try and the one
    // at 3 is thrown, so a command is sent four times at most.
    for (int refused = 0;; ++refused) {
        try {
            return execute_once(command, body, params);
        } catch (const W3CError& e) {
            if (e.kind() != ErrorKind::UnexpectedAlertOpen || command == Command::DismissAlert ||
                refused == PROMPT_RETRIES)
                throw;
            PromptObserver observer;
            {
                // The observer is copied under the lock and called after it is released, so it may
                // itself call set_prompt_observer without deadlock. mutex_ is free by then too, so
                // it may also send commands.
                std::lock_guard lock(prompt_mutex_);
                observer = prompt_observer_;
            }
            if (!observer) throw;
            // Later refusals of the same command are not reported, since they may come from the
            // dialog already told of.
            if (refused == 0) observer(prompt_text(e));
        }
    }
}

void Session::set_prompt_observer(PromptObserver observer) {
    // A separate mutex from the one held during a round trip, so this does not wait for a command
    // under way. An execute that has already copied the old observer may still call it once.
    std::lock_guard lock(prompt_mutex_);
    prompt_observer_ = std::move(observer);
}

nlohmann::json Session::execute_once(Command command, const nlohmann::json& body,
                                     PathParams params) {
    if (closed_) throw W3CError("invalid session id", "the browser session has been closed");
    const CommandRoute& route = route_of(command);
    // The protocol wants a JSON object with every POST, even an empty one.
    static const nlohmann::json empty_object = nlohmann::json::object();
    const nlohmann::json* payload = nullptr;
    // For GET and DELETE the payload stays null: a body passed in is not sent and reaches only the
    // command observer.
    if (route.method == "POST") payload = body.is_null() ? &empty_object : &body;
    const std::string url = url_for(command, params);
    std::chrono::milliseconds limit = limit_for(command);
    if (const auto deadline = deadline_.load(); deadline != 0) {
        using Clock = std::chrono::steady_clock;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            Clock::time_point(Clock::duration(deadline)) - Clock::now());
        // At least a moment: a command sent at the deadline fails by its
        // time-out, like one that was under way.
        limit = std::clamp(left, std::chrono::milliseconds(1), limit);
    }
    // Held for the whole round trip, because the connection is not thread-safe. The command
    // observer runs under it too, so it must not send a command on this session or replace itself:
    // the mutex is not recursive.
    std::lock_guard lock(mutex_);
    if (!observer_) return connection_.call(route.method, url, payload, limit);
    // Taken after the lock, so the time reported leaves out any wait for another thread's command.
    const auto started = std::chrono::steady_clock::now();
    auto tell = [&] {
        observer_(command, payload ? *payload : body, std::chrono::steady_clock::now() - started);
    };
    try {
        nlohmann::json value = connection_.call(route.method, url, payload, limit);
        tell();
        return value;
    } catch (...) {
        tell();
        throw;
    }
}

void Session::set_command_observer(CommandObserver observer) {
    // Waits for a command under way to finish, so the old observer is not called again once this
    // returns.
    std::lock_guard lock(mutex_);
    observer_ = std::move(observer);
}

void Session::navigate(const std::string& url) { execute(Command::NavigateTo, {{"url", url}}); }

std::string Session::current_url() {
    return text_of(execute(Command::GetCurrentUrl), "the current URL");
}

std::string Session::title() { return text_of(execute(Command::GetTitle), "the page title"); }

Element Session::element_from_reply(const nlohmann::json& value, const By& by) {
    std::optional<Element> element = element_from(value);
    if (!element) {
        throw ProtocolError("ChromeDriver's reply for " + by.describe() +
                            " is no element: " + value.dump());
    }
    return *element;
}

Element Session::find_one(const By& by, const Element* parent) {
    const nlohmann::json value =
        parent ? execute(Command::FindElementFromElement, locator(by), {.element_id = parent->id()})
               : execute(Command::FindElement, locator(by));
    return element_from_reply(value, by);
}

// An empty list is a valid answer and gives an empty vector. One item that is no element reference
// makes the whole look-up throw.
std::vector<Element> Session::find_all(const By& by, const Element* parent) {
    const nlohmann::json value = parent ? execute(Command::FindElementsFromElement, locator(by),
                                                  {.element_id = parent->id()})
                                        : execute(Command::FindElements, locator(by));
    if (!value.is_array()) {
        throw ProtocolError("ChromeDriver's reply for " + by.describe() +
                            " is not a list: " + value.dump());
    }
    std::vector<Element> elements;
    for (const auto& item : value) elements.push_back(element_from_reply(item, by));
    return elements;
}

Element Session::find_element(const By& by) { return find_one(by, nullptr); }

std::vector<Element> Session::find_elements(const By& by) { return find_all(by, nullptr); }

// Gives nothing, without throwing, for a value that is no element reference, so callers can try it
// on any part of a script's result. The Element shares ownership of this session.
std::optional<Element> Session::element_from(const nlohmann::json& value) {
    if (!value.is_object()) return std::nullopt;
    auto it = value.find(ELEMENT_KEY);
    if (it == value.end() || !it->is_string()) return std::nullopt;
    return Element(shared_from_this(), it->get<std::string>());
}

std::string Session::window_handle() {
    return text_of(execute(Command::GetWindowHandle), "the window handle");
}

std::vector<std::string> Session::window_handles() {
    return string_list(execute(Command::GetWindowHandles), "the window handles");
}

void Session::switch_to_window(const std::string& handle) {
    execute(Command::SwitchToWindow, {{"handle", handle}});
}

// The handles left come from the reply to the close itself, so no second query is needed.
std::vector<std::string> Session::close_window() {
    return string_list(execute(Command::CloseWindow), "the window handles");
}

nlohmann::json Session::execute_script(const std::string& script, const nlohmann::json& args) {
    return execute(Command::ExecuteScript, {{"script", script}, {"args", args}});
}

void Session::dismiss_alert() { execute(Command::DismissAlert); }

void Session::quit() {
    // The exchange lets exactly one caller through, even when threads race. The flag is set before
    // the request goes out, so new commands are refused from then on, and a request that fails is
    // not repeated by a later quit.
    if (closed_.exchange(true)) return;
    // A connection of its own: the command connection may be busy with a
    // command of another thread, which this call must not wait for.
    RemoteConnection connection(QUIT_LIMIT, end_);
    // Sent directly, since execute would refuse a closed session. Step limits, deadline and
    // observers do not apply here; QUIT_LIMIT is the bound. url_for reads only members fixed at
    // construction, so no lock is needed.
    connection.call(route_of(Command::DeleteSession).method, url_for(Command::DeleteSession, {}));
}

}  // namespace quellvar::webdriver
