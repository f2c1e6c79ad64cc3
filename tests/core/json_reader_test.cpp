// Every JSON text the program reads: nesting beyond a few dozen levels is not
// valid, whatever the brackets inside strings say.
#include "shared/json_reader.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quellvar {
namespace {

// Puts `depth` arrays around `inner`: nested(3) is [[[]]] and nested(2, "1") is [[1]].
std::string nested(int depth, const std::string& inner = "") {
    return std::string(static_cast<std::size_t>(depth), '[') + inner +
           std::string(static_cast<std::size_t>(depth), ']');
}

// {"a": {"a": ... {} ...}}, `depth` objects in all.
std::string nested_objects(int depth) {
    std::string text;
    // Starts at 1 because the closing "{}" is itself the innermost object: a depth of 3 adds two
    // openings, then "{}", then two closing braces.
    for (int i = 1; i < depth; ++i) text += "{\"a\": ";
    return text + "{}" + std::string(static_cast<std::size_t>(depth - 1), '}');
}

// Many shallow values side by side: wide, not deep.
std::string wide(int n) {
    std::string text = "[";
    // wide(2) is [[[]],[[]]]. The nesting stays at three levels whatever n is, so a count of all
    // brackets that ignored the closing ones would wrongly refuse it.
    for (int i = 0; i < n; ++i) text += i ? ",[[]]" : "[[]]";
    return text + "]";
}

TEST(ParseJson, RefusesNestingBeyondTheLimitAndNothingElse) {
    struct Case {
        const char* name;
        std::string text;
        bool valid;
    };
    // The "deep after a string" row puts one array around nested(MAX_JSON_DEPTH), which makes it
    // one level too deep; it fails if counting does not resume after the closing quote.
    const std::vector<Case> cases = {
        {"at the limit", nested(MAX_JSON_DEPTH), true},
        {"one past the limit", nested(MAX_JSON_DEPTH + 1), false},
        {"100,000 deep", nested(100000), false},
        {"objects at the limit", nested_objects(MAX_JSON_DEPTH), true},
        {"objects past the limit", nested_objects(MAX_JSON_DEPTH + 1), false},
        {"brackets in a string do not count", "[\"" + std::string(1000, '[') + "\"]", true},
        {"an escaped quote does not end the string", "[\"\\\"" + std::string(1000, '{') + "\"]",
         true},
        {"deep after a string", "[\"x\"," + nested(MAX_JSON_DEPTH) + "]", false},
        {"many shallow values side by side", wide(5000), true},
        {"not JSON at all", "<html>", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // With false as the second argument a bad text gives a discarded value; without it the
        // same text throws. Both ways must agree on what is valid.
        const nlohmann::json quiet = parse_json(c.text, false);
        EXPECT_EQ(!quiet.is_discarded(), c.valid);
        if (c.valid) {
            EXPECT_NO_THROW(parse_json(c.text));
        } else {
            EXPECT_THROW(parse_json(c.text), nlohmann::json::parse_error);
        }
    }
}

}  // namespace
}  // namespace quellvar
