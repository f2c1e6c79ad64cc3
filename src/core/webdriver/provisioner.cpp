/*
 * Finds a ChromeDriver for the installed browser, either in a per-user cache folder or by
 * downloading it into that folder. The browser's version is read first, and the cache is searched
 * once without the lock and again with it before a download starts. A download goes from the
 * version list to an archive, then to a staging folder inside the cache, and is renamed to its
 * final name only after the unpacked program has reported the expected version. Scratch objects
 * clear away the archive and the staging folder on failure, and the folder name carries the
 * version by which a later search finds the driver. Failures of the network, the lock or the
 * checks surface as ProvisionError.
 */
#include "webdriver/provisioner.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <system_error>
#include <thread>
#include <utility>

#include <nlohmann/json.hpp>

#include "net/curl_handle.hpp"
#include "platform/files.hpp"
#include "platform/installed_browser.hpp"
#include "platform/known_folders.hpp"
#include "platform/path_text.hpp"
#include "platform/process.hpp"
#include "shared/json_reader.hpp"
#include "webdriver/crc32c.hpp"
#include "webdriver/error.hpp"
#include "webdriver/unzip.hpp"
#include "webdriver/wait.hpp"

namespace quellvar::webdriver {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::CommandOutput;
using platform::run_command;

namespace {

// These are 64 MiB and 256 MiB. fetch() hands them to the transfer as its limit, and going over is
// reported as "larger than expected".
constexpr std::size_t kMaxListBytes = 64u << 20;
constexpr std::size_t kMaxArchiveBytes = 256u << 20;

using Version = std::array<long, 4>;

// A plain comparison, because std::isdigit depends on the locale and is undefined for negative
// char values.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads "156.0.8078.149" at the start of `text`: four runs of one to nine
// digits with dots between. Returns the version and how many characters it
// took. By hand, not with a regular expression: the text comes from a
// download or another program, and may be of any length.
std::optional<std::pair<Version, std::size_t>> version_at(std::string_view text) {
    constexpr std::size_t MAX_DIGITS = 9;  // far beyond any part, and fits a long
    Version version{};
    std::size_t pos = 0;
    for (std::size_t part = 0; part < version.size(); ++part) {
        if (part > 0) {
            if (pos >= text.size() || text[pos] != '.') return std::nullopt;
            ++pos;
        }
        // Each part must have at least one digit and must end by its ninth. In "1234567890.0.1.2"
        // the loop stops after nine digits, sees a tenth and refuses the whole text instead of
        // cutting the number short.
        const std::size_t first = pos;
        long value = 0;
        while (pos < text.size() && is_digit(text[pos]) && pos - first < MAX_DIGITS)
            value = value * 10 + (text[pos++] - '0');
        if (pos == first || (pos < text.size() && is_digit(text[pos]))) return std::nullopt;
        version[part] = value;
    }
    // What follows the fourth part is left to the caller: "156.0.8078.149 (x)" gives the version
    // and 14.
    return std::pair{version, pos};
}

// Accepts only text that is a version from end to end, so "156.0.8078.149-linux64" gives nothing,
// while version_at() alone would take its first 14 characters.
std::optional<Version> parse_version(std::string_view text) {
    const auto read = version_at(text);
    if (!read || read->second != text.size()) return std::nullopt;
    return read->first;
}

std::string driver_file_name() {
#ifdef _WIN32
    return "chromedriver.exe";
#else
    return "chromedriver";
#endif
}

// Where a driver version lives inside the cache.
fs::path driver_dir(const fs::path& cache, const std::string& version) {
    // Gives a name such as "156.0.8078.149-linux64". cached_driver() cuts the platform off again
    // to get the version back, so the two must change together.
    return cache / (version + "-" + Provisioner::platform());
}

// This is the layout inside the downloaded archive. It holds for the staging folder and the final
// one alike, which is why the unpacked folder can be renamed as a whole.
fs::path driver_binary(const fs::path& dir) {
    return dir / ("chromedriver-" + Provisioner::platform()) / driver_file_name();
}

// The version a ChromeDriver binary reports, or nothing if it reports none.
std::optional<std::string> reported_version(const fs::path& binary) {
    // A binary that is missing, cannot be started or exits with an error counts as reporting no
    // version. The cache search can then go on to the next candidate instead of ending in an
    // exception.
    try {
        const CommandOutput out =
            run_command({platform::path_text(binary), "--version"}, DRIVER_VERSION_LIMIT);
        if (out.exit_code != 0) return std::nullopt;
        return version_in_output(out.output, "ChromeDriver ");
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// ---- downloads ----------------------------------------------------------

bool is_loopback(const std::string& host) {
    return host == "127.0.0.1" || host == "localhost" || host == "::1" || host == "[::1]";
}

// HTTPS for everything; plain HTTP only to this machine (a local mirror, or
// a test's fake service).
std::string allowed_protocols(const std::string& url) {
    // The returned name goes into CURLOPT_PROTOCOLS_STR, so libcurl itself also refuses every
    // other scheme for this transfer.
    const std::optional<http::UrlParts> parts = http::split_url(url);
    if (!parts) throw ProvisionError("not a valid address: " + url);
    if (parts->scheme == "https") return "https";
    if (parts->scheme == "http" && is_loopback(parts->host)) return "http";
    throw ProvisionError("refusing to download over an insecure connection: " + url);
}

struct FetchResult {
    std::vector<std::string> goog_hashes;  // the x-goog-hash values
};

// libcurl calls this once for each header line, with text that is not null-terminated, hence the
// explicit length. Returning anything but the full byte count would make libcurl abort the
// transfer.
size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* result = static_cast<FetchResult*>(user);
    const size_t n = size * count;
    std::string line(data, n);
    const size_t colon = line.find(':');
    if (colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        std::transform(name.begin(), name.end(), name.begin(), ::tolower);
        if (name == "x-goog-hash") {
            std::string value = line.substr(colon + 1);
            std::stringstream parts(value);
            std::string part;
            // One header may carry several values separated by commas, and the header may also be
            // repeated; both ways add to the same list. For a blank part the first erase empties
            // it, and in the second npos + 1 wraps to 0, so it is stored as an empty string.
            while (std::getline(parts, part, ',')) {
                part.erase(0, part.find_first_not_of(" \t"));
                part.erase(part.find_last_not_of(" \t\r\n") + 1);
                result->goog_hashes.push_back(part);
            }
        }
    }
    return n;
}

// Downloads url into `sink`. A transport failure is thrown as a
// ProvisionError with the http::TransportError nested in it.
FetchResult fetch(const std::string& url, size_t limit, std::chrono::seconds timeout,
                  const http::CurlHandle::BodySink& sink) {
    const std::string protocols = allowed_protocols(url);
    // libcurl keeps the address of this object for on_header(), so it has to stay in place until
    // perform() returns.
    FetchResult result;
    long status = 0;
    try {
        http::CurlHandle curl;
        curl.set(CURLOPT_URL, url.c_str());
        curl.set(CURLOPT_PROTOCOLS_STR, protocols.c_str());
        // Connecting may take 15 seconds of the total; CURLOPT_TIMEOUT limits the whole transfer,
        // connecting included.
        curl.set(CURLOPT_CONNECTTIMEOUT, 15L);
        curl.set(CURLOPT_TIMEOUT, static_cast<long>(timeout.count()));
        curl.set(CURLOPT_HEADERFUNCTION, on_header);
        curl.set(CURLOPT_HEADERDATA, &result);
        // The sink receives data before the status is checked below, so what it collected may be
        // used only once fetch() has returned normally.
        curl.perform(sink, limit);
        status = curl.response_code();
    } catch (const http::TransportError& e) {
        // std::throw_with_nested picks up the exception being handled, so it has to be called
        // inside this handler for callers to find the transport error within.
        if (e.kind() == http::TransportErrorKind::TooLarge) {
            std::throw_with_nested(
                ProvisionError("the download from " + url + " is larger than expected"));
        }
        std::throw_with_nested(ProvisionError("the download from " + url + " failed: " + e.what()));
    }
    if (status >= 300 && status < 400) {
        throw ProvisionError("the download from " + url + " was redirected (HTTP " +
                             std::to_string(status) + "); redirects are not followed");
    }
    // Other success codes fail too: a 204 has no body and a 206 only part of one.
    if (status != 200) {
        throw ProvisionError("the download from " + url + " failed with HTTP " +
                             std::to_string(status));
    }
    return result;
}

// Decodes a base64 checksum of four bytes, highest byte first. "AAAAAQ==" has six characters
// before the padding, which make 36 bits; the first 32 give the number 1 and the last four are
// dropped. A character outside the alphabet, or any length but four bytes, gives nothing.
std::optional<std::uint32_t> base64_crc(const std::string& text) {
    static const std::string alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<unsigned char> bytes;
    unsigned buffer = 0;
    int bits = 0;
    for (char ch : text) {
        if (ch == '=') break;
        const size_t v = alphabet.find(ch);
        if (v == std::string::npos) return std::nullopt;
        // Old bits may fall off the top of the buffer. At most 12 bits are pending at a time, and
        // the mask below takes just the eight that are due.
        buffer = (buffer << 6) | static_cast<unsigned>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes.push_back(static_cast<unsigned char>((buffer >> bits) & 0xFF));
        }
    }
    if (bytes.size() != 4) return std::nullopt;
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
           (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
}

// ---- the lock -----------------------------------------------------------

// An exclusive lock on the lock file for the length of a download. The
// system drops it however its holder ends, so a file left behind by a killed
// download blocks nobody. The file is removed while still locked; whoever
// locked it meanwhile finds it gone from its name and locks the new one.
class LockFile {
  public:
    // Tries every 200 ms until the limit. A lock held elsewhere is worth another try, but a lock
    // file that cannot be created ends the wait at once with a ProvisionError.
    LockFile(const fs::path& path, std::chrono::seconds limit) {
        Waited<platform::FileLock> taken = poll_until(
            [&]() -> std::optional<platform::FileLock> {
                try {
                    return platform::FileLock::try_lock(path, true);
                } catch (const std::system_error& e) {
                    throw ProvisionError("cannot create the lock file " +
                                         platform::path_text(path) + ": " + e.code().message());
                }
            },
            limit, 200ms);
        if (!taken) {
            throw ProvisionError("another ChromeDriver download holds the lock file " +
                                 platform::path_text(path));
        }
        // Moved into the member so that the lock lasts as long as this object; the local result
        // ends with the constructor.
        lock_.emplace(std::move(*taken));
        // Who holds it, for a person looking at the cache.
        lock_->describe_holder(std::to_string(platform::current_process_id()) + "\n");
    }

  private:
    std::optional<platform::FileLock> lock_;
};

// A folder or file removed on the way out unless released.
class Scratch {
  public:
    explicit Scratch(fs::path path) : path_(std::move(path)) {}
    // The error code overload keeps remove_all from throwing out of a destructor, which would end
    // the program during unwinding. What cannot be removed stays behind silently.
    ~Scratch() {
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    // A copy would remove the same path a second time, perhaps while the other object still uses
    // it.
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    const fs::path& path() const { return path_; }
    // An empty path tells the destructor to do nothing; path() is empty from then on as well.
    void release() { path_.clear(); }

  private:
    fs::path path_;
};

// The caller passes the cache folder as parent, so that the later rename stays within one file
// system. A leftover ".unpack-" folder is never taken for a driver, as its name does not parse as
// a version.
fs::path make_scratch_dir(const fs::path& parent) {
    try {
        return platform::create_private_folder(parent, ".unpack-");
    } catch (const std::system_error& e) {
        throw ProvisionError("cannot make a folder in " + platform::path_text(parent) + ": " +
                             e.code().message());
    }
}

}  // namespace

// ---- public -------------------------------------------------------------

std::optional<std::string> version_in_output(std::string_view output, std::string_view prefix) {
    // `chrome --version` prints one short line; nothing past this is read.
    constexpr std::size_t MAX_OUTPUT = 4096;
    output = output.substr(0, MAX_OUTPUT);
    // An empty prefix matches at every position, so each place in the output is tried in turn. The
    // digit check then matters: in "1234567890.0.1.2" the first position is refused for its ten
    // digits, and without the check the second would yield "234567890.0.1.2".
    for (std::size_t pos = output.find(prefix); pos != std::string_view::npos;
         pos = output.find(prefix, pos + 1)) {
        const std::size_t start = pos + prefix.size();
        // A version starts at a run of digits, not inside one.
        if (prefix.empty() && pos > 0 && is_digit(output[pos - 1])) continue;
        // For "ChromeDriver 156.0.8078.149 (x)" the prefix takes 13 characters, and the 14 after
        // them are returned as they were written.
        if (const auto read = version_at(output.substr(start))) {
            return std::string(output.substr(start, read->second));
        }
    }
    return std::nullopt;
}

std::optional<std::vector<DriverDownload>> driver_downloads(std::string_view list_text,
                                                            const std::string& platform) {
    const nlohmann::json list = parse_json(std::string(list_text), false);
    // The order of these tests matters: on a constant JSON value, operator[] may be used only for
    // a key known to exist. A list in the right form without a matching entry gives an empty
    // vector, which the caller reports differently from an unreadable list.
    if (list.is_discarded() || !list.is_object() || !list.contains("versions") ||
        !list["versions"].is_array()) {
        return std::nullopt;
    }
    std::vector<DriverDownload> downloads;
    for (const auto& item : list["versions"]) {
        if (!item.is_object() || !item.contains("version") || !item["version"].is_string())
            continue;
        const auto found = item.find("downloads");
        if (found == item.end() || !found->is_object()) continue;
        const auto drivers = found->find("chromedriver");
        if (drivers == found->end() || !drivers->is_array()) continue;
        for (const auto& d : *drivers) {
            if (!d.is_object()) continue;
            const auto named = d.find("platform");
            const auto url = d.find("url");
            if (named != d.end() && named->is_string() && *named == platform && url != d.end() &&
                url->is_string()) {
                downloads.push_back({item["version"].get<std::string>(), url->get<std::string>()});
            }
        }
    }
    return downloads;
}

// Versions compare as numbers, part by part. For browser 156.0.8078.149 with 156.0.8078.90,
// 156.0.8078.200 and 156.0.8080.1 available, no version shares all four parts; two share three,
// and 200 beats 90, though as text it would sort lower. The later 8080 build would count only in
// the last round.
std::optional<std::string> choose_driver_version(const std::vector<std::string>& available,
                                                 const std::string& browser_version) {
    const std::optional<Version> browser = parse_version(browser_version);
    if (!browser) return std::nullopt;
    for (int shared_parts : {4, 3, 1}) {
        std::optional<std::pair<Version, std::string>> best;
        for (const auto& text : available) {
            const std::optional<Version> v = parse_version(text);
            if (!v || !std::equal(v->begin(), v->begin() + shared_parts, browser->begin()))
                continue;
            // The original text is kept beside the numbers, since callers look it up again in
            // their own list. Of equal versions the first stays.
            if (!best || *v > best->first) best = {{*v, text}};
        }
        if (best) return best->second;
    }
    return std::nullopt;
}

// The default folder is worked out only when none was given, so a user without a home folder can
// still pass one. The body must read options_, because the parameter has been moved from.
Provisioner::Provisioner(ProvisionerOptions options) : options_(std::move(options)) {
    if (options_.cache_dir.empty()) options_.cache_dir = default_cache_dir();
}

// The same name selects the download in the list and forms part of the archive's folder, the cache
// folders and the lock file. Any system that is neither Windows nor macOS counts as linux64.
std::string Provisioner::platform() {
#if defined(_WIN32)
    return "win64";
#elif defined(__APPLE__) && defined(__aarch64__)
    return "mac-arm64";
#elif defined(__APPLE__)
    return "mac-x64";
#else
    return "linux64";
#endif
}

fs::path Provisioner::default_cache_dir() {
    const auto cache = platform::cache_folder();
    if (!cache) throw ProvisionError("the user has no home folder for the driver cache");
    return *cache / "quellvar" / "chromedriver";
}

// With the platform in the name, programs for different platforms that share a cache folder do not
// wait for each other.
fs::path Provisioner::lock_file_in(const fs::path& cache_dir) {
    return cache_dir / ("chromedriver-" + platform() + ".lock");
}

void Provisioner::remove_stale_lock_file(const fs::path& cache_dir) {
    const fs::path path = lock_file_in(cache_dir);
    std::error_code ec;
    // symlink_status looks at the name itself, so a dangling link counts as present. A path that
    // cannot be examined counts as absent, and nothing is done.
    if (!fs::exists(fs::symlink_status(path, ec))) return;
    try {
        // Taken and let go at once: a lock nobody holds goes with its file.
        platform::FileLock::try_lock(path, true);
    } catch (const std::system_error&) {
        // Not ours to remove.
    }
}

// A configured browser goes before an installed one. The version carried by the file is preferred,
// and the browser is run only when that yields none.
std::string Provisioner::installed_chrome_version() const {
    fs::path browser = options_.browser;
    if (browser.empty()) {
        if (auto found = platform::installed_chrome()) browser = *found;
    }
    if (browser.empty()) throw ProvisionError("no installed Google Chrome or Chromium was found");
    // Windows: from the file itself; chrome.exe --version prints nothing there.
    if (const auto carried = platform::file_version(browser)) {
        if (auto version = version_in_output(*carried, "")) return *version;
    }
    CommandOutput out;
    try {
        out = run_command({platform::path_text(browser), "--version"}, BROWSER_VERSION_LIMIT);
    } catch (const std::exception& e) {
        throw ProvisionError("cannot ask " + platform::path_text(browser) +
                             " for its version: " + e.what());
    }
    // The empty prefix accepts any product name before the number. A version printed by a run that
    // ended with an error is not used.
    std::optional<std::string> version = version_in_output(out.output, "");
    if (out.exit_code != 0 || !version) {
        throw ProvisionError(platform::path_text(browser) + " reported no version");
    }
    return *version;
}

void Provisioner::prepare_cache_dir() const {
    const fs::path& dir = options_.cache_dir;
    std::error_code ec;
    // The return value says only whether a folder was created, and is false for one that already
    // exists; the error code alone tells of failure.
    fs::create_directories(dir, ec);
    if (ec)
        throw ProvisionError("cannot make the driver cache " + platform::path_text(dir) + ": " +
                             ec.message());
    // Programs are run from here, so nobody else may write into it.
    if (!platform::is_own_folder(dir)) {
        throw ProvisionError("the driver cache " + platform::path_text(dir) +
                             " is not a folder of this user");
    }
    if (!platform::make_folder_private(dir)) {
        throw ProvisionError("cannot make the driver cache " + platform::path_text(dir) +
                             " private");
    }
}

// Tries cached drivers from the best match down and returns the first that reports the version in
// its folder's name. A driver that shares only the major version is good enough here, so
// 156.0.8000.1 serves browser 156.0.8078.149 without a download.
std::optional<fs::path> Provisioner::cached_driver(const std::string& browser_version,
                                                   bool remove_bad) {
    const std::string suffix = "-" + platform();
    std::vector<std::string> versions;
    std::error_code ec;
    // With the error code, a folder that cannot be opened yields no entries and so acts as an
    // empty cache.
    for (const auto& entry : fs::directory_iterator(options_.cache_dir, ec)) {
        const std::string name = platform::path_text(entry.path().filename());
        if (!entry.is_directory() || name.size() <= suffix.size() ||
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
            continue;
        }
        // "156.0.8078.149-linux64" has 22 characters; without the eight of "-linux64" the version
        // remains. Names that are not versions may enter the list, as choose_driver_version()
        // ignores them.
        versions.push_back(name.substr(0, name.size() - suffix.size()));
    }
    while (std::optional<std::string> version = choose_driver_version(versions, browser_version)) {
        const fs::path binary = driver_binary(driver_dir(options_.cache_dir, *version));
        if (reported_version(binary) == *version) return binary;
        // Removal is asked for only under the lock. Without it, this could delete a folder that
        // another program is just putting in place.
        if (remove_bad) fs::remove_all(driver_dir(options_.cache_dir, *version), ec);
        // Each failed candidate leaves the list, which is what brings the loop to an end.
        versions.erase(std::find(versions.begin(), versions.end(), *version));
    }
    return std::nullopt;
}

// The first search takes no lock, so the usual case of a cached driver never waits for someone
// else's download. prepare_cache_dir() has to come before it, because the search runs programs
// from that folder.
fs::path Provisioner::chromedriver_for_installed_chrome() {
    const std::string browser_version = installed_chrome_version();
    prepare_cache_dir();
    if (auto cached = cached_driver(browser_version, false)) return *cached;
    // Held until this function returns, and so through the whole of download_driver(), which
    // relies on it while replacing folders.
    LockFile lock(lock_file(), options_.lock_timeout);
    // Another program may have fetched it while this one waited for the lock.
    if (auto cached = cached_driver(browser_version, true)) return *cached;
    return download_driver(browser_version);
}

fs::path Provisioner::download_driver(const std::string& browser_version) {
    std::string list_text;
    fetch(options_.versions_url, kMaxListBytes, options_.download_timeout,
          [&](const char* data, size_t n) { list_text.append(data, n); });
    const auto listed = driver_downloads(list_text, platform());
    if (!listed) {
        throw ProvisionError("the version list at " + options_.versions_url + " is not readable");
    }
    std::vector<std::string> versions;
    for (const DriverDownload& download : *listed) versions.push_back(download.version);
    const std::optional<std::string> version = choose_driver_version(versions, browser_version);
    if (!version) {
        throw ProvisionError("no ChromeDriver for browser version " + browser_version + " on " +
                             platform() + " is listed at " + options_.versions_url);
    }
    // The version was chosen from this very list, so the search always finds it, and its index is
    // also that of the matching download.
    const std::string url =
        (*listed)[static_cast<size_t>(std::find(versions.begin(), versions.end(), *version) -
                                      versions.begin())]
            .url;
    // The base must end in a slash: one ending in "public" would also match "public-other/". "/.."
    // is refused because libcurl resolves such steps before sending, which could lead out of the
    // base after the prefix had matched.
    const std::string& base = options_.download_base;
    if (base.empty() || base.back() != '/' || url.compare(0, base.size(), base) != 0 ||
        url.find("/..") != std::string::npos) {
        throw ProvisionError("refusing to download ChromeDriver from " + url +
                             ": it is not below " + base);
    }

    // Declared before the staging folder, so it is removed after it, on success as well as on
    // failure.
    Scratch archive(options_.cache_dir /
                    (".download-" + std::to_string(platform::current_process_id()) + ".zip"));
    std::uint32_t crc = 0;
    FetchResult result;
    {
        std::ofstream out(archive.path(), std::ios::binary | std::ios::trunc);
        result = fetch(url, kMaxArchiveBytes, options_.download_timeout,
                       [&](const char* data, size_t n) {
                           // Each call continues from the checksum of the chunks before it, so the
                           // file need not be read again.
                           crc = crc32c(data, n, crc);
                           out.write(data, static_cast<std::streamsize>(n));
                       });
        // Buffered data may reach the disk only on closing, so the stream is tested afterwards.
        // Failed writes leave their mark on the stream, and one test covers them all.
        out.close();
        if (!out)
            throw ProvisionError("cannot store the download in " +
                                 platform::path_text(archive.path()));
    }
    for (const auto& hash : result.goog_hashes) {
        if (hash.rfind("crc32c=", 0) != 0) continue;
        // The seven characters of "crc32c=" are cut off first. Text that cannot be decoded gives
        // an empty optional, which equals no number and so counts as a mismatch.
        if (base64_crc(hash.substr(7)) != crc) {
            throw ProvisionError("the ChromeDriver download from " + url +
                                 " does not match its checksum");
        }
    }

    Scratch staging(make_scratch_dir(options_.cache_dir));
    unpack_zip(archive.path(), staging.path(), url);
    const fs::path binary = driver_binary(staging.path());
    if (!fs::is_regular_file(binary)) {
        throw ProvisionError(
            "the archive from " + url + " holds no " +
            platform::path_text(platform::path_from_text("chromedriver-" + platform()) /
                                driver_file_name()));
    }
    // The driver must be executable before it is asked for its version below. Replacing the mode
    // also takes away all access for the group and others.
    fs::permissions(binary, fs::perms::owner_all, fs::perm_options::replace);
    const std::optional<std::string> reported = reported_version(binary);
    if (reported != *version) {
        throw ProvisionError("the ChromeDriver from " + url + " reports version " +
                             reported.value_or("(none)") + ", not " + *version);
    }

    // An earlier folder of this version goes first, since a directory cannot be renamed onto one
    // that still has files in it. If the removal fails, the rename reports it through the same
    // error code.
    const fs::path final_dir = driver_dir(options_.cache_dir, *version);
    std::error_code ec;
    fs::remove_all(final_dir, ec);
    fs::rename(staging.path(), final_dir, ec);
    if (ec)
        throw ProvisionError("cannot store ChromeDriver in " + platform::path_text(final_dir) +
                             ": " + ec.message());
    // Reached only after a successful rename; after a failed one the destructor still clears the
    // staging folder.
    staging.release();
    // Worked out anew, because `binary` still names the place in the staging folder.
    return driver_binary(final_dir);
}

}  // namespace quellvar::webdriver
