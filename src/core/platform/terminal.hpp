#pragma once

#include <string>
#include <vector>

namespace quellvar::platform {

// Whether the program's standard output is a terminal that shows colours
// (the terminal runner colours its log lines only there). On Windows the
// console is asked to read the colour sequences on the way.
bool output_is_colour_terminal();

// The program's arguments, its own name first, as UTF-8. Windows: from the
// UTF-16 command line, since main's argv comes through the ANSI code page,
// which cannot hold most names; POSIX: argv as it is.
std::vector<std::string> program_arguments(int argc, char** argv);

// Has the console show the UTF-8 the program writes (Windows: the console's
// output code page; nothing on POSIX, where terminals take bytes).
void write_utf8_to_console() noexcept;

}  // namespace quellvar::platform
