/*
 * Declares a pipe object that holds two integer ends, a name and a byte buffer, and that cannot be
 * copied.
 */
#pragma once

#include <string>

namespace fixture {

class Pipe {
  public:
    Pipe(int read_end, int write_end, std::string name_of_the_pipe_for_the_log);
    ~Pipe();
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    std::string read_all(int limit) const;

    // Equality looks at the two ends alone, so pipes with different names or buffered bytes can be
    // equal.
    bool operator==(const Pipe& other) const {
        const bool same_read_end = read_end_ == other.read_end_;
        return same_read_end && write_end_ == other.write_end_;
    }

    struct Buffer {
        std::string bytes;
        int size() const {
            const auto count = bytes.size();
            return static_cast<int>(count);
        }
    };

  private:
    std::string read_some(int limit) const;

    int read_end_ = -1;
    int write_end_{-1};
    std::string name_;
    Buffer buffer_;
};

}  // namespace fixture
