#include "log/spoken_duration.hpp"

namespace quellvar {

std::string spoken(std::chrono::milliseconds duration, DurationWords words) {
    using namespace std::chrono;
    const bool long_words = words == DurationWords::Long;
    auto told = [&](long long n, const char* short_unit, const char* word) {
        if (!long_words) return std::to_string(n) + " " + short_unit;
        return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
    };
    if (duration >= minutes(1) && duration % minutes(1) == milliseconds(0))
        return told(duration_cast<minutes>(duration).count(), "min", "minute");
    if (duration >= seconds(1) && duration % seconds(1) == milliseconds(0))
        return told(duration_cast<seconds>(duration).count(), "s", "second");
    return std::to_string(duration.count()) + " ms";
}

}  // namespace quellvar
