#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace quellvar {

// The whole of a small file the program keeps beside its user (the sign-up
// record, the run options), or nothing when it is missing, cannot be read, is
// not a regular file, is larger than `max_bytes` or is not valid UTF-8 text.
// A FIFO or a device in its place is never waited on.
std::optional<std::string> read_small_file(const std::string& path, std::size_t max_bytes);

}  // namespace quellvar
