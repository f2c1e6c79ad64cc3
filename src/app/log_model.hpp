#pragma once

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QColor>
#include <QString>

#include <deque>

namespace quellvar::app {

// The entries of the live log panel, oldest first, at most a fixed number.
class LogModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the dashboard")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

  public:
    enum Role { TextRole = Qt::UserRole + 1, ColorRole };

    explicit LogModel(int max_entries, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Adds an entry at the end, dropping the oldest beyond the limit.
    void append(const QString& text, const QColor& color);
    int count() const { return static_cast<int>(entries_.size()); }
    QString text_at(int row) const;
    QColor color_at(int row) const;

  signals:
    void countChanged();

  private:
    struct Entry {
        QString text;
        QColor color;
    };
    std::deque<Entry> entries_;
    int max_entries_;
};

}  // namespace quellvar::app
