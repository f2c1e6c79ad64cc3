#include "dashboard_controller.hpp"

#include <variant>

#include "log_channel.hpp"
#include "log_colour.hpp"
#include "run_inputs.hpp"
#include "theme_palette.hpp"

namespace quellvar::app {

DashboardController::DashboardController(bool dark, LogChannel& channel,
                                         ScraperEngine::Options engine_options, QObject* parent)
    : QObject(parent), dark_(dark), channel_(channel), event_sink_(std::make_shared<EventSink>()) {
    event_sink_->owner = this;
    // Subscribe before the engine exists, so none of its lines is missed.
    channel_.subscribe(this, &DashboardController::on_log_message);
    engine_ = std::make_unique<ScraperEngine>(channel_.callback(), std::move(engine_options),
                                              event_callback());
}

DashboardController::~DashboardController() {
    std::lock_guard lock(event_sink_->mutex);
    event_sink_->owner = nullptr;
}

// Queued like the log channel's lines, so events and lines arrive in the
// order the engine gave them.
EventCallback DashboardController::event_callback() {
    return [sink = event_sink_](const RunEvent& event) {
        std::lock_guard lock(sink->mutex);
        if (DashboardController* owner = sink->owner) {
            QMetaObject::invokeMethod(
                owner, [owner, event] { owner->on_run_event(event); }, Qt::QueuedConnection);
        }
    };
}

void DashboardController::append_log(const QString& line) { channel_.publish(line); }

void DashboardController::on_log_message(const QString& message) {
    const LogColour kind = log_colour(message.toStdString());
    log_output_.append(QStringLiteral("> ") + message, log_line_colour(kind, dark_));
}

void DashboardController::on_run_event(const RunEvent& event) {
    if (const auto* started = std::get_if<RunStarted>(&event)) {
        processed_count_ = started->already_walked;
    } else if (const auto* number = std::get_if<NumberStarted>(&event)) {
        // An MC number that another browser gave back counts once.
        if (number->again) return;
        ++processed_count_;
    } else {
        return;
    }
    show_progress();
}

void DashboardController::show_progress() {
    if (total_count_ == 0) return;
    progress_value_ =
        std::min(1.0, static_cast<double>(processed_count_) / static_cast<double>(total_count_));
    progress_text_ = QStringLiteral("Progress: %1 / %2")
                         .arg(QString::number(processed_count_), QString::number(total_count_));
    emit progressChanged();
}

QString DashboardController::folderAfterPicking(const QString& current, const QUrl& chosen) const {
    const QString path = chosen.toLocalFile();
    return path.isEmpty() ? current : path;
}

void DashboardController::set_buttons(bool start_enabled, bool stop_enabled) {
    start_enabled_ = start_enabled;
    stop_enabled_ = stop_enabled;
    emit buttonsChanged();
}

void DashboardController::handleStart(const QString& start_mc, const QString& count,
                                      const QString& folder, const QString& filename) {
    auto checked = check_run_inputs(start_mc.toStdString(), count.toStdString(),
                                    folder.toStdString(), filename.toStdString());
    if (auto* message = std::get_if<std::string>(&checked)) {
        append_log(QString::fromStdString(*message));
        return;
    }
    const RunInputs& inputs = std::get<RunInputs>(checked);
    total_count_ = inputs.count;
    processed_count_ = 0;
    progress_value_ = 0;
    progress_text_ = QStringLiteral("Progress: 0 / %1").arg(QString::number(total_count_));
    emit progressChanged();
    set_buttons(false, true);
    append_log(QStringLiteral("Starting range walk..."));
    engine_->start(inputs.start_mc, inputs.count, inputs.folder_path, inputs.filename);
}

void DashboardController::handleStop() {
    engine_->stop();
    set_buttons(true, false);
}

}  // namespace quellvar::app
