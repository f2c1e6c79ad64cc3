/*
 * Feeds whole log lines to log_colour and compares the colour chosen from their wording alone. The
 * first table pins the order of precedence and the limits of the matching; the second holds lines
 * about faults and resumes. Rewording a log message can therefore change its colour, so a new
 * wording belongs in these tables too.
 */
#include "log/log_colour.hpp"

#include <gtest/gtest.h>

namespace quellvar {
namespace {

TEST(LogColour, FirstMatchingRowWins) {
    using C = LogColour;
    // Several rows match more than one colour and show which wins: "Processing ... error" is
    // Error, so Error comes before Processing, and "processing and skipped" is Processing, so that
    // comes before Warning. Other rows show what is not enough for a colour: "Skipping" in
    // "Required elements not found. Skipping." leaves the line Plain, and so does "API Warning ...
    // timeout". Case is ignored for ASCII letters, as "ERROR IN CAPITALS" shows, but the last two
    // rows must not turn into "error" or "processing".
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

// The lines a run logs when it meets a fault or resumes, each in the colour
// its meaning deserves: a loss red, a warning orange, a restart like the
// lost-window restart, news plain.
TEST(LogColour, LinesOfFaultsAndResumes) {
    using C = LogColour;
    // Some of these lines carry words that might suggest another colour. "Browser lost" with
    // "Failed to connect" stays Highlight, like the other driver restarts, and the summary stays
    // Plain although it counts "2 failed". File names and system messages are part of the line as
    // well, so the text in brackets, such as "database or disk is full", is matched along with the
    // rest.
    const std::vector<std::pair<std::string, LogColour>> cases = {
        {"Browser lost on MC Number 12: invalid session id. Restarting driver.", C::Highlight},
        {"Browser lost: no reply from ChromeDriver to GET http://127.0.0.1:1/status: Failed to "
         "connect. Restarting driver.",
         C::Highlight},
        {"Trying to start the browser again in 2 s.", C::Plain},
        {"Fatal error: the browser could not be started 3 times in a row. Ending the run.",
         C::Error},
        {"MC Number 12: The site did not answer (ERR_CONNECTION_REFUSED); skipped for now.",
         C::Warning},
        {"The site did not answer 5 tries in a row; skipped for now, trying again in 1 min.",
         C::Warning},
        {"Trying MC Number 12 again.", C::Plain},
        {"Fatal error: the site refused or did not answer for 30 min. Ending the run; Use "
         "USA/Canada VPN for SAFER lookup.",
         C::Error},
        {"Workbook write skipped: Could not save leads.xlsx: Is a directory. The records are "
         "kept; trying again at the next write.",
         C::Warning},
        {"Records saved to /home/ann/leads (recovered).xlsx.", C::Success},
        {"Fatal error: no workbook could be written (Read-only file system); the 3 records are "
         "kept in the run journal leads.xlsx.journal: start the same run again to write them.",
         C::Error},
        {"MC Number 12: Address is longer than a cell holds; the rest was skipped.", C::Warning},
        {"Summary: 45 of 45 MC numbers walked, 40 records, 3 without data, 2 failed, 1 browser "
         "restarts.",
         C::Plain},
        {"Resuming leads.xlsx: 26 of 45 MC numbers already walked, 26 records kept.", C::Plain},
        {"Kept the earlier leads.xlsx as leads (previous).xlsx.", C::Plain},
        {"The run journal leads.xlsx.journal could not be read (file is not a database); moved "
         "it to leads.xlsx (damaged).journal, and the run begins afresh.",
         C::Plain},
        {"Error: Another run is using leads.xlsx.journal", C::Error},
        {"Fatal error: could not write the run journal (database or disk is full). Ending the "
         "run.",
         C::Error},
    };
    // The line is printed on a mismatch, as it is the only thing that tells the rows apart.
    for (const auto& [line, colour] : cases) EXPECT_EQ(log_colour(line), colour) << line;
}

}  // namespace
}  // namespace quellvar
