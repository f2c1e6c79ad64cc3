#pragma once

#include "scraper_engine.hpp"

namespace quellvar {

// The terminal runner: reads the command line, walks the range with an
// engine made from `options` and returns the process's exit status (0 when
// every MC number of the range was walked, 1 when the run ended otherwise,
// 2 on bad input). Installs its own handlers for SIGINT, SIGTERM and SIGHUP,
// and ignores SIGPIPE.
int run_terminal(int argc, char** argv, ScraperEngine::Options options = {});

}  // namespace quellvar
