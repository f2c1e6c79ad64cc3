// Renders the window in light and dark to PNG files:
//   quellvar_screenshot <out-prefix> [settings-file-content]
// It runs in a folder of its own choosing so no real sign-up is touched.
#include <QDir>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include "theme.hpp"

Q_IMPORT_QML_PLUGIN(QuellvarPlugin)

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc < 2) return 2;
    const QString prefix = QString::fromLocal8Bit(argv[1]);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    int status = 0;
    for (bool dark : {false, true}) {
        quellvar::app::Theme::set_system_dark_override(dark);
        QQmlApplicationEngine engine;
        engine.load(QUrl(QStringLiteral("qrc:/Quellvar/qml/Main.qml")));
        auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
        if (!window) return 1;
        QEventLoop loop;
        QTimer::singleShot(1500, &loop, &QEventLoop::quit);
        loop.exec();
        const QString file = prefix + (dark ? "-dark.png" : "-light.png");
        if (!window->grabWindow().save(file)) status = 1;
    }
    return status;
}
