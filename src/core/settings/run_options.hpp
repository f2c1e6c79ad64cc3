#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <variant>

namespace quellvar {

// The choices for long runs that the window keeps between starts, in the
// working directory of the process like the sign-up record.
inline constexpr const char* RUN_OPTIONS_FILE = ".run_options.json";

inline constexpr int MIN_BROWSERS = 1;
inline constexpr int MAX_BROWSERS = 16;

struct RunOptions {
    int browsers = 1;            // side by side, 1 to 16
    double pace_per_minute = 0;  // MC numbers a minute, all browsers together; 0: no cap
    std::string proxy{};         // "host:port", "http://host:port", "socks5://host:port"; "": none
    std::string grid_url{};      // a Selenium Grid hub; "": browsers on this computer
    bool csv = false;            // a CSV beside the workbook, written with it

    friend bool operator==(const RunOptions&, const RunOptions&) = default;
};

// Whose words a refusal is in: the terminal runner names its flag
// ("Error: --workers takes ..."), the window's run options dialog its field
// ("Browsers side by side: ...").
enum class RefusalWords { Terminal, Dialog };

// Each option as typed, checked. Nothing when it is good, else the refusal
// in the words of the place that shows it.
std::optional<int> parse_browsers(const std::string& text);
std::string browsers_refusal(const std::string& text, RefusalWords words = RefusalWords::Terminal);
// "30", "2.5": above 0, at most one a millisecond.
std::optional<double> parse_pace(const std::string& text);
std::string pace_refusal(const std::string& text, RefusalWords words = RefusalWords::Terminal);
// The longest proxy or hub address taken; a real one is far shorter, and a
// longer one is refused before anything reads it.
inline constexpr std::size_t MAX_ADDRESS_CHARACTERS = 2048;

// A proxy server as Chrome and libcurl both take it, without credentials.
bool is_proxy_address(const std::string& text);
std::string proxy_refusal(const std::string& text, RefusalWords words = RefusalWords::Terminal);
// http:// or https:// with a host, as libcurl reads it, without credentials.
bool is_grid_address(const std::string& text);
std::string grid_refusal(const std::string& text, RefusalWords words = RefusalWords::Terminal);

// The four typed options as the window's dialog has them: an empty pace is
// no cap, an empty proxy or hub none, and blanks around a value are not part
// of it. The options (no CSV: that is a tick, not typed), or the first
// refusal, in `words` (the dialog gives its own).
std::variant<RunOptions, std::string> check_run_options(
    const std::string& browsers, const std::string& pace, const std::string& proxy,
    const std::string& grid_url, RefusalWords words = RefusalWords::Terminal);

// "30", "2.5", "" for no cap: the pace as the dialog shows it.
std::string pace_text(double pace_per_minute);

// The proxy as Chrome's --proxy-server takes it, and as libcurl does: a
// SOCKS5 proxy looks the site's name up itself there too, as Chrome has it.
std::string chrome_proxy_argument(const std::string& proxy);
std::string curl_proxy(const std::string& proxy);

struct RunOptionsRead {
    RunOptions options;
    // Empty when the file was read well or is not there; else what was
    // wrong with it, for the dialog. What could not be used has its default.
    std::string problem;
    // The refusal of a saved proxy or hub that could not be used, in the
    // terminal runner's words: a run does not go out without the proxy or
    // hub the user chose.
    std::string refusal;
};

// Reads RUN_OPTIONS_FILE, resolved against the working directory now.
// Never throws: a file that cannot be used gives the defaults.
RunOptionsRead read_run_options();
// One JSON object: {"browsers": 2, "pace_per_minute": 30, "proxy": "...",
// "grid_url": "", "csv": false}; no cap is null.
std::string run_options_text(const RunOptions& options);
// Replaces RUN_OPTIONS_FILE atomically with a file readable by its owner
// alone; throws std::system_error.
void save_run_options(const RunOptions& options);

}  // namespace quellvar
