#include "engine/range_run.hpp"
#include "scraper_engine.hpp"
