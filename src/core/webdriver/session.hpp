#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "shared/time_limits.hpp"
#include "webdriver/by.hpp"
#include "webdriver/element.hpp"
#include "webdriver/remote_connection.hpp"

namespace quellvar::webdriver {

// The commands of the W3C WebDriver protocol that the program sends, plus
// the two ChromeDriver-only ones it needs.
enum class Command {
    Status,
    NewSession,
    DeleteSession,
    NavigateTo,
    GetCurrentUrl,
    GetTitle,
    GetWindowHandle,
    CloseWindow,
    SwitchToWindow,
    GetWindowHandles,
    FindElement,
    FindElements,
    FindElementFromElement,
    FindElementsFromElement,
    GetElementProperty,
    GetElementText,
    IsElementEnabled,
    IsElementDisplayed,
    ElementClick,
    ElementClear,
    ElementSendKeys,
    ExecuteScript,
    DismissAlert,
    Shutdown,
};

struct CommandRoute {
    std::string_view method;
    // Path with $sessionId, $elementId and $name where the values go.
    std::string_view path;
};

// The route of a command in the protocol's endpoint table.
const CommandRoute& route_of(Command command);

// What Chrome is started with ("goog:chromeOptions") and the session's
// bounds among the W3C capabilities.
struct ChromeOptions {
    std::vector<std::string> args;
    std::string binary;  // empty: ChromeDriver finds the browser
    // ChromeDriver's own switches that the browser is started without.
    std::vector<std::string> exclude_switches;
    // The browser's preferences; null: none.
    nlohmann::json prefs;
    // "unhandledPromptBehavior"; empty: the remote end's default.
    std::string prompt_behavior;
    // W3C "timeouts": how long a page may take to load and a script to run;
    // none: the remote end's defaults.
    std::optional<std::chrono::milliseconds> page_load_timeout;
    std::optional<std::chrono::milliseconds> script_timeout;

    nlohmann::json capabilities() const;
};

// The user prompt handler under which the remote end dismisses a dialog and
// refuses the command that met it with "unexpected alert open".
inline constexpr const char* DISMISS_AND_NOTIFY = "dismiss and notify";

// Values for the placeholders of a command's path.
struct PathParams {
    std::string_view element_id = {};
    std::string_view name = {};
};

// One browser session on a ChromeDriver, directly or through a Selenium
// Grid hub. Owned through shared_ptr, since
// every Element keeps its session alive. Commands may come from several
// threads; they go out one at a time over one kept-open connection.
class Session : public std::enable_shared_from_this<Session> {
    struct Token {};

  public:
    static constexpr std::chrono::milliseconds DEFAULT_COMMAND_TIMEOUT = COMMAND_LIMIT;

    // W3C "New Session" at driver_url: a ChromeDriver
    // (http://127.0.0.1:port) or a Selenium Grid hub (http://host:4444).
    // The request itself may take up to `command_timeout`; `should_stop`,
    // when given, calls it off (TransportError) once it says true.
    static std::shared_ptr<Session> create(
        const std::string& driver_url, const ChromeOptions& chrome,
        std::chrono::milliseconds command_timeout = DEFAULT_COMMAND_TIMEOUT,
        RemoteEnd end = RemoteEnd::LocalChromeDriver,
        const std::function<bool()>& should_stop = nullptr);

    // A session that already exists, e.g. one another client opened, or
    // one of ours on a connection with another command limit.
    static std::shared_ptr<Session> attach(
        const std::string& driver_url, std::string session_id,
        std::chrono::milliseconds command_timeout = DEFAULT_COMMAND_TIMEOUT,
        nlohmann::json capabilities = nlohmann::json::object(),
        RemoteEnd end = RemoteEnd::LocalChromeDriver);

    Session(Token, std::string driver_url, std::string id, nlohmann::json capabilities,
            std::chrono::milliseconds command_timeout, RemoteEnd end);

    const std::string& id() const { return id_; }
    const std::string& driver_url() const { return driver_url_; }
    RemoteEnd remote_end() const { return end_; }
    // As ChromeDriver returned them from New Session.
    const nlohmann::json& capabilities() const { return capabilities_; }
    // The browser's DevTools endpoint ("127.0.0.1:port"), when it is on this
    // machine; nothing on a Selenium Grid.
    std::optional<std::string> devtools_address() const;

    // How long a command that waits on a page may take (a click, typed
    // keys, an element look-up, a window or title query, a navigation), and
    // how long a script may: the page's own limits plus a margin. A command
    // past its limit is one the page holds up; beginning, ending and status
    // commands keep the command limit. Unset: the command limit for all.
    void set_step_limits(std::chrono::milliseconds page_step, std::chrono::milliseconds script);
    // The limit for `command` (never above the command limit).
    std::chrono::milliseconds limit_for(Command command) const;
    // No command waits past `deadline` (none: no such end): one under way
    // then fails with TransportError (Timeout). For a time budget.
    void set_deadline(std::optional<std::chrono::steady_clock::time_point> deadline);

    // Sends one command and returns the reply's value. Throws W3CError for
    // an error reply, ProtocolError for an unreadable one, TransportError
    // when ChromeDriver cannot be reached, and W3CError "invalid session id"
    // once the session has been quit.
    nlohmann::json execute(Command command, const nlohmann::json& body = nullptr,
                           PathParams params = {});

    // Told of every command once its reply is in (or it failed), with the
    // time the round trip took: for timing the commands of a walk. Set it
    // before commands are sent; empty to stop.
    using CommandObserver = std::function<void(Command command, const nlohmann::json& body,
                                               std::chrono::steady_clock::duration took)>;
    void set_command_observer(CommandObserver observer);

    // Told of a page's dialog (alert, confirm, prompt) that the remote end
    // dismissed under DISMISS_AND_NOTIFY, with the dialog's text, once per
    // command. With an observer set, the command refused for it, which the
    // remote end never carried out, is sent again, up to three times (the
    // remote end may refuse once more for the same dialog while it closes);
    // without one, the refusal is thrown.
    using PromptObserver = std::function<void(const std::string& text)>;
    void set_prompt_observer(PromptObserver observer);

    // W3C "Navigate To", "Get Current URL", "Get Title".
    void navigate(const std::string& url);
    std::string current_url();
    std::string title();

    // W3C "Find Element" / "Find Elements". A missing element throws
    // W3CError with is_no_such_element(); find_elements returns none instead.
    Element find_element(const By& by);
    std::vector<Element> find_elements(const By& by);

    // W3C "Get Window Handle", "Get Window Handles", "Switch To Window",
    // "Close Window" (returns the handles left).
    std::string window_handle();
    std::vector<std::string> window_handles();
    void switch_to_window(const std::string& handle);
    std::vector<std::string> close_window();

    // W3C "Execute Script": the body of a function whose arguments are
    // `args` (a JSON array; Elements may stand in it). Element references in
    // the result stay reference objects; element_from() turns them into
    // Elements.
    nlohmann::json execute_script(const std::string& script,
                                  const nlohmann::json& args = nlohmann::json::array());
    std::optional<Element> element_from(const nlohmann::json& value);

    // W3C "Dismiss Alert": dismisses the current window's user prompt.
    // Throws W3CError "no such alert" when none is open.
    void dismiss_alert();

    // W3C "Delete Session": closes the browser. Safe to call from another
    // thread while a command is under way; every later command fails.
    // Repeated calls do nothing.
    void quit();
    bool is_closed() const { return closed_; }

  private:
    friend class Element;

    std::string url_for(Command command, PathParams params) const;
    nlohmann::json execute_once(Command command, const nlohmann::json& body, PathParams params);
    // The element look-ups of Session and Element: W3C "Find Element(s)"
    // without a parent, else "Find Element(s) From Element".
    Element find_one(const By& by, const Element* parent);
    std::vector<Element> find_all(const By& by, const Element* parent);
    Element element_from_reply(const nlohmann::json& value, const By& by);

    std::string driver_url_;
    RemoteEnd end_;
    std::string id_;
    nlohmann::json capabilities_;
    std::chrono::milliseconds command_timeout_;
    std::chrono::milliseconds page_step_limit_;
    std::chrono::milliseconds script_limit_;
    // steady_clock ticks since its epoch; 0: none.
    std::atomic<std::chrono::steady_clock::rep> deadline_{0};
    std::mutex mutex_;  // guards connection_
    RemoteConnection connection_;
    CommandObserver observer_;  // guarded by mutex_
    std::mutex prompt_mutex_;
    PromptObserver prompt_observer_;  // guarded by prompt_mutex_
    std::atomic<bool> closed_{false};
};

}  // namespace quellvar::webdriver
