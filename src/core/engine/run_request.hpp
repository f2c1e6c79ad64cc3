#pragma once

#include <cstdint>
#include <string>

#include "settings/run_options.hpp"

namespace quellvar {

// Everything one run is asked to do: the range, where its workbook goes,
// whether an unfinished run of the same inputs is walked afresh, the
// browsers, pace, proxy and Selenium Grid hub it walks with, and whether a
// CSV goes beside the workbook. The engine takes it whole at start() and
// tells it back in the run's RunStarted.
struct RunRequest {
    std::uint64_t start_mc = 0;
    std::uint64_t count = 0;
    std::string folder_path{};
    std::string filename{};
    bool fresh = false;  // the journal of an unfinished run is not continued
    RunOptions options{};

    friend bool operator==(const RunRequest&, const RunRequest&) = default;
};

}  // namespace quellvar
