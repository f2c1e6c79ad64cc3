#include "terminal_runner.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "engine/run_estimate.hpp"
#include "engine/run_progress.hpp"
#include "log/log_colour.hpp"
#include "log/log_line.hpp"
#include "log/palette_colours.hpp"
#include "platform/close_requests.hpp"
#include "platform/terminal.hpp"
#include "settings/run_inputs.hpp"
#include "settings/run_options.hpp"
#include "status_line.hpp"

namespace quellvar {

namespace {

const char* const USAGE =
    "usage: quellvar-cli --start-mc N --count N --folder DIR --file NAME [--fresh]\n"
    "                    [--csv] [--workers N] [--rate R] [--proxy HOST:PORT]\n"
    "                    [--grid URL] [--chrome-arg ARG]...\n"
    "\n"
    "Walks COUNT MC numbers from N through the FMCSA pages and saves the carriers\n"
    "found to DIR/NAME.xlsx, printing the run's log as it goes. On a terminal, one\n"
    "status line at the bottom tells the progress, the pace and the time left, the\n"
    "counts and the browsers working; into a file or a pipe, a progress line follows\n"
    "each MC number. NO_COLOR set (not empty) prints the log without colours.\n"
    "\n"
    "  --csv             also saves the carriers to DIR/NAME.csv, written with the\n"
    "                    workbook every time: UTF-8 with a byte-order mark, a header\n"
    "                    row, RFC 4180 quoting. A field that begins with =, +, -, @,\n"
    "                    a tab, a carriage return or ' gets a ' in front, so that no\n"
    "                    spreadsheet takes it for a formula. A CSV that cannot be\n"
    "                    written is told in the log and stops nothing.\n"
    "  --chrome-arg ARG  adds ARG to the browser's command line after the program's\n"
    "                    own arguments; may be given several times. For running as\n"
    "                    root or in a container (--no-sandbox) and on closed networks\n"
    "                    (--disable-background-networking).\n"
    "  --fresh           starts the range over instead of resuming it (below).\n"
    "  --workers N       walks with N browsers side by side (1 to 16, default 1).\n"
    "                    The workbook keeps MC order; with more than one browser the\n"
    "                    lines of an MC number are printed together when it ends.\n"
    "  --rate R          at most R MC numbers a minute towards the site, all browsers\n"
    "                    together (default: no cap).\n"
    "  --proxy HOST:PORT sends every browser and every open-data lookup through the\n"
    "                    proxy server at HOST:PORT (an HTTP proxy), or at\n"
    "                    socks5://HOST:PORT; for users outside the US and Canada,\n"
    "                    whom the site refuses. A proxy that needs a user name and\n"
    "                    password is not supported.\n"
    "  --grid URL        takes the browsers from the Selenium Grid 4 hub at URL\n"
    "                    (http:// or https://) instead of starting them here. A\n"
    "                    session request waits up to 5 minutes in the Grid's queue;\n"
    "                    a hub that cannot be reached or refuses ends the run (exit 1).\n"
    "                    Any W3C WebDriver remote end serves as well: a ChromeDriver\n"
    "                    started with --port=PORT lends its own machine's browser.\n"
    "\n"
    "Resume: while a run is unfinished it keeps a journal beside its workbook\n"
    "(DIR/NAME.xlsx.journal). The same command again (same folder, file name, start\n"
    "and count) continues that run where it ended; a finished run removes its\n"
    "journal. A different range, or --fresh, starts a new run: a workbook, CSV or\n"
    "unfinished journal already under that name is kept as \"NAME (previous).xlsx\"\n"
    "(\"NAME (previous).csv\"). A resumed run that began with --csv goes on writing\n"
    "its CSV.\n"
    "\n"
    "Ctrl+C stops after the current MC number; a second Ctrl+C closes the browser at once.\n"
    "SIGTERM or SIGHUP (the terminal closed) ends the run as closing the window does:\n"
    "the browser is closed at once, what was gathered is saved, and the runner exits.\n"
    "Either way the records gathered so far are written to the workbook.\n"
    "\n"
    "MC numbers run from 1 to 9999999; a range may not pass the last one.\n"
    "\n"
    "Exit status: 0 when every MC number of the range was walked and the workbook\n"
    "written; 1 when the run ended otherwise (stopped, ended by a signal, the\n"
    "browser could not start, the query page could not be prepared, the site refused\n"
    "or did not answer, no workbook could be written, the engine crashed); 2 on bad\n"
    "input, before anything is started or made.\n";

// MC numbers as FMCSA hands them out: 1 to LAST_MC. The window takes any
// number, as typed; the terminal runner, which long unattended runs are
// started with, refuses a range that could only reach numbers that do not
// exist. Nothing but digits is checked here: check_run_inputs says the rest.
constexpr std::uint64_t LAST_MC = 9'999'999;

// Gives the refusal to print, or nullopt when there is no objection to the range. Text that does
// not parse also gives nullopt, so nullopt alone does not mean the input is valid;
// check_run_inputs must still run afterwards.
std::optional<std::string> check_mc_range(const std::string& start_text,
                                          const std::string& count_text) {
    const auto start = parse_run_number(start_text);
    const auto count = parse_run_number(count_text);
    if (!start || !count) return std::nullopt;
    const std::string last = std::to_string(LAST_MC);
    if (*start < 1 || *start > LAST_MC)
        return "Error: The starting MC number must be from 1 to " + last;
    if (*count < 1) return std::string("Error: Count must be at least 1");
    // Compares distances instead of adding start and count, so a huge count cannot overflow. The
    // checks above keep both subtractions from going below zero. From 9999990 the distance to the
    // last number is 9: a count of 10 passes, 11 is refused.
    if (*count - 1 > LAST_MC - *start)
        return "Error: The range runs past the last MC number (" + last + ")";
    return std::nullopt;
}

static_assert(webdriver::GRID_QUEUE_LIMIT == std::chrono::minutes(5),
              "the usage text quotes the Grid's queue limit");

// A terminal that does not say how wide it is.
constexpr int DEFAULT_COLUMNS = 80;

// Both counters are raised by the close listener and polled by the waiting loop in run_terminal.
// They belong to the process and are not reset when a run begins.
std::atomic<int> g_interrupts{0};
std::atomic<int> g_close_requests{0};

// The line's colour on a terminal: the window's dark set, which a terminal's
// dark background suits.
std::string colour_code(LogColour colour) {
    // No escape code leaves the text in the terminal's own foreground colour.
    if (colour == LogColour::Plain) return "";
    const Rgb rgb = log_line_rgb(colour, true);
    // The escape sequence for a 24-bit foreground colour: red 255, green 128, blue 0 gives
    // "38;2;255;128;0" between the bracket and the m.
    return "\033[38;2;" + std::to_string(rgb.r) + ";" + std::to_string(rgb.g) + ";" +
           std::to_string(rgb.b) + "m";
}

}  // namespace

std::string terminal_line(std::string_view line, bool colour) {
    const std::string shown = shown_log_line(line);
    if (!colour) return shown + '\n';
    // The colour is chosen from the text as shown, not from the raw line. The reset comes before
    // the newline so the colour does not run on into whatever is printed next.
    return colour_code(log_colour(shown)) + shown + "\033[0m\n";
}

namespace {

// What the command line asks for.
struct Arguments {
    std::string start_mc, count, folder, file;
    std::vector<std::string> chrome_args;
    RunOptions run_options;
    bool fresh = false;
};

// The command line's run, or the exit status when it was answered (--help)
// or refused, with what was said on the way.
std::variant<Arguments, int> read_arguments(const std::vector<std::string>& arguments) {
    const int argc = static_cast<int>(arguments.size());
    Arguments read;
    bool have_start = false, have_count = false, have_folder = false, have_file = false;
    RunOptions& run_options = read.run_options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = arguments[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << USAGE;
            return 0;
        }
        if (arg == "--fresh") {
            read.fresh = true;
            continue;
        }
        if (arg == "--csv") {
            run_options.csv = true;
            continue;
        }
        if (i + 1 >= argc) {
            std::cerr << terminal_line("quellvar-cli: " + arg + " needs a value", false) << '\n'
                      << USAGE;
            return 2;
        }
        const std::string value = arguments[++i];
        if (arg == "--start-mc") {
            read.start_mc = value, have_start = true;
        } else if (arg == "--count") {
            read.count = value, have_count = true;
        } else if (arg == "--folder") {
            read.folder = value, have_folder = true;
        } else if (arg == "--file") {
            read.file = value, have_file = true;
        } else if (arg == "--chrome-arg") {
            read.chrome_args.push_back(value);
        } else if (arg == "--workers") {
            auto browsers = parse_browsers(value);
            if (!browsers) {
                std::cerr << terminal_line(browsers_refusal(value), false);
                return 2;
            }
            run_options.browsers = *browsers;
        } else if (arg == "--rate") {
            auto rate = parse_pace(value);
            if (!rate) {
                std::cerr << terminal_line(pace_refusal(value), false);
                return 2;
            }
            run_options.pace_per_minute = *rate;
        } else if (arg == "--grid") {
            if (!is_grid_address(value)) {
                std::cerr << terminal_line(grid_refusal(value), false);
                return 2;
            }
            run_options.grid_url = value;
        } else if (arg == "--proxy") {
            if (!is_proxy_address(value)) {
                std::cerr << terminal_line(proxy_refusal(value), false);
                return 2;
            }
            run_options.proxy = value;
        } else {
            std::cerr << terminal_line("quellvar-cli: unknown option " + arg, false) << '\n'
                      << USAGE;
            return 2;
        }
    }
    if (!have_start || !have_count || !have_folder || !have_file) {
        std::cerr << USAGE;
        return 2;
    }
    return read;
}

void write(const std::string& text) {
    std::cout << text;
    std::cout.flush();
}

int columns() { return platform::output_columns().value_or(DEFAULT_COLUMNS); }

// What the runner writes: the run's lines, and its progress, followed from
// the run's events, as one status line at the bottom of a terminal or as a
// progress line after each MC number elsewhere. Called from any thread.
class TerminalOutput {
  public:
    TerminalOutput()
        : look_(output_look(platform::output_is_terminal(), std::getenv("TERM"),
                            std::getenv("NO_COLOR"))) {}

    void print(const std::string& line) {
        std::lock_guard lock(mutex_);
        const std::string text = terminal_line(line, look_.colour);
        write(status_ ? status_->above(text, columns()) : text);
    }

    // An MC number that a browser gave back and another took again counts
    // once.
    void take(const RunEvent& event) {
        std::lock_guard lock(mutex_);
        estimator_.take(event, std::chrono::steady_clock::now(), std::chrono::system_clock::now());
        const std::uint64_t before = progress_.processed;
        progress_ = next_progress(std::move(progress_), event);
        if (look_.status_line) {
            if (std::holds_alternative<RunStarted>(event)) {
                platform::watch_output_size();
                // Whatever size came before the watch began.
                platform::output_size_changed();
                status_.emplace();
            }
            if (status_) show_status();
            return;
        }
        const bool shown = std::holds_alternative<RunStarted>(event)
                               ? progress_.processed > 0
                               : progress_.processed != before;
        if (shown) {
            write(progress_text(progress_, estimator_.estimate(std::chrono::steady_clock::now())) +
                  '\n');
        }
    }

    // The status again when the terminal changed its size, and as time goes
    // by (the time left, a pause's end).
    void refresh() {
        std::lock_guard lock(mutex_);
        if (!status_) return;
        if (platform::output_size_changed()) write(status_->redraw(columns()));
        show_status();
    }

    // Once the run has ended: the status's last words as a plain line.
    void end() {
        std::lock_guard lock(mutex_);
        if (!status_) return;
        write(status_->end());
        status_.reset();
    }

    // All that was written is out, and nothing more is written while the
    // lock it gives is held.
    [[nodiscard]] std::unique_lock<std::mutex> flushed() {
        std::unique_lock lock(mutex_);
        std::cout.flush();
        return lock;
    }

  private:
    // Under mutex_.
    void show_status() {
        const auto now = std::chrono::steady_clock::now();
        write(status_->show(
            status_text(progress_, estimator_.estimate(now), std::chrono::system_clock::now()),
            columns()));
    }

    const OutputLook look_;
    std::mutex mutex_;
    RunProgress progress_;
    ProgressEstimator estimator_;
    // On a terminal, from the run's start to its end.
    std::optional<StatusLine> status_;
};

// Follows the run to its end: Ctrl+C stops it, a second one ends it at once;
// a request to close (a closed terminal, a service manager, logging off)
// ends it the way a closed window does. The exit status.
int follow_run(ScraperEngine& engine, TerminalOutput& output) {
    // A shutdown or log-off waits for the run to save (Windows).
    platform::hold_session_end(true);
    int handled = 0;
    while (!engine.wait_for_worker(std::chrono::milliseconds(200))) {
        if (g_close_requests.load() > 0) {
            // Within what the system gives a program after a close.
            if (!engine.close(platform::CLOSE_WORK_LIMIT, ScraperEngine::CloseCause::System)) {
                // The worker did not finish within the close limit; whatever
                // browser it still holds goes with this process (the
                // lifeline). Its log callback uses the runner's frame, so
                // the process ends here, without unwinding it.
                output.end();
                const auto quiet = output.flushed();
                platform::hold_session_end(false);
                platform::close_request_done();
                std::_Exit(1);
            }
            output.end();
            platform::hold_session_end(false);
            platform::close_request_done();
            break;
        }
        output.refresh();
        const int interrupts = g_interrupts.load();
        if (interrupts > handled) {
            if (handled == 0) {
                engine.stop();
            } else {
                engine.hard_stop();
            }
            handled = interrupts;
        }
    }
    output.end();
    platform::hold_session_end(false);
    if (g_close_requests.load() > 0) return 1;
    return engine.outcome() == RunOutcome::Completed ? 0 : 1;
}

}  // namespace

int run_terminal(int argc, char** argv, ScraperEngine::Options options) {
    auto read = read_arguments(platform::program_arguments(argc, argv));
    if (const int* status = std::get_if<int>(&read)) return *status;
    const Arguments& arguments = std::get<Arguments>(read);

    TerminalOutput output;
    const auto print = [&output](const std::string& line) { output.print(line); };
    if (auto refusal = check_mc_range(arguments.start_mc, arguments.count)) {
        print(*refusal);
        return 2;
    }
    auto checked =
        check_run_inputs(arguments.start_mc, arguments.count, arguments.folder, arguments.file);
    if (auto* message = std::get_if<std::string>(&checked)) {
        print(*message);
        return 2;
    }
    const auto& inputs = std::get<RunInputs>(checked);

    options.driver.extra_chrome_args.insert(options.driver.extra_chrome_args.end(),
                                            arguments.chrome_args.begin(),
                                            arguments.chrome_args.end());
    ScraperEngine engine(print, options, [&output](const RunEvent& event) { output.take(event); });

    platform::listen_for_close_requests(true, [](platform::CloseRequest request) {
        if (request == platform::CloseRequest::Interrupt) {
            g_interrupts.fetch_add(1);
        } else {
            g_close_requests.fetch_add(1);
        }
    });

    print("Starting range walk...");
    engine.start(RunRequest{inputs.start_mc, inputs.count, inputs.folder_path, inputs.filename,
                            arguments.fresh, arguments.run_options});
    return follow_run(engine, output);
}

}  // namespace quellvar
