/*
 * Declares a QObject with a notifying title property; the stored text stays untrimmed, because
 * trimming happens on each read.
 */
#pragma once

#include <QObject>
#include <QString>

namespace fixture {

class Window : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title NOTIFY titleChanged)

  public:
    explicit Window(QObject* parent = nullptr) : QObject(parent), title_(QStringLiteral("{")) {
        setObjectName(QStringLiteral("window"));
    }
    QString title() const {
        // A title of only spaces trims to empty and is shown as "untitled".
        const QString shown = title_.trimmed();
        return shown.isEmpty() ? QStringLiteral("untitled") : shown;
    }
    void rename(const QString& title);

  signals:
    void titleChanged();

  private:
    QString title_;
};

}  // namespace fixture
