// How the MC numbers of a range are handed out to the workers of a run.
#include "engine/range_dispatcher.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quellvar {
namespace {

using Kind = RangeDispatcher::Next::Kind;

// Takes numbers until the range is done, giving back those in `give_back`
// once (right after taking them): what was handed out, "5" or "5 again".
std::vector<std::string> hand_out(RangeDispatcher& dispatcher, std::set<std::uint64_t> give_back) {
    std::vector<std::string> out;
    for (;;) {
        const auto next = dispatcher.next();
        if (next.kind != Kind::Number) break;
        out.push_back(std::to_string(next.mc) + (next.again ? " again" : ""));
        if (give_back.erase(next.mc)) dispatcher.give_back(next.mc);
    }
    return out;
}

TEST(RangeDispatcher, HandsOutTheRangeInOrderWithGivenBackNumbersFirst) {
    struct Case {
        const char* name;
        std::uint64_t start, count;
        std::set<std::uint64_t> walked_before, give_back;
        std::vector<std::string> handed_out;
    };
    const std::vector<Case> cases = {
        {"a plain range", 10, 3, {}, {}, {"10", "11", "12"}},
        {"an empty range", 10, 0, {}, {}, {}},
        {"resumed: walked numbers are skipped", 10, 5, {10, 12, 13}, {}, {"11", "14"}},
        {"resumed: everything walked", 10, 2, {10, 11}, {}, {}},
        {"walked numbers outside the range do not matter", 10, 2, {9, 12}, {}, {"10", "11"}},
        {"a given-back number comes next, once", 10, 3, {}, {11}, {"10", "11", "11 again", "12"}},
        {"the last number given back", 10, 2, {}, {11}, {"10", "11", "11 again"}},
        {"the top of the number space",
         18446744073709551614u,
         2,
         {},
         {},
         {"18446744073709551614", "18446744073709551615"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RangeDispatcher dispatcher(c.start, c.count, c.walked_before, 1);
        EXPECT_EQ(hand_out(dispatcher, c.give_back), c.handed_out);
        EXPECT_TRUE(dispatcher.range_done());
        EXPECT_EQ(dispatcher.next().kind, Kind::RangeDone);
    }
}

TEST(RangeDispatcher, APlaceIsTheNumbersPositionInTheRange) {
    RangeDispatcher dispatcher(1000, 5, {1000, 1001}, 1);
    const auto next = dispatcher.next();
    EXPECT_EQ(next.mc, 1002u);
    EXPECT_EQ(next.place, 3u);
    dispatcher.give_back(1002);
    EXPECT_EQ(dispatcher.next().place, 3u);
}

TEST(RangeDispatcher, AStoppedWorkerTakesNothingButIsToldWhetherAnythingWasLeft) {
    RangeDispatcher dispatcher(1, 2, {}, 1);
    EXPECT_EQ(dispatcher.next(false).kind, Kind::Held);
    EXPECT_EQ(dispatcher.next().mc, 1u);  // nothing was taken by the held ask
    EXPECT_EQ(dispatcher.next().mc, 2u);
    // A stop during the last number: the range is done, not held.
    EXPECT_EQ(dispatcher.next(false).kind, Kind::RangeDone);
    dispatcher.give_back(2);
    EXPECT_FALSE(dispatcher.range_done());
    EXPECT_EQ(dispatcher.next(false).kind, Kind::Held);
}

TEST(RangeDispatcher, KnowsWhenTheLastWorkerLeaves) {
    RangeDispatcher dispatcher(1, 10, {}, 3);
    EXPECT_EQ(dispatcher.browsers_left(), 3u);
    EXPECT_FALSE(dispatcher.leave());
    EXPECT_FALSE(dispatcher.leave());
    EXPECT_TRUE(dispatcher.leave());
    EXPECT_EQ(dispatcher.browsers_left(), 0u);
}

}  // namespace
}  // namespace quellvar
