// The window, exactly as quellvar.exe starts it, but pointed at local sites:
// the Windows check installs it beside quellvar.exe and works it under Wine
// as a user would, with keys and clicks (scripts/windows-window-check.sh).
//
// Environment:
//   QUELLVAR_TEST_SAFER_URL, QUELLVAR_TEST_OPEN_DATA_URL  the fake FMCSA site
//   QUELLVAR_TEST_LEAD_URL     a local lead server instead of the maker's
//   QUELLVAR_TEST_CHROME_ARGS  the browser's arguments, separated by blanks
//   QUELLVAR_TEST_ITEM_MAP     a file that is kept holding where the named
//                              items of the window are, one a line:
//                              "name x y width height visible", in the
//                              window's own pixels, so that the check knows
//                              where to click
#include <QFile>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSaveFile>
#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>

#include "app_page.hpp"
#include "net/api_client.hpp"
#include "signup_form.hpp"
#include "window_main.hpp"

namespace {

std::string from_environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

void list_items(const QQuickItem* item, QByteArray& out) {
    if (!item->objectName().isEmpty()) {
        const QPointF at = item->mapToScene(QPointF(0, 0));
        out += item->objectName().toUtf8() + ' ' + QByteArray::number(qRound(at.x())) + ' ' +
               QByteArray::number(qRound(at.y())) + ' ' +
               QByteArray::number(qRound(item->width())) + ' ' +
               QByteArray::number(qRound(item->height())) + ' ' + (item->isVisible() ? "1" : "0") +
               '\n';
    }
    for (const QQuickItem* child : item->childItems()) list_items(child, out);
}

// Writes the map whole each time (never half a file), twice a second.
void keep_item_map(QQmlApplicationEngine& engine, const QString& path) {
    auto* timer = new QTimer(&engine);
    QObject::connect(timer, &QTimer::timeout, &engine, [&engine, path] {
        QByteArray out;
        for (QObject* root : engine.rootObjects()) {
            if (auto* window = qobject_cast<QQuickWindow*>(root))
                list_items(window->contentItem(), out);
        }
        QSaveFile file(path);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(out);
            file.commit();
        }
    });
    timer->start(500);
}

}  // namespace

int main(int argc, char* argv[]) {
    using namespace quellvar;
    ScraperEngine::Options options;
    options.safer_url = from_environment("QUELLVAR_TEST_SAFER_URL");
    options.open_data_url = from_environment("QUELLVAR_TEST_OPEN_DATA_URL");
    std::istringstream arguments(from_environment("QUELLVAR_TEST_CHROME_ARGS"));
    for (std::string argument; arguments >> argument;)
        options.driver.extra_chrome_args.push_back(argument);
    std::optional<QuellvarAPIClient> lead_client;
    if (auto lead_url = from_environment("QUELLVAR_TEST_LEAD_URL"); !lead_url.empty()) {
        lead_client.emplace(lead_url, "https://wa.me/");
        options.lead_client = &*lead_client;
        app::SignUpForm::set_lead_client(&*lead_client);
    }
    options.wait_limit = std::chrono::seconds(5);
    app::AppPage::set_engine_options(options);
    const QString item_map = QString::fromStdString(from_environment("QUELLVAR_TEST_ITEM_MAP"));
    return app::run_window(argc, argv, [&](QQmlApplicationEngine& engine) {
        if (!item_map.isEmpty()) keep_item_map(engine, item_map);
    });
}
