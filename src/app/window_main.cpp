#include <QtQml/qqmlextensionplugin.h>
#include <QGuiApplication>
#include <QIcon>
#include <QQmlApplicationEngine>
#include <QQuickStyle>

#ifdef _WIN32
#include <shobjidl.h>
#include <windows.h>
#endif

#include "platform/close_requests.hpp"
#include "platform/path_text.hpp"
#include "settings/app_paths.hpp"
#include "termination_signals.hpp"
#include "window_main.hpp"

Q_IMPORT_QML_PLUGIN(QuellvarPlugin)

namespace quellvar::app {

int run_window(int argc, char* argv[], const std::function<void(QQmlApplicationEngine&)>& loaded) {
#ifdef _WIN32
    // Groups the program's windows under its own taskbar entry; a failure
    // changes nothing else.
    (void)SetCurrentProcessExplicitAppUserModelID(L"quellvar.fmcsa.scraper.v1");
#endif
    QGuiApplication app(argc, argv);
    // The menu entry this window belongs to (Wayland's app id).
    QGuiApplication::setDesktopFileName(QStringLiteral("com.quellvar.Scraper"));
    quellvar::app::quit_on_termination_signals(app);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    app.setWindowIcon(QIcon(QString::fromStdString(
        quellvar::platform::path_text(quellvar::assets_dir() / "icon.ico"))));

    int code = 0;
    {
        QQmlApplicationEngine engine;
        QObject::connect(
            &engine, &QQmlApplicationEngine::objectCreationFailed, &app,
            [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
        engine.load(QUrl(QStringLiteral("qrc:/Quellvar/qml/Main.qml")));
        if (loaded) loaded(engine);
        code = app.exec();
    }
    // The page has closed its engines: their workbooks are written and their
    // browsers ended, so Windows may end the program now if it asked to.
    quellvar::platform::close_request_done();
#ifdef _WIN32
    // Nothing of the program's is left to save or to end. The process ends
    // here rather than through the DLLs' own exit routines: one that waits
    // for a thread the system has already ended (seen with the OpenGL
    // driver) would leave the closed window's process running for ever.
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
#endif
    return code;
}

}  // namespace quellvar::app
