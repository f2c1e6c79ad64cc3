#pragma once

#include <functional>

class QQmlApplicationEngine;

namespace quellvar::app {

// The window's program from start to end: the process's identity on
// Windows, the toolkit, the window and its page, until the window closes.
// Returns the program's exit status. `loaded` is called once the window is
// loaded (programs that watch the window from outside use it).
int run_window(int argc, char* argv[],
               const std::function<void(QQmlApplicationEngine&)>& loaded = {});

}  // namespace quellvar::app
