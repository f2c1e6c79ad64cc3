#pragma once

class QCoreApplication;

namespace quellvar::app {

// Makes a request to close from the system (POSIX: SIGTERM and SIGHUP, from
// a session logging out, a service manager or a closed terminal; Windows:
// the end-session message) end the program the way closing its window does:
// the event loop quits, and on the way out the page closes its engines, which
// write what they have gathered and quit their browsers.
void quit_on_termination_signals(QCoreApplication& app);

// Whether the system has asked the program to close (rather than its user
// closing the window).
bool termination_requested();

}  // namespace quellvar::app
