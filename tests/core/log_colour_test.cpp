#include "log_colour.hpp"

#include <gtest/gtest.h>

namespace quellvar {
namespace {

TEST(LogColour, FirstMatchingRowWins) {
    using C = LogColour;
    const std::vector<std::pair<std::string, LogColour>> cases = {
        {"Error: Count must be numeric", C::Error},
        {"Driver Error: session not created", C::Error},
        {"Engine Crashed: disk full", C::Error},
        {"Fatal error on 12: no such window", C::Error},
        {"ERROR IN CAPITALS", C::Error},
        {"Processing MC Number: 0000012. Number 1 of 3 error", C::Error},
        {"Data Extracted for MC Number 12", C::Success},
        {"Chrome Driver closed successfully.", C::Success},
        {"Processing MC Number: 0001234. Number 1 of 5", C::Processing},
        {"processing and skipped", C::Processing},
        {"MC Number 12: Timed out waiting for page load. Skipping.", C::Warning},
        {"MC Number 12 Skipped. Cannot click Carrier Registration Details link.", C::Warning},
        {"Starting range walk...", C::Highlight},
        {"--- Task Finished ---", C::Highlight},
        {"Original window lost. Restarting driver.", C::Highlight},
        {"MC Number 12: Required elements not found. Skipping.", C::Plain},
        {"Invalid integer value found in table. Skipping.", C::Plain},
        {"API Warning for DOT 5: timeout", C::Plain},
        {"", C::Plain},
        {"\xC3\x89RROR", C::Plain},       // É is not E
        {"PROCESS\xC4\xB0NG", C::Plain},  // dotted capital I lower-cases to i + combining dot
    };
    for (const auto& [line, colour] : cases) {
        EXPECT_EQ(log_colour(line), colour) << line;
    }
}

}  // namespace
}  // namespace quellvar
