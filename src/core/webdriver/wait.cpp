/*
 * Supplies the time-out wording for Wait and two ready-made conditions, which Wait polls until
 * they give a value.
 */
#include "webdriver/wait.hpp"

#include <cstdio>

namespace quellvar::webdriver {

std::string Wait::ran_out_message(const std::string& description) const {
    char seconds[32];
    // %g drops trailing zeros: 1500 ms reads "1.5" and 60000 ms reads "60".
    std::snprintf(seconds, sizeof seconds, "%g", limit_.count() / 1000.0);
    return "timed out after " + std::string(seconds) + " s waiting for " + description;
}

Condition<Element> presence_of_element_located(const By& by) {
    return {"presence of the element located by " + by.describe(),
            [by](Session& session) -> std::optional<Element> { return session.find_element(by); }};
}

Condition<std::vector<std::string>> number_of_windows_to_be_greater_than(size_t count) {
    return {"more than " + std::to_string(count) + " browser windows",
            [count](Session& session) -> std::optional<std::vector<std::string>> {
                std::vector<std::string> handles = session.window_handles();
                // Strictly more: with a count of 2, two handles give nothing and three give all
                // three, old windows included.
                if (handles.size() > count) return handles;
                return std::nullopt;
            }};
}

}  // namespace quellvar::webdriver
