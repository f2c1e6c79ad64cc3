#pragma once

namespace quellvar::platform {

// Whether the program's standard output is a terminal that shows colours
// (the terminal runner colours its log lines only there). On Windows the
// console is asked to read the colour sequences on the way.
bool output_is_colour_terminal();

}  // namespace quellvar::platform
