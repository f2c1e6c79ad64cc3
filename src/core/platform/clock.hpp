#pragma once

#include <ctime>
#include <string>

namespace quellvar::platform {

// A moment as the calendar of this computer's time zone, and of UTC, shows
// it; safe from any thread.
std::tm local_calendar_time(std::time_t moment);
std::tm utc_calendar_time(std::time_t moment);

// A moment as text in strftime's `format` ("%H:%M"), on this computer's
// clock or on UTC's.
enum class Zone { Local, Utc };
std::string clock_text(std::time_t moment, const char* format, Zone zone);

}  // namespace quellvar::platform
