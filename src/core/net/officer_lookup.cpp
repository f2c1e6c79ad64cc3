#include "net/officer_lookup.hpp"

#include <exception>
#include <optional>

#include <nlohmann/json.hpp>

#include "net/http_client.hpp"
#include "shared/json_reader.hpp"
#include "shared/unicode_text.hpp"

namespace quellvar {
namespace {

using nlohmann::json;

// The officer's name from the first record, or nothing when it has none.
// Any JSON value that does not fit (a record that is not an object, a name
// that is not text) throws the JSON library's own type error.
std::optional<std::string> officer_of_matching_record(const json& data,
                                                      const std::string& page_name) {
    // Throws for objects, texts and numbers; only an array has records.
    const json& record = data.at(0);
    // value() throws for a record that is not an object and for a name that
    // is not text; a missing name counts as empty.
    const std::string portal_name = record.value("legal_name", std::string());
    if (to_upper(trim(portal_name)) != page_name) return std::nullopt;

    auto officer = record.find("company_officer_1");
    if (officer == record.end() || officer->is_null()) return std::nullopt;
    std::string name = officer->get<std::string>();
    if (name.empty()) return std::nullopt;
    return name;
}

// Every ".0" goes in one left-to-right pass (what a removal brings together
// is not looked at again), then white space at both ends.
std::string clean_dot_number(std::string_view dot_number) {
    std::string cleaned;
    cleaned.reserve(dot_number.size());
    for (size_t i = 0; i < dot_number.size();) {
        if (dot_number.substr(i, 2) == ".0") {
            i += 2;
        } else {
            cleaned += dot_number[i++];
        }
    }
    return trim(cleaned);
}

}  // namespace

OfficerNames officer_names_from_reply(const std::string& body, std::string_view local_legal_name) {
    const std::string page_name = to_upper(trim(local_legal_name));
    json data = parse_json(body);
    if (!counts_as_true(data)) return {};
    std::optional<std::string> officer = officer_of_matching_record(data, page_name);
    if (!officer) return {};
    std::string name = trim(*officer);
    std::string first = name.substr(0, name.find(' '));
    return {title_case(name), title_case(first)};
}

OfficerNames fetch_officer_names(std::string_view dot_number, std::string_view local_legal_name,
                                 const LogCallback& log, const std::string& open_data_url,
                                 std::chrono::milliseconds timeout, const std::string& proxy) {
    std::string dot;
    try {
        dot = clean_dot_number(dot_number);
        if (dot.empty() || dot == "N/A") return {};
        http::Response reply =
            http::get(open_data_url + OFFICER_RESOURCE_PATH, {{"dot_number", dot}}, timeout, proxy);
        if (reply.status != 200) return {};
        return officer_names_from_reply(reply.body, local_legal_name);
    } catch (const std::exception& e) {
        try {
            if (log) log("API Warning for DOT " + dot + ": " + e.what());
        } catch (...) {
        }
    } catch (...) {
    }
    return {};
}

}  // namespace quellvar
