#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>
#include <vector>

#include "dashboard_controller.hpp"
#include "scraper_engine.hpp"
#include "window/router.hpp"

class QQmlEngine;
class QJSEngine;

namespace quellvar::app {

class LogChannel;

// The window's page: its route, its stack of views and its refresh. QML shows
// the top view of the stack as it stood at the last refresh, building it
// afresh each time. Navigations are queued on the event loop.
class AppPage : public QObject, public Page {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString route READ qmlRoute NOTIFY routeChanged)
    Q_PROPERTY(QString shownRoute READ shownRoute NOTIFY refreshed)
    Q_PROPERTY(int refreshCount READ refreshCount NOTIFY refreshed)
    Q_PROPERTY(QUrl assetsUrl READ assetsUrl CONSTANT)
    Q_PROPERTY(QUrl websiteUrl READ websiteUrl CONSTANT)

  public:
    explicit AppPage(QObject* parent = nullptr);
    ~AppPage() override;

    // The page made by the QML engine that has loaded the window, if any.
    static AppPage* current();

    QString qmlRoute() const { return QString::fromStdString(route_); }
    QString shownRoute() const { return shown_route_; }
    int refreshCount() const { return refresh_count_; }
    QUrl assetsUrl() const;
    QUrl websiteUrl() const;

    LogChannel& log_channel() { return *log_channel_; }

    // A dashboard's state and engine. It belongs to the page, not to the
    // view, so a run goes on being shown after the view is rebuilt.
    Q_INVOKABLE quellvar::app::DashboardController* newDashboard(bool dark);
    // Opens the maker's web site in the user's browser.
    Q_INVOKABLE void openWebsite() const;
    // Closing the window: every running engine writes what it has gathered
    // and quits its browser before the program ends. All of it takes at
    // most the engine's close limit, however often it is called.
    void close_engines();

    // Tests and screenshots run the engines against local sites.
    static void set_engine_options(std::optional<ScraperEngine::Options> options);

    // Makes the first navigation (dashboard or sign-up view).
    Q_INVOKABLE void start();
    // Asks for a navigation; it runs later as a task of the event loop.
    Q_INVOKABLE void go(const QString& route);
    // A back action by the user.
    Q_INVOKABLE void viewPop();

    // Page
    std::string route() const override { return route_; }
    void clear_views() override;
    void add_view(const std::string& route) override;
    void remove_top_view() override;
    std::optional<std::string> top_view_route() const override;
    void update() override;
    void post_navigation(const std::string& route) override;

  signals:
    void routeChanged();
    void refreshed();

  private:
    LogChannel* log_channel_;
    std::vector<DashboardController*> dashboards_;
    std::optional<std::chrono::steady_clock::time_point> closing_deadline_;
    std::string route_;
    std::vector<std::string> views_;
    QString shown_route_;
    int refresh_count_ = 0;
};

}  // namespace quellvar::app
