#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "webdriver/chrome_service.hpp"
#include "webdriver/provisioner.hpp"
#include "webdriver/session.hpp"

namespace quellvar::webdriver {

class CancelToken;

// The browser's own bounds on a page: its load, and a script it runs.
inline constexpr std::chrono::seconds PAGE_LOAD_LIMIT{60};
inline constexpr std::chrono::seconds SCRIPT_LIMIT{30};

// How long a new session at a Selenium Grid may wait for a browser: its time
// in the Grid's queue until a node has a free slot, plus the browser's start.
inline constexpr std::chrono::minutes GRID_QUEUE_LIMIT{5};

// A browser of its own: the ChromeDriver process and the session on it, or a
// session that a Selenium Grid hub handed out.
class Driver {
  public:
    // Starts ChromeDriver from `chromedriver` and opens a session with
    // `chrome`; throws Error, leaving nothing running, if either fails.
    static std::unique_ptr<Driver> start(
        const std::filesystem::path& chromedriver, const ChromeOptions& chrome,
        const ServiceOptions& service = {},
        std::chrono::milliseconds command_timeout = Session::DEFAULT_COMMAND_TIMEOUT);

    // Opens a session with `chrome` at the Selenium Grid hub `hub_url`
    // ("http://host:4444", or https). The request may wait up to
    // `queue_limit` for a node with a free slot. A hub that picked a node it
    // can no longer reach (one that went away and that the hub has not
    // dropped yet) is asked again, within the same limit. Throws
    // TransportError when the hub cannot be reached or gives no session in
    // time, W3CError when it refuses, ProtocolError when its reply is no
    // WebDriver reply, and Cancelled once `cancel` is cancelled: the request
    // under way is then dropped unless its reply has begun. The Grid forgets
    // a queued request whose client has gone; a session it was already
    // starting for it ends with the Grid's session time-out.
    static std::unique_ptr<Driver> connect(
        const std::string& hub_url, const ChromeOptions& chrome,
        std::chrono::milliseconds queue_limit = GRID_QUEUE_LIMIT,
        std::chrono::milliseconds command_timeout = Session::DEFAULT_COMMAND_TIMEOUT,
        const CancelToken* cancel = nullptr);

    // Quits, ignoring failures.
    ~Driver();
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

    Session& session() const { return *session_; }
    const std::shared_ptr<Session>& shared_session() const { return session_; }
    // A session on a Selenium Grid: no ChromeDriver runs here.
    bool is_remote() const { return !service_; }
    // The ChromeDriver started here; only when !is_remote().
    const ChromeService& service() const { return *service_; }

    // Deletes the session (the browser closes), shuts ChromeDriver down, kills
    // whatever of either is still running and removes their temporary files,
    // whatever state the browser is in. On a Grid, deleting the session is
    // all: the node ends its browser and ChromeDriver. May be called from
    // another thread while a command is under way: that command then fails.
    // If deleting the session failed, throws that error after everything
    // else is done. Repeated calls do nothing.
    void quit();
    // Ends ChromeDriver and its browser at once, from any thread, without
    // asking them: for a close that cannot wait for a browser that does not
    // answer. A command under way then fails; quit() still cleans up.
    // Nothing on a Grid, whose node ends its browser when the session goes.
    void kill() noexcept;

  private:
    Driver(std::unique_ptr<ChromeService> service, std::shared_ptr<Session> session);

    std::unique_ptr<ChromeService> service_;
    std::shared_ptr<Session> session_;
    std::mutex quit_mutex_;
    bool quit_ = false;
};

// What differs between a test and the program's own run.
struct DriverOptions {
    // Appended to the program's Chrome arguments (tests: --no-sandbox etc.).
    std::vector<std::string> extra_chrome_args;
    // The ChromeDriver of the first attempt; empty: find_chromedriver().
    std::filesystem::path chromedriver;
    // The browser; empty: ChromeDriver finds it.
    std::filesystem::path chrome_binary;
    ProvisionerOptions provisioner;
    ServiceOptions service;
    // How long one command may take before ChromeDriver counts as silent.
    std::chrono::milliseconds command_timeout = Session::DEFAULT_COMMAND_TIMEOUT;
    // The Selenium Grid hub that hands out the browsers
    // ("http://host:4444"); empty: ChromeDriver is started on this machine.
    // With a hub, the ChromeDriver, provisioner and service settings above
    // do not apply.
    std::string grid_url;
    // How long a new session may wait for a browser on the Grid.
    std::chrono::milliseconds grid_queue_limit = GRID_QUEUE_LIMIT;
    // How long the browser lets a page load and a page's script run before
    // it gives up on the command ("timeout"): well inside command_timeout, so
    // that a page that never finishes is a failed MC number, not a silent
    // browser.
    std::chrono::milliseconds page_load_timeout = PAGE_LOAD_LIMIT;
    std::chrono::milliseconds script_timeout = SCRIPT_LIMIT;
    // Windows that a page opens by itself (window.open without a click)
    // are blocked unless this says otherwise.
    bool allow_pop_ups = false;
};

// Chrome's features that the walk has no use for: those that make requests
// of their own (through the user's proxy, when there is one); the address
// bar's suggestion list, which Chrome keeps loaded in a page process of its
// own (tens of megabytes a browser) though no one types there; the
// back-forward cache, which keeps every page left behind alive although the
// walk never goes back; and the spare page process kept started for a next
// site that never comes.
inline constexpr const char* DISABLED_CHROME_FEATURES =
    "AutofillServerCommunication,Translate,OptimizationHints,OptimizationGuideModelDownloading,"
    "OptimizationHintsFetching,MediaRouter,DialMediaRouteProvider,"
    "CertificateTransparencyComponentUpdater,InterestFeedContentSuggestions,"
    "NetworkTimeServiceQuerying,WebUIOmniboxPopup,WebUIOmniboxAimPopup,WebUIOmniboxFullPopup,"
    "BackForwardCache,SpareRendererForSitePerProcess";

// The arguments the program starts Chrome with, in order. The browser keeps
// its sandbox.
std::vector<std::string> program_chrome_arguments();

// The browser the program starts: its arguments (`extra` after the
// program's own), and the bounds that keep a page from holding it: a dialog
// is dismissed (and told), windows a page opens by itself are blocked,
// downloads are refused, and pages and scripts have `options`' time limits.
ChromeOptions program_chrome_options(const DriverOptions& options);

// A ChromeDriver on PATH or in the usual install places; throws Error.
std::filesystem::path find_chromedriver();

// Why a browser could not be had. `message` names what failed, for a person
// to act on; the caller decides the words around it.
struct StartError {
    enum class Kind {
        CalledOff,   // the start was called off through its CancelToken
        NotStarted,  // neither the ChromeDriver found here nor the provisioner's started
        HubRefused,  // the Selenium Grid hub answered, but with no session
        HubFailed,   // the hub could not be reached, or gave no session in time
    } kind = Kind::NotStarted;
    std::string message;
};

// A browser, or why there is none.
struct DriverStart {
    std::unique_ptr<Driver> driver;
    std::optional<StartError> error;  // set exactly when `driver` is null

    explicit operator bool() const { return driver != nullptr; }
};

// Starts the browser for a run. The first attempt uses a ChromeDriver found
// here; if that fails, for whatever reason, the provisioner supplies one that
// matches the installed Chrome, and the error is the second failure's. A
// start called off through `cancel` (before or while it runs) ends with
// CalledOff and leaves nothing running; a ChromeDriver download under way is
// not interrupted.
//
// With options.grid_url set, the session comes from that Selenium Grid hub
// instead (Driver::connect), with no ChromeDriver here; the error then names
// the hub. A session that the hub handed out while the start was being
// called off is deleted.
DriverStart start_driver(const DriverOptions& options = {}, CancelToken* cancel = nullptr);

}  // namespace quellvar::webdriver
