#include "platform/terminal.hpp"

#include <unistd.h>

namespace quellvar::platform {

bool output_is_colour_terminal() { return ::isatty(STDOUT_FILENO) == 1; }

}  // namespace quellvar::platform
