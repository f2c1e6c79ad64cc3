#include "run_inputs.hpp"

#include <filesystem>
#include <limits>

#include "carrier_text.hpp"

namespace quellvar {

namespace {
constexpr std::uint64_t LARGEST = std::numeric_limits<std::uint64_t>::max();
}

std::optional<std::uint64_t> parse_run_number(const std::string& text, bool* too_large) {
    if (too_large) *too_large = false;
    if (text.empty()) return std::nullopt;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    std::uint64_t value = 0;
    for (char c : text) {
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        if (value > (LARGEST - digit) / 10) {
            if (too_large) *too_large = true;
            return std::nullopt;
        }
        value = value * 10 + digit;
    }
    return value;
}

std::variant<std::string, RunInputs> check_run_inputs(const std::string& start_mc,
                                                      const std::string& count,
                                                      const std::string& folder,
                                                      const std::string& filename) {
    const std::string largest = std::to_string(LARGEST);
    RunInputs inputs;
    bool too_large = false;
    auto first = parse_run_number(start_mc, &too_large);
    if (!first) {
        return too_large ? "Error: Starting MC Number is too large (at most " + largest + ")"
                         : std::string("Error: Starting MC Number must be numeric");
    }
    auto how_many = parse_run_number(count, &too_large);
    if (!how_many) {
        return too_large ? "Error: Count is too large (at most " + largest + ")"
                         : std::string("Error: Count must be numeric");
    }
    if (*how_many > 0 && *how_many - 1 > LARGEST - *first) {
        return "Error: The range runs past the largest MC number (" + largest + ")";
    }
    inputs.start_mc = *first;
    inputs.count = *how_many;
    inputs.folder_path = trim(folder);
    std::error_code ec;
    if (inputs.folder_path.empty() || !std::filesystem::is_directory(inputs.folder_path, ec)) {
        return std::string("Error: Please select a valid directory via the folder picker icon");
    }
    inputs.filename = trim(filename);
    if (inputs.filename.empty()) return std::string("Error: Filename is required");
    return inputs;
}

}  // namespace quellvar
