#pragma once

#include <string>

namespace quellvar::webdriver {

// How to look an element up: a W3C location strategy and its selector.
struct By {
    std::string strategy;
    std::string value;

    static By css(std::string selector) { return {"css selector", std::move(selector)}; }
    static By xpath(std::string expression) { return {"xpath", std::move(expression)}; }
    // The whole visible text of a link, exactly.
    static By link_text(std::string text) { return {"link text", std::move(text)}; }
    static By tag_name(std::string name) { return {"tag name", std::move(name)}; }
    // The protocol has no class-name strategy; it becomes a CSS class selector.
    static By class_name(const std::string& name);

    // For messages: css selector "input[name='q']".
    std::string describe() const { return strategy + " \"" + value + "\""; }
};

}  // namespace quellvar::webdriver
