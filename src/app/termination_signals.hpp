#pragma once

class QCoreApplication;

namespace quellvar::app {

// Makes SIGTERM and SIGHUP (a session logging out, a service manager, a
// closed terminal) end the program the way closing its window does: the
// event loop quits, and on the way out the page closes its engines, which
// write what they have gathered and quit their browsers. The handlers only
// write a byte into a socket that the event loop watches.
void quit_on_termination_signals(QCoreApplication& app);

}  // namespace quellvar::app
