/*
 * Runs steps that report failure by throwing: a batch goes on to its end before failing as a
 * whole, while a retry repeats one step until it succeeds or its attempts run out.
 */
#include <algorithm>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace fixture {
namespace {

enum class Outcome { done, failed };

const std::map<std::string, Outcome> OUTCOMES = {
    {"done", Outcome::done},
    {"failed", Outcome::failed},
};

// A lambda given to a variable is no function.
const auto twice = [](int value) {
    const int doubled = value * 2;
    return doubled;
};

}  // namespace

int run_all(std::vector<std::function<void()>>& steps) {
    int failed = 0;
    std::for_each(steps.begin(), steps.end(), [&failed](auto& step) {
        try {
            step();
        } catch (...) {
            // Catching inside the loop lets steps 2 and 3 still run when step 1 throws.
            ++failed;
        }
    });
    if (failed > 0) {
        throw std::runtime_error("steps failed");
    }
    return failed;
}

template <typename T>
auto largest(const std::vector<T>& values) -> T {
    // For an empty range max_element returns end(), which must not be dereferenced.
    if (values.empty()) {
        throw std::out_of_range("no values");
    }
    return *std::max_element(values.begin(), values.end());
}

struct Retry {
    int times;
    void operator()(const std::function<void()>& step) const {
        for (int attempt = 1;; ++attempt) {
            try {
                step();
                return;
            } catch (const std::exception&) {
                // With times at 3, the third failure goes to the caller; a throw of another type
                // leaves on the first attempt.
                if (attempt == times) throw;
            }
        }
    }
};

}  // namespace fixture
