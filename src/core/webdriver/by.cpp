#include "webdriver/by.hpp"

#include <cctype>

namespace quellvar::webdriver {

By By::class_name(const std::string& name) {
    // Escape the name as a CSS identifier, so that "a.b" or "1st" mean one
    // class and not a compound selector or a syntax error.
    std::string selector = ".";
    for (size_t i = 0; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        const bool leading_digit = std::isdigit(c) && (i == 0 || (i == 1 && name[0] == '-'));
        if (leading_digit) {
            selector += "\\3";
            selector += static_cast<char>(c);
            selector += ' ';
        } else if (std::isalnum(c) || c == '-' || c == '_' || c >= 0x80) {
            selector += static_cast<char>(c);
        } else {
            selector += '\\';
            selector += static_cast<char>(c);
        }
    }
    return {"css selector", selector};
}

}  // namespace quellvar::webdriver
