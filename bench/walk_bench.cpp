// Times the carrier page walk on the fake FMCSA site three ways, in the same
// run: our walk (the walk and the run loop's clean-up on a session of our
// client), the same walk done with Python's Selenium bindings
// (bench/selenium_walk.py, Debian's python3-selenium) on the same
// ChromeDriver, and a whole run of our engine over the same carriers.
//
// Usage: walk_bench [carriers, default 50] [poll ms, default the engine's]
//
// The three take turns carrier by carrier, so that the load of this shared
// machine falls on all alike: at each "Processing MC Number" line of the
// engine's run, our walk and the Selenium walk (in turns first) walk that
// carrier, then the engine walks it. Each side has walked one carrier
// before, as a warm-up that is left out (the engine's is its first).
//
// A walk's time runs from its first command to the end of the clean-up and
// is split into:
//   page loads        the commands during which the browser loads a page and
//                     ChromeDriver holds the reply until it is loaded: the
//                     key press that submits the query and the new-window
//                     wait after it (the snapshot loads in the new window),
//                     and the two link clicks;
//   own commands      every other WebDriver round trip of walk and clean-up;
//   between commands  the rest: the officer lookup, sleeps between the polls
//                     of the waits, the client's own work.
// The engine's time per carrier runs from one "Processing MC Number" line to
// the next, the time the other two take there left out; it includes the
// run loop's own work (and, for two carriers, a batch write).
//
// Both walks must read the same records and log the same lines, or the
// figures are flagged. Runs Chromium without its sandbox, since benchmarks
// run as root here like the tests.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "engine/browser_slot.hpp"
#include "fake_fmcsa_site.hpp"
#include "fake_http_server.hpp"
#include "net/api_client.hpp"
#include "net/officer_lookup.hpp"
#include "platform/process.hpp"
#include "scraper_engine.hpp"
#include "selenium_walk_process.hpp"
#include "settings/settings.hpp"
#include "site/carrier_fields.hpp"
#include "site/carrier_walk.hpp"
#include "temp_dir.hpp"
#include "test_browser.hpp"
#include "webdriver/chrome_service.hpp"
#include "webdriver/driver.hpp"
#include "webdriver/keys.hpp"
#include "webdriver/session.hpp"
#include "webdriver/wait.hpp"

using namespace quellvar;
namespace wd = quellvar::webdriver;
using Clock = std::chrono::steady_clock;

namespace {

constexpr long FIRST_MC = 1234;
constexpr auto WAIT_LIMIT = quellvar::WAIT_LIMIT;

const char* command_name(wd::Command command) {
    switch (command) {
        case wd::Command::Status:
            return "Status";
        case wd::Command::NewSession:
            return "NewSession";
        case wd::Command::DeleteSession:
            return "DeleteSession";
        case wd::Command::NavigateTo:
            return "NavigateTo";
        case wd::Command::GetCurrentUrl:
            return "GetCurrentUrl";
        case wd::Command::GetTitle:
            return "GetTitle";
        case wd::Command::GetWindowHandle:
            return "GetWindowHandle";
        case wd::Command::CloseWindow:
            return "CloseWindow";
        case wd::Command::SwitchToWindow:
            return "SwitchToWindow";
        case wd::Command::GetWindowHandles:
            return "GetWindowHandles";
        case wd::Command::FindElement:
            return "FindElement";
        case wd::Command::FindElements:
            return "FindElements";
        case wd::Command::FindElementFromElement:
            return "FindElementFromElement";
        case wd::Command::FindElementsFromElement:
            return "FindElementsFromElement";
        case wd::Command::GetElementProperty:
            return "GetElementProperty";
        case wd::Command::GetElementText:
            return "GetElementText";
        case wd::Command::IsElementEnabled:
            return "IsElementEnabled";
        case wd::Command::IsElementDisplayed:
            return "IsElementDisplayed";
        case wd::Command::ElementClick:
            return "ElementClick";
        case wd::Command::ElementClear:
            return "ElementClear";
        case wd::Command::ElementSendKeys:
            return "ElementSendKeys";
        case wd::Command::ExecuteScript:
            return "ExecuteScript";
        case wd::Command::DismissAlert:
            return "DismissAlert";
        case wd::Command::Shutdown:
            return "Shutdown";
    }
    return "?";
}

// One WebDriver command of a walk.
struct CommandTime {
    std::string name;
    double seconds = 0;
    bool submits = false;  // a key sequence with Enter in it
};

// One carrier's walk on one side.
struct CarrierTime {
    long mc = 0;
    double seconds = 0;
    double lookup_seconds = 0;
    std::vector<CommandTime> commands;
    nlohmann::json record;  // null when skipped
    std::vector<std::string> lines;

    double page_loads = 0;
    double own_commands = 0;
    double between = 0;
    std::map<std::string, int> counts;

    // Page loads: the submit's key press and the new-window wait's polls
    // after it (every window list before the switch to the result window
    // but the walk's own second list), and the link clicks.
    void split() {
        page_loads = own_commands = 0;
        counts.clear();
        std::vector<bool> load(commands.size(), false);
        for (std::size_t i = 0; i < commands.size(); ++i) {
            const CommandTime& c = commands[i];
            ++counts[c.name];
            if (c.name == "ElementClick") load[i] = true;
            if (!c.submits) continue;
            load[i] = true;
            std::size_t j = i + 1;
            while (j < commands.size() && commands[j].name == "GetWindowHandles") ++j;
            for (std::size_t k = i + 1; k + 1 < j; ++k) load[k] = true;
        }
        for (std::size_t i = 0; i < commands.size(); ++i) {
            (load[i] ? page_loads : own_commands) += commands[i].seconds;
        }
        between = seconds - page_loads - own_commands;
    }
};

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

// What the engine's browser gets in the tests: the program's arguments and
// the test arguments with a fresh profile.
std::vector<std::string> bench_chrome_arguments(const std::filesystem::path& profile) {
    std::vector<std::string> args = wd::program_chrome_arguments();
    for (const std::string& a : testing::test_chrome_arguments(profile)) args.push_back(a);
    return args;
}

nlohmann::json record_json(const CarrierRecord& record) {
    nlohmann::json out = nlohmann::json::object();
    for (std::size_t i = 0; i < CARRIER_FIELD_COUNT; ++i) {
        const auto& value = record.values[i];
        out[std::string(CARRIER_FIELD_NAMES[i])] =
            value ? nlohmann::json(*value) : nlohmann::json();
    }
    return out;
}

// Our side: one session, the query page prepared as the engine prepares it,
// then, carrier by carrier, the walk and the clean-up.
class OurWalker {
  public:
    OurWalker(const std::string& driver_url, const testing::FakeFmcsaSite& site,
              const std::filesystem::path& profile, std::chrono::milliseconds poll)
        : site_(site) {
        wd::ChromeOptions chrome;
        chrome.args = bench_chrome_arguments(profile);
        session_ = wd::Session::create(driver_url, chrome);
        try {
            session_->set_command_observer([this](wd::Command command, const nlohmann::json& body,
                                                  Clock::duration took) {
                bool submits = false;
                if (command == wd::Command::ElementSendKeys && body.contains("text")) {
                    submits =
                        body["text"].get<std::string>().find(wd::keys::ENTER) != std::string::npos;
                }
                commands_.push_back(
                    {command_name(command), std::chrono::duration<double>(took).count(), submits});
            });
            wait_.emplace(*session_, WAIT_LIMIT, poll);
            session_->navigate(site.safer_url() + "/CompanySnapshot.aspx");
            wait_->value_of(clickable_element(wd::By::css("input[value='MC_MX']"))).click();
            original_ = session_->window_handle();
        } catch (...) {
            session_->quit();
            throw;
        }
    }
    ~OurWalker() {
        try {
            session_->quit();
        } catch (...) {
        }
    }

    CarrierTime walk(long mc) {
        CarrierTime carrier;
        carrier.mc = mc;
        commands_.clear();
        const std::string open_data = site_.open_data_url();
        WalkContext context{
            session_.get(),
            &*wait_,
            original_,
            [&](const std::string& line) { carrier.lines.push_back(line); },
            [&](std::string_view dot, std::string_view legal_name) {
                const auto t = Clock::now();
                auto names = fetch_officer_names(
                    dot, legal_name,
                    [&](const std::string& line) { carrier.lines.push_back(line); }, open_data);
                carrier.lookup_seconds = std::chrono::duration<double>(Clock::now() - t).count();
                return names;
            },
        };
        const auto started = Clock::now();
        WalkResult walked = scrape_carrier(static_cast<std::uint64_t>(mc), context);
        if (const WindowsBack back =
                return_to_query_window(*session_, original_, walked.result_window);
            back.kind != WindowsBack::Kind::Back) {
            throw std::runtime_error("our walk did not get back to the query window " +
                                     back.left_open);
        }
        carrier.seconds = std::chrono::duration<double>(Clock::now() - started).count();
        carrier.commands = commands_;
        if (walked.record) carrier.record = record_json(*walked.record);
        return carrier;
    }

  private:
    const testing::FakeFmcsaSite& site_;
    std::shared_ptr<wd::Session> session_;
    std::optional<wd::Wait> wait_;
    std::string original_;
    std::vector<CommandTime> commands_;
};

// The Selenium side, on the same ChromeDriver as ours.
class SeleniumWalker {
  public:
    SeleniumWalker(const std::string& driver_url, const testing::FakeFmcsaSite& site,
                   const std::filesystem::path& dir)
        : process_(driver_url, site, bench_chrome_arguments(dir / "profile"), dir) {}

    CarrierTime walk(long mc) {
        const nlohmann::json c = process_.walk(mc);
        CarrierTime carrier;
        carrier.mc = c["mc"].get<long>();
        carrier.seconds = c["seconds"].get<double>();
        carrier.lookup_seconds = c["lookup"].get<double>();
        for (const auto& command : c["commands"]) {
            carrier.commands.push_back(
                {command[0].get<std::string>(), command[1].get<double>(), command[2].get<bool>()});
        }
        carrier.record = c["record"];
        for (const auto& l : c["lines"]) carrier.lines.push_back(l.get<std::string>());
        return carrier;
    }

  private:
    bench::SeleniumWalkProcess process_;
};

// The engine, as a user's run walks the range. Its log tells each carrier's
// start ("Processing MC Number") and the end of the last (the final write).
// `between` runs at each carrier's start, before the engine's walk; the time
// it takes is left out of the engine's figures.
std::vector<double> run_engine(const testing::FakeFmcsaSite& site, long first_mc, std::size_t count,
                               const std::filesystem::path& dir, std::chrono::milliseconds poll,
                               const std::function<void(long mc, std::size_t n)>& between) {
    testing::ScopedWorkingDir cwd(dir);
    testing::FakeHttpServer lead_server;
    lead_server.reply("POST", "/leads/progress/", 200, "{}");
    QuellvarAPIClient lead_client(lead_server.base_url(), "https://wa.me/");
    set_user_onboarded("bench@example.com");

    std::mutex mutex;
    std::vector<std::string> lines;
    std::vector<std::pair<Clock::time_point, Clock::time_point>> starts;  // called, returned
    std::optional<Clock::time_point> final_write;
    std::exception_ptr failure;
    ScraperEngineOptions options;
    options.safer_url = site.safer_url();
    options.open_data_url = site.open_data_url();
    options.lead_client = &lead_client;
    options.driver = testing::test_driver_options(dir / "engine");
    options.poll_interval = poll;
    options.watermark = dir / "no-watermark.png";
    ScraperEngine engine(
        [&](const std::string& line) {
            const auto called = Clock::now();
            {
                std::lock_guard lock(mutex);
                lines.push_back(line);
                if (line.starts_with("FINAL WRITE")) final_write = called;
            }
            if (!line.starts_with("Processing MC Number: ")) return;
            const std::size_t n = starts.size();
            if (!failure) {
                try {
                    between(first_mc + static_cast<long>(n), n);
                } catch (...) {
                    failure = std::current_exception();
                }
            }
            std::lock_guard lock(mutex);
            starts.emplace_back(called, Clock::now());
        },
        options);
    engine.start(RunRequest{static_cast<std::uint64_t>(first_mc), count, dir.string(), "leads"});
    if (!engine.wait_for_worker(std::chrono::minutes(60))) {
        engine.close();
        throw std::runtime_error("the engine's run did not end");
    }
    if (failure) std::rethrow_exception(failure);
    std::lock_guard lock(mutex);
    int extracted = 0;
    for (const auto& line : lines)
        extracted += line.starts_with("Data Extracted for MC Number ") ? 1 : 0;
    if (starts.size() != count || !final_write || extracted != static_cast<int>(count)) {
        std::string all;
        for (const auto& line : lines) all += line + "\n";
        throw std::runtime_error("the engine's run went wrong:\n" + all);
    }
    std::vector<double> seconds;
    for (std::size_t i = 0; i < count; ++i) {
        const Clock::time_point end = i + 1 < count ? starts[i + 1].first : *final_write;
        seconds.push_back(std::chrono::duration<double>(end - starts[i].second).count());
    }
    return seconds;
}

void trace(const char* side, const CarrierTime& carrier) {
    std::fprintf(stderr, "%s, MC %ld, %.3f s:\n", side, carrier.mc, carrier.seconds);
    for (const CommandTime& c : carrier.commands) {
        std::fprintf(stderr, "  %-24s %8.2f ms%s\n", c.name.c_str(), c.seconds * 1000,
                     c.submits ? "  (submits)" : "");
    }
}

// Both sides must have read the same: a timing of a walk that went wrong
// means nothing.
int check_same_walk(const CarrierTime& ours, const CarrierTime& theirs,
                    const testing::FakeCarrier& carrier) {
    int problems = 0;
    auto complain = [&](const std::string& what) {
        std::fprintf(stderr, "MC %ld: %s\n", ours.mc, what.c_str());
        ++problems;
    };
    if (ours.lines != theirs.lines) {
        complain("the log lines differ: " + nlohmann::json(ours.lines).dump() + " / " +
                 nlohmann::json(theirs.lines).dump());
    }
    const auto expected = testing::expected_record(carrier);
    if (!expected || ours.record.is_null() || theirs.record.is_null()) {
        complain("no record");
        return problems;
    }
    for (const auto& [name, value] : *expected) {
        const nlohmann::json want = value ? nlohmann::json(*value) : nlohmann::json();
        if (ours.record.value(name, nlohmann::json("<missing>")) != want) {
            complain("our " + name + " is " + ours.record.value(name, nlohmann::json()).dump() +
                     ", not " + want.dump());
        }
        if (name == "Legal Name" || name == "State") continue;  // not worked out in Python
        if (theirs.record.value(name, nlohmann::json("<missing>")) != want) {
            complain("Selenium's " + name + " is " +
                     theirs.record.value(name, nlohmann::json()).dump() + ", not " + want.dump());
        }
    }
    return problems;
}

void print_row(const char* what, const std::vector<double>& ours, const std::vector<double>& sel,
               double scale = 1.0, const char* unit = "s") {
    const double a = median(ours) * scale, b = median(sel) * scale;
    std::printf("  %-30s %9.3f %9.3f %7.2fx   p90 %.3f / %.3f %s\n", what, a, b,
                b > 0 ? a / b : 0.0, percentile(ours, 0.9) * scale, percentile(sel, 0.9) * scale,
                unit);
}

template <class F>
std::vector<double> each(const std::vector<CarrierTime>& carriers, F f) {
    std::vector<double> out;
    for (const CarrierTime& c : carriers) out.push_back(f(c));
    return out;
}

// Per command kind: calls per carrier and the median time of one call.
void print_commands(const std::vector<CarrierTime>& ours, const std::vector<CarrierTime>& sel) {
    std::map<std::string, std::pair<std::vector<double>, std::vector<double>>> calls;
    std::map<std::string, std::pair<double, double>> counts;
    for (const CarrierTime& c : ours) {
        for (const CommandTime& t : c.commands) {
            calls[t.name].first.push_back(t.seconds);
            counts[t.name].first += 1.0 / static_cast<double>(ours.size());
        }
    }
    for (const CarrierTime& c : sel) {
        for (const CommandTime& t : c.commands) {
            calls[t.name].second.push_back(t.seconds);
            counts[t.name].second += 1.0 / static_cast<double>(sel.size());
        }
    }
    std::printf("\n  %-26s %13s %17s %17s\n", "per command kind", "calls/carrier", "median ms/call",
                "total ms/carrier");
    std::printf("  %-26s %6s %6s %8s %8s %8s %8s\n", "", "ours", "Sel.", "ours", "Sel.", "ours",
                "Sel.");
    for (const auto& [name, pair] : calls) {
        double total_ours = 0, total_sel = 0;
        for (double v : pair.first) total_ours += v;
        for (double v : pair.second) total_sel += v;
        std::printf("  %-26s %6.1f %6.1f %8.2f %8.2f %8.1f %8.1f\n", name.c_str(),
                    counts[name].first, counts[name].second, median(pair.first) * 1000,
                    median(pair.second) * 1000,
                    total_ours * 1000 / static_cast<double>(ours.size()),
                    total_sel * 1000 / static_cast<double>(sel.size()));
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int n = std::max(2, argc > 1 ? std::atoi(argv[1]) : 50);
    const std::chrono::milliseconds poll = argc > 2 ? std::chrono::milliseconds(std::atoi(argv[2]))
                                                    : ScraperEngineOptions{}.poll_interval;

    int status = 0;
    try {
        testing::TempDir dir;
        testing::FakeFmcsaSite site(testing::make_carriers(FIRST_MC, n));
        wd::ServiceOptions service_options;
        service_options.environment = {std::string(testing::BROWSER_MARK_NAME) + "=" +
                                       testing::browser_mark()};
        wd::ChromeService service(wd::find_chromedriver(), service_options);
        std::vector<CarrierTime> ours, sel;
        std::vector<double> engine;
        try {
            std::filesystem::create_directories(dir / "ours");
            std::filesystem::create_directories(dir / "selenium");
            std::filesystem::create_directories(dir / "engine");
            OurWalker our_walker(service.url(), site, dir / "ours" / "profile", poll);
            SeleniumWalker selenium_walker(service.url(), site, dir / "selenium");
            // The warm-up: each side's first carrier, left out.
            our_walker.walk(FIRST_MC);
            selenium_walker.walk(FIRST_MC);
            const bool trace_wanted = std::getenv("QUELLVAR_BENCH_TRACE") != nullptr;
            engine =
                run_engine(site, FIRST_MC, static_cast<std::size_t>(n), dir / "engine", poll,
                           [&](long mc, std::size_t k) {
                               if (k % 2 == 0) {
                                   ours.push_back(our_walker.walk(mc));
                                   sel.push_back(selenium_walker.walk(mc));
                               } else {
                                   sel.push_back(selenium_walker.walk(mc));
                                   ours.push_back(our_walker.walk(mc));
                               }
                               if (trace_wanted && k == 1)
                                   trace("ours", ours.back()), trace("Selenium", sel.back());
                               if ((k + 1) % 10 == 0) {
                                   std::fprintf(stderr, "%zu of %d carriers walked\n", k + 1, n);
                               }
                           });
            // The engine's first carrier was its warm-up.
            engine.erase(engine.begin());
        } catch (...) {
            service.stop();
            throw;
        }
        service.stop();

        int problems = 0;
        for (std::size_t i = 0; i < ours.size(); ++i) {
            problems += check_same_walk(ours[i], sel[i], site.carriers()[ours[i].mc - FIRST_MC]);
        }
        for (auto* side : {&ours, &sel}) {
            for (CarrierTime& c : *side) c.split();
        }

        std::printf(
            "carrier page walk over %d carriers, interleaved carrier by carrier;\n"
            "our waits poll every %lld ms, Selenium's every 500 ms\n",
            n, static_cast<long long>(poll.count()));
        std::printf("  %-30s %9s %9s %8s\n", "median per carrier, s", "ours", "Selenium", "ratio");
        print_row("walk + clean-up", each(ours, [](auto& c) { return c.seconds; }),
                  each(sel, [](auto& c) { return c.seconds; }));
        print_row("  page loads", each(ours, [](auto& c) { return c.page_loads; }),
                  each(sel, [](auto& c) { return c.page_loads; }));
        print_row("  own commands", each(ours, [](auto& c) { return c.own_commands; }),
                  each(sel, [](auto& c) { return c.own_commands; }));
        print_row("  between commands", each(ours, [](auto& c) { return c.between; }),
                  each(sel, [](auto& c) { return c.between; }));
        print_row("    of which officer lookup",
                  each(ours, [](auto& c) { return c.lookup_seconds; }),
                  each(sel, [](auto& c) { return c.lookup_seconds; }));
        print_row("engine run, per carrier", engine, each(sel, [](auto& c) { return c.seconds; }));
        print_commands(ours, sel);
        if (problems) {
            std::fprintf(stderr, "%d differences between the walks; the figures are suspect\n",
                         problems);
            status = 1;
        }
    } catch (const std::exception& e) {
        std::cerr << "benchmark failed: " << e.what() << "\n";
        status = 1;
    }
    return status;
}
