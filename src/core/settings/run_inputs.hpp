#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace quellvar {

// The four values that start a range walk, checked and ready for the engine.
struct RunInputs {
    std::uint64_t start_mc = 0;
    std::uint64_t count = 0;
    std::string folder_path;  // trimmed, an existing folder
    std::string filename;     // trimmed, not empty
};

// Checks the inputs in order and returns the first failure's "Error: ..."
// line, or the values. The output location is checked last. Numbers are digits 0-9 only, as typed
// (no blanks, signs or other scripts' digits), and must fit 64 bits without the range's last MC
// number wrapping around; the count is at most the records one workbook sheet holds.
std::variant<std::string, RunInputs> check_run_inputs(const std::string& start_mc,
                                                      const std::string& count,
                                                      const std::string& folder,
                                                      const std::string& filename);

// Whether the run's workbook can be written: the file name holds no folder
// separator, Windows would make it by that name (platform/file_names.hpp;
// Windows only), the folder takes the names of every file a run may keep beside
// the workbook (longest_companion_name), no folder stands in its place, the folder takes a new file
// (tried with a temporary file of our own), no link stands in the place of the
// journal beside the workbook, and no other run holds that journal. The
// "Error: ..." line, or nothing.
std::optional<std::string> check_output_location(const std::string& folder_path,
                                                 const std::string& filename);

// Digits 0-9 only into a 64-bit number; `too_large` tells an overflow apart.
std::optional<std::uint64_t> parse_run_number(const std::string& text, bool* too_large = nullptr);

}  // namespace quellvar
