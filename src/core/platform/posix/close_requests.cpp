/*
 * Turns SIGINT, SIGTERM and SIGHUP into calls of one callback on an ordinary thread. The handler
 * writes the signal's number as a single byte into a pipe, and a detached thread blocks on the
 * other end and calls the callback for each byte, so the callback is free of the limits on what a
 * signal handler may call.
 */
#include "platform/close_requests.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace quellvar::platform {

namespace {

// [0] read by the listening thread, [1] written by the signal handler.
int g_pipe[2] = {-1, -1};

extern "C" void on_close_signal(int signal) {
    // The interrupted code may be about to look at errno, which write() can change.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    // A full pipe already holds requests enough; nothing is lost.
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

bool listen_for_close_requests(bool interrupts, std::function<void(CloseRequest)> heard) {
    if (g_pipe[0] >= 0) return false;
    if (::pipe2(g_pipe, O_CLOEXEC) != 0) return false;
    ::fcntl(g_pipe[1], F_SETFL, O_NONBLOCK);
    std::thread([heard = std::move(heard)] {
        for (;;) {
            unsigned char byte = 0;
            const ssize_t n = ::read(g_pipe[0], &byte, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            heard(byte == SIGINT ? CloseRequest::Interrupt : CloseRequest::Close);
        }
    }).detach();

    // The pipe and its reader exist before the first handler is installed, so no signal reaches
    // the handler while g_pipe still holds -1.
    struct sigaction action {};
    action.sa_handler = on_close_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (interrupts) ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGHUP, &action, nullptr);
    if (interrupts) {
        action.sa_handler = SIG_IGN;
        ::sigaction(SIGPIPE, &action, nullptr);
    }
    return true;
}

void close_request_done() noexcept {}

void hold_session_end(bool) noexcept {}

}  // namespace quellvar::platform
