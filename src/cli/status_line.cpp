/*
 * Words a run's progress and keeps it on one bottom terminal line. The text functions depend on
 * their arguments alone, while StatusLine remembers the last text, its width and whether it was
 * drawn. It writes nothing itself: the caller must write each returned string in order, because
 * every erase relies on the cursor having been left at the status line's start.
 */
#include "status_line.hpp"

#include <cstdio>
#include <ctime>

#include "platform/clock.hpp"
#include "shared/utf8.hpp"

namespace quellvar {

namespace {

// Back to the start of the status line and everything from there on erased:
// the line, and any piece of it that a resize wrapped onto the next one.
constexpr std::string_view ERASE_STATUS = "\r\033[J";

std::string counted(std::uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string rate_text(double per_minute) {
    char rate[32];
    std::snprintf(rate, sizeof rate, "%.1f", per_minute);
    return rate;
}

}  // namespace

// An unset TERM counts as able to erase a line, and an empty NO_COLOR keeps the colours.
OutputLook output_look(bool terminal, const char* term, const char* no_color) {
    if (!terminal) return {};
    const bool colour = !no_color || no_color[0] == '\0';
    const bool status_line = !term || std::string_view(term) != "dumb";
    return {colour, status_line};
}

std::string progress_text(const RunProgress& progress, const Estimate& estimate) {
    std::string text =
        "Progress: " + std::to_string(progress.processed) + " / " + std::to_string(progress.total);
    if (estimate.left) {
        text += " (" + rate_text(estimate.per_minute) + " a minute, " +
                spoken_time_left(*estimate.left) + ")";
    }
    return text;
}

std::string status_text(const RunProgress& progress, const Estimate& estimate,
                        std::chrono::system_clock::time_point now) {
    const RunCounts& counts = progress.counts;
    std::string text;
    if (!progress.running) {
        text = "Progress: " + std::to_string(progress.processed) + " / " +
               std::to_string(progress.total);
        if (estimate.per_minute > 0)
            text += " (walked at " + rate_text(estimate.per_minute) + " a minute)";
    } else if (progress.site_pause_until > now) {
        // Once this time has passed, the branch is no longer taken and the ordinary progress
        // returns without a new event.
        const std::time_t until = std::chrono::system_clock::to_time_t(progress.site_pause_until);
        text = "Progress: " + std::to_string(progress.processed) + " / " +
               std::to_string(progress.total) + " (the site is not answering; waiting until " +
               platform::clock_text(until, "%H:%M", platform::Zone::Local) + ")";
    } else {
        text = progress_text(progress, estimate);
    }
    text += " \u00b7 " + counted(counts.records, "record", "records") + " \u00b7 " +
            std::to_string(counts.without_data) + " without data \u00b7 " +
            std::to_string(counts.failed) + " failed";
    if (progress.running) {
        text += " \u00b7 " + counted(progress.browsers_ready.size(), "browser", "browsers") +
                " working";
    }
    return text;
}

std::string fitted_to_columns(std::string_view text, int columns) {
    if (columns <= 1) return {};
    // Every character the runner shows takes one column.
    std::size_t pos = 0;
    // Stops one short of the width, so 80 columns show at most 79 characters; stepping by whole
    // characters keeps the cut from splitting a UTF-8 sequence.
    for (int shown = 0; pos < text.size() && shown < columns - 1; ++shown) utf8::next(text, pos);
    return std::string(text.substr(0, pos));
}

std::string StatusLine::draw(int columns) {
    columns_ = columns;
    drawn_ = true;
    return std::string(ERASE_STATUS) + fitted_to_columns(text_, columns) + "\r";
}

std::string StatusLine::above(std::string_view line, int columns) {
    std::string out;
    if (drawn_) out = ERASE_STATUS;
    out += line;
    // Empty before the first show() and after end(): the log line then goes out alone, with no
    // status below it.
    if (!text_.empty()) {
        columns_ = columns;
        out += fitted_to_columns(text_, columns) + "\r";
    }
    return out;
}

std::string StatusLine::show(std::string text, int columns) {
    // The width counts too, since the same text may be cut elsewhere at a new one.
    if (drawn_ && text == text_ && columns == columns_) return {};
    text_ = std::move(text);
    return draw(columns);
}

std::string StatusLine::redraw(int columns) {
    if (text_.empty()) return {};
    return draw(columns);
}

// Clearing the text and the drawn flag makes a second end() or a later redraw() return nothing,
// and keeps above() from erasing this last line.
std::string StatusLine::end() {
    if (text_.empty()) return {};
    std::string out = std::string(ERASE_STATUS) + text_ + "\n";
    text_.clear();
    drawn_ = false;
    return out;
}

}  // namespace quellvar
