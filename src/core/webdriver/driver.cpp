#include "webdriver/driver.hpp"

#include <unistd.h>

#include "webdriver/cancel_token.hpp"
#include "webdriver/error.hpp"
#include "webdriver/process.hpp"

namespace quellvar::webdriver {

namespace fs = std::filesystem;

Driver::Driver(std::unique_ptr<ChromeService> service, std::shared_ptr<Session> session)
    : service_(std::move(service)), session_(std::move(session)) {}

std::unique_ptr<Driver> Driver::start(const fs::path& chromedriver, const ChromeOptions& chrome,
                                      const ServiceOptions& service_options,
                                      std::chrono::milliseconds command_timeout) {
    auto service = std::make_unique<ChromeService>(chromedriver, service_options);
    // A failure here leaves `service` to its destructor, which ends it.
    // Starting the browser gets the default limit, however short the
    // commands' own.
    std::shared_ptr<Session> session = Session::create(service->url(), chrome);
    if (command_timeout != Session::DEFAULT_COMMAND_TIMEOUT) {
        session = Session::attach(service->url(), session->id(), command_timeout,
                                  session->capabilities());
    }
    service->started();
    return std::unique_ptr<Driver>(new Driver(std::move(service), std::move(session)));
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
    service_->stop();
    if (failure) std::rethrow_exception(failure);
}

std::vector<std::string> program_chrome_arguments() {
    return {"--headless=new", "--disable-gpu", "--disable-dev-shm-usage",
            "--window-size=1920,1080"};
}

fs::path find_chromedriver() {
    if (auto found = find_on_path("chromedriver")) return *found;
    static const char* const usual[] = {
        "/usr/bin/chromedriver",
        "/usr/lib/chromium/chromedriver",
        "/usr/lib/chromium-browser/chromedriver",
        "/usr/local/bin/chromedriver",
        "/snap/bin/chromium.chromedriver",
        "/opt/google/chrome/chromedriver",
    };
    for (const char* place : usual) {
        if (::access(place, X_OK) == 0 && fs::is_regular_file(place)) return place;
    }
    throw Error("no ChromeDriver was found on PATH or in the usual install places");
}

namespace {

// A browser that was started while its start was being called off is quit
// here, so that nothing is left running once cancel() has returned.
std::unique_ptr<Driver> unless_cancelled(std::unique_ptr<Driver> driver,
                                         const CancelToken* cancel) {
    if (!cancel || !cancel->cancelled()) return driver;
    try {
        driver->quit();
    } catch (...) {
    }
    return nullptr;
}

}  // namespace

std::unique_ptr<Driver> initialize_driver(const LogCallback& log, const DriverOptions& options,
                                          CancelToken* cancel) {
    if (cancel && cancel->cancelled()) return nullptr;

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

    ChromeOptions chrome;
    chrome.args = program_chrome_arguments();
    chrome.args.insert(chrome.args.end(), options.extra_chrome_args.begin(),
                       options.extra_chrome_args.end());
    chrome.binary = options.chrome_binary.string();

    ServiceOptions service = options.service;
    if (cancel) service.cancel = cancel;

    try {
        const fs::path chromedriver =
            options.chromedriver.empty() ? find_chromedriver() : options.chromedriver;
        return unless_cancelled(
            Driver::start(chromedriver, chrome, service, options.command_timeout), cancel);
    } catch (...) {
        // The provisioner's attempt follows; only its failure is told.
    }
    if (cancel && cancel->cancelled()) return nullptr;

    try {
        Provisioner provisioner(options.provisioner);
        const fs::path chromedriver = provisioner.chromedriver_for_installed_chrome();
        if (cancel) cancel->check();
        return unless_cancelled(
            Driver::start(chromedriver, chrome, service, options.command_timeout), cancel);
    } catch (const Cancelled&) {
        // Called off: not a failure to tell.
    } catch (const std::exception& e) {
        if (cancel && cancel->cancelled()) return nullptr;
        if (log) log(std::string("Driver Error: ") + e.what());
    } catch (...) {
        if (log) log("Driver Error: unknown failure");
    }
    return nullptr;
}

}  // namespace quellvar::webdriver
