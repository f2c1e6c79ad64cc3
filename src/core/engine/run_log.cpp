/*
 * Passes lines and events to two callbacks under one mutex that is not recursive, so a callback
 * must not log through the same RunLog.
 */
#include "engine/run_log.hpp"

namespace quellvar {

RunLog::RunLog(LogCallback lines, EventCallback events)
    : lines_(std::move(lines)), events_(std::move(events)) {}

void RunLog::line(const std::string& text) {
    std::lock_guard lock(mutex_);
    if (lines_) lines_(text);
}

void RunLog::event(const RunEvent& event) {
    std::lock_guard lock(mutex_);
    if (events_) events_(event);
}

void RunLog::event_from(const std::function<RunEvent()>& make) {
    std::lock_guard lock(mutex_);
    const RunEvent event = make();
    if (events_) events_(event);
}

void RunLog::Block::line(const std::string& text) {
    if (grouped_) {
        kept_.push_back(text);
    } else {
        log_.line(text);
    }
}

RunLog::Block::~Block() {
    // An exception leaving a destructor would end the program.
    try {
        send();
    } catch (...) {
    }
}

void RunLog::Block::send() {
    if (kept_.empty()) return;
    std::lock_guard lock(log_.mutex_);
    if (log_.lines_) {
        for (const auto& text : kept_) log_.lines_(text);
    }
    // Reached only when every line went out: after a throw the lines stay, and the next send()
    // starts from the first.
    kept_.clear();
}

}  // namespace quellvar
