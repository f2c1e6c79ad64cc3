#include "engine/run_log.hpp"

namespace quellvar {

RunLog::RunLog(LogCallback lines, EventCallback events)
    : lines_(std::move(lines)), events_(std::move(events)) {}

void RunLog::emit(const std::variant<std::string, RunEvent>& item) {
    if (const auto* text = std::get_if<std::string>(&item)) {
        if (lines_) lines_(*text);
    } else if (events_) {
        events_(std::get<RunEvent>(item));
    }
}

void RunLog::line(const std::string& text) {
    std::lock_guard lock(mutex_);
    emit(text);
}

void RunLog::event(const RunEvent& event) {
    std::lock_guard lock(mutex_);
    emit(event);
}

void RunLog::Block::line(const std::string& text) {
    if (grouped_) {
        kept_.emplace_back(text);
    } else {
        log_.line(text);
    }
}

void RunLog::Block::event(const RunEvent& event) {
    if (grouped_) {
        kept_.emplace_back(event);
    } else {
        log_.event(event);
    }
}

RunLog::Block::~Block() {
    try {
        send();
    } catch (...) {
    }
}

void RunLog::Block::send() {
    if (kept_.empty()) return;
    std::lock_guard lock(log_.mutex_);
    for (const auto& item : kept_) log_.emit(item);
    kept_.clear();
}

}  // namespace quellvar
