/*
 * Callbacks share a locked record with the channel, so a line is either published before the
 * destructor clears the pointer there, or dropped after it.
 */
#include "log_channel.hpp"

namespace quellvar::app {

LogChannel::LogChannel(QObject* parent) : QObject(parent), sink_(std::make_shared<Sink>()) {
    sink_->channel = this;
}

LogChannel::~LogChannel() {
    std::lock_guard lock(sink_->mutex);
    sink_->channel = nullptr;
}

LogCallback LogChannel::callback() const {
    return [sink = sink_](const std::string& line) {
        std::lock_guard lock(sink->mutex);
        if (sink->channel) sink->channel->publish(QString::fromStdString(line));
    };
}

}  // namespace quellvar::app
