/*
 * Reads the colour scheme over D-Bus with asynchronous calls and hands it to DesktopAppearance.
 * ask() starts the time limit, subscribes to changes and sends the first read; read() may send one
 * more under the older method name. Replies and change signals are unwrapped by the same function.
 * The object is a child of the appearance it refers to, so that reference holds for its lifetime.
 */
#include "desktop_portal.hpp"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QTimer>

namespace quellvar::app {

namespace {
const QString SERVICE = QStringLiteral("org.freedesktop.portal.Desktop");
const QString PATH = QStringLiteral("/org/freedesktop/portal/desktop");
const QString SETTINGS = QStringLiteral("org.freedesktop.portal.Settings");
const QString APPEARANCE = QStringLiteral("org.freedesktop.appearance");
const QString COLOR_SCHEME = QStringLiteral("color-scheme");
}  // namespace

ColourScheme scheme_from_portal_reply(const QVariant& argument) {
    // For example, a number 1 inside two variants takes two rounds and then reads as Dark; a bare
    // number takes none.
    QVariant value = argument;
    // "ReadOne" wraps the value in one variant, the older "Read" in two.
    while (value.metaType() == QMetaType::fromType<QDBusVariant>())
        value = qvariant_cast<QDBusVariant>(value).variant();
    return scheme_from_portal_value(value);
}

DesktopPortal::DesktopPortal(DesktopAppearance& appearance, const QDBusConnection& bus)
    : QObject(&appearance), appearance_(appearance), bus_(bus) {}

void DesktopPortal::ask() {
    if (!bus_.isConnected()) {
        appearance_.settle();
        return;
    }
    // The portal answers in a few milliseconds when it runs; one that is
    // missing or hangs must not hold the window back.
    QTimer::singleShot(DesktopAppearance::ANSWER_LIMIT_MS, &appearance_,
                       &DesktopAppearance::settle);
    // Subscribed before the first read, so a change made while the read is under way is not
    // missed.
    bus_.connect(SERVICE, PATH, SETTINGS, QStringLiteral("SettingChanged"), this,
                 SLOT(setting_changed(QString, QString, QDBusVariant)));
    read(QStringLiteral("ReadOne"));
}

void DesktopPortal::read(const QString& method) {
    QDBusMessage call = QDBusMessage::createMethodCall(SERVICE, PATH, SETTINGS, method);
    call << APPEARANCE << COLOR_SCHEME;
    auto* watcher =
        new QDBusPendingCallWatcher(bus_.asyncCall(call, DesktopAppearance::ANSWER_LIMIT_MS), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, method] {
        watcher->deleteLater();
        const QDBusMessage reply = watcher->reply();
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            // Portals before version 2 know only "Read".
            if (method == QLatin1String("ReadOne") &&
                reply.errorName() == QDBusError::errorString(QDBusError::UnknownMethod)) {
                // Happens at most once, as `method` is then "Read". The timer from ask() keeps
                // running: if "ReadOne" fails after 200 ms, the appearance still settles 100 ms
                // later, and a later answer still sets the scheme.
                read(QStringLiteral("Read"));
                return;
            }
            appearance_.settle();
            return;
        }
        appearance_.set_scheme(scheme_from_portal_reply(reply.arguments().constFirst()));
        appearance_.settle();
    });
}

void DesktopPortal::setting_changed(const QString& name_space, const QString& key,
                                    const QDBusVariant& value) {
    if (name_space == APPEARANCE && key == COLOR_SCHEME)
        appearance_.set_scheme(scheme_from_portal_reply(QVariant::fromValue(value)));
}

}  // namespace quellvar::app
