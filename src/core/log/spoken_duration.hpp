#pragma once

#include <chrono>
#include <string>

namespace quellvar {

// The words of spoken(): the log's short units, or whole words for a
// message that a person reads as a sentence.
enum class DurationWords {
    Short,  // "1 min", "30 s", "250 ms"
    Long,   // "1 minute", "5 minutes", "90 seconds", "250 ms"
};

// A duration in its largest whole unit.
std::string spoken(std::chrono::milliseconds duration, DurationWords words = DurationWords::Short);

}  // namespace quellvar
