// A burst of log lines into the live log panel: the real dashboard, loaded
// offscreen, and a worker thread that publishes through the log callback as
// fast as it can, the way the engine does.
// Usage: log_panel_bench [lines per burst, default 10000] [bursts, default 3]
// For each burst it prints the time until the last line is applied to the
// panel and until the view has drawn it at the bottom, the panel's entry
// count, and every 500 applied lines the process's resident memory and the
// heap in use. Lines not yet applied wait in the event queue, so during a
// burst the heap in use also holds that backlog; once the burst is applied
// only the panel's 500 entries remain.

#include <QtQml/qqmlextensionplugin.h>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickStyle>
#include <QTemporaryDir>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app_page.hpp"
#include "dashboard_controller.hpp"
#include "log_channel.hpp"
#include "log_model.hpp"
#include "quick_window.hpp"
#include "settings/settings.hpp"

Q_IMPORT_QML_PLUGIN(QuellvarPlugin)

using quellvar::app::AppPage;
using quellvar::app::DashboardController;
using quellvar::app::LogModel;
using quellvar::testing::wait_until;

namespace {

// VmRSS or VmHWM of this process, in KiB.
long status_kib(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::string(key).size() + 1));
    }
    return -1;
}

long heap_in_use_kib() { return static_cast<long>(mallinfo2().uordblks / 1024); }

// Lines like a run's, with a carrier name of realistic length.
std::string line_for(int burst, int i, int n) {
    const int mc = 1'000'000 + burst * n + i;
    switch (i % 4) {
        case 0:
            return "Processing MC Number: " + std::to_string(mc) + ". Number " +
                   std::to_string(i + 1) + " of " + std::to_string(n);
        case 1:
            return "Data Extracted for MC Number " + std::to_string(mc);
        case 2:
            return "API Warning for DOT " + std::to_string(3'000'000 + mc) +
                   ": GREAT LAKES FREIGHT LINES LLC not found";
        default:
            return "MC Number " + std::to_string(mc) +
                   ": Timed out waiting for Registration link. Skipping.";
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) qputenv("QT_QUICK_BACKEND", "software");
    QGuiApplication app(argc, argv);
    const int lines = argc > 1 ? std::atoi(argv[1]) : 10'000;
    const int bursts = argc > 2 ? std::atoi(argv[2]) : 3;
    QQuickStyle::setStyle(QStringLiteral("Material"));

    // A signed-up user's working folder, so the window opens on the dashboard.
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    quellvar::set_user_onboarded("bench@example.com");

    quellvar::testing::QuickWindow win;
    QQuickWindow* window = win.window();
    if (!window || !win.shows("dashboardView", 10'000)) return 1;
    DashboardController* dashboard = win.dashboard();
    LogModel* model = dashboard->logModel();
    QQuickItem* list = win.find("log_output");
    const quellvar::LogCallback publish = AppPage::current()->log_channel().callback();

    std::printf(
        "log panel burst: %d lines per burst from a worker thread, %d bursts, platform %s\n", lines,
        bursts, qPrintable(QGuiApplication::platformName()));
    std::printf("resident memory before the first line: %ld KiB\n", status_kib("VmRSS:"));

    long peak_rss = 0;
    for (int burst = 0; burst < bursts; ++burst) {
        int applied = 0;
        double applied_ms = -1;
        std::vector<long> rss, heap;  // after every 500 applied lines
        QElapsedTimer clock;
        auto connection = QObject::connect(model, &LogModel::rowsInserted, [&] {
            ++applied;
            if (applied % 500 == 0) {
                rss.push_back(status_kib("VmRSS:"));
                heap.push_back(heap_in_use_kib());
            }
            if (applied == lines) applied_ms = clock.nsecsElapsed() / 1e6;
        });
        const std::string last = line_for(burst, lines - 1, lines);
        double published_ms = 0;
        clock.start();
        std::thread worker([&] {
            for (int i = 0; i < lines; ++i) publish(line_for(burst, i, lines));
            published_ms = clock.nsecsElapsed() / 1e6;
        });
        const bool all = wait_until([&] { return applied == lines; }, 60'000);
        worker.join();
        // Shown: the view has placed the newest entry at its bottom edge, and
        // a frame has been drawn since.
        const bool placed = wait_until(
            [&] {
                QQuickItem* item = win.log_entry(model->count() - 1);
                return list->property("atYEnd").toBool() && item &&
                       item->property("text").toString() == QString::fromStdString("> " + last);
            },
            10'000);
        bool drawn = false;
        auto frames = QObject::connect(window, &QQuickWindow::frameSwapped, [&] { drawn = true; });
        window->update();
        const bool shown = placed && wait_until([&] { return drawn; }, 10'000);
        const double shown_ms = clock.nsecsElapsed() / 1e6;
        QObject::disconnect(connection);
        QObject::disconnect(frames);

        std::printf("\nburst %d: %s\n", burst + 1,
                    all ? "every line applied" : "NOT every line applied");
        std::printf("  published by the worker in     %8.1f ms\n", published_ms);
        std::printf("  last line applied after        %8.1f ms\n", applied_ms);
        std::printf("  last line drawn at the end by  %8.1f ms%s\n", shown_ms,
                    shown ? "" : " (NOT shown)");
        std::printf("  panel entries %d (view %d)\n", model->count(),
                    list->property("count").toInt());
        auto print_row = [](const char* what, const std::vector<long>& kib) {
            std::printf("  %s (KiB) every 500 lines:", what);
            for (std::size_t i = 0; i < kib.size(); ++i)
                std::printf("%s%ld", i % 10 == 0 ? "\n    " : " ", kib[i]);
            std::printf("\n");
        };
        for (long kib : rss) peak_rss = std::max(peak_rss, kib);
        print_row("resident memory", rss);
        print_row("heap in use", heap);
        std::printf("  resident memory growth from line 500 to line %d: %ld KiB\n", lines,
                    rss.empty() ? 0 : rss.back() - rss.front());
        std::printf("  heap in use once the burst is drawn: %ld KiB (at line 500: %ld KiB)\n",
                    heap_in_use_kib(), heap.empty() ? 0 : heap.front());
    }
    std::printf("\npeak resident memory: %ld KiB\n", std::max(peak_rss, status_kib("VmHWM:")));
    return 0;
}
