/*
 * Hands the command line to run_window and returns its exit code.
 */
#include "window_main.hpp"

int main(int argc, char* argv[]) { return quellvar::app::run_window(argc, argv); }
