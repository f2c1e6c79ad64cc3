#include "platform/terminal.hpp"

#include <unistd.h>

namespace quellvar::platform {

bool output_is_colour_terminal() { return ::isatty(STDOUT_FILENO) == 1; }

std::vector<std::string> program_arguments(int argc, char** argv) { return {argv, argv + argc}; }

void write_utf8_to_console() noexcept {}

}  // namespace quellvar::platform
