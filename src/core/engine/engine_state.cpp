/*
 * Quits every browser of the run for a hard stop and lets the run's closing steps wait for that.
 * The count quitting_ links the two sides. It goes up before the table is emptied, so a waiter
 * cannot find zero while browsers are still being quit.
 */
#include "engine/engine_state.hpp"

#include <thread>
#include <vector>

namespace quellvar {

void EngineState::quit_held_drivers() {
    {
        std::lock_guard lock(quitting_mutex_);
        ++quitting_;
    }
    // Lowers the count on every way out, the early return included, so that wait_for_quits does
    // not sit out its limit.
    struct Done {
        EngineState& state;
        ~Done() {
            {
                std::lock_guard lock(state.quitting_mutex_);
                --state.quitting_;
            }
            state.quitting_done_.notify_all();
        }
    } done{*this};
    const auto held = drivers.take_all();
    if (held.empty()) return;
    log.line("!!! FORCE SHUTDOWN INITIATED !!!");
    auto quit = [this](const std::shared_ptr<webdriver::Driver>& driver) {
        if (auto failure = quit_driver(driver)) {
            log.line("Driver close error: " + *failure);
        } else {
            log.line("Chrome Driver closed successfully.");
        }
    };
    std::vector<std::thread> others;
    for (std::size_t i = 1; i < held.size(); ++i) others.emplace_back(quit, held[i]);
    quit(held.front());
    for (auto& thread : others) thread.join();
}

void EngineState::wait_for_quits(std::chrono::milliseconds limit) {
    std::unique_lock lock(quitting_mutex_);
    quitting_done_.wait_for(lock, limit, [&] { return quitting_ == 0; });
}

}  // namespace quellvar
