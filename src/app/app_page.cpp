/*
 * Keeps the window's route, its stack of views and the dashboards whose engines are closed before
 * the program ends. A navigation is queued on the event loop; when its turn comes it sets the
 * route and hands the page to route_change(). Changes to the stack stay unseen by QML until
 * update() copies the top route and emits refreshed().
 */
#include "app_page.hpp"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QJSEngine>
#include <QMetaObject>
#include <QPointer>
#include <algorithm>

#include "dashboard_controller.hpp"
#include "desktop_appearance.hpp"
#include "log_channel.hpp"
#include "platform/close_requests.hpp"
#include "platform/path_text.hpp"
#include "service_addresses.hpp"
#include "settings/app_paths.hpp"
#include "termination_signals.hpp"

namespace quellvar::app {

namespace {
// Turns null by itself when the page is destroyed, so current() gives no dangling pointer.
QPointer<AppPage> g_current;
// Read when a dashboard is made; a later change leaves existing dashboards as they are.
std::optional<ScraperEngine::Options> g_engine_options;
}  // namespace

AppPage::AppPage(QObject* parent) : QObject(parent), log_channel_(new LogChannel(this)) {
    g_current = this;
    if (QCoreApplication* app = QCoreApplication::instance()) {
        connect(app, &QCoreApplication::aboutToQuit, this, &AppPage::close_engines);
    }
}

// The dashboards are children, deleted after this body, so their engines can still be reached
// here.
AppPage::~AppPage() { close_engines(); }

void AppPage::set_engine_options(std::optional<ScraperEngine::Options> options) {
    g_engine_options = std::move(options);
}

QUrl AppPage::websiteUrl() const { return QUrl(QString::fromLatin1(addresses::WEBSITE_URL)); }

void AppPage::openWebsite() const { QDesktopServices::openUrl(websiteUrl()); }

DashboardController* AppPage::newDashboard(bool dark) {
    auto* dashboard = new DashboardController(
        dark, *log_channel_, g_engine_options.value_or(ScraperEngine::Options{}), this);
    QJSEngine::setObjectOwnership(dashboard, QJSEngine::CppOwnership);
    dashboards_.push_back(dashboard);
    return dashboard;
}

void AppPage::close_engines() {
    using namespace std::chrono;
    // Within what the system gives a program after a close (a few seconds on
    // Windows).
    if (!closing_deadline_) closing_deadline_ = steady_clock::now() + platform::CLOSE_WORK_LIMIT;
    for (DashboardController* dashboard : dashboards_) {
        // The engines share one deadline: if the first uses up the time, the next gets 0 ms, not a
        // negative wait.
        const auto left = duration_cast<milliseconds>(*closing_deadline_ - steady_clock::now());
        dashboard->engine().close(std::max(left, milliseconds(0)),
                                  termination_requested() ? ScraperEngine::CloseCause::System
                                                          : ScraperEngine::CloseCause::User);
    }
}

AppPage* AppPage::current() { return g_current.data(); }

QUrl AppPage::assetsUrl() const {
    return QUrl::fromLocalFile(QString::fromStdString(platform::path_text(assets_dir())) + "/");
}

void AppPage::start() {
    // The first view decides once whether it is dark, so it waits for the
    // desktop's light or dark setting (a short, bounded wait).
    DesktopAppearance::instance().when_settled(this, [this] { start_routing(*this); });
}

void AppPage::go(const QString& route) { post_navigation(route.toStdString()); }

void AppPage::viewPop() { view_pop(*this); }

void AppPage::clear_views() { views_.clear(); }

void AppPage::add_view(const std::string& route) { views_.push_back(route); }

void AppPage::remove_top_view() {
    if (!views_.empty()) views_.pop_back();
}

std::optional<std::string> AppPage::top_view_route() const {
    if (views_.empty()) return std::nullopt;
    return views_.back();
}

// With views A and B, B stays shown after its removal until this runs. The count grows even when
// the route is unchanged, so QML still sees a change.
void AppPage::update() {
    shown_route_ = views_.empty() ? QString() : QString::fromStdString(views_.back());
    ++refresh_count_;
    emit refreshed();
}

void AppPage::post_navigation(const std::string& route) {
    // Captured by value, as the caller's string may be gone when the task runs.
    QMetaObject::invokeMethod(
        this,
        [this, route] {
            route_ = route;
            emit routeChanged();
            route_change(*this);
        },
        Qt::QueuedConnection);
}

}  // namespace quellvar::app
