/*
 * Gives out places of one range under a mutex, so that each worker thread gets a number of its
 * own. next_ moves up through the range once, and given_back_ holds the numbers returned, smallest
 * first.
 */
#include "engine/range_dispatcher.hpp"

namespace quellvar {

RangeDispatcher::RangeDispatcher(std::uint64_t start_mc, std::uint64_t count,
                                 std::set<std::uint64_t> walked_before, std::size_t browsers)
    : start_mc_(start_mc),
      count_(count),
      walked_before_(std::move(walked_before)),
      browsers_left_(browsers) {}

// Looks only at next_ itself, so the caller must hold mutex_ and have moved next_ past the numbers
// walked before.
bool RangeDispatcher::range_done_locked() const { return given_back_.empty() && next_ >= count_; }

RangeDispatcher::Next RangeDispatcher::next(bool may_take) {
    std::lock_guard lock(mutex_);
    while (next_ < count_ && walked_before_.count(start_mc_ + next_)) ++next_;
    Next next;
    if (range_done_locked()) return next;
    if (!may_take) {
        next.kind = Next::Kind::Held;
        return next;
    }
    next.kind = Next::Kind::Number;
    if (!given_back_.empty()) {
        next.mc = given_back_.extract(given_back_.begin()).value();
        next.again = true;
    } else {
        next.mc = start_mc_ + next_++;
    }
    // Counted from the number, so it also holds for one given back: with start_mc_ 100, MC 102 has
    // place 3.
    next.place = next.mc - start_mc_ + 1;
    next.count = count_;
    return next;
}

void RangeDispatcher::give_back(std::uint64_t mc) {
    std::lock_guard lock(mutex_);
    given_back_.insert(mc);
}

bool RangeDispatcher::range_done() const {
    std::lock_guard lock(mutex_);
    if (!given_back_.empty()) return false;
    // A const check may not move next_, so a copy skips the walked numbers.
    std::uint64_t at = next_;
    while (at < count_ && walked_before_.count(start_mc_ + at)) ++at;
    return at >= count_;
}

bool RangeDispatcher::leave() {
    std::lock_guard lock(mutex_);
    if (browsers_left_ > 0) --browsers_left_;
    return browsers_left_ == 0;
}

std::size_t RangeDispatcher::browsers_left() const {
    std::lock_guard lock(mutex_);
    return browsers_left_;
}

}  // namespace quellvar
