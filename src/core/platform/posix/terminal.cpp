#include "platform/terminal.hpp"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

namespace quellvar::platform {

namespace {

std::atomic<std::uint32_t> g_resizes{0};
static_assert(std::atomic<std::uint32_t>::is_always_lock_free,
              "a signal handler may only touch a lock-free atomic");
std::atomic<bool> g_watching{false};

extern "C" void on_resize(int) { g_resizes.fetch_add(1, std::memory_order_relaxed); }

}  // namespace

bool output_is_terminal() { return ::isatty(STDOUT_FILENO) == 1; }

std::optional<int> output_columns() {
    winsize size{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return std::nullopt;
    return static_cast<int>(size.ws_col);
}

void watch_output_size() {
    if (g_watching.exchange(true)) return;
    struct sigaction action {};
    action.sa_handler = on_resize;
    sigemptyset(&action.sa_mask);
    // Calls that a resize interrupts go on where they were.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGWINCH, &action, nullptr);
}

bool output_size_changed() { return g_resizes.exchange(0, std::memory_order_relaxed) != 0; }

std::vector<std::string> program_arguments(int argc, char** argv) { return {argv, argv + argc}; }

void write_utf8_to_console() noexcept {}

}  // namespace quellvar::platform
