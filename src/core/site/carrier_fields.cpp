/*
 * Sends a list of field queries to the page as one Execute Script call and checks that the answer
 * holds one value per query, so callers can index it by query position. The clickable condition
 * goes through the same call with a single query, and a wait can poll it.
 */
#include "site/carrier_fields.hpp"

#include "carrier_fields_script.hpp"
#include "webdriver/error.hpp"
#include "webdriver/session.hpp"

namespace quellvar {

namespace {

const char* take_name(FieldTake take) {
    switch (take) {
        case FieldTake::Text:
            return "text";
        case FieldTake::Element:
            return "element";
        case FieldTake::Texts:
            return "texts";
        case FieldTake::Clickable:
            return "clickable";
        case FieldTake::Rows:
            return "rows";
    }
    return "text";
}

}  // namespace

std::string_view carrier_fields_script() { return CARRIER_FIELDS_SCRIPT; }

nlohmann::json read_fields(webdriver::Session& session, const std::vector<FieldQuery>& queries,
                           bool until_first) {
    nlohmann::json list = nlohmann::json::array();
    for (const FieldQuery& query : queries) {
        nlohmann::json item = {{"using", query.by.strategy},
                               {"value", query.by.value},
                               {"take", take_name(query.take)}};
        // Other takes send no heading key at all.
        if (query.take == FieldTake::Rows) item["heading"] = query.heading;
        list.push_back(std::move(item));
    }
    // The script text is built once; only the queries change between calls.
    static const std::string script(CARRIER_FIELDS_SCRIPT);
    nlohmann::json values =
        session.execute_script(script, nlohmann::json::array({std::move(list), until_first}));
    // Null is a valid "not yet" only for a polling caller. This has to come before the shape
    // check, which would throw on it and end the wait.
    if (values.is_null() && until_first) return values;
    if (!values.is_array() || values.size() != queries.size()) {
        throw webdriver::ProtocolError("the page's field values are not one per field: " +
                                       values.dump());
    }
    return values;
}

webdriver::Condition<webdriver::Element> clickable_element(const webdriver::By& by) {
    return {"the element located by " + by.describe() + " to be clickable",
            [by](webdriver::Session& session) -> std::optional<webdriver::Element> {
                const nlohmann::json values = read_fields(session, {{by, FieldTake::Clickable}});
                // Index 0 exists because read_fields throws unless one query brought exactly one
                // value.
                if (values[0].is_null()) return std::nullopt;
                return session.element_from(values[0]);
            }};
}

std::optional<std::string> text_value(const nlohmann::json& value) {
    if (value.is_null()) return std::nullopt;
    // A value that is neither null nor a string makes get throw a json type_error.
    return value.get<std::string>();
}

}  // namespace quellvar
