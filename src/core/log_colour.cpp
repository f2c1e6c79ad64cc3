#include "log_colour.hpp"

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "carrier_text.hpp"

namespace quellvar {

LogColour log_colour(std::string_view line) {
    // Order decides between matches: "Workbook write skipped: disk error" is Error, not Warning.
    // Keywords must be lower case to match.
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

std::optional<std::uint64_t> already_walked(std::string_view line) {
    if (!line.starts_with("Resuming ")) return std::nullopt;
    const auto marker = line.find(" MC numbers already walked");
    if (marker == std::string_view::npos) return std::nullopt;
    const auto colon = line.rfind(": ", marker);
    if (colon == std::string_view::npos) return std::nullopt;
    std::uint64_t walked = 0;
    std::size_t at = colon + 2;
    if (at >= line.size() || line[at] < '0' || line[at] > '9') return std::nullopt;
    for (; at < line.size() && line[at] >= '0' && line[at] <= '9'; ++at) {
        walked = walked * 10 + static_cast<std::uint64_t>(line[at] - '0');
    }
    return walked;
}

}  // namespace quellvar
