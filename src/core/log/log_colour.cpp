#include "log/log_colour.hpp"

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "shared/unicode_text.hpp"

namespace quellvar {

LogColour log_colour(std::string_view line) {
    static const std::array<std::pair<LogColour, std::vector<std::string_view>>, 5> rules = {{
        {LogColour::Error, {"error", "fatal", "crashed"}},
        {LogColour::Success, {"extracted", "saved", "success"}},
        {LogColour::Processing, {"processing"}},
        {LogColour::Warning, {"skipped", "timed out"}},
        {LogColour::Highlight, {"starting", "finished"}},
    }};
    const std::string lower = to_lower(line);
    for (const auto& [colour, keywords] : rules) {
        for (std::string_view keyword : keywords) {
            if (lower.find(keyword) != std::string::npos) return colour;
        }
    }
    return LogColour::Plain;
}

}  // namespace quellvar
