/*
 * Quotes each argument only where needed and joins the results with single blanks.
 */
#include "platform/command_line.hpp"

namespace quellvar::platform {

std::string quote_windows_argument(const std::string& argument) {
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) {
        return argument;
    }
    std::string quoted = "\"";
    // No end condition here: the end is tested after counting backslashes, so that trailing ones
    // are still written.
    for (std::size_t i = 0;; ++i) {
        std::size_t backslashes = 0;
        while (i < argument.size() && argument[i] == '\\') {
            ++backslashes;
            ++i;
        }
        if (i == argument.size()) {
            // Before the closing quote every backslash is doubled, so that
            // none of them escapes it.
            quoted.append(backslashes * 2, '\\');
            break;
        }
        if (argument[i] == '"') {
            // One backslash before a quote becomes 1 * 2 + 1 = 3: two stand for the backslash, the
            // third escapes the quote added below.
            quoted.append(backslashes * 2 + 1, '\\');
        } else {
            quoted.append(backslashes, '\\');
        }
        quoted += argument[i];
    }
    quoted += '"';
    return quoted;
}

std::string windows_command_line(const std::vector<std::string>& argv) {
    std::string line;
    for (const auto& argument : argv) {
        // Even an empty first argument leaves two quotes in the line, so the blank before the next
        // is not lost.
        if (!line.empty()) line += ' ';
        line += quote_windows_argument(argument);
    }
    return line;
}

}  // namespace quellvar::platform
