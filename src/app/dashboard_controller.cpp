#include "dashboard_controller.hpp"

#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QThreadPool>

#include <variant>

#include "engine/run_ledger.hpp"
#include "log/log_colour.hpp"
#include "log/log_line.hpp"
#include "log_channel.hpp"
#include "platform/close_requests.hpp"
#include "platform/path_text.hpp"
#include "settings/run_options.hpp"
#include "theme_palette.hpp"

namespace quellvar::app {

namespace {

// How long the look for an unfinished run waits for an ended run's worker
// to let its journal go: its last lines and its browsers' quits.
constexpr std::chrono::seconds RUN_END_WAIT{60};

}  // namespace

DashboardController::DashboardController(bool dark, LogChannel& channel,
                                         ScraperEngine::Options engine_options, QObject* parent)
    : QObject(parent), dark_(dark), channel_(channel), event_sink_(std::make_shared<EventSink>()) {
    event_sink_->owner = this;
    // Subscribe before the engine exists, so none of its lines is missed.
    channel_.subscribe(this, &DashboardController::on_log_message);
    engine_ = std::make_unique<ScraperEngine>(channel_.callback(), std::move(engine_options),
                                              event_callback());
    stats_timer_.setInterval(1000);
    connect(&stats_timer_, &QTimer::timeout, this, &DashboardController::show_stats);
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

// Every line enters the panel here, cleaned for showing as the terminal
// runner prints it; its colour is the cleaned line's.
void DashboardController::on_log_message(const QString& message) {
    const std::string shown = shown_log_line(message.toStdString());
    const LogColour kind = log_colour(shown);
    log_output_.append(QStringLiteral("> ") + QString::fromStdString(shown),
                       log_line_colour(kind, dark_));
}

void DashboardController::on_run_event(const RunEvent& event) {
    using Clock = std::chrono::steady_clock;
    estimator_.take(event, Clock::now(), std::chrono::system_clock::now());
    const std::uint64_t processed_before = progress_.processed;
    progress_ = next_progress(std::move(progress_), event);
    if (std::holds_alternative<RunStarted>(event)) {
        // A shutdown or log-off waits for the run to save (Windows).
        platform::hold_session_end(true);
        stats_timer_.start();
        show_progress();
    } else if (std::holds_alternative<NumberStarted>(event)) {
        // An MC number that another browser gave back counts once.
        if (progress_.processed == processed_before) return;
        show_progress();
    } else if (std::holds_alternative<NumberEnded>(event) ||
               std::holds_alternative<BrowserChanged>(event) ||
               std::holds_alternative<Paused>(event)) {
        // The counts, the browsers working and a pause for the site are in
        // progress_; show_stats() shows them.
    } else if (const auto* written = std::get_if<WorkbookWritten>(&event)) {
        workbook_path_ = QString::fromStdString(platform::path_text(written->path));
        emit workbookChanged();
    } else if (std::holds_alternative<RunEnded>(event)) {
        platform::hold_session_end(false);
        stats_timer_.stop();
        const Estimate estimate = estimator_.estimate(Clock::now());
        rate_text_ = estimate.per_minute > 0
                         ? QStringLiteral("Walked at %1 MC numbers a minute.")
                               .arg(QLocale().toString(estimate.per_minute, 'f', 1))
                         : QString();
        // The same words as the log's summary line.
        summary_text_ = QString::fromStdString(summary_line(progress_.counts, progress_.total));
        // START and ABORT stay as they are: ABORT after a run that ended by
        // itself is what enables START again.
        emit workbookChanged();
        show_counts_only();
        emit runEnded();
        look_for_unfinished_run(true);
        return;
    } else if (std::holds_alternative<StartRefused>(event)) {
        // The engine said why in the log; ABORT brings START back, as after
        // a run.
        return;
    } else {
        return;
    }
    show_stats();
}

void DashboardController::show_counts_only() {
    const auto browsers = progress_.browsers_ready.size();
    const RunCounts& counts = progress_.counts;
    counts_text_ =
        QStringLiteral("%1 %2 \u00b7 %3 without data \u00b7 %4 failed \u00b7 %5 %6 working")
            .arg(counts.records)
            .arg(counts.records == 1 ? QStringLiteral("record") : QStringLiteral("records"))
            .arg(counts.without_data)
            .arg(counts.failed)
            .arg(browsers)
            .arg(browsers == 1 ? QStringLiteral("browser") : QStringLiteral("browsers"));
    emit statsChanged();
}

void DashboardController::show_stats() {
    if (!progress_.running) return;
    const auto now = std::chrono::system_clock::now();
    if (progress_.site_pause_until > now) {
        const QDateTime until =
            QDateTime::fromMSecsSinceEpoch(std::chrono::duration_cast<std::chrono::milliseconds>(
                                               progress_.site_pause_until.time_since_epoch())
                                               .count());
        rate_text_ = QStringLiteral("The site is not answering; the run waits until %1.")
                         .arg(QLocale().toString(until.time(), QLocale::ShortFormat));
    } else {
        const Estimate estimate = estimator_.estimate(std::chrono::steady_clock::now());
        rate_text_ = estimate.left
                         ? QStringLiteral("%1 MC numbers a minute, %2")
                               .arg(QLocale().toString(estimate.per_minute, 'f', 1),
                                    QString::fromStdString(spoken_time_left(*estimate.left)))
                         : QStringLiteral("Measuring the pace...");
    }
    show_counts_only();
}

void DashboardController::show_progress() {
    if (progress_.total == 0) return;
    progress_value_ = std::min(
        1.0, static_cast<double>(progress_.processed) / static_cast<double>(progress_.total));
    progress_text_ =
        QStringLiteral("Progress: %1 / %2")
            .arg(QString::number(progress_.processed), QString::number(progress_.total));
    emit progressChanged();
}

QString DashboardController::folderAfterPicking(const QString& current, const QUrl& chosen) const {
    // In the system's own form: C:\Users\... on Windows, as Explorer shows it.
    const QString path = QDir::toNativeSeparators(chosen.toLocalFile());
    return path.isEmpty() ? current : path;
}

void DashboardController::set_buttons(bool start_enabled, bool stop_enabled) {
    start_enabled_ = start_enabled;
    stop_enabled_ = stop_enabled;
    emit buttonsChanged();
}

void DashboardController::handleStart(const QString& start_mc, const QString& count,
                                      const QString& folder, const QString& filename) {
    start_run(start_mc, count, folder, filename, false);
}

void DashboardController::handleStartOver(const QString& start_mc, const QString& count,
                                          const QString& folder, const QString& filename) {
    start_run(start_mc, count, folder, filename, true);
}

void DashboardController::start_run(const QString& start_mc, const QString& count,
                                    const QString& folder, const QString& filename, bool fresh) {
    typed_inputs_ = TypedInputs::of(start_mc, count, folder, filename);
    auto checked = check_run_inputs(start_mc.toStdString(), count.toStdString(),
                                    folder.toStdString(), filename.toStdString());
    if (auto* message = std::get_if<std::string>(&checked)) {
        append_log(QString::fromStdString(*message));
        return;
    }
    const RunInputs& inputs = std::get<RunInputs>(checked);
    // The options saved in the dialog; a file that cannot be read gives the
    // defaults, as the dialog told. A proxy or hub that is there but cannot
    // be used stops the run instead: going out without it would show the
    // sites the user's own address, or use browsers the user did not mean.
    const RunOptionsRead saved = read_run_options();
    if (!saved.refusal.empty()) {
        append_log(QString::fromStdString(saved.refusal));
        return;
    }
    const RunRequest request{inputs.start_mc, inputs.count, inputs.folder_path,
                             inputs.filename, fresh,        saved.options};
    // "Progress: 0 / N" at once, before the run's first event.
    progress_ = asked_progress(std::move(progress_), request);
    progress_value_ = 0;
    progress_text_ = QStringLiteral("Progress: 0 / %1").arg(QString::number(progress_.total));
    emit progressChanged();
    set_buttons(false, true);
    if (engine_->worker_alive()) {
        // The engine refuses it and says so.
        engine_->start(request);
        return;
    }
    progress_.counts = RunCounts{};
    progress_.browsers_ready.clear();
    progress_.site_pause_until = {};
    rate_text_ = QStringLiteral("Measuring the pace...");
    summary_text_.clear();
    workbook_path_.clear();
    emit workbookChanged();
    show_counts_only();
    set_resume_text(QString());
    append_log(QStringLiteral("Starting range walk..."));
    engine_->start(request);
}

void DashboardController::set_resume_text(const QString& text) {
    if (text == resume_text_) return;
    resume_text_ = text;
    emit resumeChanged();
}

void DashboardController::checkInputs(const QString& start_mc, const QString& count,
                                      const QString& folder, const QString& filename) {
    typed_inputs_ = TypedInputs::of(start_mc, count, folder, filename);
    checked_inputs_ = run_of(*typed_inputs_);
    look_for_unfinished_run();
}

std::optional<RunIdentity> DashboardController::run_of(const TypedInputs& typed) {
    auto checked = check_run_inputs(typed.start_mc, typed.count, typed.folder, typed.filename);
    const auto* inputs = std::get_if<RunInputs>(&checked);
    if (!inputs) return std::nullopt;
    return RunIdentity{inputs->start_mc, inputs->count, inputs->folder_path, inputs->filename};
}

// The journal is looked at on a pool thread (a network folder can be slow);
// only the latest look's answer is shown, and none while a run goes on.
void DashboardController::look_for_unfinished_run(bool after_run) {
    const std::uint64_t generation = ++check_generation_;
    if (after_run ? !typed_inputs_ : (!checked_inputs_ || engine_->worker_alive())) {
        set_resume_text(QString());
        return;
    }
    ScraperEngine::WorkerWait worker_ended;
    if (after_run) worker_ended = engine_->worker_wait();
    QThreadPool::globalInstance()->start([sink = event_sink_, checked = checked_inputs_,
                                          typed = *typed_inputs_, generation, worker_ended] {
        std::optional<RunIdentity> run = checked;
        if (worker_ended) {
            // While the run held its journal, its inputs were refused as in
            // use; once its worker has let the journal go, they are checked
            // again.
            if (!worker_ended(RUN_END_WAIT)) return;
            run = run_of(typed);
        }
        const auto walked = run ? walked_of_unfinished_run(*run) : std::nullopt;
        std::lock_guard lock(sink->mutex);
        DashboardController* owner = sink->owner;
        if (!owner) return;
        QMetaObject::invokeMethod(
            owner,
            [owner, walked, run, generation] {
                if (generation != owner->check_generation_ || owner->engine_->worker_alive())
                    return;
                owner->checked_inputs_ = run;
                owner->set_resume_text(
                    walked ? QStringLiteral("An unfinished run of these inputs: %1 of %2 MC "
                                            "numbers walked. START goes on with it.")
                                 .arg(*walked)
                                 .arg(run->count)
                           : QString());
            },
            Qt::QueuedConnection);
    });
}

QVariantMap DashboardController::runOptions() const {
    const RunOptionsRead read = read_run_options();
    return {
        {QStringLiteral("browsers"), QString::number(read.options.browsers)},
        {QStringLiteral("pace"), QString::fromStdString(pace_text(read.options.pace_per_minute))},
        {QStringLiteral("proxy"), QString::fromStdString(read.options.proxy)},
        {QStringLiteral("grid"), QString::fromStdString(read.options.grid_url)},
        {QStringLiteral("csv"), read.options.csv},
        {QStringLiteral("problem"), QString::fromStdString(read.problem)}};
}

QString DashboardController::saveRunOptions(const QString& browsers, const QString& pace,
                                            const QString& proxy, const QString& grid, bool csv) {
    auto checked = check_run_options(browsers.toStdString(), pace.toStdString(),
                                     proxy.toStdString(), grid.toStdString(), RefusalWords::Dialog);
    if (const auto* refusal = std::get_if<std::string>(&checked))
        return QString::fromStdString(*refusal);
    RunOptions& options = std::get<RunOptions>(checked);
    options.csv = csv;
    try {
        save_run_options(options);
    } catch (const std::exception& e) {
        return QString::fromStdString(e.what());
    }
    return {};
}

void DashboardController::openWorkbook() const {
    if (workbook_path_.isEmpty()) return;
    QDesktopServices::openUrl(QUrl::fromLocalFile(workbook_path_));
}

void DashboardController::showWorkbookFolder() const {
    if (workbook_path_.isEmpty()) return;
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(workbook_path_).absolutePath()));
}

void DashboardController::handleStop() {
    engine_->stop();
    set_buttons(true, false);
}

}  // namespace quellvar::app
