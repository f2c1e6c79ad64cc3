#pragma once

#include <functional>
#include <string>

namespace quellvar {

// Receives one log line of a run; may be called from any thread.
using LogCallback = std::function<void(const std::string& line)>;

}  // namespace quellvar
