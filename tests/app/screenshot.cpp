// Renders the window in light and dark to PNG files, for the README.
//
//   quellvar_screenshot <out-prefix>
//       the view that the working folder's settings file routes to, as the
//       program would open; run it in a folder of its own (a settings file
//       with "onboarded": true there shows the dashboard) so no real sign-up
//       is touched.
//   quellvar_screenshot --refused <out-prefix>
//       the sign-up view part way through, in the same kind of folder: a
//       name typed, an e-mail address that the check refuses, and the empty
//       WhatsApp field focused with its hint showing.
//   quellvar_screenshot --options <out-prefix>
//       the dashboard with its Run options dialog open, in the same kind of
//       folder: four browsers, a pace and a proxy filled in, and a CSV asked for.
//   quellvar_screenshot --run <out-prefix>
//       the dashboard during a range walk with two browsers: a signed-up user
//       in a temporary working folder, a local fake FMCSA site, and Chromium
//       started the way the tests start it.
//   quellvar_screenshot --ended <out-prefix>
//       the same walk once it has ended, with its summary and workbook.
//
// Each writes <out-prefix>-light.png and <out-prefix>-dark.png. Run them under
// a display, for instance xvfb-run -a -s "-screen 0 1280x900x24".
#include <QtQml/qqmlextensionplugin.h>
#include <QDir>
#include <QGuiApplication>
#include <QQuickStyle>
#include <QTemporaryDir>

#include <memory>
#include <optional>

#include "app_page.hpp"
#include "dashboard_controller.hpp"
#include "fake_fmcsa_site.hpp"
#include "fake_http_server.hpp"
#include "net/api_client.hpp"
#include "quick_window.hpp"
#include "settings/run_options.hpp"
#include "settings/settings.hpp"
#include "test_browser.hpp"
#include "theme.hpp"

Q_IMPORT_QML_PLUGIN(QuellvarPlugin)

using namespace quellvar;

namespace {

// A run's carriers: most give a record, two show the skip lines.
std::vector<testing::FakeCarrier> carriers() {
    auto list = testing::make_carriers(1700000, 8);
    list[1].failure = testing::Failure::NoRegistrationLink;
    list[3].failure = testing::Failure::RecordNotFound;
    return list;
}

enum class Scene { Opened, Refused, Options, Running, Ended };

// Loads the window and sets the scene: as opened, a refused sign-up, or a
// walk started from the dashboard and half-way through. Returns false when
// the window or the scene did not come up.
bool shoot(bool dark, const QString& file, Scene scene, const std::filesystem::path& folder) {
    app::Theme::set_system_dark_override(dark);
    testing::QuickWindow win;
    if (!win.window()) return false;
    if (scene == Scene::Opened) {
        testing::pause(1500);
        return win.window()->grabWindow().save(file);
    }
    if (scene == Scene::Refused) {
        if (!win.shows("onboardingView", 10'000)) return false;
        testing::pause(300);
        win.fill("name_input", "Ann Lee");
        win.fill("email_input", "ann@example");
        win.click("submit_btn");
        // The pointer leaves the button, which would otherwise show it hovered.
        QTest::mouseMove(win.window(), QPoint(1, 1));
        win.find("whatsapp_input")->forceActiveFocus();
        testing::pause(1500);
        return win.window()->grabWindow().save(file);
    }
    if (!win.shows("dashboardView", 10'000)) return false;
    if (scene == Scene::Options) {
        save_run_options(RunOptions{4, 30, "socks5://127.0.0.1:1080", "", true});
        win.click("run_options_button");
        if (!win.shows("run_options_save")) return false;
        QTest::mouseMove(win.window(), QPoint(1, 1));
        testing::pause(1500);
        return win.window()->grabWindow().save(file);
    }
    // Two browsers side by side, as saved in the options dialog.
    save_run_options(RunOptions{2, 0, "", ""});
    std::filesystem::remove(folder / "fmcsa_leads_batch_1.xlsx");
    std::filesystem::remove(folder / "fmcsa_leads_batch_1.xlsx.journal");
    win.fill("start_mc_input", "1700000");
    win.fill("count_input", "8");
    win.fill("folder_input", QString::fromStdString(folder.string()));
    win.fill("filename_input", "fmcsa_leads_batch_1");
    win.click("start_btn");
    app::DashboardController* dashboard = win.dashboard();
    const bool shown =
        scene == Scene::Running
            ? testing::wait_until([&] { return dashboard->processed_count() >= 5; }, 180'000)
            : testing::wait_until([&] { return !dashboard->summaryText().isEmpty(); }, 180'000);
    QTest::mouseMove(win.window(), QPoint(1, 1));
    testing::pause(scene == Scene::Running ? 300 : 1500);
    const bool saved = shown && win.window()->grabWindow().save(file);
    win.page()->close_engines();
    return saved;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    Scene scene = Scene::Opened;
    if (args.size() == 3 && args[1] == "--run")
        scene = Scene::Running;
    else if (args.size() == 3 && args[1] == "--ended")
        scene = Scene::Ended;
    else if (args.size() == 3 && args[1] == "--options")
        scene = Scene::Options;
    else if (args.size() == 3 && args[1] == "--refused")
        scene = Scene::Refused;
    else if (args.size() != 2)
        return 2;
    const QString prefix = QDir::current().absoluteFilePath(args.last());
    QQuickStyle::setStyle(QStringLiteral("Material"));

    // For a run: a signed-up user in a working folder of our own, the fake
    // site and lead server, and the test browser.
    std::optional<QTemporaryDir> work;
    std::unique_ptr<testing::FakeFmcsaSite> site;
    std::unique_ptr<testing::FakeHttpServer> lead_server;
    std::unique_ptr<QuellvarAPIClient> lead_client;
    std::filesystem::path folder;
    if (scene == Scene::Options) {
        work.emplace(QDir::tempPath() + "/fmcsa-leads-XXXXXX");
        QDir::setCurrent(work->path());
        set_user_onboarded("ann.lee@example.com");
    }
    if (scene == Scene::Running || scene == Scene::Ended) {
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
        if (!shoot(dark, file, scene, folder)) status = 1;
    }
    app::AppPage::set_engine_options(std::nullopt);
    return status;
}
