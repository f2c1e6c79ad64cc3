// Carriers per minute of whole runs with several browsers, on the fake FMCSA
// site with every SAFER and SMS answer held back 300 ms, as a distant site's
// are. Cases, each on a range and in a folder of its own:
//   - the engine with 1, 2 and 4 browsers on this machine;
//   - the engine with 2 browsers through a Selenium Grid on 127.0.0.1 (a hub
//     and two nodes), skipped with a note when the Selenium server jar is
//     missing;
//   - the serial walk done with Python's Selenium bindings
//     (bench/selenium_walk.py, one browser), told each MC number in turn.
//
// Usage: workers_bench [carriers per case, default 40]
// Environment: QUELLVAR_BENCH_CASES (some of "selenium 1 2 4 grid"),
// QUELLVAR_BENCH_CHROME_ARGS (more Chrome arguments for the engine's cases).
// (other arguments, such as those meant for the other benchmarks, are
// ignored)
//
// Walk time: from the first query the site receives (the first carrier's
// submit) to the run's last line, "--- Task Finished ---" (for the Selenium
// walk: its last carrier's result). The first browser's start is left out;
// the start of the further browsers is not, as they come up while the first
// one walks (the "ramp" below says how long that took). With several
// browsers the lines of an MC number only go out when it ends, so the first
// "Processing MC Number" line cannot mark the start.
//
// CPU per carrier: the busy time of the whole machine over the walk time
// (user, nice, system, irq, softirq and steal in /proc/stat), divided by the
// carriers. It counts everything running, the browsers, ChromeDriver, the
// Grid's Java processes, the site and whatever else the machine does;
// "busy" is that time as a share of all cores.
//
// Tree CPU per carrier: the processor time over the walk time of the case's
// own process tree alone, read every 100 ms from /proc: ChromeDriver and
// every process descended from it (Chromium's browser, zygotes, renderers,
// GPU and utility processes), and the client that drives them: for the
// Selenium walk its Python process, for the engine this benchmark's own
// process less its threads that serve the fake site and read /proc (both
// named, and kept apart). A process that ends between two readings loses at
// most its last 100 ms. A second table splits the time by kind of process.
// Peak MB: the largest sum, over one reading, of the proportional set size
// (PSS, /proc/PID/smaps_rollup) of ChromeDriver and the Chromium processes,
// with each kind's share at that reading.
//
// QUELLVAR_BENCH_TRACE: every request the site received and every line of
// each run, timed from its first query, on standard error.
// QUELLVAR_BENCH_CHROME_BINARY: the browser the engine's cases start (to
// weigh another one, such as Chromium's headless shell).
//
// The Selenium walk starts Chrome as a plain Selenium script does
// (PLAIN_SCRIPT_ARGUMENTS), so that it stays the same yardstick whatever
// arguments the program gives its own browsers.
//
// Runs Chromium without its sandbox, since benchmarks run as root here like
// the tests.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "fake_fmcsa_site.hpp"
#include "platform/process.hpp"
#include "scraper_engine.hpp"
#include "selenium_grid.hpp"
#include "selenium_walk_process.hpp"
#include "temp_dir.hpp"
#include "test_browser.hpp"
#include "webdriver/chrome_service.hpp"
#include "webdriver/driver.hpp"

using namespace quellvar;
using namespace std::chrono_literals;
namespace wd = quellvar::webdriver;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto ANSWER_DELAY = 300ms;
constexpr auto RUN_LIMIT = std::chrono::minutes(30);

double seconds_between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

std::string load_average() {
    std::ifstream in("/proc/loadavg");
    double one = 0, five = 0, fifteen = 0;
    in >> one >> five >> fifteen;
    char text[64];
    std::snprintf(text, sizeof text, "%.2f %.2f %.2f", one, five, fifteen);
    return text;
}

double load_average_1() {
    std::ifstream in("/proc/loadavg");
    double one = 0;
    in >> one;
    return one;
}

// The machine's CPU time in clock ticks, from the "cpu" line of /proc/stat.
struct CpuTicks {
    long long busy = 0;
    long long total = 0;
};

CpuTicks read_cpu_ticks() {
    std::ifstream in("/proc/stat");
    std::string name;
    long long user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0, steal = 0;
    in >> name >> user >> nice >> system >> idle >> iowait >> irq >> softirq >> steal;
    if (name != "cpu") throw std::runtime_error("/proc/stat has no cpu line");
    const long long busy = user + nice + system + irq + softirq + steal;
    return {busy, busy + idle + iowait};
}

// The benchmark's threads that read /proc: their time is left out of the
// engine's.
constexpr const char* SAMPLER_THREAD_NAME = "bench-sampler";

// Reads /proc/stat every 50 ms while it lives, so that the CPU time between
// two moments known only afterwards can be looked up.
class CpuSampler {
  public:
    CpuSampler() {
        sample();
        thread_ = std::thread([this] {
            ::pthread_setname_np(::pthread_self(), SAMPLER_THREAD_NAME);
            while (!done_) {
                std::this_thread::sleep_for(50ms);
                sample();
            }
        });
    }
    ~CpuSampler() { finish(); }
    CpuSampler(const CpuSampler&) = delete;
    CpuSampler& operator=(const CpuSampler&) = delete;

    void finish() {
        if (thread_.joinable()) {
            done_ = true;
            thread_.join();
            sample();
        }
    }

    // The ticks from the sample nearest `from` to the one nearest `to`.
    CpuTicks between(Clock::time_point from, Clock::time_point to) const {
        std::lock_guard lock(mutex_);
        const CpuTicks a = nearest(from), b = nearest(to);
        return {b.busy - a.busy, b.total - a.total};
    }

  private:
    void sample() {
        const CpuTicks ticks = read_cpu_ticks();
        std::lock_guard lock(mutex_);
        samples_.emplace_back(Clock::now(), ticks);
    }
    CpuTicks nearest(Clock::time_point t) const {
        const auto best =
            std::min_element(samples_.begin(), samples_.end(), [&](const auto& a, const auto& b) {
                return std::chrono::abs(a.first - t) < std::chrono::abs(b.first - t);
            });
        return best->second;
    }

    mutable std::mutex mutex_;
    std::vector<std::pair<Clock::time_point, CpuTicks>> samples_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// What a plain Selenium script passes to a headless Chrome, and what the
// program passed before it trimmed Chrome's own work.
const std::vector<std::string> PLAIN_SCRIPT_ARGUMENTS = {
    "--headless=new", "--disable-gpu", "--disable-dev-shm-usage", "--window-size=1920,1080"};

// Processor ticks a process has used itself (utime + stime), from
// /proc/PID/stat; -1 when it is gone.
long long own_ticks(const std::string& pid) {
    std::ifstream in("/proc/" + pid + "/stat");
    std::string line;
    if (!std::getline(in, line)) return -1;
    const auto close = line.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    long long utime = 0, stime = 0;
    // Fields 3 to 15 of stat; utime and stime are 14 and 15.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stoll(field);
        if (i == 15) stime = std::stoll(field);
    }
    return utime + stime;
}

long pss_kb(const std::string& pid) {
    std::ifstream in("/proc/" + pid + "/smaps_rollup");
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("Pss:")) return std::stol(line.substr(4));
    }
    return 0;
}

// What a process of a case's tree is, from its command line: "chromedriver",
// "browser" (Chromium's first process), "renderer", "gpu", "network",
// "storage", "utility" (the other utility processes), "zygote",
// "crashpad", or "client" (the Python script that drives a browser).
std::string process_kind(const std::string& pid) {
    std::ifstream in("/proc/" + pid + "/cmdline", std::ios::binary);
    std::string command_line((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
    std::vector<std::string> words;
    for (std::size_t at = 0; at < command_line.size();) {
        const auto zero = command_line.find('\0', at);
        words.push_back(command_line.substr(at, zero - at));
        if (zero == std::string::npos) break;
        at = zero + 1;
    }
    if (words.empty()) return "gone";
    const auto has = [&](const std::string& text) {
        return std::any_of(words.begin(), words.end(),
                           [&](const std::string& w) { return w.find(text) != std::string::npos; });
    };
    const std::string program = std::filesystem::path(words[0]).filename().string();
    if (program.find("chromedriver") != std::string::npos) return "chromedriver";
    if (program.find("python") != std::string::npos) return "client";
    if (has("--type=renderer")) return "renderer";
    if (has("--type=gpu-process")) return "gpu";
    if (has("--type=zygote")) return "zygote";
    if (has("--type=crashpad-handler")) return "crashpad";
    if (has("network.mojom.NetworkService")) return "network";
    if (has("storage.mojom.StorageService")) return "storage";
    if (has("--type=utility")) return "utility";
    return "browser";
}

// `roots` and every process descended from them. Chromium's zygote and the
// processes it forks overwrite their environment with their titles, so the
// mark in it is found only on the browser and the zygote's parents.
std::vector<pid_t> tree_of(const std::vector<pid_t>& roots) {
    std::map<pid_t, std::vector<pid_t>> children;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "stat");
        std::string line;
        if (!std::getline(in, line)) continue;
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(line.substr(close + 2));
        char state = 0;
        pid_t parent = 0;
        fields >> state >> parent;
        children[parent].push_back(static_cast<pid_t>(std::stol(name)));
    }
    std::vector<pid_t> all;
    std::vector<pid_t> next = roots;
    while (!next.empty()) {
        const pid_t pid = next.back();
        next.pop_back();
        if (std::find(all.begin(), all.end(), pid) != all.end()) continue;
        all.push_back(pid);
        if (const auto found = children.find(pid); found != children.end())
            next.insert(next.end(), found->second.begin(), found->second.end());
    }
    return all;
}

// The processor ticks of this process's threads named `thread_name`.
long long thread_ticks(const std::string& thread_name) {
    long long total = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name != thread_name) continue;
        const long long ticks = own_ticks("self/task/" + task.path().filename().string());
        if (ticks > 0) total += ticks;
    }
    return total;
}

// Reads the processor time and memory of one case's process tree every
// 100 ms: the processes that carry `mark`, and with `self`, this process
// less its threads that serve the fake site (whose share is kept apart, as
// "site", and counted in no total).
class TreeSampler {
  public:
    TreeSampler(std::string mark, bool self) : mark_(std::move(mark)), self_(self) {
        sample();
        thread_ = std::thread([this] {
            ::pthread_setname_np(::pthread_self(), SAMPLER_THREAD_NAME);
            while (!done_) {
                std::this_thread::sleep_for(100ms);
                sample();
            }
        });
    }
    ~TreeSampler() { finish(); }
    TreeSampler(const TreeSampler&) = delete;
    TreeSampler& operator=(const TreeSampler&) = delete;

    void finish() {
        if (thread_.joinable()) {
            done_ = true;
            thread_.join();
        }
    }

    // The tree's processor seconds between two moments, by kind of process.
    std::map<std::string, double> cpu_seconds_by_kind(Clock::time_point from,
                                                      Clock::time_point to) const {
        std::lock_guard lock(mutex_);
        std::map<std::string, long long> at_from, at_to;
        for (const auto& s : samples_) {
            if (s.at <= from) {
                for (const auto& [pid, ticks] : s.ticks) at_from[pid] = ticks;
            }
            if (s.at <= to) {
                for (const auto& [pid, ticks] : s.ticks) at_to[pid] = ticks;
            }
        }
        std::map<std::string, double> by_kind;
        for (const auto& [pid, ticks] : at_to) {
            const auto before = at_from.find(pid);
            const long long used = ticks - (before == at_from.end() ? 0 : before->second);
            by_kind[kinds_.at(pid)] +=
                static_cast<double>(used) / static_cast<double>(::sysconf(_SC_CLK_TCK));
        }
        return by_kind;
    }
    // The tree's processor seconds between two moments, the site's left out.
    double cpu_seconds(Clock::time_point from, Clock::time_point to) const {
        double total = 0;
        for (const auto& [kind, seconds] : cpu_seconds_by_kind(from, to)) {
            if (kind != "site") total += seconds;
        }
        return total;
    }
    double peak_mb() const { return static_cast<double>(peak().total_kb) / 1024.0; }
    // The memory of each kind of process at the moment of the peak, in MB.
    std::map<std::string, double> peak_mb_by_kind() const {
        std::map<std::string, double> by_kind;
        for (const auto& [kind, kb] : peak().by_kind)
            by_kind[kind] = static_cast<double>(kb) / 1024.0;
        return by_kind;
    }

  private:
    struct Memory {
        long total_kb = 0;
        std::map<std::string, long> by_kind;
    };
    struct Sample {
        Clock::time_point at;
        std::map<std::string, long long> ticks;
        Memory pss;  // of the marked processes
    };

    Memory peak() const {
        std::lock_guard lock(mutex_);
        Memory best;
        for (const auto& s : samples_) {
            if (s.pss.total_kb > best.total_kb) best = s.pss;
        }
        return best;
    }

    void sample() {
        Sample s;
        s.at = Clock::now();
        std::map<std::string, std::string> new_kinds;
        for (const pid_t number : tree_of(testing::pids_carrying(mark_))) {
            const std::string pid = std::to_string(number);
            const long long ticks = own_ticks(pid);
            if (ticks < 0) continue;
            // Read each time: a process just forked still shows its
            // parent's command line (the browser's or the zygote's).
            std::string kind = process_kind(pid);
            if (kind == "gone") {
                std::lock_guard lock(mutex_);
                const auto known = kinds_.find(pid);
                kind = known == kinds_.end() ? "browser" : known->second;
            }
            new_kinds[pid] = kind;
            s.ticks[pid] = ticks;
            const long kb = pss_kb(pid);
            s.pss.total_kb += kb;
            s.pss.by_kind[kind] += kb;
        }
        if (self_) {
            // The benchmark's own samplers are nobody's cost.
            const long long site = thread_ticks(testing::FAKE_SITE_THREAD_NAME);
            const long long samplers = thread_ticks(SAMPLER_THREAD_NAME);
            s.ticks["self"] = own_ticks("self") - site - samplers;
            s.ticks["site"] = site;
            new_kinds["self"] = "client";
            new_kinds["site"] = "site";
        }
        std::lock_guard lock(mutex_);
        for (auto& [pid, kind] : new_kinds) kinds_[pid] = kind;
        samples_.push_back(std::move(s));
    }

    const std::string mark_;
    const bool self_;
    mutable std::mutex mutex_;
    std::vector<Sample> samples_;
    std::map<std::string, std::string> kinds_;  // pid -> kind, as first seen
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// One row of the table.
struct CaseResult {
    std::string name;
    int workers = 1;
    bool ran = false;
    std::string note;  // why it did not run, or what went wrong
    int carriers = 0;
    int records = 0;
    double walk_seconds = 0;
    double tail_seconds = -1;  // final write and browser quits, after the last carrier
    double ramp_seconds = -1;  // until the last browser's query page was asked for
    double cpu_seconds = 0;
    double busy_share = 0;
    double tree_cpu_seconds = 0;
    double peak_mb = 0;
    std::map<std::string, double> cpu_by_kind;   // tree seconds, the site's apart
    std::map<std::string, double> peak_by_kind;  // MB at the peak
    double load_at_start = 0;

    double per_minute() const { return walk_seconds > 0 ? carriers * 60.0 / walk_seconds : 0; }
};

// The moment the site received its first query (a carrier's submit), and
// those at which it was asked for the query page, in order.
Clock::time_point first_query(const testing::FakeFmcsaSite& site) {
    for (const auto& request : site.safer().requests()) {
        if (request.path == "/query.asp") return request.received;
    }
    throw std::runtime_error("the site received no query");
}

std::vector<Clock::time_point> query_page_loads(const testing::FakeFmcsaSite& site) {
    std::vector<Clock::time_point> loads;
    for (const auto& request : site.safer().requests()) {
        if (request.method == "GET" && request.path == "/CompanySnapshot.aspx")
            loads.push_back(request.received);
    }
    return loads;
}

// QUELLVAR_BENCH_TRACE: every request the site received and every line of
// the run, with its time from the first query, on standard error: where a
// carrier's time goes.
void trace(const testing::FakeFmcsaSite& site, Clock::time_point start,
           const std::vector<std::pair<Clock::time_point, std::string>>& lines) {
    std::vector<std::pair<Clock::time_point, std::string>> all = lines;
    for (const auto* server : {&site.safer(), &site.sms()}) {
        for (const auto& request : server->requests())
            all.emplace_back(request.received, "  < " + request.method + " " + request.path);
    }
    std::stable_sort(all.begin(), all.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [at, text] : all)
        std::fprintf(stderr, "%8.3f %s\n", seconds_between(start, at), text.c_str());
}

testing::FakeSiteOptions delayed_site() {
    testing::FakeSiteOptions options;
    options.answer_delay = ANSWER_DELAY;
    return options;
}

// Waits for the processes that carry `owner`'s mark to end; kills (and names)
// any that are still there after `limit`. True when none was left.
bool none_left_behind(const std::filesystem::path& owner, std::chrono::milliseconds limit) {
    const std::string mark = std::string(testing::OWNER_MARK_NAME) + "=" + owner.string();
    if (testing::no_process_carrying(mark, limit)) return true;
    std::fprintf(stderr, "left running: %s\n", testing::describe_processes_carrying(mark).c_str());
    for (pid_t pid : testing::pids_carrying(mark)) ::kill(pid, SIGKILL);
    return false;
}

// A whole run of the engine over `count` fresh carriers from `first_mc`.
// `grid`: the browsers come from there instead of this machine.
CaseResult run_engine(const std::string& name, int workers, long first_mc, int count,
                      testing::SeleniumGrid* grid) {
    CaseResult result;
    result.name = name;
    result.workers = workers;
    result.carriers = count;

    testing::TempDir dir;
    // No settings file here: the run reports to no lead server.
    testing::ScopedWorkingDir cwd(dir.path());
    testing::FakeFmcsaSite site(testing::make_carriers(first_mc, count), delayed_site());

    ScraperEngine::Options options;
    options.safer_url = site.safer_url();
    options.open_data_url = site.open_data_url();
    options.driver = grid ? grid->driver_options() : testing::test_driver_options(dir.path());
    const std::string grid_url = options.driver.grid_url;
    options.wait_limit = 5s;
    options.watermark = dir / "no-watermark.png";
    // QUELLVAR_BENCH_CHROME_ARGS: more Chrome arguments, blank-separated, to
    // weigh what they cost or save.
    // QUELLVAR_BENCH_CHROME_BINARY: another browser. Its profile is the one
    // ChromeDriver makes (in the service's own folder): Chromium's headless
    // shell opens no page in a profile folder named for it.
    if (const char* binary = std::getenv("QUELLVAR_BENCH_CHROME_BINARY")) {
        options.driver.chrome_binary = binary;
        std::erase_if(options.driver.extra_chrome_args,
                      [](const std::string& a) { return a.starts_with("--user-data-dir="); });
    }
    if (const char* more = std::getenv("QUELLVAR_BENCH_CHROME_ARGS")) {
        std::istringstream words(more);
        for (std::string word; words >> word;) options.driver.extra_chrome_args.push_back(word);
    }

    std::mutex mutex;
    std::vector<std::pair<Clock::time_point, std::string>> lines;
    result.load_at_start = load_average_1();
    CpuSampler cpu;
    std::optional<TreeSampler> tree;
    if (!grid)
        tree.emplace(std::string(testing::OWNER_MARK_NAME) + "=" + dir.path().string(), true);
    RunOutcome outcome = RunOutcome::Running;
    {
        ScraperEngine engine(
            [&](const std::string& line) {
                const auto now = Clock::now();
                std::lock_guard lock(mutex);
                lines.emplace_back(now, line);
            },
            options);
        engine.start(RunRequest{static_cast<std::uint64_t>(first_mc),
                                static_cast<std::uint64_t>(count), dir.path().string(), "leads",
                                false, RunOptions{.browsers = workers, .grid_url = grid_url}});
        if (!engine.wait_for_worker(RUN_LIMIT)) {
            engine.close();
            throw std::runtime_error(name + ": the run did not end");
        }
        outcome = engine.outcome();
    }
    cpu.finish();
    if (tree) tree->finish();

    std::optional<Clock::time_point> finished, final_write;
    std::string all;
    for (const auto& [at, line] : lines) {
        all += line + "\n";
        if (line == "--- Task Finished ---") finished = at;
        if (line.starts_with("FINAL WRITE TO EXCEL WORKBOOK")) final_write = at;
        if (line.starts_with("Data Extracted for MC Number ")) ++result.records;
    }
    if (outcome != RunOutcome::Completed || !finished) {
        throw std::runtime_error(name + ": the run did not complete:\n" + all);
    }

    const Clock::time_point start = first_query(site);
    if (std::getenv("QUELLVAR_BENCH_TRACE")) trace(site, start, lines);
    result.walk_seconds = seconds_between(start, *finished);
    if (final_write) result.tail_seconds = seconds_between(*final_write, *finished);
    const auto loads = query_page_loads(site);
    if (workers > 1 && static_cast<int>(loads.size()) >= workers) {
        result.ramp_seconds = seconds_between(start, loads[static_cast<std::size_t>(workers - 1)]);
    }
    const CpuTicks ticks = cpu.between(start, *finished);
    result.cpu_seconds =
        static_cast<double>(ticks.busy) / static_cast<double>(::sysconf(_SC_CLK_TCK));
    result.busy_share = ticks.total > 0 ? static_cast<double>(ticks.busy) / ticks.total : 0;
    if (tree) {
        result.tree_cpu_seconds = tree->cpu_seconds(start, *finished);
        result.cpu_by_kind = tree->cpu_seconds_by_kind(start, *finished);
        result.peak_mb = tree->peak_mb();
        result.peak_by_kind = tree->peak_mb_by_kind();
    }
    result.ran = true;

    if (!grid && !none_left_behind(dir.path(), 15s)) {
        result.note = "browsers were left running";
        result.ran = false;
    }
    if (grid) {
        // The run quit its sessions: the nodes run no browser.
        for (int node = 0; node < grid->node_count(); ++node) {
            for (int i = 0; i < 150; ++i) {
                if (testing::test_browser_processes(grid->node_dir(node), "chromium").empty())
                    break;
                std::this_thread::sleep_for(100ms);
            }
            if (!testing::test_browser_processes(grid->node_dir(node), "chromium").empty()) {
                result.note = "a node kept a browser after the run";
                result.ran = false;
            }
        }
    }
    return result;
}

// The Selenium walk, on a ChromeDriver of its own whose browser carries the
// marks of this case's folder.
class SeleniumWalker {
  public:
    SeleniumWalker(const testing::FakeFmcsaSite& site, const std::filesystem::path& dir)
        : marks_{std::string(testing::BROWSER_MARK_NAME) + "=" + testing::browser_mark(),
                 std::string(testing::OWNER_MARK_NAME) + "=" + dir.string()},
          service_(wd::find_chromedriver(), service_options(marks_)),
          process_(std::in_place, service_.url(), site, chrome_arguments(dir), dir, marks_) {}
    ~SeleniumWalker() {
        process_.reset();
        service_.stop();
    }
    SeleniumWalker(const SeleniumWalker&) = delete;
    SeleniumWalker& operator=(const SeleniumWalker&) = delete;

    // Walks one MC number; true when it gave a record.
    bool walk(long mc) { return !process_->walk(mc)["record"].is_null(); }

  private:
    static wd::ServiceOptions service_options(const std::vector<std::string>& marks) {
        wd::ServiceOptions options;
        options.environment = marks;
        return options;
    }
    static std::vector<std::string> chrome_arguments(const std::filesystem::path& dir) {
        std::vector<std::string> chrome = PLAIN_SCRIPT_ARGUMENTS;
        for (const auto& a : testing::test_chrome_arguments(dir / "profile")) chrome.push_back(a);
        return chrome;
    }

    std::vector<std::string> marks_;
    wd::ChromeService service_;
    std::optional<bench::SeleniumWalkProcess> process_;
};

CaseResult run_selenium(long first_mc, int count) {
    CaseResult result;
    result.name = "Selenium walk (Python)";
    result.carriers = count;

    testing::TempDir dir;
    testing::FakeFmcsaSite site(testing::make_carriers(first_mc, count), delayed_site());
    std::optional<Clock::time_point> last_result;
    result.load_at_start = load_average_1();
    std::optional<CpuSampler> cpu;
    std::optional<TreeSampler> tree;
    {
        SeleniumWalker walker(site, dir.path());
        cpu.emplace();
        tree.emplace(std::string(testing::OWNER_MARK_NAME) + "=" + dir.path().string(), false);
        for (long mc = first_mc; mc < first_mc + count; ++mc) {
            result.records += walker.walk(mc) ? 1 : 0;
        }
        last_result = Clock::now();
    }
    cpu->finish();
    tree->finish();

    const Clock::time_point start = first_query(site);
    result.walk_seconds = seconds_between(start, *last_result);
    const CpuTicks ticks = cpu->between(start, *last_result);
    result.cpu_seconds =
        static_cast<double>(ticks.busy) / static_cast<double>(::sysconf(_SC_CLK_TCK));
    result.busy_share = ticks.total > 0 ? static_cast<double>(ticks.busy) / ticks.total : 0;
    result.tree_cpu_seconds = tree->cpu_seconds(start, *last_result);
    result.cpu_by_kind = tree->cpu_seconds_by_kind(start, *last_result);
    result.peak_mb = tree->peak_mb();
    result.peak_by_kind = tree->peak_mb_by_kind();
    result.ran = true;
    if (!none_left_behind(dir.path(), 15s)) {
        result.note = "browsers were left running";
        result.ran = false;
    }
    return result;
}

// Runs one case, turning a failure into a row that says so.
CaseResult attempt(const std::string& name, int workers, const std::function<CaseResult()>& run) {
    std::fprintf(stderr, "running: %s\n", name.c_str());
    try {
        return run();
    } catch (const std::exception& e) {
        CaseResult failed;
        failed.name = name;
        failed.workers = workers;
        failed.note = e.what();
        return failed;
    }
}

}  // namespace

int main(int argc, char** argv) {
    int carriers = 40;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--repeat") == 0) {
            ++i;  // workbook_bench's; its count is not ours
            continue;
        }
        char* end = nullptr;
        const long value = std::strtol(argv[i], &end, 10);
        if (end != argv[i] && *end == '\0' && value > 0) {
            carriers = static_cast<int>(value);
            break;
        }
    }
    carriers = std::max(2, carriers);

    std::printf(
        "whole runs over %d carriers per case, every SAFER and SMS answer delayed %lld ms\n",
        carriers, static_cast<long long>(ANSWER_DELAY.count()));
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    const int usable = ::sched_getaffinity(0, sizeof allowed, &allowed) == 0
                           ? CPU_COUNT(&allowed)
                           : static_cast<int>(std::thread::hardware_concurrency());
    std::printf("machine: %u cores, %d of them for this run (taskset), load average at start %s\n",
                std::thread::hardware_concurrency(), usable, load_average().c_str());
    std::fflush(stdout);

    // QUELLVAR_BENCH_CASES: the cases to run, of "selenium 1 2 4 grid" (all
    // by default), to weigh one change quickly.
    std::string cases = " selenium 1 2 4 grid ";
    if (const char* chosen = std::getenv("QUELLVAR_BENCH_CASES")) {
        cases = " " + std::string(chosen) + " ";
        std::printf("cases: %s\n", chosen);
    }
    const auto chosen = [&](const std::string& name) {
        return cases.find(" " + name + " ") != std::string::npos;
    };

    std::vector<CaseResult> results;
    std::vector<std::string> notes;
    if (chosen("selenium")) {
        results.push_back(
            attempt("Selenium walk (Python)", 1, [&] { return run_selenium(1000, carriers); }));
    }
    long first_mc = 2000;
    for (int workers : {1, 2, 4}) {
        const std::string name = "engine, " + std::to_string(workers) + " local";
        if (chosen(std::to_string(workers))) {
            results.push_back(attempt(name, workers, [&] {
                return run_engine(name, workers, first_mc, carriers, nullptr);
            }));
        }
        first_mc += 1000;
    }

    const std::string grid_name = "engine, 2 via Grid";
    const bool jar = std::filesystem::is_regular_file(testing::selenium_server_jar());
    if (chosen("grid") && !jar) {
        notes.push_back("Grid case skipped: no Selenium server jar at " +
                        testing::selenium_server_jar().string() + " (scripts/install-deps.sh)");
    } else if (chosen("grid")) {
        results.push_back(attempt(grid_name, 2, [&] {
            std::vector<std::filesystem::path> owners;
            CaseResult result;
            {
                testing::SeleniumGrid grid;
                for (int node = 0; node < grid.node_count(); ++node)
                    owners.push_back(grid.node_dir(node));
                notes.push_back("Grid (hub and " + std::to_string(grid.node_count()) +
                                " nodes) took " +
                                std::to_string(grid.start_time().count() / 1000.0).substr(0, 4) +
                                " s to start (not timed)");
                result = run_engine(grid_name, 2, first_mc, carriers, &grid);
            }
            for (const auto& owner : owners) {
                if (!none_left_behind(owner, 15s)) {
                    result.note = "the Grid left processes running";
                    result.ran = false;
                }
            }
            return result;
        }));
    }

    double one_worker = 0;
    for (const auto& r : results) {
        if (r.ran && r.name == "engine, 1 local") one_worker = r.per_minute();
    }
    auto speed_up = [&](const std::string& name) -> std::optional<double> {
        for (const auto& r : results) {
            if (r.ran && r.name == name && one_worker > 0) return r.per_minute() / one_worker;
        }
        return std::nullopt;
    };

    std::printf("\n  %-24s %8s %8s %11s %8s %10s %6s %11s %8s %6s %6s %5s\n", "case", "carriers",
                "walk s", "carriers/min", "vs 1", "CPU s/car.", "busy", "tree s/car.", "peak MB",
                "ramp s", "tail s", "load");
    int status = 0;
    for (const auto& r : results) {
        if (!r.ran) {
            std::printf("  %-24s did not run: %s\n", r.name.c_str(), r.note.c_str());
            status = 1;
            continue;
        }
        char ramp[16] = "-", tail[16] = "-";
        if (r.ramp_seconds >= 0) std::snprintf(ramp, sizeof ramp, "%.1f", r.ramp_seconds);
        if (r.tail_seconds >= 0) std::snprintf(tail, sizeof tail, "%.1f", r.tail_seconds);
        char tree[16] = "-", peak[16] = "-";
        if (r.tree_cpu_seconds > 0)
            std::snprintf(tree, sizeof tree, "%.2f", r.tree_cpu_seconds / r.carriers);
        if (r.peak_mb > 0) std::snprintf(peak, sizeof peak, "%.0f", r.peak_mb);
        std::printf("  %-24s %8d %8.1f %11.1f %7.2fx %10.2f %5.0f%% %11s %8s %6s %6s %5.2f\n",
                    r.name.c_str(), r.carriers, r.walk_seconds, r.per_minute(),
                    one_worker > 0 ? r.per_minute() / one_worker : 0.0, r.cpu_seconds / r.carriers,
                    r.busy_share * 100, tree, peak, ramp, tail, r.load_at_start);
        if (r.records != r.carriers) {
            notes.push_back(r.name + ": " + std::to_string(r.records) + " records of " +
                            std::to_string(r.carriers) + " carriers; its figures are suspect");
        }
    }
    std::printf(
        "  (busy: the machine's CPU use over the walk time, of all cores; ramp: until the last\n"
        "   browser asked for its query page; tail: final write and browser quits after the last\n"
        "   carrier, inside the walk time; load: 1-minute load average at the case's start)\n");

    std::printf("\nwhere the tree's time and memory go: CPU s a carrier (MB at the peak)\n");
    for (const auto& r : results) {
        if (!r.ran || r.cpu_by_kind.empty()) continue;
        std::string row;
        for (const auto& [kind, seconds] : r.cpu_by_kind) {
            char cell[96];
            const auto mb = r.peak_by_kind.find(kind);
            if (mb != r.peak_by_kind.end()) {
                std::snprintf(cell, sizeof cell, " %s %.3f (%.0f)", kind.c_str(),
                              seconds / r.carriers, mb->second);
            } else {
                std::snprintf(cell, sizeof cell, " %s %.3f", kind.c_str(), seconds / r.carriers);
            }
            row += cell;
        }
        std::printf("  %-24s%s\n", r.name.c_str(), row.c_str());
    }
    std::printf("  (site: the fake site's own threads, in no total)\n");

    std::printf("\ntargets:\n");
    const CaseResult* selenium = nullptr;
    const CaseResult* engine_one = nullptr;
    for (const auto& r : results) {
        if (r.ran && r.name == "Selenium walk (Python)") selenium = &r;
        if (r.ran && r.name == "engine, 1 local") engine_one = &r;
    }
    if (selenium && engine_one && selenium->tree_cpu_seconds > 0) {
        const double cpu = (engine_one->tree_cpu_seconds / engine_one->carriers) /
                           (selenium->tree_cpu_seconds / selenium->carriers);
        const double walk = (engine_one->walk_seconds / engine_one->carriers) /
                            (selenium->walk_seconds / selenium->carriers);
        std::printf("  tree CPU per carrier <= 0.4 of the Selenium walk's: %.2f %s\n", cpu,
                    cpu <= 0.4 ? "PASS" : "FAIL");
        std::printf("  walk time per carrier <= 0.5 of the Selenium walk's: %.2f %s\n", walk,
                    walk <= 0.5 ? "PASS" : "FAIL");
    }
    if (const auto four = speed_up("engine, 4 local")) {
        std::printf("  4 browsers >= 2.5x one browser: %.2fx %s\n", *four,
                    *four >= 2.5 ? "PASS" : "FAIL");
    }
    if (const auto two = speed_up("engine, 2 local")) {
        std::printf("  2 browsers >= 1.8x one browser: %.2fx %s\n", *two,
                    *two >= 1.8 ? "PASS" : "FAIL");
    } else {
        std::printf("  2 browsers >= 1.8x one browser: no figure\n");
    }
    for (const auto& note : notes) std::printf("note: %s\n", note.c_str());
    std::printf("load average at the end %s\n", load_average().c_str());
    return status;
}
