// quellvar-cli: one range walk in a terminal, with the engine the window uses.
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "log_colour.hpp"
#include "run_inputs.hpp"
#include "scraper_engine.hpp"

namespace {

const char* const USAGE =
    "usage: quellvar-cli --start-mc N --count N --folder DIR --file NAME [--chrome-arg ARG]...\n"
    "\n"
    "Walks COUNT MC numbers from N through the FMCSA pages and saves the carriers\n"
    "found to DIR/NAME.xlsx, printing the run's log as it goes.\n"
    "\n"
    "  --chrome-arg ARG  adds ARG to the browser's command line after the program's\n"
    "                    own arguments; may be given several times. For running as\n"
    "                    root or in a container (--no-sandbox) and on closed networks\n"
    "                    (--disable-background-networking).\n"
    "\n"
    "Ctrl+C stops after the current MC number; a second Ctrl+C closes the browser at once.\n"
    "Exit status: 0 when the run finished, 1 when it ended otherwise, 2 on bad input.\n";

std::atomic<int> g_interrupts{0};

extern "C" void on_interrupt(int) { g_interrupts.fetch_add(1); }

const char* colour_code(quellvar::LogColour colour) {
    switch (colour) {
        case quellvar::LogColour::Error:
            return "\033[38;2;239;83;80m";
        case quellvar::LogColour::Success:
            return "\033[38;2;102;187;106m";
        case quellvar::LogColour::Processing:
            return "\033[38;2;0;240;255m";
        case quellvar::LogColour::Warning:
            return "\033[38;2;251;191;36m";
        case quellvar::LogColour::Highlight:
            return "\033[38;2;138;43;226m";
        case quellvar::LogColour::Plain:
            break;
    }
    return "";
}

}  // namespace

int main(int argc, char** argv) {
    std::string start_mc, count, folder, file;
    bool have_start = false, have_count = false, have_folder = false, have_file = false;
    std::vector<std::string> chrome_args;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << USAGE;
            return 0;
        }
        if (i + 1 >= argc) {
            std::cerr << "quellvar-cli: " << arg << " needs a value\n\n" << USAGE;
            return 2;
        }
        const std::string value = argv[++i];
        if (arg == "--start-mc") {
            start_mc = value, have_start = true;
        } else if (arg == "--count") {
            count = value, have_count = true;
        } else if (arg == "--folder") {
            folder = value, have_folder = true;
        } else if (arg == "--file") {
            file = value, have_file = true;
        } else if (arg == "--chrome-arg") {
            chrome_args.push_back(value);
        } else {
            std::cerr << "quellvar-cli: unknown option " << arg << "\n\n" << USAGE;
            return 2;
        }
    }
    if (!have_start || !have_count || !have_folder || !have_file) {
        std::cerr << USAGE;
        return 2;
    }

    const bool tty = ::isatty(STDOUT_FILENO);
    std::mutex out_mutex;
    std::uint64_t total = 0;
    std::uint64_t processed = 0;
    std::atomic<bool> finished{false};
    auto print = [&](const std::string& line) {
        std::lock_guard lock(out_mutex);
        const quellvar::LogColour colour = quellvar::log_colour(line);
        if (tty) {
            std::cout << colour_code(colour) << line << "\033[0m\n";
        } else {
            std::cout << line << '\n';
        }
        if (colour == quellvar::LogColour::Processing) {
            ++processed;
            std::cout << "Progress: " << processed << " / " << total << '\n';
        }
        if (line == "--- Task Finished ---") finished = true;
        std::cout.flush();
    };

    auto checked = quellvar::check_run_inputs(start_mc, count, folder, file);
    if (auto* message = std::get_if<std::string>(&checked)) {
        print(*message);
        return 2;
    }
    const auto& inputs = std::get<quellvar::RunInputs>(checked);
    total = inputs.count;

    quellvar::ScraperEngine::Options options;
    options.driver.extra_chrome_args = chrome_args;
    quellvar::ScraperEngine engine(print, options);

    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);

    print("Starting range walk...");
    engine.start(inputs.start_mc, inputs.count, inputs.folder_path, inputs.filename);
    int handled = 0;
    while (!engine.wait_for_worker(std::chrono::milliseconds(200))) {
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
    return finished ? 0 : 1;
}
