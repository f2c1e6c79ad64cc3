/*
 * Keeps the log entries in a deque and announces each row added or dropped to the views, with the
 * begin and end calls around the matching change.
 */
#include "log_model.hpp"

namespace quellvar::app {

LogModel::LogModel(int max_entries, QObject* parent)
    : QAbstractListModel(parent), max_entries_(max_entries) {}

// The list is flat: a valid parent is an entry, which has no rows below it.
int LogModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant LogModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= count()) return {};
    const Entry& entry = entries_[static_cast<size_t>(index.row())];
    switch (role) {
        case TextRole:
        case Qt::DisplayRole:
            return entry.text;
        case ColorRole:
            return entry.color;
        default:
            return {};
    }
}

QHash<int, QByteArray> LogModel::roleNames() const {
    return {{TextRole, "entryText"}, {ColorRole, "entryColor"}};
}

void LogModel::append(const QString& text, const QColor& color) {
    beginInsertRows({}, count(), count());
    entries_.push_back({text, color});
    endInsertRows();
    // Trimming follows the insert: with a limit of 3, a fourth entry makes 4 rows, then row 0
    // goes.
    while (count() > max_entries_) {
        beginRemoveRows({}, 0, 0);
        entries_.pop_front();
        endRemoveRows();
    }
    // Sent even when the limit leaves the count as it was.
    emit countChanged();
}

QString LogModel::text_at(int row) const {
    return row >= 0 && row < count() ? entries_[static_cast<size_t>(row)].text : QString();
}

QColor LogModel::color_at(int row) const {
    return row >= 0 && row < count() ? entries_[static_cast<size_t>(row)].color : QColor();
}

}  // namespace quellvar::app
