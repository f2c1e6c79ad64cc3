#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine_options.hpp"
#include "log/log_callback.hpp"
#include "settings/run_options.hpp"
#include "site/carrier_walk.hpp"
#include "webdriver/driver.hpp"
#include "webdriver/wait.hpp"

namespace quellvar {

class RunControl;

// The browsers of the engine's current run, one per worker. hard_stop takes
// them away from another thread.
class DriverTable {
  public:
    void put(std::size_t slot, std::shared_ptr<webdriver::Driver> driver);
    std::shared_ptr<webdriver::Driver> get(std::size_t slot) const;
    std::shared_ptr<webdriver::Driver> take(std::size_t slot);
    std::vector<std::shared_ptr<webdriver::Driver>> take_all();
    // Every browser in the table, left there.
    std::vector<std::shared_ptr<webdriver::Driver>> all() const;

  private:
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<webdriver::Driver>> drivers_;
};

// Quits a browser; the failure's text when the quit failed (the browser is
// gone all the same).
std::optional<std::string> quit_driver(const std::shared_ptr<webdriver::Driver>& driver);

// Starts a browser as the program does, telling a failed start as "Driver
// Error: {e}"; null when there is none. A start called off through `cancel`
// tells nothing.
std::unique_ptr<webdriver::Driver> initialize_driver(const LogCallback& log,
                                                     const webdriver::DriverOptions& options = {},
                                                     webdriver::CancelToken* cancel = nullptr);

// How the clean-up after an MC number left the browser's windows.
struct WindowsBack {
    enum class Kind {
        Back,             // only the query window is left, and it is current
        QueryWindowGone,  // the query window is gone; nothing was closed
        WindowLeftOpen,   // back on the query window, but another would not
                          // close, even after a dialog in it was dismissed
    } kind = Kind::Back;
    std::string left_open = {};  // with WindowLeftOpen: which, and why
};

// The clean-up after one walk: closes every window but `original_window`, by
// handle and in whatever order the browser lists them (`current_window`, the
// browser's current window when known, first and without switching to it),
// and switches back to `original_window`. A window whose close is refused
// for an open dialog has the dialog dismissed and is closed again. The
// browser's last window is never closed. Other failures of the browser
// throw their webdriver errors.
WindowsBack return_to_query_window(webdriver::Session& session, const std::string& original_window,
                                   std::optional<std::string> current_window = std::nullopt);

// One worker's browser: started, its query page loaded with the MC/MX search
// selected, put back to that page after each MC number, quit. Every browser
// of a run, the first included, takes this road.
class BrowserSlot {
  public:
    // `run_options`: the proxy and Selenium Grid hub of the run.
    BrowserSlot(const ScraperEngineOptions& options, const RunOptions& run_options,
                DriverTable& drivers, std::size_t slot);
    BrowserSlot(const BrowserSlot&) = delete;
    BrowserSlot& operator=(const BrowserSlot&) = delete;

    // Why a browser is not ready.
    struct Problem {
        enum class Kind {
            CalledOff,  // the run was stopped or called off meanwhile
            Driver,     // no browser could be started
            QueryPage,  // the query page did not load
            Prepare,    // the MC/MX search could not be selected
        } kind;
        std::string message;
    };

    // Quits the browser held, if any, and starts a new one with its query
    // page prepared; nothing when it is ready. A run that stops meanwhile
    // gets CalledOff and no browser.
    std::optional<Problem> open(const RunControl& control);

    // What the walk of the next MC number needs: the browser, the wait and
    // the query page's window. A null session when there is no browser.
    WalkContext walk_context(LogCallback log, OfficerLookup officer_lookup) const;

    // After an MC number: back to the query page's window, closing the
    // others (`result_window` first). Nothing when the browser is ready for
    // the next MC number (or a failure that does not call for a new browser
    // ended the clean-up quietly, or hard_stop took the browser away); else
    // the line that tells why it must be replaced.
    std::optional<std::string> clean_up(const std::optional<std::string>& result_window);

    // Quits the browser held, if any, quietly.
    void quit();

  private:
    // clean_up, once more after a page that stopped answering was closed
    // when `first`.
    std::optional<std::string> put_back(const std::optional<std::string>& result_window,
                                        bool first);
    // Two browsers cannot share a profile folder: when the Chrome arguments
    // name one, each browser after the first gets its own beside it
    // ("profile-2", "profile-3", ...).
    webdriver::DriverOptions driver_options() const;

    const ScraperEngineOptions& options_;
    const RunOptions& run_options_;
    DriverTable& drivers_;
    const std::size_t slot_;
    // The worker's own hold on its browser: hard_stop may quit it from
    // another thread, but the object stays until the worker lets it go.
    std::shared_ptr<webdriver::Driver> driver_;
    std::optional<webdriver::Wait> wait_;
    // The run's call-off, which the wait watches; held as long as the wait.
    std::shared_ptr<webdriver::CancelToken> cancel_;
    std::string original_window_;
};

}  // namespace quellvar
