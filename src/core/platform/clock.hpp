#pragma once

#include <ctime>

namespace quellvar::platform {

// A moment as the calendar of this computer's time zone, and of UTC, shows
// it; safe from any thread.
std::tm local_calendar_time(std::time_t moment);
std::tm utc_calendar_time(std::time_t moment);

}  // namespace quellvar::platform
