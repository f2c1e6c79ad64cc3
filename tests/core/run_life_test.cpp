// A run's life as a front end following its events sees it: one RunStarted,
// then one RunEnded with the outcome, on every road out of the run that
// needs no browser, and never a second RunEnded.
#include "engine/run_life.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "fake_http_server.hpp"
#include "files/run_journal.hpp"
#include "net/api_client.hpp"
#include "scraper_engine.hpp"
#include "settings/settings.hpp"
#include "temp_dir.hpp"
#include "test_browser.hpp"
#include "version.hpp"

namespace quellvar {
namespace {

using namespace std::chrono_literals;

// The events of a run, by kind: 'S' RunStarted, 'E' RunEnded, the others
// left out.
class EventSink {
  public:
    EventCallback callback() {
        return [this](const RunEvent& event) {
            std::lock_guard lock(mutex_);
            if (const auto* ended = std::get_if<RunEnded>(&event)) {
                kinds_ += 'E';
                outcomes_.push_back(ended->outcome);
            } else if (const auto* started = std::get_if<RunStarted>(&event)) {
                kinds_ += 'S';
                starts_.push_back(*started);
            }
        };
    }
    std::string kinds() const {
        std::lock_guard lock(mutex_);
        return kinds_;
    }
    std::vector<RunOutcome> outcomes() const {
        std::lock_guard lock(mutex_);
        return outcomes_;
    }
    std::vector<RunStarted> starts() const {
        std::lock_guard lock(mutex_);
        return starts_;
    }

  private:
    mutable std::mutex mutex_;
    std::string kinds_;
    std::vector<RunOutcome> outcomes_;
    std::vector<RunStarted> starts_;
};

class RunLifeTest : public ::testing::Test {
  protected:
    testing::TempDir dir;
    testing::ScopedWorkingDir cwd{dir.path()};
    testing::FakeHttpServer lead_server;
    QuellvarAPIClient lead_client{lead_server.base_url(), "https://wa.me/"};

    RunLifeTest() {
        lead_server.reply("POST", "/leads/progress/", 200, "{}");
        set_user_onboarded("ann@example.com");
    }

    // No ChromeDriver to be had: a browser start fails at once.
    ScraperEngine::Options options() {
        ScraperEngine::Options options;
        options.lead_client = &lead_client;
        options.driver = testing::test_driver_options(dir.path());
        options.driver.chromedriver = dir / "no-such-chromedriver";
        options.driver.provisioner.versions_url =
            "http://127.0.0.1:" + std::to_string(testing::closed_port()) + "/versions.json";
        options.watermark = dir / "no-watermark.png";
        return options;
    }
};

TEST_F(RunLifeTest, EveryRoadTellsOneStartThenOneEnd) {
    struct Road {
        std::string name;
        std::function<void(const std::filesystem::path& folder)> prepare;
        bool log_fails;
        RunOutcome outcome;
    };
    const std::vector<Road> roads = {
        {"the log fails: the engine's crash", {}, true, RunOutcome::Crashed},
        {"no journal can be kept",
         [](const std::filesystem::path& folder) {
             std::filesystem::remove_all(folder);
             std::ofstream(folder) << "a file where the folder should be";
         },
         false, RunOutcome::Crashed},
        {"no browser", {}, false, RunOutcome::NoBrowser},
        {"a resumed run with nothing left",
         [](const std::filesystem::path& folder) {
             RunJournal journal(RunJournal::path_for(folder / "leads.xlsx"));
             journal.begin(RunIdentity{1, 2, folder.string(), "leads"}, PROGRAM_VERSION);
             journal.store(1, NumberEnd::Skipped);
             journal.store(2, NumberEnd::Skipped);
         },
         false, RunOutcome::Completed},
    };
    int n = 0;
    for (const auto& road : roads) {
        SCOPED_TRACE(road.name);
        const auto folder = dir / ("run" + std::to_string(++n));
        std::filesystem::create_directories(folder);
        if (road.prepare) road.prepare(folder);
        EventSink events;
        const LogCallback lines = [&](const std::string& line) {
            if (road.log_fails) throw std::runtime_error("the log is gone: " + line);
        };
        ScraperEngine engine(lines, options(), events.callback());
        const RunRequest request{1,       2,     folder.string(),
                                 "leads", false, RunOptions{3, 12.5, "127.0.0.1:9", ""}};
        engine.start(request);
        ASSERT_TRUE(engine.wait_for_worker(120s));
        EXPECT_EQ(events.kinds(), "SE");
        // The run's inputs as the engine took them, whichever road it took.
        if (const auto starts = events.starts(); starts.size() == 1) {
            EXPECT_EQ(starts[0].request, request);
        }
        EXPECT_EQ(events.outcomes(), std::vector<RunOutcome>{road.outcome});
        EXPECT_EQ(engine.outcome(), road.outcome);
        EXPECT_FALSE(engine.is_running());
    }
}

TEST(RunLife, EndsOncePerRunAndBeginsAfresh) {
    std::string kinds;
    RunLog log({}, [&](const RunEvent& event) {
        if (std::holds_alternative<RunStarted>(event)) kinds += 'S';
        if (std::holds_alternative<RunEnded>(event)) kinds += 'E';
    });
    RunControl control;
    RunLife life(log, control);
    EXPECT_EQ(life.state(), RunState::Idle);
    EXPECT_FALSE(life.end(RunOutcome::Crashed, {})) << "no run to end";

    control.begin();
    life.begin(RunRequest{.count = 3});
    life.started(0, {});
    life.started(0, {});
    EXPECT_EQ(life.state(), RunState::Running);
    EXPECT_EQ(life.outcome(), RunOutcome::Running);
    control.stop();
    EXPECT_EQ(life.state(), RunState::Stopping);
    // A run that is stopping and then ends for a reason of its own (the
    // site went away meanwhile) is ending.
    control.end(RunOutcome::SiteDidNotAnswer);
    EXPECT_EQ(life.state(), RunState::Ending);
    EXPECT_TRUE(life.end(RunOutcome::Stopped, {}));
    EXPECT_FALSE(control.running());
    // A road that comes second, such as a crash after the closing lines,
    // changes nothing.
    EXPECT_FALSE(life.end(RunOutcome::Crashed, {}));
    life.started(0, {});
    EXPECT_EQ(life.state(), RunState::Ended);
    EXPECT_EQ(life.outcome(), RunOutcome::Stopped);
    EXPECT_EQ(kinds, "SE");

    control.begin();
    life.begin(RunRequest{.count = 3});
    EXPECT_EQ(life.state(), RunState::Running) << "a new run is not stopping";
    EXPECT_EQ(life.outcome(), RunOutcome::Running);
    EXPECT_TRUE(life.end(RunOutcome::Completed, {}));
    EXPECT_EQ(kinds, "SESE");
}

}  // namespace
}  // namespace quellvar
