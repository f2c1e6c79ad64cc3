/*
 * Splits a moment into local or UTC calendar fields, each call filling its own buffer, not a
 * shared static one.
 */
#include "platform/clock.hpp"

namespace quellvar::platform {

std::tm local_calendar_time(std::time_t moment) {
    std::tm result{};
    ::localtime_s(&result, &moment);
    return result;
}

std::tm utc_calendar_time(std::time_t moment) {
    std::tm result{};
    ::gmtime_s(&result, &moment);
    return result;
}

}  // namespace quellvar::platform
