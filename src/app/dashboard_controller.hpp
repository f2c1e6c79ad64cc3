#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>

#include <cstdint>
#include <memory>
#include <mutex>

#include "engine/run_estimate.hpp"
#include "engine/run_progress.hpp"
#include "files/run_journal.hpp"
#include "log_model.hpp"
#include "scraper_engine.hpp"
#include "settings/run_inputs.hpp"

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
    Q_PROPERTY(QString rateText READ rateText NOTIFY statsChanged)
    Q_PROPERTY(QString countsText READ countsText NOTIFY statsChanged)
    Q_PROPERTY(QString resumeText READ resumeText NOTIFY resumeChanged)
    Q_PROPERTY(QString workbookPath READ workbookPath NOTIFY workbookChanged)
    Q_PROPERTY(QString summaryText READ summaryText NOTIFY workbookChanged)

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
    // During a run: the pace and the time left, or until when the run waits
    // for the site; empty before the first run.
    QString rateText() const { return rate_text_; }
    // During and after a run: records, without data, failed, browsers working.
    QString countsText() const { return counts_text_; }
    // What START would do with the inputs as they stand, when they name an
    // unfinished run; else empty.
    QString resumeText() const { return resume_text_; }
    // The workbook the latest run wrote (a fallback one when the run's own
    // folder took none); empty until one exists.
    QString workbookPath() const { return workbook_path_; }
    // The latest run's summary, once it has ended.
    QString summaryText() const { return summary_text_; }
    std::uint64_t processed_count() const { return progress_.processed; }
    ScraperEngine& engine() { return *engine_; }

    Q_INVOKABLE void handleStart(const QString& start_mc, const QString& count,
                                 const QString& folder, const QString& filename);
    Q_INVOKABLE void handleStop();
    // START with the old run of these inputs set aside, as the terminal
    // runner's --fresh does; the view asks the user first.
    Q_INVOKABLE void handleStartOver(const QString& start_mc, const QString& count,
                                     const QString& folder, const QString& filename);
    // Looks for an unfinished run of these inputs beside their workbook, on
    // a thread of its own; resumeText follows.
    Q_INVOKABLE void checkInputs(const QString& start_mc, const QString& count,
                                 const QString& folder, const QString& filename);
    // The saved run options for the dialog: browsers, pace, proxy, grid (as
    // text), csv (whether a CSV goes beside the workbook) and problem (what
    // could not be read, or empty).
    Q_INVOKABLE QVariantMap runOptions() const;
    // Checks and saves the dialog's values: empty when saved, else the
    // refusal or the reason the file could not be written.
    Q_INVOKABLE QString saveRunOptions(const QString& browsers, const QString& pace,
                                       const QString& proxy, const QString& grid, bool csv);
    // The desktop's own handlers: the workbook's program, the file manager.
    Q_INVOKABLE void openWorkbook() const;
    Q_INVOKABLE void showWorkbookFolder() const;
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
    void statsChanged();
    void resumeChanged();
    void workbookChanged();
    // A run has ended (its summary is in summaryText).
    void runEnded();

  private:
    void set_buttons(bool start_enabled, bool stop_enabled);
    void show_progress();
    void show_stats();
    void show_counts_only();
    void start_run(const QString& start_mc, const QString& count, const QString& folder,
                   const QString& filename, bool fresh);
    void set_resume_text(const QString& text);
    // `after_run`: the run that just ended lets its journal go only when its
    // worker has finished, so the look waits for that and checks the typed
    // inputs again first.
    void look_for_unfinished_run(bool after_run = false);
    EventCallback event_callback();

    bool dark_;
    LogChannel& channel_;
    LogModel log_output_{MAX_LOG_LINES};
    QString progress_text_ = QStringLiteral("Progress: 0 / 0");
    double progress_value_ = 0;
    bool start_enabled_ = true;
    bool stop_enabled_ = false;
    QString rate_text_;
    QString counts_text_;
    QString resume_text_;
    QString workbook_path_;
    QString summary_text_;
    ProgressEstimator estimator_;
    RunProgress progress_;
    // Redraws the time left and the pause line while a run goes on.
    QTimer stats_timer_;
    // The inputs as last typed, those of them that passed their checks (a
    // run that holds their journal fails them), and which look for an
    // unfinished run is the latest (an older one's answer is dropped).
    struct TypedInputs {
        std::string start_mc, count, folder, filename;

        static TypedInputs of(const QString& start_mc, const QString& count, const QString& folder,
                              const QString& filename) {
            return {start_mc.toStdString(), count.toStdString(), folder.toStdString(),
                    filename.toStdString()};
        }
    };
    static std::optional<RunIdentity> run_of(const TypedInputs& typed);
    std::optional<TypedInputs> typed_inputs_;
    std::optional<RunIdentity> checked_inputs_;
    std::uint64_t check_generation_ = 0;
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
