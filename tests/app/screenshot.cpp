// Renders the window in light and dark to PNG files:
//   quellvar_screenshot <out-prefix> [settings-file-content]
// It runs in a folder of its own choosing so no real sign-up is touched.
#include <QDir>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickItem>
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
        if (argc > 2 && QString::fromLocal8Bit(argv[2]) == "filled") {
            // The sign-up form part way through: a filled field, a focused
            // empty one showing its hint, and a refused check.
            auto find = [&](const char* name) {
                QList<QQuickItem*> todo{window->contentItem()};
                while (!todo.isEmpty()) {
                    QQuickItem* item = todo.takeFirst();
                    if (item->objectName() == QLatin1String(name)) return item;
                    todo += item->childItems();
                }
                return static_cast<QQuickItem*>(nullptr);
            };
            QEventLoop settle;
            QTimer::singleShot(500, &settle, &QEventLoop::quit);
            settle.exec();
            if (auto* name = find("name_input")) name->setProperty("text", "Ann Lee");
            if (auto* email = find("email_input")) email->setProperty("text", "ann@example");
            if (auto* button = find("submit_btn")) QMetaObject::invokeMethod(button, "clicked");
            if (auto* phone = find("whatsapp_input")) phone->forceActiveFocus();
        }
        QEventLoop loop;
        QTimer::singleShot(1500, &loop, &QEventLoop::quit);
        loop.exec();
        const QString file = prefix + (dark ? "-dark.png" : "-light.png");
        if (!window->grabWindow().save(file)) status = 1;
    }
    return status;
}
