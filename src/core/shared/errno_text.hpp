#pragma once

#include <string>

namespace quellvar {

// The system's words for an errno value ("No space left on device"): the one
// way the program turns one into text.
std::string errno_text(int error);

}  // namespace quellvar
