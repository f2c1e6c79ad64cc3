#pragma once

// The program's window loaded as the program loads it (offscreen in the
// tests, on a display for the screenshots), with helpers to find its items
// by objectName through the visual tree (where loaded views hang), to wait
// in the event loop, to type into fields and to click like a user. Every
// window test, the screenshot tool and the log panel benchmark use these.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QTimer>

#include <memory>

#include "app_page.hpp"
#include "dashboard_controller.hpp"

namespace quellvar::testing {

// The first item named `name` at or under `item`, depth first.
inline QQuickItem* find_item(QQuickItem* item, const QString& name) {
    if (!item) return nullptr;
    if (item->objectName() == name) return item;
    for (QQuickItem* child : item->childItems()) {
        if (QQuickItem* found = find_item(child, name)) return found;
    }
    return nullptr;
}

// Runs the event loop until `done` holds; false after `limit_ms`. It never
// sleeps, so a benchmark can time what it waits for.
template <class Done>
bool wait_until(Done done, int limit_ms) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limit_ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Waits until every event posted before this call has been handled: a
// marker posted now runs after them. False after `limit_ms`.
inline bool posted_events_handled(int limit_ms = 5000) {
    bool handled = false;
    QObject marker;
    QMetaObject::invokeMethod(
        &marker, [&handled] { handled = true; }, Qt::QueuedConnection);
    return wait_until([&] { return handled; }, limit_ms);
}

// Waits until the window has drawn a frame begun after this call, so that
// every layout pass due before it is done. False after `limit_ms`.
inline bool next_frame_drawn(QQuickWindow* window, int limit_ms = 5000) {
    bool drawn = false;
    const auto connection =
        QObject::connect(window, &QQuickWindow::frameSwapped, [&drawn] { drawn = true; });
    window->update();
    const bool ok = wait_until([&] { return drawn; }, limit_ms);
    QObject::disconnect(connection);
    return ok;
}

// Runs the event loop for `ms`, idle between events, so the window's
// animations run as they do in the program (a loop that never idles starves
// those of the threaded render loop).
inline void pause(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

class QuickWindow {
  public:
    QuickWindow() : engine_(std::make_unique<QQmlApplicationEngine>()) {
        engine_->load(QUrl(QStringLiteral("qrc:/Quellvar/qml/Main.qml")));
    }

    QQuickWindow* window() const {
        return engine_ ? qobject_cast<QQuickWindow*>(engine_->rootObjects().value(0)) : nullptr;
    }
    app::AppPage* page() const { return app::AppPage::current(); }

    QQuickItem* find(const char* name) const {
        return window() ? find_item(window()->contentItem(), QString::fromLatin1(name)) : nullptr;
    }
    // Waits until an item of that name is on screen (a view, say).
    bool shows(const char* name, int limit_ms = 5000) const {
        return wait_until([&] { return find(name) != nullptr; }, limit_ms);
    }

    // The controller of the dashboard on screen.
    app::DashboardController* dashboard() const {
        QQuickItem* view = find("dashboardView");
        return view ? view->property("controller").value<app::DashboardController*>() : nullptr;
    }

    void fill(const char* field, const QString& text) const {
        find(field)->setProperty("text", text);
    }
    QString text_of(const char* name) const { return find(name)->property("text").toString(); }

    QPoint centre_of(QQuickItem* item) const {
        return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    }
    void click(QQuickItem* item) const {
        QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, centre_of(item));
    }
    void click(const char* name) const { click(find(name)); }

    // The delegate that shows entry `row` of the log, if it is made.
    QQuickItem* log_entry(int row) const {
        QQuickItem* item = nullptr;
        QMetaObject::invokeMethod(find("log_output"), "itemAtIndex",
                                  Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, row));
        return item;
    }

    QQmlApplicationEngine& engine() { return *engine_; }
    // Destroys the window and its page (closing the page's engines).
    void reset() { engine_.reset(); }

  private:
    std::unique_ptr<QQmlApplicationEngine> engine_;
};

}  // namespace quellvar::testing
