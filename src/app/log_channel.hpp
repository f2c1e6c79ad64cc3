#pragma once

#include <QObject>
#include <QString>

#include <memory>
#include <mutex>

#include "log/log_callback.hpp"

namespace quellvar::app {

// The page's channel for log lines. Any thread may publish; subscribers get
// every line on the UI thread, one at a time, each publisher's lines in the
// order published.
class LogChannel : public QObject {
    Q_OBJECT

  public:
    explicit LogChannel(QObject* parent = nullptr);
    ~LogChannel() override;

    // Thread-safe: only emits a signal, which is always delivered queued.
    void publish(const QString& line) { emit published(line); }

    // A log callback that publishes here and, once the channel is gone (a
    // worker still finishing at exit), drops its lines.
    LogCallback callback() const;

    // Connects a subscriber; it lives as long as `receiver` does.
    template <class Receiver, class Slot>
    void subscribe(Receiver* receiver, Slot slot) {
        connect(this, &LogChannel::published, receiver, slot, Qt::QueuedConnection);
    }

  signals:
    void published(const QString& line);

  private:
    struct Sink {
        std::mutex mutex;
        LogChannel* channel = nullptr;
    };
    std::shared_ptr<Sink> sink_;
};

}  // namespace quellvar::app
