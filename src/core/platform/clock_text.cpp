/*
 * Turns a moment into calendar fields, then into text through a fixed buffer.
 */
#include "platform/clock.hpp"

namespace quellvar::platform {

std::string clock_text(std::time_t moment, const char* format, Zone zone) {
    const std::tm calendar =
        zone == Zone::Local ? local_calendar_time(moment) : utc_calendar_time(moment);
    char buffer[64];
    // A result over 63 characters makes strftime return 0, giving an empty string.
    const std::size_t length = std::strftime(buffer, sizeof buffer, format, &calendar);
    return std::string(buffer, length);
}

}  // namespace quellvar::platform
