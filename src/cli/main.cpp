// quellvar-cli: one range walk in a terminal, with the engine the window uses.
#include "platform/terminal.hpp"
#include "terminal_runner.hpp"

int main(int argc, char** argv) {
    // UTF-8 out, whatever the system's code page: the log's names and
    // addresses show as written. The runner reads its arguments as UTF-8.
    quellvar::platform::write_utf8_to_console();
    return quellvar::run_terminal(argc, argv);
}
