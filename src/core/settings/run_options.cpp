#include "settings/run_options.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string_view>

#include "net/curl_handle.hpp"
#include "platform/files.hpp"
#include "settings/small_file.hpp"
#include "shared/json_reader.hpp"

namespace quellvar {

namespace {

// Far more than four options take.
constexpr std::size_t MAX_OPTIONS_BYTES = 64 << 10;

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

std::string lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

struct ProxyParts {
    std::string scheme;  // "http" or "socks5"
    std::string host_port;
};

// Characters, not bytes: a continuation byte of UTF-8 starts none.
std::size_t characters_in(const std::string& text) {
    std::size_t count = 0;
    for (unsigned char c : text) count += (c & 0xC0) != 0x80;
    return count;
}

bool too_long(const std::string& text) {
    return text.size() > MAX_ADDRESS_CHARACTERS && characters_in(text) > MAX_ADDRESS_CHARACTERS;
}

// "…, at most 2048 characters, not one of 60000 characters": an address too
// long to be one is not shown back whole.
std::string too_long_ending(const std::string& text) {
    return ", at most " + std::to_string(MAX_ADDRESS_CHARACTERS) + " characters, not one of " +
           std::to_string(characters_in(text)) + " characters";
}

bool is_alnum(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool is_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// A host name as Chrome and libcurl take it: letters, digits, dots and
// hyphens, 254 at most, a letter or digit at both ends.
bool is_host_name(std::string_view host) {
    if (host.empty() || host.size() > 254 || !is_alnum(host.front()) || !is_alnum(host.back()))
        return false;
    return std::all_of(host.begin(), host.end(),
                       [](char c) { return is_alnum(c) || c == '.' || c == '-'; });
}

// "[::1]", "[::ffff:10.0.0.1]": an IPv6 address in brackets.
bool is_bracketed_address(std::string_view host) {
    if (host.size() < 4 || host.size() > 47 || host.front() != '[' || host.back() != ']')
        return false;
    return std::all_of(host.begin() + 1, host.end() - 1,
                       [](char c) { return is_hex(c) || c == ':' || c == '.'; });
}

// "host:port", "http://host:port/", "socks5://[::1]:1080"; read by hand, in
// one pass, as text of any length may come from the command line or the
// options file.
std::optional<ProxyParts> split_proxy(const std::string& text) {
    if (too_long(text)) return std::nullopt;
    std::string_view rest = text;
    std::string scheme = "http";
    if (const auto mark = rest.find("://"); mark != std::string_view::npos) {
        const std::string_view given = rest.substr(0, mark);
        if (given.empty() || !std::all_of(given.begin(), given.end(), is_alnum))
            return std::nullopt;
        scheme = lower(std::string(given));
        rest.remove_prefix(mark + 3);
    }
    if (scheme != "http" && scheme != "socks5") return std::nullopt;
    if (rest.ends_with('/')) rest.remove_suffix(1);
    // A host name holds no colon and a bracketed address ends at its
    // bracket, so the port follows the first colon after either.
    const auto colon = rest.find(':', rest.starts_with('[') ? rest.find(']') : 0);
    if (colon == std::string_view::npos) return std::nullopt;
    const std::string_view host = rest.substr(0, colon);
    const std::string_view port = rest.substr(colon + 1);
    if (!(is_host_name(host) || is_bracketed_address(host))) return std::nullopt;
    if (port.empty() || port.size() > 5) return std::nullopt;
    int number = 0;
    for (char c : port) {
        if (c < '0' || c > '9') return std::nullopt;
        number = number * 10 + (c - '0');
    }
    if (number < 1 || number > 65535) return std::nullopt;
    return ProxyParts{scheme, std::string(rest)};
}

// The part of an address between "scheme://" and the path: where a user
// name and password would be.
std::string_view authority_of(std::string_view url) {
    const auto mark = url.find("://");
    if (mark != std::string_view::npos) url.remove_prefix(mark + 3);
    return url.substr(0, url.find_first_of("/?#"));
}

}  // namespace

std::optional<int> parse_browsers(const std::string& text) {
    if (text.empty() || text.size() > 2) return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value < MIN_BROWSERS || value > MAX_BROWSERS) return std::nullopt;
    return value;
}

std::string browsers_refusal(const std::string& text, RefusalWords words) {
    const std::string head =
        words == RefusalWords::Dialog ? "Browsers side by side: " : "Error: --workers takes ";
    return head + "a whole number from " + std::to_string(MIN_BROWSERS) + " to " +
           std::to_string(MAX_BROWSERS) + ", not \"" + text + "\"";
}

std::optional<double> parse_pace(const std::string& text) {
    // Nine digits, a point and six: nothing longer is a pace.
    if (text.empty() || text.size() > 16) return std::nullopt;
    const auto point = text.find('.');
    const std::size_t whole = point == std::string::npos ? text.size() : point;
    const std::size_t fraction = point == std::string::npos ? 0 : text.size() - point - 1;
    if (whole < 1 || whole > 9 || (point != std::string::npos && (fraction < 1 || fraction > 6)))
        return std::nullopt;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (i != point && (text[i] < '0' || text[i] > '9')) return std::nullopt;
    const double value = std::stod(text);
    if (!(value > 0) || value > 60000) return std::nullopt;
    return value;
}

std::string pace_refusal(const std::string& text, RefusalWords words) {
    if (words == RefusalWords::Dialog) {
        return "Pace: a number of MC numbers a minute above 0 (for example 30 or 2.5), or empty "
               "for no cap, not \"" +
               text + "\"";
    }
    return "Error: --rate takes a number of MC numbers a minute above 0 (for example 30 or 2.5), "
           "not \"" +
           text + "\"";
}

namespace {

// An address as a refusal may repeat it: a user name and password in it
// become "***", so that they reach no log, terminal or dialog.
std::string without_credentials(const std::string& text) {
    const auto scheme = text.find("://");
    const std::size_t from = scheme == std::string::npos ? 0 : scheme + 3;
    const std::size_t end = std::min(text.find_first_of("/?#", from), text.size());
    const auto at = end == 0 ? std::string::npos : text.rfind('@', end - 1);
    if (at == std::string::npos || at < from) return text;
    return text.substr(0, from) + "***" + text.substr(at);
}

}  // namespace

bool is_proxy_address(const std::string& text) { return split_proxy(text).has_value(); }

std::string proxy_refusal(const std::string& text, RefusalWords words) {
    const bool dialog = words == RefusalWords::Dialog;
    const std::string form =
        dialog ? "Proxy server: host:port or socks5://host:port"
               : "Error: --proxy takes the proxy server as host:port or socks5://host:port";
    if (too_long(text)) return form + too_long_ending(text);
    if (text.find('@') != std::string::npos) {
        return std::string(dialog ? "Proxy server: one" : "Error: --proxy takes a proxy server") +
               " that needs no password; a user name and password are not supported, not \"" +
               without_credentials(text) + "\"";
    }
    return form + ", not \"" + text + "\"";
}

bool is_grid_address(const std::string& text) {
    // libcurl reads no further than a NUL, which would leave the rest unseen.
    if (too_long(text) || text.find('\0') != std::string::npos) return false;
    if (authority_of(text).find('@') != std::string_view::npos) return false;
    const auto parts = http::split_url(text);
    return parts && (parts->scheme == "http" || parts->scheme == "https") && !parts->host.empty() &&
           !parts->credentials;
}

std::string grid_refusal(const std::string& text, RefusalWords words) {
    const bool dialog = words == RefusalWords::Dialog;
    const std::string form =
        dialog ? "Selenium Grid hub: its address, http://HOST:PORT or https://HOST:PORT"
               : "Error: --grid takes the hub's address, http://HOST:PORT or https://HOST:PORT";
    if (too_long(text)) return form + too_long_ending(text);
    const auto parts = text.find('\0') == std::string::npos ? http::split_url(text) : std::nullopt;
    if (authority_of(text).find('@') != std::string_view::npos || (parts && parts->credentials)) {
        return std::string(dialog ? "Selenium Grid hub: one" : "Error: --grid takes a hub") +
               " that needs no password; a user name and password are not supported, not \"" +
               without_credentials(text) + "\"";
    }
    return form + ", not \"" + text + "\"";
}

std::variant<RunOptions, std::string> check_run_options(const std::string& browsers,
                                                        const std::string& pace,
                                                        const std::string& proxy,
                                                        const std::string& grid_url,
                                                        RefusalWords words) {
    RunOptions options;
    const auto count = parse_browsers(trimmed(browsers));
    if (!count) return browsers_refusal(browsers, words);
    options.browsers = *count;
    if (!trimmed(pace).empty()) {
        const auto value = parse_pace(trimmed(pace));
        if (!value) return pace_refusal(pace, words);
        options.pace_per_minute = *value;
    }
    options.proxy = trimmed(proxy);
    if (!options.proxy.empty() && !is_proxy_address(options.proxy))
        return proxy_refusal(proxy, words);
    options.grid_url = trimmed(grid_url);
    if (!options.grid_url.empty() && !is_grid_address(options.grid_url))
        return grid_refusal(grid_url, words);
    return options;
}

std::string pace_text(double pace_per_minute) {
    if (!(pace_per_minute > 0)) return {};
    char text[64];
    std::snprintf(text, sizeof text, "%.6f", pace_per_minute);
    std::string out = text;
    out.erase(out.find_last_not_of('0') + 1);
    if (out.back() == '.') out.pop_back();
    return out;
}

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
    constexpr auto REPLACE = nlohmann::json::error_handler_t::replace;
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
    auto address = [&](const char* name, std::string& out, bool (*good)(const std::string&),
                       std::string (*refusal)(const std::string&, RefusalWords)) {
        auto it = value.find(name);
        if (it == value.end()) return;
        if (it->is_string() && (it->get_ref<const std::string&>().empty() ||
                                good(it->get_ref<const std::string&>()))) {
            out = it->get<std::string>();
            return;
        }
        note(name);
        if (read.refusal.empty())
            read.refusal = refusal(
                it->is_string() ? it->get<std::string>() : it->dump(-1, ' ', false, REPLACE),
                RefusalWords::Terminal);
    };
    address("proxy", read.options.proxy, is_proxy_address, proxy_refusal);
    address("grid_url", read.options.grid_url, is_grid_address, grid_refusal);
    if (auto it = value.find("csv"); it != value.end()) {
        if (it->is_boolean())
            read.options.csv = it->get<bool>();
        else
            note("csv");
    }
    if (!unusable.empty())
        read.problem = std::string("Some saved run options (") + RUN_OPTIONS_FILE +
                       ") could not be used: " + unusable + "; their defaults are shown.";
    return read;
}

std::string run_options_text(const RunOptions& options) {
    constexpr auto REPLACE = nlohmann::json::error_handler_t::replace;
    const std::string pace = pace_text(options.pace_per_minute);
    return "{\"browsers\": " + std::to_string(options.browsers) +
           ", \"pace_per_minute\": " + (pace.empty() ? "null" : pace) +
           ", \"proxy\": " + nlohmann::json(options.proxy).dump(-1, ' ', true, REPLACE) +
           ", \"grid_url\": " + nlohmann::json(options.grid_url).dump(-1, ' ', true, REPLACE) +
           ", \"csv\": " + (options.csv ? "true" : "false") + "}\n";
}

void save_run_options(const RunOptions& options) {
    // The proxy and hub say where the user's traffic goes: for the user's
    // eyes alone.
    platform::replace_file_atomically(RUN_OPTIONS_FILE, run_options_text(options),
                                      /*owner_only=*/true);
}

}  // namespace quellvar
