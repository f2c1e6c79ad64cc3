#include "termination_signals.hpp"

#include <atomic>

#include <QCoreApplication>
#include <QMetaObject>

#include "platform/close_requests.hpp"

namespace quellvar::app {

namespace {

std::atomic<bool> g_termination_requested{false};

}  // namespace

bool termination_requested() { return g_termination_requested; }

void quit_on_termination_signals(QCoreApplication& app) {
    // Heard on a thread of the platform layer's own; the event loop quits
    // on its own thread. The close-request wait is over once the event loop
    // has returned and the page has closed its engines (main.cpp).
    platform::listen_for_close_requests(false, [&app](platform::CloseRequest) {
        g_termination_requested = true;
        QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
    });
}

}  // namespace quellvar::app
