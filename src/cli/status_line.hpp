#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/run_estimate.hpp"
#include "engine/run_progress.hpp"

// What the terminal runner shows of a run as it goes: on a terminal, one
// status line at the bottom, below the log lines; elsewhere a progress line
// after each MC number.
namespace quellvar {

// How the runner's output looks. On a terminal: its log lines in colour
// unless NO_COLOR asks for none (set and not empty, as no-color.org has it),
// and a status line unless TERM says the terminal cannot erase a line
// ("dumb"). Elsewhere (a file, a pipe): plain lines, for logs and scripts.
struct OutputLook {
    bool colour = false;
    bool status_line = false;

    friend bool operator==(const OutputLook&, const OutputLook&) = default;
};
OutputLook output_look(bool terminal, const char* term, const char* no_color);

// "Progress: 12 / 45", and once MC numbers have ended " (9.5 a minute,
// about 4 min left)": the line printed after each MC number when there is no
// status line.
std::string progress_text(const RunProgress& progress, const Estimate& estimate);

// The status line's words at `now`: the progress as progress_text() has it,
// or while the run waits for the site until when; then the records, those
// without data, those failed and the browsers working ("Progress: 12 / 45
// (9.5 a minute, about 4 min left) · 10 records · 1 without data · 1 failed ·
// 2 browsers working"). Once the run has ended: the pace it walked at and the
// counts.
std::string status_text(const RunProgress& progress, const Estimate& estimate,
                        std::chrono::system_clock::time_point now);

// `text` cut to what one line of a terminal `columns` wide holds with its
// last column left free: a line that fills the last column is wrapped by
// some terminals, and a wrapped status line would be left behind.
std::string fitted_to_columns(std::string_view text, int columns);

// One status line at the bottom of a terminal, below the log lines. Each
// call takes the terminal's width as it is now, so that no draw goes out at
// a width the terminal no longer has (such a line would wrap and leave a
// piece behind), and returns what to write to the terminal. A log line is
// written over the status, which is drawn again below it; the status is cut
// to the width and the cursor left at its start, where a terminal that
// re-wraps its lines on a resize leaves it too, so that erasing from there
// takes every piece of the old line away.
class StatusLine {
  public:
    // `line` (a finished log line, its newline included) above the status.
    std::string above(std::string_view line, int columns);
    // The status as `text`; nothing when the terminal shows just that.
    std::string show(std::string text, int columns);
    // The status drawn again: the terminal changed its size.
    std::string redraw(int columns);
    // The status line taken away and its last words written as a plain
    // line, uncut; nothing when no status was shown.
    std::string end();

  private:
    std::string draw(int columns);

    int columns_ = 0;
    std::string text_;
    bool drawn_ = false;
};

}  // namespace quellvar
