#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>

#include <optional>

namespace quellvar::app {

// Whether the system is in dark mode: the desktop's setting where it gives
// one, else the brightness of the platform's palette. The window follows it
// live; each view asks once, when it is built, and keeps its colours until
// it is built again.
class Theme : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool systemDark READ systemDark NOTIFY systemDarkChanged)
    Q_PROPERTY(QString monospaceFamily READ monospaceFamily CONSTANT)
    Q_PROPERTY(QString iconFamily READ iconFamily CONSTANT)

  public:
    explicit Theme(QObject* parent = nullptr);

    bool systemDark() const;
    // "Consolas" where it is installed, else the system's fixed-width font.
    QString monospaceFamily() const;
    // The Material Icons font that comes with the program.
    QString iconFamily() const;
    // For views: the answer at this moment, with no binding to later changes.
    Q_INVOKABLE bool isDarkNow() const { return systemDark(); }

    // Screenshots and tests choose the system's brightness themselves.
    static void set_system_dark_override(std::optional<bool> dark);

  signals:
    void systemDarkChanged();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace quellvar::app
