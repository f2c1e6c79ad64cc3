#include "dashboard_controller.hpp"

#include <variant>

#include "log_channel.hpp"
#include "log_colour.hpp"
#include "run_inputs.hpp"

namespace quellvar::app {

DashboardController::DashboardController(bool dark, LogChannel& channel,
                                         ScraperEngine::Options engine_options, QObject* parent)
    : QObject(parent), dark_(dark), channel_(channel) {
    // Subscribe before the engine exists, so none of its lines is missed.
    channel_.subscribe(this, &DashboardController::on_log_message);
    engine_ = std::make_unique<ScraperEngine>(channel_.callback(), std::move(engine_options));
}

DashboardController::~DashboardController() = default;

void DashboardController::appendLog(const QString& line) { channel_.publish(line); }

QColor DashboardController::colour_for(const QString& line, bool* counts) const {
    *counts = false;
    switch (log_colour(line.toStdString())) {
        case LogColour::Error:
            return QColor("#EF5350");
        case LogColour::Success:
            return QColor("#66BB6A");
        case LogColour::Processing:
            *counts = true;
            return QColor(dark_ ? "#00F0FF" : "#0090A0");
        case LogColour::Warning:
            return QColor(dark_ ? "#FBBF24" : "#D97706");
        case LogColour::Highlight:
            return QColor(dark_ ? "#8A2BE2" : "#6A1CB0");
        case LogColour::Plain:
            break;
    }
    return QColor(Qt::white);
}

void DashboardController::on_log_message(const QString& message) {
    bool counts = false;
    const QColor colour = colour_for(message, &counts);
    // A resumed run begins with the count its journal kept.
    if (auto walked = already_walked(message.toStdString())) {
        processed_count_ = *walked;
    } else if (counts) {
        ++processed_count_;
    }
    log_output_.append(QStringLiteral("> ") + message, colour);
    if (total_count_ > 0) {
        progress_value_ = std::min(
            1.0, static_cast<double>(processed_count_) / static_cast<double>(total_count_));
        progress_text_ = QStringLiteral("Progress: %1 / %2")
                             .arg(QString::number(processed_count_), QString::number(total_count_));
        emit progressChanged();
    }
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
        appendLog(QString::fromStdString(*message));
        return;
    }
    const RunInputs& inputs = std::get<RunInputs>(checked);
    total_count_ = inputs.count;
    processed_count_ = 0;
    progress_value_ = 0;
    progress_text_ = QStringLiteral("Progress: 0 / %1").arg(QString::number(total_count_));
    emit progressChanged();
    set_buttons(false, true);
    appendLog(QStringLiteral("Starting range walk..."));
    engine_->start(inputs.start_mc, inputs.count, inputs.folder_path, inputs.filename);
}

void DashboardController::handleStop() {
    engine_->stop();
    set_buttons(true, false);
}

}  // namespace quellvar::app
