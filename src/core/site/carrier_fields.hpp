#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "webdriver/by.hpp"
#include "webdriver/wait.hpp"

namespace quellvar {

// What to take of the elements a field query finds.
enum class FieldTake {
    Text,       // the first element's text, as Get Element Text gives it
    Element,    // the first element, as an element reference
    Texts,      // the text of every element found, in document order
    Clickable,  // the first element, when it is displayed and enabled
    Rows,       // the first element, a table: its rows after the first
};

// One element of the current page to read: XPath, CSS selector or link text.
struct FieldQuery {
    webdriver::By by;
    FieldTake take = FieldTake::Text;
    // Rows: the CSS selector of the element that heads each row.
    std::string heading = {};
};

// Reads every query's value in one Execute Script round trip and returns
// them in query order: text, an element reference, a list of texts, or for
// Rows a list of {"heading": text or null, "cells": [texts of the td cells]}.
// A query that finds no element gives null ([] for Texts). With
// `until_first`, the answer is null as a whole while the first query finds
// nothing, and the others are read only once it does; a wait polls that.
// Throws the webdriver errors of Execute Script (the page's failure to run
// the script is a W3CError "javascript error").
nlohmann::json read_fields(webdriver::Session& session, const std::vector<FieldQuery>& queries,
                           bool until_first = false);

// A Text query's value: its text, or nothing when no element was found.
std::optional<std::string> text_value(const nlohmann::json& value);

// The element is in the page, displayed and enabled: checked in one round
// trip rather than a find and two questions.
webdriver::Condition<webdriver::Element> clickable_element(const webdriver::By& by);

// The script behind read_fields (src/core/site/carrier_fields.js), built in.
std::string_view carrier_fields_script();

}  // namespace quellvar
