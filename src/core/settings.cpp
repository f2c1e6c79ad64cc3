#include "settings.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <random>
#include <system_error>

#include "json_reader.hpp"
#include "utf8.hpp"

namespace quellvar {
namespace {

// Far more than a sign-up record takes.
constexpr off_t MAX_CONFIG_BYTES = 1 << 20;

// Reads the whole settings file, or nothing when it is missing, cannot be
// read, is not a regular file of sane size or is not valid UTF-8 text.
std::optional<std::string> read_config_text() {
    // Without O_NONBLOCK, opening a FIFO would wait for a writer forever.
    int fd = ::open(CONFIG_FILE, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > MAX_CONFIG_BYTES) {
        ::close(fd);
        return std::nullopt;
    }
    std::string content;
    char buffer[4096];
    bool failed = false;
    for (;;) {
        if (content.size() > static_cast<size_t>(MAX_CONFIG_BYTES)) {
            failed = true;  // it grew while being read
            break;
        }
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            failed = true;
            break;
        }
        if (n == 0) break;
        content.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    if (failed || !utf8::is_valid(content)) return std::nullopt;
    return content;
}

std::optional<nlohmann::json> read_member(const char* key) {
    auto text = read_config_text();
    if (!text) return std::nullopt;
    // A byte-order mark makes the text something other than one JSON value,
    // even though the JSON library would skip it.
    if (text->starts_with("\xEF\xBB\xBF")) return std::nullopt;
    auto value = parse_json(*text, /*allow_exceptions=*/false);
    if (value.is_discarded() || !value.is_object()) return std::nullopt;
    auto it = value.find(key);
    if (it == value.end()) return std::nullopt;
    return *it;
}

// A JSON string literal with everything outside printable ASCII escaped.
std::string ascii_json_string(const std::string& text) {
    static const char* hex = "0123456789abcdef";
    std::string out = "\"";
    auto put_unit = [&](unsigned unit) {
        out += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4) out += hex[(unit >> shift) & 0xF];
    };
    for (char32_t cp : utf8::decode(text)) {
        switch (cp) {
            case '"':
                out += "\\\"";
                continue;
            case '\\':
                out += "\\\\";
                continue;
            case '\n':
                out += "\\n";
                continue;
            case '\r':
                out += "\\r";
                continue;
            case '\t':
                out += "\\t";
                continue;
            case '\b':
                out += "\\b";
                continue;
            case '\f':
                out += "\\f";
                continue;
            default:
                break;
        }
        if (cp >= 0x20 && cp < 0x7F) {
            out += static_cast<char>(cp);
        } else if (cp < 0x10000) {
            put_unit(cp);
        } else {
            char32_t v = cp - 0x10000;
            put_unit(0xD800 + (v >> 10));
            put_unit(0xDC00 + (v & 0x3FF));
        }
    }
    out += '"';
    return out;
}

[[noreturn]] void throw_write_error(int error, const std::string& path) {
    throw std::system_error(error, std::generic_category(), "Could not save " + path);
}

// Creates a new file beside `target` for writing, with the permissions the
// process's umask gives a new file; returns its descriptor and fills `name`.
int create_temporary_beside(const std::string& target, std::string& name) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device seed;
    std::mt19937 random(seed());
    std::uniform_int_distribution<size_t> pick(0, sizeof letters - 2);
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = target + ".";
        for (int i = 0; i < 6; ++i) name += letters[pick(random)];
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

// Makes a rename in the folder of `path` last through a power loss. The file
// is in place already, so a folder that cannot be synced changes nothing else.
void sync_folder_of(const std::string& path) {
    std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (folder.empty()) folder = ".";
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

nlohmann::json is_user_onboarded() {
    auto value = read_member("onboarded");
    return value ? *value : nlohmann::json(false);
}

std::optional<nlohmann::json> get_current_user_email() { return read_member("email"); }

bool counts_as_true(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::null:
            return false;
        case nlohmann::json::value_t::boolean:
            return value.get<bool>();
        case nlohmann::json::value_t::number_integer:
            return value.get<std::int64_t>() != 0;
        case nlohmann::json::value_t::number_unsigned:
            return value.get<std::uint64_t>() != 0;
        case nlohmann::json::value_t::number_float:
            return value.get<double>() != 0.0;
        case nlohmann::json::value_t::string:
            return !value.get_ref<const std::string&>().empty();
        case nlohmann::json::value_t::array:
        case nlohmann::json::value_t::object:
        case nlohmann::json::value_t::binary:
            return !value.empty();
        case nlohmann::json::value_t::discarded:
            return false;
    }
    return false;
}

std::string settings_file_text(const std::string& email) {
    return "{\"onboarded\": true, \"email\": " + ascii_json_string(email) + "}";
}

void set_user_onboarded(const std::string& email) {
    const std::string text = settings_file_text(email);
    const std::string target = CONFIG_FILE;

    // Write beside the target and rename over it, so a failure half way
    // leaves the earlier file as it was.
    std::string temp;
    int fd = create_temporary_beside(target, temp);
    if (fd < 0) throw_write_error(errno, target);
    auto fail = [&](int error) {
        ::close(fd);
        ::unlink(temp.c_str());
        throw_write_error(error, target);
    };
    size_t written = 0;
    while (written < text.size()) {
        ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(errno);
        }
        written += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0) fail(errno);
    if (::close(fd) != 0) {
        int error = errno;
        ::unlink(temp.c_str());
        throw_write_error(error, target);
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        int error = errno;
        ::unlink(temp.c_str());
        throw_write_error(error, target);
    }
    sync_folder_of(target);
}

}  // namespace quellvar
