#include "dashboard_controller.hpp"

#include <filesystem>
#include <limits>

#include "carrier_text.hpp"
#include "log_channel.hpp"
#include "log_colour.hpp"

namespace quellvar::app {

namespace {

const QString LARGEST = QString::number(std::numeric_limits<std::uint64_t>::max());

}  // namespace

std::optional<std::uint64_t> parse_run_number(const QString& text, bool* too_large) {
    if (too_large) *too_large = false;
    if (text.isEmpty()) return std::nullopt;
    std::uint64_t value = 0;
    for (QChar c : text) {
        if (c < u'0' || c > u'9') return std::nullopt;
    }
    for (QChar c : text) {
        const std::uint64_t digit = c.unicode() - u'0';
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
            if (too_large) *too_large = true;
            return std::nullopt;
        }
        value = value * 10 + digit;
    }
    return value;
}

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
        case LogColour::Error: return QColor("#EF5350");
        case LogColour::Success: return QColor("#66BB6A");
        case LogColour::Processing:
            *counts = true;
            return QColor(dark_ ? "#00F0FF" : "#0090A0");
        case LogColour::Warning: return QColor(dark_ ? "#FBBF24" : "#D97706");
        case LogColour::Highlight: return QColor(dark_ ? "#8A2BE2" : "#6A1CB0");
        case LogColour::Plain: break;
    }
    return QColor(Qt::white);
}

void DashboardController::on_log_message(const QString& message) {
    bool counts = false;
    const QColor colour = colour_for(message, &counts);
    if (counts) ++processed_count_;
    log_output_.append(QStringLiteral("> ") + message, colour);
    if (total_count_ > 0) {
        progress_value_ = std::min(1.0, static_cast<double>(processed_count_) /
                                            static_cast<double>(total_count_));
        progress_text_ = QStringLiteral("Progress: %1 / %2")
                             .arg(QString::number(processed_count_), QString::number(total_count_));
        emit progressChanged();
    }
}

void DashboardController::set_buttons(bool start_enabled, bool stop_enabled) {
    start_enabled_ = start_enabled;
    stop_enabled_ = stop_enabled;
    emit buttonsChanged();
}

void DashboardController::handleStart(const QString& start_mc, const QString& count,
                                      const QString& folder, const QString& filename) {
    bool too_large = false;
    const auto first = parse_run_number(start_mc, &too_large);
    if (!first) {
        appendLog(too_large ? "Error: Starting MC Number is too large (at most " + LARGEST + ")"
                            : QStringLiteral("Error: Starting MC Number must be numeric"));
        return;
    }
    const auto how_many = parse_run_number(count, &too_large);
    if (!how_many) {
        appendLog(too_large ? "Error: Count is too large (at most " + LARGEST + ")"
                            : QStringLiteral("Error: Count must be numeric"));
        return;
    }
    // The last MC number of the range must fit too; it may not wrap around.
    if (*how_many > 0 && *how_many - 1 > std::numeric_limits<std::uint64_t>::max() - *first) {
        appendLog("Error: The range runs past the largest MC number (" + LARGEST + ")");
        return;
    }
    const std::string folder_path = trim(folder.toStdString());
    std::error_code ec;
    if (folder_path.empty() || !std::filesystem::is_directory(folder_path, ec)) {
        appendLog(QStringLiteral("Error: Please select a valid directory via the folder picker icon"));
        return;
    }
    const std::string file_name = trim(filename.toStdString());
    if (file_name.empty()) {
        appendLog(QStringLiteral("Error: Filename is required"));
        return;
    }

    total_count_ = *how_many;
    processed_count_ = 0;
    progress_value_ = 0;
    progress_text_ = QStringLiteral("Progress: 0 / %1").arg(QString::number(total_count_));
    emit progressChanged();
    set_buttons(false, true);
    appendLog(QStringLiteral("Starting range walk..."));
    engine_->start(*first, total_count_, folder_path, file_name);
}

void DashboardController::handleStop() {
    engine_->stop();
    set_buttons(true, false);
}

}  // namespace quellvar::app
