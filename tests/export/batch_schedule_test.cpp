#include "export/batch_schedule.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <ostream>
#include <vector>

using namespace folio::output;
using Kind = BatchSchedule::Step::Kind;
using Step = BatchSchedule::Step;

namespace folio::output {
void PrintTo(const BatchSchedule::Step& step, std::ostream* out)
{
    const char* names[] = { "Weigh", "Start", "Wait", "End" };
    *out << names[int(step.kind)] << " " << step.position;
}
}

namespace {

constexpr std::uint64_t MIB = std::uint64_t(1) << 20;

Step weigh(std::size_t position)
{
    return { Kind::Weigh, position };
}
Step start(std::size_t position)
{
    return { Kind::Start, position };
}
const Step WAIT { Kind::Wait, 0 };
const Step END { Kind::End, 0 };

// Weighs every file the schedule asks for until it asks for something else, giving each the cost in `costs`.
Step weigh_all_asked(BatchSchedule& schedule, const std::vector<FileCost>& costs)
{
    for (;;) {
        Step step = schedule.next();
        if (step.kind != Kind::Weigh)
            return step;
        schedule.weighed(step.position, costs.at(step.position));
    }
}
// The same for files whose work goes with their memory.
Step weigh_all_asked(BatchSchedule& schedule, const std::vector<std::uint64_t>& costs)
{
    std::vector<FileCost> both;
    for (auto cost : costs)
        both.push_back({ cost, cost });
    return weigh_all_asked(schedule, both);
}

} // namespace

TEST(BatchSchedule, OneAtATimeGoesInListOrderWithoutWeighing)
{
    BatchSchedule schedule(3, BatchSchedule::Weighing::No);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(schedule.next(), start(i));
        schedule.finished(i);
    }
    EXPECT_EQ(schedule.next(), END);
}

TEST(BatchSchedule, WeighsAWindowAheadInListOrderAndStartsTheCostliestOfIt)
{
    constexpr std::size_t WINDOW = BatchSchedule::WEIGH_AHEAD;
    const std::size_t count = WINDOW + 4;
    std::vector<std::uint64_t> costs(count, 1000);
    costs[5] = 30 * MIB;
    costs[WINDOW + 1] = 60 * MIB; // beyond the first window
    BatchSchedule schedule(count, BatchSchedule::Weighing::Ahead);
    // Two workers weigh the first window between them, and no file starts while one is still being weighed.
    EXPECT_EQ(schedule.next(), weigh(0));
    for (std::size_t i = 1; i <= WINDOW; ++i) {
        EXPECT_EQ(schedule.next(), weigh(i));
        schedule.weighed(i - 1, { costs[i - 1], costs[i - 1] });
    }
    EXPECT_EQ(schedule.next(), WAIT);
    schedule.weighed(WINDOW, { costs[WINDOW], costs[WINDOW] });
    EXPECT_EQ(schedule.next(), start(5)) << "the costliest file weighed";
    EXPECT_EQ(schedule.next(), start(0)) << "the window is still full";

    // The window is topped up before the next start; the costliest weighed file that fits goes next (60 + 30 MiB
    // do not).
    EXPECT_EQ(schedule.next(), weigh(WINDOW + 1));
    schedule.weighed(WINDOW + 1, { costs[WINDOW + 1], costs[WINDOW + 1] });
    EXPECT_EQ(schedule.next(), start(1));
    schedule.finished(5);
    EXPECT_EQ(weigh_all_asked(schedule, costs), start(WINDOW + 1));

    // The rest, to the end, all in list order (equal costs); once all have started, the schedule ends, although
    // files 0, 1 and 17 still run.
    std::vector<std::size_t> rest;
    Step step = weigh_all_asked(schedule, costs);
    for (; step.kind == Kind::Start; step = weigh_all_asked(schedule, costs)) {
        rest.push_back(step.position);
        schedule.finished(step.position);
    }
    EXPECT_EQ(step, END);
    EXPECT_EQ(rest.size(), count - 4);
    EXPECT_TRUE(std::is_sorted(rest.begin(), rest.end()));
}

TEST(BatchSchedule, KeepsLargeFilesWithinTheBudgetAndStartsOneAboveItBesideSmallOnes)
{
    // Two files above the budget on their own, one that fits beside neither, and small ones.
    const std::vector<std::uint64_t> costs { 200 * MIB, 150 * MIB, 3 * MIB, 50 * MIB, 3 * MIB, 3 * MIB };
    BatchSchedule schedule(costs.size(), BatchSchedule::Weighing::Ahead);
    EXPECT_EQ(weigh_all_asked(schedule, costs), start(0));
    EXPECT_EQ(schedule.next(), start(2)) << "small files run beside a large one";
    EXPECT_EQ(schedule.next(), start(4));
    EXPECT_EQ(schedule.next(), start(5));
    EXPECT_EQ(schedule.next(), WAIT) << "a large file waits while a counted file runs";
    schedule.finished(2);
    EXPECT_EQ(schedule.next(), WAIT) << "only counted files make room";
    schedule.finished(0);
    // Small files still run, but no counted file does: the file above the budget starts now, not at the end.
    EXPECT_EQ(schedule.next(), start(1));
    EXPECT_EQ(schedule.next(), WAIT);
    schedule.finished(1);
    EXPECT_EQ(schedule.next(), start(3));
    EXPECT_EQ(schedule.next(), END);
}

TEST(BatchSchedule, WeighsFurtherAheadForAFileThatFitsBesideTheOnesRunning)
{
    // A window of large files, then small ones: while one large file runs, the other worker looks further down the
    // list for a file it can take, but not without end.
    const std::size_t large = BatchSchedule::WEIGH_AHEAD_MOST + 8;
    std::vector<std::uint64_t> costs(large, 60 * MIB);
    costs.push_back(1000);
    BatchSchedule schedule(costs.size(), BatchSchedule::Weighing::Ahead);
    EXPECT_EQ(weigh_all_asked(schedule, costs), start(0));
    EXPECT_EQ(weigh_all_asked(schedule, costs), WAIT) << "weighed as far as allowed, found nothing that fits";
    schedule.finished(0);
    EXPECT_EQ(schedule.next(), start(1));

    costs.assign(BatchSchedule::WEIGH_AHEAD + 2, 60 * MIB);
    costs.back() = 1000;
    BatchSchedule near(costs.size(), BatchSchedule::Weighing::Ahead);
    EXPECT_EQ(weigh_all_asked(near, costs), start(0));
    EXPECT_EQ(weigh_all_asked(near, costs), start(costs.size() - 1));
}

TEST(BatchSchedule, TheLongestFileStartsFirstAndMemoryDecidesWhatRunsTogether)
{
    // A file of little memory that takes long, two that hold much and take less, and a small quick one.
    const std::vector<FileCost> costs {
        { 45 * MIB, 20 * MIB },
        { 5 * MIB, 90 * MIB },
        { 50 * MIB, 40 * MIB },
        { 1000, 1000 },
    };
    BatchSchedule schedule(costs.size(), BatchSchedule::Weighing::Ahead);
    EXPECT_EQ(weigh_all_asked(schedule, costs), start(1)) << "the most work, not the most memory";
    EXPECT_EQ(schedule.next(), start(2));
    EXPECT_EQ(schedule.next(), start(3)) << "45 MiB more would not fit beside 55";
    schedule.finished(2);
    EXPECT_EQ(schedule.next(), start(0));
    EXPECT_EQ(schedule.next(), END);
}
