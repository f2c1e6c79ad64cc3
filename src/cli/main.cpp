// quellvar-cli: one range walk in a terminal, with the engine the window uses.
#include <string>
#include <vector>

#include "platform/terminal.hpp"
#include "terminal_runner.hpp"

int main(int argc, char** argv) {
    // UTF-8 in and out, whatever the system's code page: folder and file
    // names come in whole, and the log's names and addresses show as written.
    quellvar::platform::write_utf8_to_console();
    std::vector<std::string> arguments = quellvar::platform::program_arguments(argc, argv);
    std::vector<char*> pointers;
    for (auto& argument : arguments) pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    return quellvar::run_terminal(static_cast<int>(arguments.size()), pointers.data());
}
