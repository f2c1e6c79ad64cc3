#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace quellvar::testing {

// The rows of a CSV file as Python's csv module reads them (Debian's
// /usr/bin/python3, through csv_reader.py): UTF-8, its byte-order mark taken
// away, quoting as RFC 4180 has it, strictly. Throws std::runtime_error, with
// Python's reason, when the file cannot be read as CSV.
// Not on Windows, where Debian's Python cannot be started.
#ifndef _WIN32
std::vector<std::vector<std::string>> read_csv_with_python(const std::filesystem::path& path);
#endif

// A field as the program wrote it, read back as the value it holds: the one
// leading single quote that guards a field against formulas taken away.
inline std::string unguarded(std::string field) {
    if (field.starts_with('\'')) field.erase(0, 1);
    return field;
}

}  // namespace quellvar::testing
