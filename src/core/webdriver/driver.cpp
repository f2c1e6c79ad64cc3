#include "webdriver/driver.hpp"

#include <thread>

#include "log/spoken_duration.hpp"
#include "net/curl_handle.hpp"
#include "platform/path_text.hpp"
#include "platform/process.hpp"
#include "webdriver/cancel_token.hpp"
#include "webdriver/error.hpp"
#include "webdriver/wait.hpp"

namespace quellvar::webdriver {

namespace fs = std::filesystem;

Driver::Driver(std::unique_ptr<ChromeService> service, std::shared_ptr<Session> session)
    : service_(std::move(service)), session_(std::move(session)) {}

std::unique_ptr<Driver> Driver::start(const fs::path& chromedriver, const ChromeOptions& chrome,
                                      const ServiceOptions& service_options,
                                      std::chrono::milliseconds command_timeout) {
    std::unique_ptr<ChromeService> service;
    std::shared_ptr<Session> session;
    for (int attempt = 1; !session; ++attempt) {
        service = std::make_unique<ChromeService>(chromedriver, service_options);
        // A failure here leaves `service` to its destructor, which ends it.
        // Starting the browser gets the default limit, however short the
        // commands' own.
        try {
            session = Session::create(service->url(), chrome);
        } catch (const TransportError& e) {
            // ChromeDriver dropped the request without a reply (seen on a
            // busy machine, with many programs on loopback): one more
            // ChromeDriver, on another port. A browser that is only slow to
            // start is not asked for twice.
            const bool slow = e.kind() == http::TransportErrorKind::Timeout;
            if (slow || attempt >= 2) throw;
            if (service_options.cancel) service_options.cancel->check();
        }
    }
    if (command_timeout != Session::DEFAULT_COMMAND_TIMEOUT) {
        session = Session::attach(service->url(), session->id(), command_timeout,
                                  session->capabilities());
    }
    service->started();
    return std::unique_ptr<Driver>(new Driver(std::move(service), std::move(session)));
}

namespace {

// The hub's address without trailing slashes; throws Error when it is not
// an http or https address.
std::string hub_address(const std::string& url) {
    const auto parts = http::split_url(url);
    if (!parts || (parts->scheme != "http" && parts->scheme != "https") || parts->host.empty()) {
        throw Error("the Selenium Grid address \"" + url + "\" is not an http or https address");
    }
    std::string address = url;
    while (!address.empty() && address.back() == '/') address.pop_back();
    return address;
}

// The hub picked a node for the session and could not reach it: a node that
// went away and that the hub has not yet noticed. Another try may land on
// another node.
bool is_unreachable_node(const W3CError& error) {
    return error.kind() == ErrorKind::SessionNotCreated &&
           std::string(error.what()).find("Connection error") != std::string::npos;
}

}  // namespace

std::unique_ptr<Driver> Driver::connect(const std::string& hub_url, const ChromeOptions& chrome,
                                        std::chrono::milliseconds queue_limit,
                                        std::chrono::milliseconds command_timeout,
                                        const CancelToken* cancel) {
    using clock = std::chrono::steady_clock;
    using std::chrono::milliseconds;
    const std::string hub = hub_address(hub_url);
    const auto called_off = [cancel] { return cancel && cancel->cancelled(); };
    const auto deadline = clock::now() + queue_limit;
    const auto no_session_in_time = [&] {
        return TransportError(http::TransportErrorKind::Timeout,
                              "the Selenium Grid hub at " + hub +
                                  " gave no browser session within " +
                                  spoken(queue_limit, DurationWords::Long));
    };
    std::shared_ptr<Session> session;
    while (!session) {
        if (cancel) cancel->check();
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - clock::now());
        if (left <= milliseconds(0)) throw no_session_in_time();
        try {
            session = Session::create(hub, chrome, left, RemoteEnd::GridHub, called_off);
        } catch (const W3CError& e) {
            if (!is_unreachable_node(e) || clock::now() + std::chrono::seconds(1) >= deadline)
                throw;
        } catch (const TransportError& e) {
            if (called_off()) throw Cancelled();
            // A time-out well before the limit is the connection's own: a
            // hub that does not answer at all.
            if (e.kind() == http::TransportErrorKind::Timeout &&
                clock::now() + milliseconds(250) >= deadline) {
                throw no_session_in_time();
            }
            throw;
        }
        if (session) break;
        // A pause before the next try, cut short by a call-off.
        pause(std::chrono::seconds(1), cancel);
    }
    // The commands get their own limit on a connection of their own.
    session = Session::attach(hub, session->id(), command_timeout, session->capabilities(),
                              RemoteEnd::GridHub);
    return std::unique_ptr<Driver>(new Driver(nullptr, std::move(session)));
}

Driver::~Driver() {
    try {
        quit();
    } catch (...) {
    }
}

void Driver::quit() {
    std::lock_guard lock(quit_mutex_);
    if (quit_) return;
    quit_ = true;
    std::exception_ptr failure;
    try {
        session_->quit();
    } catch (...) {
        failure = std::current_exception();
    }
    if (service_) service_->stop();
    if (failure) std::rethrow_exception(failure);
}

void Driver::kill() noexcept {
    if (service_) service_->kill();
}

std::vector<std::string> program_chrome_arguments() {
    return {
        "--headless=new",
        "--disable-gpu",
        "--disable-dev-shm-usage",
        "--window-size=1920,1080",
        // The browser talks to no one but the pages it is sent to: no
        // updates, sync, autofill or translation servers, crash uploads,
        // reports or first-run checks, all of which would also go through
        // the user's proxy.
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
        "--disable-default-apps",
        "--disable-extensions",
        "--disable-client-side-phishing-detection",
        "--disable-domain-reliability",
        "--disable-breakpad",
        "--no-first-run",
        "--no-default-browser-check",
        "--no-pings",
        "--metrics-recording-only",
        "--mute-audio",
        // The walk reads text and forms: pictures are never fetched or
        // decoded.
        "--blink-settings=imagesEnabled=false",
        // The on-device model manifest that the optimisation guide would
        // fetch from the update server: none.
        "--optimization-guide-manifest-override=no-manifest.json",
        // Chrome asks the Google sign-in server which accounts are signed
        // in, whatever else is turned off; the walk signs in nowhere, so the
        // question goes to a closed port here instead.
        "--gaia-url=http://127.0.0.1:9/",
        "--disable-features=" + std::string(DISABLED_CHROME_FEATURES),
        // Less work for each carrier, on a laptop's few cores:
        // - the window without Chrome's tab strip and toolbar, which a
        //   headless Chrome draws (and animates through every page load)
        //   for no one to see; the screen is the window's size, so the
        //   window stays 1920 by 1080;
        "--kiosk",
        "--screen-info={1920x1080}",
        // - the compositor and the network stack run inside the browser's
        //   process rather than in two of their own, with their memory.
        "--in-process-gpu",
        "--enable-features=NetworkServiceInProcess2",
    };
}

ChromeOptions program_chrome_options(const DriverOptions& options) {
    ChromeOptions chrome;
    chrome.args = program_chrome_arguments();
    chrome.args.insert(chrome.args.end(), options.extra_chrome_args.begin(),
                       options.extra_chrome_args.end());
    chrome.binary = platform::path_text(options.chrome_binary);
    // ChromeDriver turns the pop-up blocker off unless told not to.
    if (!options.allow_pop_ups) chrome.exclude_switches = {"disable-popup-blocking"};
    // 3: every download is blocked. The first tab starts blank, not on the
    // new-tab page, which would load the default search engine's page.
    chrome.prefs = {{"download_restrictions", 3},
                    {"session.restore_on_startup", 4},
                    {"session.startup_urls", {"about:blank"}}};
    chrome.prompt_behavior = DISMISS_AND_NOTIFY;
    chrome.page_load_timeout = options.page_load_timeout;
    chrome.script_timeout = options.script_timeout;
    return chrome;
}

fs::path find_chromedriver() {
    if (auto found = platform::find_on_path("chromedriver")) return *found;
    static const char* const usual[] = {
        "/usr/bin/chromedriver",
        "/usr/lib/chromium/chromedriver",
        "/usr/lib/chromium-browser/chromedriver",
        "/usr/local/bin/chromedriver",
        "/snap/bin/chromium.chromedriver",
        "/opt/google/chrome/chromedriver",
    };
    for (const char* place : usual) {
        if (platform::is_executable(place)) return place;
    }
    throw Error("no ChromeDriver was found on PATH or in the usual install places");
}

namespace {

DriverStart failed(StartError::Kind kind, std::string message) {
    return DriverStart{nullptr, StartError{kind, std::move(message)}};
}

DriverStart called_off() { return failed(StartError::Kind::CalledOff, Cancelled().what()); }

// A browser that was started while its start was being called off is quit
// here, so that nothing is left running once cancel() has returned.
DriverStart unless_called_off(std::unique_ptr<Driver> driver, const CancelToken* cancel) {
    if (!cancel || !cancel->cancelled()) return DriverStart{std::move(driver), std::nullopt};
    driver.reset();  // quits, ignoring failures
    return called_off();
}

// The page's own bounds plus a margin for the commands that wait on a page:
// a click that a page's script never lets go of is known within a page load
// or so, not at the command limit.
DriverStart with_step_limits(DriverStart start, const DriverOptions& options) {
    if (start.driver) {
        start.driver->session().set_step_limits(
            options.page_load_timeout + PAGE_STEP_MARGIN,
            options.page_load_timeout + options.script_timeout + PAGE_STEP_MARGIN);
    }
    return start;
}

DriverStart start_at_hub(const DriverOptions& options, const ChromeOptions& chrome,
                         CancelToken* cancel) {
    const auto is_called_off = [cancel] { return cancel && cancel->cancelled(); };
    try {
        return unless_called_off(Driver::connect(options.grid_url, chrome, options.grid_queue_limit,
                                                 options.command_timeout, cancel),
                                 cancel);
    } catch (const Cancelled&) {
    } catch (const W3CError& e) {
        // The hub's own words do not say who spoke them.
        if (!is_called_off())
            return failed(StartError::Kind::HubRefused,
                          "the Selenium Grid hub at " + options.grid_url +
                              " started no browser session: " + e.what());
    } catch (const std::exception& e) {
        if (!is_called_off()) return failed(StartError::Kind::HubFailed, e.what());
    }
    return called_off();
}

DriverStart start_here_or_at_hub(const DriverOptions& options, CancelToken* cancel) {
    const auto is_called_off = [cancel] { return cancel && cancel->cancelled(); };
    if (is_called_off()) return called_off();

    const ChromeOptions chrome = program_chrome_options(options);
    if (!options.grid_url.empty()) return start_at_hub(options, chrome, cancel);

    // A lock file left by a download that never finished goes; one that a
    // download under way holds (another window, a terminal runner, another
    // browser of this run) stays.
    try {
        const fs::path cache = options.provisioner.cache_dir.empty()
                                   ? Provisioner::default_cache_dir()
                                   : options.provisioner.cache_dir;
        Provisioner::remove_stale_lock_file(cache);
    } catch (...) {
    }

    ServiceOptions service = options.service;
    if (cancel) service.cancel = cancel;

    try {
        const fs::path chromedriver =
            options.chromedriver.empty() ? find_chromedriver() : options.chromedriver;
        return unless_called_off(
            Driver::start(chromedriver, chrome, service, options.command_timeout), cancel);
    } catch (...) {
        // The provisioner's attempt follows; only its failure is told.
    }
    if (is_called_off()) return called_off();

    try {
        Provisioner provisioner(options.provisioner);
        const fs::path chromedriver = provisioner.chromedriver_for_installed_chrome();
        if (cancel) cancel->check();
        return unless_called_off(
            Driver::start(chromedriver, chrome, service, options.command_timeout), cancel);
    } catch (const Cancelled&) {
        return called_off();
    } catch (const std::exception& e) {
        if (is_called_off()) return called_off();
        return failed(StartError::Kind::NotStarted, e.what());
    } catch (...) {
        return failed(StartError::Kind::NotStarted, "unknown failure");
    }
}

}  // namespace

DriverStart start_driver(const DriverOptions& options, CancelToken* cancel) {
    return with_step_limits(start_here_or_at_hub(options, cancel), options);
}

}  // namespace quellvar::webdriver
