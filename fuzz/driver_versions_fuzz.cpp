// The list of ChromeDriver versions as a download may bring it, and a
// program's --version output: read by hand, so nothing may crash, throw or
// take long, and each version read is four runs of digits.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "webdriver/provisioner.hpp"

namespace {

bool is_four_part_version(std::string_view text) {
    int dots = 0;
    bool digit_before = false;
    for (char c : text) {
        if (c == '.') {
            if (!digit_before) return false;
            ++dots;
            digit_before = false;
        } else if (c >= '0' && c <= '9') {
            digit_before = true;
        } else {
            return false;
        }
    }
    return dots == 3 && digit_before;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quellvar::webdriver;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    for (std::string_view prefix : {std::string_view(), std::string_view("ChromeDriver ")}) {
        if (const auto version = version_in_output(text, prefix)) {
            if (!is_four_part_version(*version)) std::abort();
            if (text.find(std::string(prefix) + *version) == std::string_view::npos) std::abort();
        }
    }

    if (const auto listed = driver_downloads(text, "linux64")) {
        std::vector<std::string> versions;
        for (const DriverDownload& download : *listed) versions.push_back(download.version);
        for (const char* browser : {"120.0.6099.109", "1.0.0.0"}) {
            if (const auto chosen = choose_driver_version(versions, browser)) {
                if (!is_four_part_version(*chosen)) std::abort();
                if (std::find(versions.begin(), versions.end(), *chosen) == versions.end())
                    std::abort();
            }
        }
    }
    return 0;
}
