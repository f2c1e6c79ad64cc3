// Stands in for the program in the lifeline tests: starts stand-ins for
// browsers (`sleep`, each in a process group of its own) and puts them on the
// lifeline, then waits to be killed.
//
//   lifeline_holder WATCHED FORGOTTEN [replace]
//
// starts WATCHED groups that stay on the lifeline and FORGOTTEN groups that
// are taken off it again; with "replace", kills the first watchdog before the
// last group is watched, so that a second watchdog has to take over. Prints
// "group <pid> watched|forgotten" for each, then "ready".
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/lifeline.hpp"
#include "platform/process.hpp"

using namespace quellvar::platform;

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const int watched = std::atoi(argv[1]);
    const int forgotten = std::atoi(argv[2]);
    const bool replace = argc > 3 && std::string(argv[3]) == "replace";
    for (int i = 0; i < watched + forgotten; ++i) {
        if (replace && i == watched - 1 && lifeline_watchdog() > 0) {
            const pid_t first = lifeline_watchdog();
            ::kill(first, SIGKILL);
            while (!has_exited(first)) ::usleep(1000);
        }
        const pid_t group = spawn_process({"sleep", "600"});
        watch_process_group(group);
        if (i >= watched) unwatch_process_group(group);
        std::printf("group %d %s\n", static_cast<int>(group),
                    i < watched ? "watched" : "forgotten");
    }
    std::printf("watchdog %d\nready\n", static_cast<int>(lifeline_watchdog()));
    std::fflush(stdout);
    for (;;) ::pause();
}
