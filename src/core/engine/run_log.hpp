#pragma once

#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "engine/run_events.hpp"
#include "log_callback.hpp"

namespace quellvar {

// Where every line and event of an engine goes: one at a time, under one
// lock, so that the lines of one MC number (a Block) are never broken by
// another line, whichever thread logs it.
class RunLog {
  public:
    RunLog(LogCallback lines, EventCallback events);

    void line(const std::string& text);
    void event(const RunEvent& event);

    // The lines and events of one MC number. When grouped (a run of several
    // browsers), they are kept until send() or the block's end and then go
    // out together; else each goes out as it happens.
    class Block {
      public:
        Block(RunLog& log, bool grouped) : log_(log), grouped_(grouped) {}
        // Sends what is kept; a log that fails here has no one left to tell.
        ~Block();
        Block(const Block&) = delete;
        Block& operator=(const Block&) = delete;

        void line(const std::string& text);
        void event(const RunEvent& event);
        void send();

      private:
        RunLog& log_;
        const bool grouped_;
        std::vector<std::variant<std::string, RunEvent>> kept_;
    };

  private:
    void emit(const std::variant<std::string, RunEvent>& item);

    const LogCallback lines_;
    const EventCallback events_;
    std::mutex mutex_;
};

}  // namespace quellvar
