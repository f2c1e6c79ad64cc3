#include "scraper_engine.hpp"

#include <condition_variable>
#include <cstdio>
#include <ctime>

#include "api_client.hpp"
#include "app_paths.hpp"
#include "carrier_text.hpp"
#include "carrier_walk.hpp"
#include "officer_lookup.hpp"
#include "settings.hpp"
#include "webdriver/session.hpp"
#include "webdriver/wait.hpp"
#include "workbook_writer.hpp"

namespace quellvar {

namespace wd = webdriver;

// Everything the worker uses. The worker holds it too, so an engine dropped
// by its owner mid-run does not pull anything from under the worker.
struct ScraperEngine::State {
    LogCallback log_callback;
    Options options;
    std::atomic<bool> is_running{false};
    std::atomic<bool> worker_alive{false};
    // Owned by the worker; hard_stop may take it away from the UI thread.
    std::atomic<std::shared_ptr<wd::Driver>> driver;
    mutable std::mutex done_mutex;
    mutable std::condition_variable done;

    void log(const std::string& line) const {
        if (log_callback) log_callback(line);
    }
    const QuellvarAPIClient& lead_client() const {
        return options.lead_client ? *options.lead_client : api_client;
    }
};

namespace {

std::string local_time_hhmm() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buffer[8];
    std::strftime(buffer, sizeof buffer, "%H:%M", &local);
    return buffer;
}

double wall_clock_seconds() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

// One run of the worker; lives on the worker's stack.
class Run {
  public:
    Run(std::shared_ptr<ScraperEngine::State> state, std::uint64_t start_mc, std::uint64_t count,
        std::string folder_path, std::string filename)
        : state_(std::move(state)),
          start_mc_(start_mc),
          count_(count),
          folder_path_(std::move(folder_path)),
          filename_(std::move(filename)) {}

    void operator()() {
        start_time_ = wall_clock_seconds();
        start_time_formatted_ = local_time_hhmm();
        user_email_ = get_current_user_email();
        log("--- Starting Scraper ---");
        log("Start time: " + start_time_formatted_);
        xlsx_path_ = workbook_path(folder_path_, filename_);

        auto driver = initialize_driver();
        state_->driver.store(driver);
        if (!driver) {
            state_->is_running = false;
            return;
        }
        make_wait(*driver);
        try {
            driver->session().navigate(mc_list_url());
            bool prepared = false;
            try {
                prepare_query_page(*driver);
                prepared = true;
            } catch (const std::exception& e) {
                log(std::string("Initialization failed: ") + e.what());
            }
            if (prepared) walk_range();
        } catch (const std::exception& e) {
            log(std::string("Engine Crashed: ") + e.what());
        }
        closing_steps();
    }

  private:
    void log(const std::string& line) const { state_->log(line); }

    std::string mc_list_url() const { return state_->options.safer_url + "/CompanySnapshot.aspx"; }

    std::shared_ptr<wd::Driver> initialize_driver() {
        std::unique_ptr<wd::Driver> driver =
            wd::initialize_driver(state_->log_callback, state_->options.driver);
        return std::shared_ptr<wd::Driver>(std::move(driver));
    }

    void make_wait(wd::Driver& driver) {
        wait_.emplace(driver.session(), state_->options.wait_limit, state_->options.poll_interval);
    }

    // Selects the MC/MX search on the query page and remembers its window.
    void prepare_query_page(wd::Driver& driver) {
        wait_->until(wd::element_to_be_clickable(wd::By::css("input[value='MC_MX']"))).click();
        original_window_ = driver.session().window_handle();
    }

    void walk_range() {
        for (std::uint64_t i = 0; i < count_; ++i) {
            if (!state_->is_running) {
                log("Process stopped by user.");
                break;
            }
            const std::uint64_t mc = start_mc_ + i;
            log("Processing MC Number: " + padded_mc(mc) + ". Number " + std::to_string(i + 1) +
                " of " + std::to_string(count_));
            auto driver = state_->driver.load();
            WalkContext context{
                driver ? &driver->session() : nullptr,
                driver && wait_ ? &*wait_ : nullptr,
                original_window_,
                state_->log_callback,
                [this](std::string_view dot, std::string_view legal_name) {
                    return fetch_officer_names(dot, legal_name, state_->log_callback,
                                               state_->options.open_data_url);
                },
            };
            WalkResult walked = scrape_carrier(mc, context);
            const bool extracted = walked.record.has_value();
            if (extracted) data_.push_back(std::move(*walked.record));
            clean_up(walked.result_window);
            if (extracted && data_.size() % ScraperEngine::BATCH_SIZE == 0) {
                log("WRITING BATCH TO EXCEL WORKBOOK.");
                write_workbook();
                report_progress();
            }
        }
        if (!data_.empty()) {
            log("FINAL WRITE TO EXCEL WORKBOOK. TOTAL " + std::to_string(data_.size()) +
                " ENTRIES.");
            write_workbook();
            report_progress();
        }
    }

    void write_workbook() {
        if (state_->options.watermark) {
            export_to_watermarked_xlsx(data_, xlsx_path_, *state_->options.watermark);
        } else {
            export_to_watermarked_xlsx(data_, xlsx_path_);
        }
    }

    void report_progress() {
        if (!user_email_ || !counts_as_true(*user_email_)) return;
        const std::size_t fresh = data_.size() - last_reported_count_;
        if (fresh == 0) return;
        state_->lead_client().report_progress(*user_email_, static_cast<std::int64_t>(fresh));
        last_reported_count_ = data_.size();
    }

    // Back to the query page's window before the next MC number; a browser
    // that lost that window is replaced. A window that would not close is
    // logged and the run goes on from the query window. Other failures end
    // the clean-up quietly.
    void clean_up(const std::optional<std::string>& result_window) {
        try {
            auto driver = state_->driver.load();
            if (!driver) return;
            try {
                if (return_to_query_window(driver->session(), original_window_, result_window)) {
                    return;
                }
            } catch (const WindowNotClosedError& e) {
                log(std::string("Window close error: ") + e.what());
                return;
            }
            log("Original window lost. Restarting driver.");
            if (auto old = state_->driver.exchange(nullptr)) old->quit();
            auto fresh = initialize_driver();
            state_->driver.store(fresh);
            wait_.reset();
            if (!fresh) return;
            make_wait(*fresh);
            fresh->session().navigate(mc_list_url());
            prepare_query_page(*fresh);
        } catch (const std::exception&) {
        }
    }

    void closing_steps() {
        if (auto driver = state_->driver.exchange(nullptr)) {
            try {
                driver->quit();
            } catch (const std::exception&) {
            }
        }
        wait_.reset();
        state_->is_running = false;
        const double hours = (wall_clock_seconds() - start_time_) / 3600.0;
        char hours_text[64];
        std::snprintf(hours_text, sizeof hours_text, "%.2f", hours);
        log("Start time: " + start_time_formatted_ + " ");
        log("End time: " + local_time_hhmm());
        log(std::string("Total time taken: ") + hours_text + " hours");
        log("--- Task Finished ---");
    }

    std::shared_ptr<ScraperEngine::State> state_;
    std::uint64_t start_mc_;
    std::uint64_t count_;
    std::string folder_path_;
    std::string filename_;

    double start_time_ = 0;
    std::string start_time_formatted_;
    std::optional<nlohmann::json> user_email_;
    std::filesystem::path xlsx_path_;
    std::optional<wd::Wait> wait_;
    std::string original_window_;
    std::vector<CarrierRecord> data_;
    std::size_t last_reported_count_ = 0;
};

}  // namespace

std::filesystem::path workbook_path(const std::string& folder_path, const std::string& filename) {
    std::string name = filename;
    const std::string lower = to_lower(name);
    if (!lower.ends_with(".xlsx")) name += ".xlsx";
    return std::filesystem::path(folder_path) / name;
}

std::string padded_mc(std::uint64_t mc) {
    std::string digits = std::to_string(mc);
    if (digits.size() < 7) digits.insert(0, 7 - digits.size(), '0');
    return digits;
}

ScraperEngine::ScraperEngine(LogCallback log_callback, Options options)
    : state_(std::make_shared<State>()) {
    state_->log_callback = std::move(log_callback);
    state_->options = std::move(options);
}

ScraperEngine::~ScraperEngine() = default;

bool ScraperEngine::is_running() const { return state_->is_running; }

bool ScraperEngine::worker_alive() const { return state_->worker_alive; }

void ScraperEngine::start(std::uint64_t start_mc, std::uint64_t count, std::string folder_path,
                          std::string filename) {
    if (state_->is_running || state_->worker_alive) {
        state_->log("Scraper is already running!");
        return;
    }
    state_->is_running = true;
    state_->worker_alive = true;
    std::thread worker([state = state_, start_mc, count, folder_path = std::move(folder_path),
                        filename = std::move(filename)]() mutable {
        try {
            Run(state, start_mc, count, std::move(folder_path), std::move(filename))();
        } catch (...) {
            // A failure of the log itself; nothing is left to tell it to.
            state->is_running = false;
        }
        {
            std::lock_guard lock(state->done_mutex);
            state->worker_alive = false;
        }
        state->done.notify_all();
    });
    // The worker does not hold the program open: closing the window ends it.
    worker.detach();
}

void ScraperEngine::stop() {
    state_->is_running = false;
    state_->log("!!! Stopping Scraper... !!!");
}

void ScraperEngine::hard_stop() {
    state_->is_running = false;
    std::shared_ptr<wd::Driver> driver = state_->driver.exchange(nullptr);
    if (!driver) return;
    state_->log("!!! FORCE SHUTDOWN INITIATED !!!");
    try {
        driver->quit();
        state_->log("Chrome Driver closed successfully.");
    } catch (const std::exception& e) {
        state_->log(std::string("Driver close error: ") + e.what());
    }
}

bool ScraperEngine::close(std::chrono::milliseconds limit) {
    if (!state_->worker_alive) return true;
    hard_stop();
    return wait_for_worker(limit);
}

bool ScraperEngine::wait_for_worker(std::chrono::milliseconds limit) const {
    std::unique_lock lock(state_->done_mutex);
    return state_->done.wait_for(lock, limit, [&] { return !state_->worker_alive; });
}

}  // namespace quellvar
