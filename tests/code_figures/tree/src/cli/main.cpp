/*
 * Runs the program; a std::exception that escapes becomes a stderr line and exit code 1.
 */
#include <cstdio>
#include <exception>

#include "runner.hpp"

int main(int argc, char** argv) {
    try {
        return fixture::run(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
