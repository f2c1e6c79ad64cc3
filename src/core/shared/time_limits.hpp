#pragma once

#include <chrono>

namespace quellvar {

// How long the program waits for what it cannot hurry: the browser, its
// ChromeDriver, the site and the program's own close. Tests and the
// options of a run may choose others; these are what a user's run takes.

// Between two looks at something awaited, such as an element on a page.
inline constexpr std::chrono::milliseconds POLL_INTERVAL{100};
// How long the run waits for a page element before it gives up on it.
inline constexpr std::chrono::seconds WAIT_LIMIT{30};
// The program's close: the run's records written and its browsers gone.
inline constexpr std::chrono::seconds CLOSE_LIMIT{15};

// A WebDriver command's answer; a page load is one command.
inline constexpr std::chrono::seconds COMMAND_LIMIT{120};
// The end of a browser session, on a connection of its own.
inline constexpr std::chrono::seconds QUIT_LIMIT{15};
// The one cheap command that tells whether a browser is still there. It is
// answered once a page that holds the session has loaded: generous.
inline constexpr std::chrono::seconds BROWSER_PROBE_LIMIT{20};
// A question to the browser's own DevTools endpoint, which its process
// answers at once whatever its pages do.
inline constexpr std::chrono::seconds DEVTOOLS_LIMIT{5};
// What a command that waits on a page may take beyond the page's own
// limits (its load, its script) before the page counts as no longer
// answering: ChromeDriver answers a page that is merely slow by then.
inline constexpr std::chrono::seconds PAGE_STEP_MARGIN{10};
// After such a page was closed, how long ChromeDriver and the query page's
// window may take to answer again (ChromeDriver lets go of the stuck
// command within a second).
inline constexpr std::chrono::seconds FREED_BROWSER_LIMIT{10};

// ChromeDriver's start, until it reports ready, and each look at whether it
// is ready yet.
inline constexpr std::chrono::seconds DRIVER_START_LIMIT{30};
inline constexpr std::chrono::seconds DRIVER_STATUS_LIMIT{1};
// ChromeDriver's end: its answer to the shutdown request, the wait for its
// processes to be gone, and again after they were killed.
inline constexpr std::chrono::seconds DRIVER_SHUTDOWN_LIMIT{5};

// A ChromeDriver download, and the wait for another program's download of
// it to finish.
inline constexpr std::chrono::seconds DOWNLOAD_LIMIT{300};
inline constexpr std::chrono::seconds DOWNLOAD_LOCK_LIMIT{120};
// "--version" of ChromeDriver and of the browser.
inline constexpr std::chrono::seconds DRIVER_VERSION_LIMIT{15};
inline constexpr std::chrono::seconds BROWSER_VERSION_LIMIT{30};

}  // namespace quellvar
