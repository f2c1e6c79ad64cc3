#include "platform/close_requests.hpp"

#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

namespace quellvar::platform {

namespace {

// The class of the hidden window that hears the end of the session. The name
// is ours alone, so that the window can be told from any other (tests find
// it by it).
constexpr wchar_t WINDOW_CLASS[] = L"QuellvarCloseRequests";

// What the system's threads (the console's handler threads, the window's
// thread) share with the thread that calls `heard`. Made once and never
// destroyed: a request may come while the program is ending.
struct Listener {
    std::function<void(CloseRequest)> heard;
    bool interrupts = false;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<CloseRequest> requests;
};

std::atomic<Listener*> g_listener{nullptr};

// The hidden window, once made; whether a run holds the session's end up.
std::atomic<HWND> g_window{nullptr};
std::atomic<bool> g_holding{false};

// Posted to the window: ShutdownBlockReason* take only the window's own thread.
constexpr UINT HOLD_MESSAGE = WM_APP + 1;
constexpr wchar_t HOLD_REASON[] = L"A run is saving the carriers' records";

// Set by close_request_done(); made before the first request can come.
HANDLE done_event() {
    static const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return event;
}

void hand_over(Listener& listener, CloseRequest request) {
    {
        std::lock_guard lock(listener.mutex);
        listener.requests.push_back(request);
    }
    listener.wake.notify_one();
}

// Windows ends the program as soon as the console handler or the window
// procedure returns from a Close: it waits for the program to say that it
// has saved its work, at most CLOSE_WAIT_LIMIT after the request.
void wait_until_done(ULONGLONG since) {
    const ULONGLONG limit =
        std::chrono::duration_cast<std::chrono::milliseconds>(CLOSE_WAIT_LIMIT).count();
    const ULONGLONG waited = GetTickCount64() - since;
    if (waited >= limit) return;
    WaitForSingleObject(done_event(), static_cast<DWORD>(limit - waited));
}

void call_heard(Listener* listener) {
    for (;;) {
        std::unique_lock lock(listener->mutex);
        listener->wake.wait(lock, [&] { return !listener->requests.empty(); });
        const CloseRequest request = listener->requests.front();
        listener->requests.pop_front();
        lock.unlock();
        listener->heard(request);
    }
}

// Runs on a thread that Windows starts for each console event.
BOOL WINAPI on_console_event(DWORD event) {
    const ULONGLONG since = GetTickCount64();
    Listener* listener = g_listener.load();
    if (!listener) return FALSE;
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            // Unwanted, Windows' own handler ends the program, as the
            // signal's default action does on POSIX.
            if (!listener->interrupts) return FALSE;
            hand_over(*listener, CloseRequest::Interrupt);
            return TRUE;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            hand_over(*listener, CloseRequest::Close);
            wait_until_done(since);
            return TRUE;
        default:
            return FALSE;
    }
}

LRESULT CALLBACK on_window_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case HOLD_MESSAGE:
            if (wparam) {
                ShutdownBlockReasonCreate(window, HOLD_REASON);
            } else {
                ShutdownBlockReasonDestroy(window);
            }
            return 0;
        case WM_QUERYENDSESSION:
            // Without a run the program never stands in the way of the
            // session's end; it saves what it has when the end comes. With
            // one, Windows waits, showing the reason, while the run saves
            // now; it goes on by itself once the run lets go.
            if (!g_holding.load()) return TRUE;
            if (Listener* listener = g_listener.load()) hand_over(*listener, CloseRequest::Close);
            return FALSE;
        case WM_ENDSESSION:
            if (wparam) {
                const ULONGLONG since = GetTickCount64();
                if (Listener* listener = g_listener.load()) {
                    // Shown by Windows beside the program's name while it
                    // holds the session's end up.
                    const bool held = g_holding.load();
                    if (!held) ShutdownBlockReasonCreate(window, HOLD_REASON);
                    hand_over(*listener, CloseRequest::Close);
                    wait_until_done(since);
                    if (!held) ShutdownBlockReasonDestroy(window);
                }
            }
            return 0;
        default:
            return DefWindowProcW(window, message, wparam, lparam);
    }
}

// A console program does not get the console's log-off and shutdown events
// once it has windows (user32 loaded), and a windowed program gets no console
// events at all; both get the end-session messages, sent to every top-level
// window. The window is hidden and has a thread of its own, which handles
// its messages; not a message-only window, which gets no broadcasts.
bool start_end_session_window() {
    std::promise<bool> made;
    std::future<bool> made_result = made.get_future();
    std::thread([made = std::move(made)]() mutable {
        const HINSTANCE instance = GetModuleHandleW(nullptr);
        WNDCLASSEXW window_class{};
        window_class.cbSize = sizeof window_class;
        window_class.lpfnWndProc = on_window_message;
        window_class.hInstance = instance;
        window_class.lpszClassName = WINDOW_CLASS;
        const HWND window = RegisterClassExW(&window_class)
                                ? CreateWindowExW(0, WINDOW_CLASS, L"Quellvar", WS_OVERLAPPED, 0, 0,
                                                  0, 0, nullptr, nullptr, instance, nullptr)
                                : nullptr;
        g_window.store(window);
        made.set_value(window != nullptr);
        if (!window) return;
        MSG message;
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }).detach();
    return made_result.get();
}

}  // namespace

bool listen_for_close_requests(bool interrupts, std::function<void(CloseRequest)> heard) {
    static std::atomic<bool> listening{false};
    if (listening.exchange(true)) return false;
    if (!done_event()) return false;
    auto* listener = new Listener;
    listener->heard = std::move(heard);
    listener->interrupts = interrupts;
    std::thread(call_heard, listener).detach();
    g_listener.store(listener);
    const bool console = SetConsoleCtrlHandler(on_console_event, TRUE) != 0;
    const bool window = start_end_session_window();
    return console || window;
}

void hold_session_end(bool hold) noexcept {
    if (g_holding.exchange(hold) == hold) return;
    if (const HWND window = g_window.load()) {
        PostMessageW(window, HOLD_MESSAGE, hold ? 1 : 0, 0);
    }
}

void close_request_done() noexcept {
    if (const HANDLE event = done_event()) SetEvent(event);
}

}  // namespace quellvar::platform
