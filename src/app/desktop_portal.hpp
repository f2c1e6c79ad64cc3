#pragma once

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>
#include <QString>
#include <QVariant>

#include "desktop_appearance.hpp"

namespace quellvar::app {

// The freedesktop appearance setting as the portal's reply or change signal
// carries it: the value inside any number of D-Bus variants.
ColourScheme scheme_from_portal_reply(const QVariant& argument);

// Asks the freedesktop desktop portal for the appearance setting
// "color-scheme" without waiting for it, and passes its answer and every
// later change to `appearance`. It settles `appearance` when the portal has
// answered, cannot answer, or has not answered within the limit.
class DesktopPortal : public QObject {
    Q_OBJECT

  public:
    explicit DesktopPortal(DesktopAppearance& appearance,
                           const QDBusConnection& bus = QDBusConnection::sessionBus());

    void ask();

  private slots:
    void setting_changed(const QString& name_space, const QString& key, const QDBusVariant& value);

  private:
    void read(const QString& method);

    DesktopAppearance& appearance_;
    QDBusConnection bus_;
};

}  // namespace quellvar::app
