#include "scraper_engine.hpp"

#include "engine/range_run.hpp"
