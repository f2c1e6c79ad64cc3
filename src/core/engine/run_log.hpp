#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "engine/run_events.hpp"
#include "log/log_callback.hpp"

namespace quellvar {

// Where every line and event of an engine goes: one at a time, under one
// lock, so that the lines of one MC number (a Block) are never broken by
// another line or an event, whichever thread sends it. Events go out as they
// happen; only lines are kept back.
class RunLog {
  public:
    RunLog(LogCallback lines, EventCallback events);

    void line(const std::string& text);
    void event(const RunEvent& event);
    // Makes the event under the lock and sends it: events made from state
    // that several threads change (the counts) go out in the order it was
    // read. `make` must not log.
    void event_from(const std::function<RunEvent()>& make);

    // The lines of one MC number. When grouped (a run of several browsers),
    // they are kept until send() or the block's end and then go out
    // together; else each goes out as it happens.
    class Block {
      public:
        Block(RunLog& log, bool grouped) : log_(log), grouped_(grouped) {}
        // Sends what is kept; a log that fails here has no one left to tell.
        ~Block();
        Block(const Block&) = delete;
        Block& operator=(const Block&) = delete;

        void line(const std::string& text);
        void send();

      private:
        RunLog& log_;
        const bool grouped_;
        std::vector<std::string> kept_;
    };

  private:
    const LogCallback lines_;
    const EventCallback events_;
    std::mutex mutex_;
};

}  // namespace quellvar
