#include "run_options.hpp"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <regex>

#include "curl_handle.hpp"
#include "json_reader.hpp"
#include "platform/files.hpp"
#include "small_file.hpp"

namespace quellvar {

namespace {

// Far more than four options take.
constexpr std::size_t MAX_OPTIONS_BYTES = 64 << 10;

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    // All blanks must return here: substr with a start of npos would throw std::out_of_range.
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// Changes ASCII letters only, so the result does not depend on the locale.
std::string lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

struct ProxyParts {
    std::string scheme;  // "http" or "socks5"
    // As typed, brackets of an IPv6 address included, less the scheme and one closing slash.
    std::string host_port;
};

// "host:port", "http://host:port/", "socks5://[::1]:1080".
std::optional<ProxyParts> split_proxy(const std::string& text) {
    static const std::regex form(
        "(?:([A-Za-z0-9]+)://)?"
        "((?:[A-Za-z0-9](?:[A-Za-z0-9.-]{0,252}[A-Za-z0-9])?|\\[[0-9A-Fa-f:.]{2,45}\\])"
        ":([0-9]{1,5}))/?");
    std::smatch match;
    if (!std::regex_match(text, match, form)) return std::nullopt;
    std::string scheme = match[1].matched ? lower(match[1].str()) : "http";
    if (scheme != "http" && scheme != "socks5") return std::nullopt;
    const int port = std::stoi(match[3].str());
    if (port < 1 || port > 65535) return std::nullopt;
    return ProxyParts{scheme, match[2].str()};
}

}  // namespace

std::optional<int> parse_browsers(const std::string& text) {
    // Two digits are enough for MAX_BROWSERS and keep the value small; a larger maximum of three
    // digits would need this limit raised too.
    if (text.empty() || text.size() > 2) return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value < MIN_BROWSERS || value > MAX_BROWSERS) return std::nullopt;
    return value;
}

std::string browsers_refusal(const std::string& text) {
    return "Error: --workers takes a whole number from " + std::to_string(MIN_BROWSERS) + " to " +
           std::to_string(MAX_BROWSERS) + ", not \"" + text + "\"";
}

std::optional<double> parse_pace(const std::string& text) {
    static const std::regex plain("[0-9]{1,9}(\\.[0-9]{1,6})?");
    if (!std::regex_match(text, plain)) return std::nullopt;
    const double value = std::stod(text);
    if (!(value > 0) || value > 60000) return std::nullopt;
    return value;
}

std::string pace_refusal(const std::string& text) {
    return "Error: --rate takes a number of MC numbers a minute above 0 (for example 30 or 2.5), "
           "not \"" +
           text + "\"";
}

bool is_proxy_address(const std::string& text) { return split_proxy(text).has_value(); }

std::string proxy_refusal(const std::string& text) {
    if (text.find('@') != std::string::npos) {
        return "Error: --proxy takes a proxy server that needs no password; a user name and "
               "password are not supported, not \"" +
               text + "\"";
    }
    return "Error: --proxy takes the proxy server as host:port or socks5://host:port, not \"" +
           text + "\"";
}

bool is_grid_address(const std::string& text) {
    const auto parts = http::split_url(text);
    return parts && (parts->scheme == "http" || parts->scheme == "https") && !parts->host.empty();
}

std::string grid_refusal(const std::string& text) {
    return "Error: --grid takes the hub's address, http://HOST:PORT or https://HOST:PORT, not \"" +
           text + "\"";
}

// The checks see trimmed text, but a refusal is given the text as typed. For example " 4 ", "", "
// host:80 ", "" gives 4 browsers, no cap, proxy "host:80" and no hub.
std::variant<RunOptions, std::string> check_run_options(const std::string& browsers,
                                                        const std::string& pace,
                                                        const std::string& proxy,
                                                        const std::string& grid_url) {
    RunOptions options;
    // Unlike the other three, a blank number of browsers is refused and does not fall back to a
    // default.
    const auto count = parse_browsers(trimmed(browsers));
    if (!count) return browsers_refusal(browsers);
    options.browsers = *count;
    if (!trimmed(pace).empty()) {
        const auto value = parse_pace(trimmed(pace));
        if (!value) return pace_refusal(pace);
        options.pace_per_minute = *value;
    }
    options.proxy = trimmed(proxy);
    if (!options.proxy.empty() && !is_proxy_address(options.proxy)) return proxy_refusal(proxy);
    options.grid_url = trimmed(grid_url);
    if (!options.grid_url.empty() && !is_grid_address(options.grid_url))
        return grid_refusal(grid_url);
    return options;
}

std::string pace_text(double pace_per_minute) {
    // Written as a negation so that NaN also comes out as no cap.
    if (!(pace_per_minute > 0)) return {};
    char text[64];
    std::snprintf(text, sizeof text, "%.6f", pace_per_minute);
    std::string out = text;
    // 2.5 prints as "2.500000" and becomes "2.5"; 30 prints as "30.000000" and becomes "30.",
    // whose point goes next. The point is what keeps the zero of 30 from being cut.
    out.erase(out.find_last_not_of('0') + 1);
    if (out.back() == '.') out.pop_back();
    return out;
}

// Gives "" both for no proxy and for one that does not parse, so a caller that must tell them
// apart has to ask is_proxy_address first.
std::string chrome_proxy_argument(const std::string& proxy) {
    const auto parts = split_proxy(trimmed(proxy));
    if (!parts) return {};
    return "--proxy-server=" + parts->scheme + "://" + parts->host_port;
}

std::string curl_proxy(const std::string& proxy) {
    const auto parts = split_proxy(trimmed(proxy));
    if (!parts) return {};
    return (parts->scheme == "socks5" ? "socks5h://" : "http://") + parts->host_port;
}

RunOptionsRead read_run_options() {
    RunOptionsRead read;
    const auto text = read_small_file(RUN_OPTIONS_FILE, MAX_OPTIONS_BYTES);
    if (!text) {
        std::error_code ec;
        if (std::filesystem::exists(std::filesystem::symlink_status(RUN_OPTIONS_FILE, ec)))
            read.problem = std::string("The saved run options (") + RUN_OPTIONS_FILE +
                           ") could not be read; the defaults are shown.";
        return read;
    }
    const auto value = parse_json(*text, /*allow_exceptions=*/false);
    if (value.is_discarded() || !value.is_object()) {
        read.problem = std::string("The saved run options (") + RUN_OPTIONS_FILE +
                       ") could not be read; the defaults are shown.";
        return read;
    }
    std::string unusable;
    auto note = [&](const char* name) {
        unusable += unusable.empty() ? name : std::string(", ") + name;
    };
    if (auto it = value.find("browsers"); it != value.end()) {
        const bool whole = it->is_number_integer() || it->is_number_unsigned();
        const auto n = whole ? it->get<std::int64_t>() : 0;
        if (whole && n >= MIN_BROWSERS && n <= MAX_BROWSERS)
            read.options.browsers = static_cast<int>(n);
        else
            note("browsers");
    }
    if (auto it = value.find("pace_per_minute"); it != value.end()) {
        if (it->is_number()) {
            const double pace = it->get<double>();
            if (pace >= 0 && pace <= 60000)
                read.options.pace_per_minute = pace;
            else
                note("pace_per_minute");
        } else if (!it->is_null()) {
            note("pace_per_minute");
        }
    }
    auto address = [&](const char* name, std::string& out, bool (*good)(const std::string&)) {
        auto it = value.find(name);
        if (it == value.end()) return;
        if (it->is_string() &&
            (it->get_ref<const std::string&>().empty() || good(it->get_ref<const std::string&>())))
            out = it->get<std::string>();
        else
            note(name);
    };
    address("proxy", read.options.proxy, is_proxy_address);
    address("grid_url", read.options.grid_url, is_grid_address);
    if (!unusable.empty())
        read.problem = std::string("Some saved run options (") + RUN_OPTIONS_FILE +
                       ") could not be used: " + unusable + "; their defaults are shown.";
    return read;
}

std::string run_options_text(const RunOptions& options) {
    constexpr auto REPLACE = nlohmann::json::error_handler_t::replace;
    // Six decimals are also the most parse_pace takes, so a typed pace is saved without loss.
    const std::string pace = pace_text(options.pace_per_minute);
    return "{\"browsers\": " + std::to_string(options.browsers) +
           ", \"pace_per_minute\": " + (pace.empty() ? "null" : pace) +
           ", \"proxy\": " + nlohmann::json(options.proxy).dump(-1, ' ', true, REPLACE) +
           ", \"grid_url\": " + nlohmann::json(options.grid_url).dump(-1, ' ', true, REPLACE) +
           "}\n";
}

void save_run_options(const RunOptions& options) {
    platform::replace_file_atomically(RUN_OPTIONS_FILE, run_options_text(options));
}

}  // namespace quellvar
