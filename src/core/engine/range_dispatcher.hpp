#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <set>

namespace quellvar {

// Hands out the MC numbers of a range to the run's browsers: ascending, those
// that a browser gave back first, never one that an earlier run of the same
// range already walked. Knows how many browsers are still taking numbers.
class RangeDispatcher {
  public:
    RangeDispatcher(std::uint64_t start_mc, std::uint64_t count,
                    std::set<std::uint64_t> walked_before, std::size_t browsers);

    struct Next {
        enum class Kind {
            Number,     // `mc` is the worker's to walk
            RangeDone,  // nothing is left to hand out
            Held,       // numbers are left, but the worker may not take one
        } kind = Kind::RangeDone;
        std::uint64_t mc = 0;
        std::uint64_t place = 0;  // 1 for the range's first MC number
        std::uint64_t count = 0;  // MC numbers in the range
        bool again = false;       // given back by another worker before
    };

    // The next MC number; Held (nothing taken) when `may_take` is false.
    Next next(bool may_take = true);
    // An MC number taken but left without an outcome: the next to hand out.
    void give_back(std::uint64_t mc);
    // Whether nothing is left to hand out.
    bool range_done() const;

    // A browser takes no more; true when it was the last.
    bool leave();
    std::size_t browsers_left() const;

  private:
    bool range_done_locked() const;

    const std::uint64_t start_mc_;
    const std::uint64_t count_;
    const std::set<std::uint64_t> walked_before_;
    mutable std::mutex mutex_;
    std::uint64_t next_ = 0;  // place in the range of the next MC number
    std::set<std::uint64_t> given_back_;
    std::size_t browsers_left_;
};

}  // namespace quellvar
