#include "settings.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "utf8.hpp"

namespace quellvar {
namespace {

// Reads the whole settings file, or nothing when it is missing, cannot be
// read or is not valid UTF-8 text.
std::optional<std::string> read_config_text() {
    std::error_code ec;
    if (!std::filesystem::exists(CONFIG_FILE, ec)) return std::nullopt;

    int fd = ::open(CONFIG_FILE, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string content;
    char buffer[4096];
    bool failed = false;
    for (;;) {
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
    auto value = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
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
    std::string temp = target + ".XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0) throw_write_error(errno, target);
    auto fail = [&](int error) {
        ::close(fd);
        ::unlink(temp.c_str());
        throw_write_error(error, target);
    };
    mode_t mask = ::umask(0);
    ::umask(mask);
    if (::fchmod(fd, 0666 & ~mask) != 0) fail(errno);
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
}

}  // namespace quellvar
