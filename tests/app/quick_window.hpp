#pragma once

// The program's window loaded offscreen, with helpers to find its items by
// objectName through the visual tree (where loaded views hang), to type into
// fields and to click like a user.
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <memory>

#include "app_page.hpp"
#include "dashboard_controller.hpp"

namespace quellvar::testing {

class QuickWindow {
  public:
    QuickWindow() : engine_(std::make_unique<QQmlApplicationEngine>()) {
        engine_->load(QUrl(QStringLiteral("qrc:/Quellvar/qml/Main.qml")));
    }

    QQuickWindow* window() const {
        return qobject_cast<QQuickWindow*>(engine_->rootObjects().value(0));
    }
    app::AppPage* page() const { return app::AppPage::current(); }

    static QQuickItem* find_in(QQuickItem* item, const QString& name) {
        if (!item) return nullptr;
        if (item->objectName() == name) return item;
        for (QQuickItem* child : item->childItems()) {
            if (QQuickItem* found = find_in(child, name)) return found;
        }
        return nullptr;
    }
    QQuickItem* find(const char* name) const {
        return window() ? find_in(window()->contentItem(), QString::fromLatin1(name)) : nullptr;
    }
    bool shows(const char* name, int timeout_ms = 5000) const {
        return QTest::qWaitFor([&] { return find(name) != nullptr; }, timeout_ms);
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

    void click(QQuickItem* item) const {
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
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
