// Renders the window in light and dark to PNG files, for the README.
//
//   quellvar_screenshot <out-prefix>
//       the view that the working folder's settings file routes to, as the
//       program would open; run it in a folder of its own (a settings file
//       with "onboarded": true there shows the dashboard) so no real sign-up
//       is touched.
//   quellvar_screenshot --run <out-prefix>
//       the dashboard during a range walk: a signed-up user in a temporary
//       working folder, a local fake FMCSA site, and Chromium started the way
//       the tests start it.
//
// Both write <out-prefix>-light.png and <out-prefix>-dark.png. Run them under
// a display, for instance xvfb-run -a -s "-screen 0 1280x900x24".
#include <QtQml/qqmlextensionplugin.h>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <memory>
#include <optional>

#include "api_client.hpp"
#include "app_page.hpp"
#include "dashboard_controller.hpp"
#include "fake_fmcsa_site.hpp"
#include "fake_http_server.hpp"
#include "settings.hpp"
#include "test_browser.hpp"
#include "theme.hpp"

Q_IMPORT_QML_PLUGIN(QuellvarPlugin)

using namespace quellvar;

namespace {

QQuickItem* find(QQuickItem* item, const QString& name) {
    if (!item) return nullptr;
    if (item->objectName() == name) return item;
    for (QQuickItem* child : item->childItems()) {
        if (QQuickItem* found = find(child, name)) return found;
    }
    return nullptr;
}

template <class Done>
bool wait_until(Done done, int limit_ms) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limit_ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

void pause(int ms) {
    wait_until([] { return false; }, ms);
}

// A run's carriers: most give a record, two show the skip lines.
std::vector<testing::FakeCarrier> carriers() {
    auto list = testing::make_carriers(1700000, 8);
    list[1].failure = testing::Failure::NoRegistrationLink;
    list[3].failure = testing::Failure::RecordNotFound;
    return list;
}

// Loads the window; with `during_run`, starts a walk from the dashboard and
// waits until it is half-way. Returns false when the window did not come up.
bool shoot(bool dark, const QString& file, bool during_run, const std::filesystem::path& folder) {
    app::Theme::set_system_dark_override(dark);
    QQmlApplicationEngine engine;
    engine.load(QUrl(QStringLiteral("qrc:/Quellvar/qml/Main.qml")));
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
    if (!window) return false;
    if (!during_run) {
        pause(1500);
        return window->grabWindow().save(file);
    }
    QQuickItem* view = nullptr;
    if (!wait_until(
            [&] { return (view = find(window->contentItem(), "dashboardView")) != nullptr; },
            10'000))
        return false;
    find(view, "start_mc_input")->setProperty("text", "1700000");
    find(view, "count_input")->setProperty("text", "8");
    find(view, "folder_input")->setProperty("text", QString::fromStdString(folder.string()));
    find(view, "filename_input")->setProperty("text", "fmcsa_leads_batch_1");
    QMetaObject::invokeMethod(find(view, "start_btn"), "clicked");
    auto* dashboard = view->property("controller").value<app::DashboardController*>();
    const bool halfway = wait_until([&] { return dashboard->processed_count() >= 5; }, 180'000);
    pause(300);
    const bool saved = halfway && window->grabWindow().save(file);
    app::AppPage::current()->close_engines();
    return saved;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    const bool during_run = args.size() == 3 && args[1] == "--run";
    if (args.size() != 2 && !during_run) return 2;
    const QString prefix = QDir::current().absoluteFilePath(args.last());
    QQuickStyle::setStyle(QStringLiteral("Material"));

    // For a run: a signed-up user in a working folder of our own, the fake
    // site and lead server, and the test browser.
    std::optional<QTemporaryDir> work;
    std::unique_ptr<testing::FakeFmcsaSite> site;
    std::unique_ptr<testing::FakeHttpServer> lead_server;
    std::unique_ptr<QuellvarAPIClient> lead_client;
    std::filesystem::path folder;
    if (during_run) {
        // A short folder name, so the field shows all of it.
        work.emplace(QDir::tempPath() + "/fmcsa-leads-XXXXXX");
        QDir::setCurrent(work->path());
        set_user_onboarded("ann.lee@example.com");
        folder = work->path().toStdString();
        site = std::make_unique<testing::FakeFmcsaSite>(carriers());
        lead_server = std::make_unique<testing::FakeHttpServer>();
        lead_server->reply("POST", "/leads/progress/", 200, "{}");
        lead_client =
            std::make_unique<QuellvarAPIClient>(lead_server->base_url(), "https://wa.me/");
        ScraperEngine::Options options;
        options.safer_url = site->safer_url();
        options.open_data_url = site->open_data_url();
        options.lead_client = lead_client.get();
        options.driver = testing::test_driver_options(
            std::filesystem::path(work->path().toStdString()) / "browser");
        options.wait_limit = std::chrono::seconds(2);
        app::AppPage::set_engine_options(options);
    }

    int status = 0;
    for (bool dark : {false, true}) {
        const QString file = prefix + (dark ? "-dark.png" : "-light.png");
        if (!shoot(dark, file, during_run, folder)) status = 1;
    }
    app::AppPage::set_engine_options(std::nullopt);
    return status;
}
