#include "scraper_engine.hpp"

#include <stdexcept>

namespace fixture {

// A macro's body is code: its throw counts.
#define FAIL_IF(condition) \
    if (condition) throw std::logic_error(#condition)

void ScraperEngine::start(int browsers) {
    FAIL_IF(browsers < 1);
    running_ = true;
}

}  // namespace fixture
