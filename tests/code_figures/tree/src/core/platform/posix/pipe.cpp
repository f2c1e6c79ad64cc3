/*
 * Constructs pipes and reads from them, letting exceptions from read_some reach the caller.
 */
#include "platform/pipe.hpp"

#include <stdexcept>
#include <string>

namespace fixture {

Pipe::Pipe(int read_end, int write_end, std::string name_of_the_pipe_for_the_log)
    : read_end_(read_end), write_end_{write_end}, name_(name_of_the_pipe_for_the_log), buffer_{} {
    // Throwing here means no Pipe with a negative read end exists, and the destructor does not
    // run.
    if (read_end_ < 0) {
        throw std::invalid_argument("no read end");
    }
}

Pipe::~Pipe() { buffer_.bytes.clear(); }

std::string Pipe::read_all(int limit) const {
    std::string text;
    try {
        text = read_some(limit);
    } catch (const std::runtime_error&) {
        throw;
    }
    return text;
}

}  // namespace fixture
