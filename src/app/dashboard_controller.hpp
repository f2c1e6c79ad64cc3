#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <memory>
#include <mutex>

#include "log_model.hpp"
#include "scraper_engine.hpp"

namespace quellvar::app {

class LogChannel;

// State and handlers of one build of the dashboard: the run inputs' checks,
// the two buttons, the log panel's entries and the progress. It subscribes to
// the page's log channel when it is made and lives as long as the page, so a
// run keeps being shown and counted after the view is gone.
class DashboardController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the page for each dashboard")
    Q_PROPERTY(quellvar::app::LogModel* logModel READ logModel CONSTANT)
    Q_PROPERTY(QString progressText READ progressText NOTIFY progressChanged)
    Q_PROPERTY(double progressValue READ progressValue NOTIFY progressChanged)
    Q_PROPERTY(bool startEnabled READ startEnabled NOTIFY buttonsChanged)
    Q_PROPERTY(bool stopEnabled READ stopEnabled NOTIFY buttonsChanged)

  public:
    static constexpr int MAX_LOG_LINES = 500;

    DashboardController(bool dark, LogChannel& channel, ScraperEngine::Options engine_options,
                        QObject* parent = nullptr);
    ~DashboardController() override;

    LogModel* logModel() { return &log_output_; }
    QString progressText() const { return progress_text_; }
    double progressValue() const { return progress_value_; }
    bool startEnabled() const { return start_enabled_; }
    bool stopEnabled() const { return stop_enabled_; }
    std::uint64_t total_count() const { return total_count_; }
    std::uint64_t processed_count() const { return processed_count_; }
    ScraperEngine& engine() { return *engine_; }

    Q_INVOKABLE void handleStart(const QString& start_mc, const QString& count,
                                 const QString& folder, const QString& filename);
    Q_INVOKABLE void handleStop();
    // Publishes a line on the page's log channel; safe from any thread.
    void append_log(const QString& line);
    // Applies one published line to this dashboard's panel.
    void on_log_message(const QString& message);
    // Applies one event of this dashboard's engine to its progress; on the UI
    // thread.
    void on_run_event(const RunEvent& event);
    // The folder field's text once the folder dialog has answered: the chosen
    // folder's local path, or `current` when no path came back.
    Q_INVOKABLE QString folderAfterPicking(const QString& current, const QUrl& chosen) const;

  signals:
    void progressChanged();
    void buttonsChanged();

  private:
    void set_buttons(bool start_enabled, bool stop_enabled);
    void show_progress();
    EventCallback event_callback();

    bool dark_;
    LogChannel& channel_;
    LogModel log_output_{MAX_LOG_LINES};
    std::uint64_t total_count_ = 0;
    std::uint64_t processed_count_ = 0;
    QString progress_text_ = QStringLiteral("Progress: 0 / 0");
    double progress_value_ = 0;
    bool start_enabled_ = true;
    bool stop_enabled_ = false;
    // The engine's events reach this object through here, on the UI thread;
    // once it is gone (a worker still finishing at exit), they are dropped.
    struct EventSink {
        std::mutex mutex;
        DashboardController* owner = nullptr;
    };
    std::shared_ptr<EventSink> event_sink_;
    std::unique_ptr<ScraperEngine> engine_;
};

}  // namespace quellvar::app
