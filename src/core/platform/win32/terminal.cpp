#include "platform/terminal.hpp"

#include <windows.h>

namespace quellvar::platform {

bool output_is_colour_terminal() {
    const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    // A console (not a file or a pipe) since Windows 10 shows the colour
    // sequences once asked to.
    if (output == INVALID_HANDLE_VALUE || !output || !::GetConsoleMode(output, &mode)) return false;
    return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
           ::SetConsoleMode(output, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

}  // namespace quellvar::platform
