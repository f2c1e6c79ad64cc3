/*
 * Copies the command line's arguments byte for byte and tells whether standard output is a
 * terminal.
 */
#include "platform/terminal.hpp"

#include <unistd.h>

namespace quellvar::platform {

std::vector<std::string> utf8_arguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

bool output_is_colour_terminal() { return ::isatty(STDOUT_FILENO) == 1; }

}  // namespace quellvar::platform
