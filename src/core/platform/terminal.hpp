#pragma once

#include <string>
#include <vector>

namespace quellvar::platform {

// The program's arguments as UTF-8 text. On Windows main() gets them in the
// ANSI code page, which cannot hold every name a user types (Zoë, 日本語),
// so they are read again from the UTF-16 command line.
std::vector<std::string> utf8_arguments(int argc, char** argv);

// Whether the program's standard output is a terminal that shows colours
// (the terminal runner colours its log lines only there). On Windows the
// console is asked to read the colour sequences on the way.
bool output_is_colour_terminal();

}  // namespace quellvar::platform
