#include "settings/settings.hpp"

#include "platform/files.hpp"
#include "settings/small_file.hpp"
#include "shared/json_reader.hpp"
#include "shared/utf8.hpp"

namespace quellvar {
namespace {

// Far more than a sign-up record takes.
constexpr std::size_t MAX_CONFIG_BYTES = 1 << 20;

std::optional<nlohmann::json> read_member(const char* key) {
    auto text = read_small_file(CONFIG_FILE, MAX_CONFIG_BYTES);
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

}  // namespace

nlohmann::json is_user_onboarded() {
    auto value = read_member("onboarded");
    return value ? *value : nlohmann::json(false);
}

std::optional<nlohmann::json> get_current_user_email() { return read_member("email"); }

std::string settings_file_text(const std::string& email) {
    return "{\"onboarded\": true, \"email\": " + ascii_json_string(email) + "}";
}

void set_user_onboarded(const std::string& email) {
    // The user's e-mail address: for the user's eyes alone.
    platform::replace_file_atomically(CONFIG_FILE, settings_file_text(email), /*owner_only=*/true);
}

}  // namespace quellvar
