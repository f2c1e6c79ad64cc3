#pragma once

#include <string>
#include <vector>

namespace quellvar::platform {

// Windows hands a program one command line, not a list of arguments; the
// program splits it again (CommandLineToArgvW and the C run-time's own
// parser agree on these rules). These build the line that splits back into
// exactly the arguments given: an argument with a blank, a tab or a quote,
// and an empty one, goes in quotes; a quote in it is escaped with a
// backslash, and the backslashes just before a quote (or before the closing
// quote) are doubled. Other backslashes stay as they are, so paths need no
// escaping. UTF-8 in, UTF-8 out; built on every platform so that it can be
// tested everywhere.
std::string quote_windows_argument(const std::string& argument);
std::string windows_command_line(const std::vector<std::string>& argv);

}  // namespace quellvar::platform
