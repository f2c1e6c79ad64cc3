#include "shared/json_reader.hpp"

#include <cstdint>
#include <string>

namespace quellvar {

namespace {

// Where the nesting of `text` first passes `limit`, looking only at the
// brackets outside strings; npos when it never does.
std::size_t too_deep_at(std::string_view text, int limit) {
    int depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return i;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return std::string_view::npos;
}

}  // namespace

nlohmann::json parse_json(std::string_view text, bool allow_exceptions) {
    if (const std::size_t at = too_deep_at(text, MAX_JSON_DEPTH); at != std::string_view::npos) {
        if (!allow_exceptions) return nlohmann::json(nlohmann::json::value_t::discarded);
        throw nlohmann::json::parse_error::create(
            101, at + 1, "nested deeper than " + std::to_string(MAX_JSON_DEPTH) + " levels",
            nullptr);
    }
    return nlohmann::json::parse(text, nullptr, allow_exceptions);
}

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

}  // namespace quellvar
