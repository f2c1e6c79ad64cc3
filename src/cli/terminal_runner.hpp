#pragma once

#include <string>
#include <string_view>

#include "scraper_engine.hpp"

namespace quellvar {

// The terminal runner: reads the command line, walks the range with an
// engine made from `options` and returns the process's exit status (0 when
// every MC number of the range was walked, 1 when the run ended otherwise,
// 2 on bad input). Installs its own handlers for SIGINT, SIGTERM and SIGHUP,
// and ignores SIGPIPE.
int run_terminal(int argc, char** argv, ScraperEngine::Options options = {});

// What the runner prints for one log line or refusal: the line as
// shown_log_line() has it, in its log colour when `colour` (a terminal that
// shows colours), and a newline.
std::string terminal_line(std::string_view line, bool colour);

}  // namespace quellvar
