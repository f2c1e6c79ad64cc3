#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quellvar::platform {

// Whether the program's standard output is a terminal that reads escape
// sequences: colours, and the terminal runner's status line, which it
// erases and draws again. POSIX: a terminal (isatty). Windows: a console,
// switched to virtual-terminal mode on the way (Windows 10 and later read
// the sequences once asked to).
bool output_is_terminal();

// How many columns the terminal on standard output has, or nothing when it
// is not a terminal or does not say. POSIX: the terminal's window size;
// Windows: the width of the console's window (not of its buffer).
std::optional<int> output_columns();

// From now on, notes when the terminal on standard output changes its size.
// POSIX: a SIGWINCH handler of the layer's own, which only counts (once a
// process is enough; later calls do nothing); Windows, whose consoles send
// no signal: nothing to set up.
void watch_output_size();

// Whether the terminal changed its size since the last call. POSIX: a
// SIGWINCH came; Windows: the console window's width differs from the one
// seen at the last call.
bool output_size_changed();

// The program's arguments, its own name first, as UTF-8. Windows: from the
// UTF-16 command line, since main's argv comes through the ANSI code page,
// which cannot hold most names; POSIX: argv as it is.
std::vector<std::string> program_arguments(int argc, char** argv);

// Has the console show the UTF-8 the program writes (Windows: the console's
// output code page; nothing on POSIX, where terminals take bytes).
void write_utf8_to_console() noexcept;

}  // namespace quellvar::platform
