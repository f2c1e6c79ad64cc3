// quellvar-cli: one range walk in a terminal, with the engine the window uses.
#include "terminal_runner.hpp"

int main(int argc, char** argv) { return quellvar::run_terminal(argc, argv); }
