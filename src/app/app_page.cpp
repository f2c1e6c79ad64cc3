#include "app_page.hpp"

#include <QMetaObject>
#include <QPointer>

#include "app_paths.hpp"

namespace quellvar::app {

namespace {
QPointer<AppPage> g_current;
}

AppPage::AppPage(QObject* parent) : QObject(parent) { g_current = this; }

AppPage* AppPage::current() { return g_current.data(); }

QUrl AppPage::assetsUrl() const {
    return QUrl::fromLocalFile(QString::fromStdString(assets_dir().string()) + "/");
}

void AppPage::start() { start_routing(*this); }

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

void AppPage::update() {
    shown_route_ = views_.empty() ? QString() : QString::fromStdString(views_.back());
    ++refresh_count_;
    emit refreshed();
}

void AppPage::post_navigation(const std::string& route) {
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
