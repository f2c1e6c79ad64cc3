#include "termination_signals.hpp"

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>

namespace quellvar::app {

namespace {

// [0] written by the handler, [1] read by the event loop.
int g_wakeup[2] = {-1, -1};

extern "C" void on_termination_signal(int) {
    const int saved = errno;
    const char byte = 1;
    // A full socket already holds a wake-up; nothing is lost.
    [[maybe_unused]] const ssize_t n = ::send(g_wakeup[0], &byte, 1, MSG_DONTWAIT | MSG_NOSIGNAL);
    errno = saved;
}

}  // namespace

void quit_on_termination_signals(QCoreApplication& app) {
    if (g_wakeup[0] >= 0) return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, g_wakeup) != 0) return;
    auto* notifier = new QSocketNotifier(g_wakeup[1], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        char buffer[64];
        while (::read(g_wakeup[1], buffer, sizeof buffer) > 0) {
        }
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = on_termination_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGHUP, &action, nullptr);
}

}  // namespace quellvar::app
