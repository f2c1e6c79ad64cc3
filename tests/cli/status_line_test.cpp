// The status line's rules, called directly: when it is shown, its words, and
// its cut to the terminal's width.
#include "status_line.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <string>

#include "platform/clock.hpp"

namespace quellvar {
namespace {

using namespace std::chrono_literals;

// Calls three functions with fixed inputs and needs no terminal: one decides from the terminal
// flag and two environment values what may be shown, one words the progress of a run, and one cuts
// a text to a width. None of the tests passes one function's result to the next. The time is an
// argument too, so a pause can run out without any waiting.
TEST(OutputLook, ColoursAndTheStatusLineOnlyOnATerminalThatTakesThem) {
    struct Case {
        const char* name;
        bool terminal;
        const char* term;
        const char* no_color;
        OutputLook look;
    };
    // The look holds colours first, then the status line. A null pointer is an unset variable; an
    // empty NO_COLOR counts as unset. TERM=dumb takes away only the status line, NO_COLOR only the
    // colours.
    const Case cases[] = {
        {"a file or a pipe", false, "xterm-256color", nullptr, {false, false}},
        {"a terminal", true, "xterm-256color", nullptr, {true, true}},
        {"a terminal that names no kind", true, nullptr, nullptr, {true, true}},
        {"a dumb terminal", true, "dumb", nullptr, {true, false}},
        {"NO_COLOR set", true, "xterm-256color", "1", {false, true}},
        {"NO_COLOR empty", true, "xterm-256color", "", {true, true}},
        {"NO_COLOR on a dumb terminal", true, "dumb", "1", {false, false}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(output_look(c.terminal, c.term, c.no_color), c.look) << c.name;
}

TEST(StatusText, TellsTheProgressThePaceOrTheWaitAndTheCounts) {
    const auto now = std::chrono::system_clock::now();
    RunProgress running;
    running.running = true;
    running.total = 9;
    running.processed = 3;
    running.counts = RunCounts{3, 1, 0, 2, 0};
    // The number of entries is told, not their values: {0} reads "1 browser working".
    running.browsers_ready = {0};
    EXPECT_EQ(status_text(running, Estimate{}, now),
              "Progress: 3 / 9 \u00b7 1 record \u00b7 0 without data \u00b7 2 failed \u00b7 1 "
              "browser working");

    running.browsers_ready = {0, 1};
    running.counts.records = 2;
    // 12.34 is told with one decimal, and 30 seconds as "under a minute".
    EXPECT_EQ(status_text(running, Estimate{12.34, 30s}, now),
              "Progress: 3 / 9 (12.3 a minute, under a minute left) \u00b7 2 records \u00b7 0 "
              "without data \u00b7 2 failed \u00b7 2 browsers working");

    RunProgress paused = running;
    paused.site_pause_until = now + 4min;
    // Formatted in local time by the same clock function, so the test holds in any time zone.
    const std::string until =
        platform::clock_text(std::chrono::system_clock::to_time_t(paused.site_pause_until), "%H:%M",
                             platform::Zone::Local);
    // During a pause the wait replaces both the pace and the time left.
    EXPECT_EQ(status_text(paused, Estimate{12.34, 30s}, now),
              "Progress: 3 / 9 (the site is not answering; waiting until " + until +
                  ") \u00b7 2 records \u00b7 0 without data \u00b7 2 failed \u00b7 2 browsers "
                  "working");
    // A pause that has passed is no longer told.
    EXPECT_EQ(status_text(paused, Estimate{12.34, 30s}, now + 5min),
              status_text(running, Estimate{12.34, 30s}, now));

    RunProgress ended = running;
    ended.running = false;
    // With no browser ready, that part of the line is dropped altogether.
    ended.browsers_ready.clear();
    EXPECT_EQ(status_text(ended, Estimate{12.34, std::nullopt}, now),
              "Progress: 3 / 9 (walked at 12.3 a minute) \u00b7 2 records \u00b7 0 without data "
              "\u00b7 2 failed");
}

// The last column stays free, and a cut never splits a character.
TEST(FittedToColumns, LeavesTheLastColumnFreeAndCutsBetweenCharacters) {
    const std::string text = "ab\u00b7cd";
    EXPECT_EQ(fitted_to_columns(text, 80), text);
    EXPECT_EQ(fitted_to_columns(text, 6), text);
    EXPECT_EQ(fitted_to_columns(text, 5), "ab\u00b7c");
    EXPECT_EQ(fitted_to_columns(text, 4), "ab\u00b7");
    EXPECT_EQ(fitted_to_columns(text, 3), "ab");
    EXPECT_EQ(fitted_to_columns(text, 1), "");
    // Keeping a column free must not take a width of 0 below zero.
    EXPECT_EQ(fitted_to_columns(text, 0), "");
}

}  // namespace
}  // namespace quellvar
