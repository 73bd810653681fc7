// The progress bar's arithmetic, as both front ends show it: weighted segments, percents of the
// current segment, and timed ramps with their ends, driven through a clock the test sets.
#include "common/ProgressModel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// The weights add up to 1, so on the scale of 1000 the segments begin at 0, 250 and 500.
const double QUARTERS[] = {0.25, 0.25, 0.5};
// A third of 1000 is no whole number: the segments begin at 0, 333 and 666, and the last one ends
// at 999.
const double THIRDS[] = {1.0 / 3, 1.0 / 3, 1.0 / 3};

// Describe turns an enumerator into an index into NAMES, so the order here must match the order
// there, and a new operation also needs a case in the switch of the Scripts test.
enum class Op
{
    Quarters,  // SetSegments(QUARTERS)
    Thirds,    // SetSegments(THIRDS)
    NoWeights, // SetSegments with a count of 0
    Segment,   // SetSegment(a)
    Percent,   // SetPercent(a)
    Ramp,      // RampTo(a, b)
    Tick       // Update()
};

// One call at the clock's time now, and what the bar shows after it.
struct Line
{
    // Milliseconds on the clock, counted from the start of the script and not from the line
    // before.
    long long now;
    Op op;
    int a;
    int b;
    int value;
    int segment;
    bool ramping;
};

// One model lives through all lines of a script, so what a line expects depends on the lines
// before it.
struct Script
{
    const char* name;
    std::vector<Line> lines;
};

// A ramp truncates the change since its start, not the sum. At 333 ms of 1000 from 800 to 200 the
// change is -199.8, cut to -199, which gives 601; truncating the sum would give 600. In the same
// way 375 - 62.5 gives 313. SetSegments goes back to the start of segment 0, while a count of 0
// leaves everything as it was.
const Script SCRIPTS[] = {
    {"percent of the single segment; negative or beyond 100 fills the bar",
     {{0, Op::Percent, 37, 0, 370, 0, false},
      {0, Op::Percent, 0, 0, 0, 0, false},
      {0, Op::Percent, 1, 0, 10, 0, false},
      {0, Op::Percent, 100, 0, 1000, 0, false},
      {0, Op::Percent, -1, 0, 1000, 0, false},
      {0, Op::Percent, 50, 0, 500, 0, false},
      {0, Op::Percent, -50, 0, 1000, 0, false},
      {0, Op::Percent, 150, 0, 1000, 0, false}}},
    {"weighted segments add the weights before them; an index outside changes nothing",
     {{0, Op::Percent, 60, 0, 600, 0, false},
      {0, Op::Quarters, 0, 0, 0, 0, false},
      {0, Op::Percent, 100, 0, 250, 0, false},
      {0, Op::Segment, 2, 0, 500, 2, false},
      {0, Op::Percent, 50, 0, 750, 2, false},
      {0, Op::Segment, 3, 0, 750, 2, false},
      {0, Op::Segment, -1, 0, 750, 2, false},
      {0, Op::NoWeights, 0, 0, 750, 2, false},
      {0, Op::Segment, 1, 0, 250, 1, false}}},
    {"values are truncated toward zero, not rounded",
     {{0, Op::Thirds, 0, 0, 0, 0, false},
      {0, Op::Segment, 1, 0, 333, 1, false},
      {0, Op::Percent, 100, 0, 666, 1, false},
      {0, Op::Segment, 2, 0, 666, 2, false},
      {0, Op::Percent, 100, 0, 999, 2, false}}},
    {"a ramp moves linearly and stops at its end",
     {{0, Op::Percent, 50, 0, 500, 0, false},
      {0, Op::Ramp, 100, 10000, 500, 0, true},
      {200, Op::Tick, 0, 0, 510, 0, true},
      {5000, Op::Tick, 0, 0, 750, 0, true},
      {9999, Op::Tick, 0, 0, 999, 0, true},
      {10000, Op::Tick, 0, 0, 1000, 0, false},
      {30000, Op::Tick, 0, 0, 1000, 0, false}}},
    {"a ramp whose time is long past ends at its end value on the next tick",
     {{100, Op::Ramp, 40, 1000, 0, 0, true},
      {99999, Op::Tick, 0, 0, 400, 0, false}}},
    {"a downward ramp truncates toward zero",
     {{0, Op::Percent, 80, 0, 800, 0, false},
      {0, Op::Ramp, 20, 1000, 800, 0, true},
      {333, Op::Tick, 0, 0, 601, 0, true}, // 800 + 333 * (200 - 800) / 1000 = 800 - 199.8
      {1500, Op::Tick, 0, 0, 200, 0, false}}},
    {"a ramp ends at the percent of the current segment",
     {{0, Op::Quarters, 0, 0, 0, 0, false},
      {0, Op::Segment, 2, 0, 500, 2, false},
      {0, Op::Ramp, 100, 4000, 500, 2, true},
      {2000, Op::Tick, 0, 0, 750, 2, true},
      {4000, Op::Tick, 0, 0, 1000, 2, false}}},
    {"a percent or a segment cuts a ramp short",
     {{0, Op::Ramp, 100, 10000, 0, 0, true},
      {3000, Op::Tick, 0, 0, 300, 0, true},
      {3000, Op::Percent, 10, 0, 100, 0, false},
      {8000, Op::Tick, 0, 0, 100, 0, false},
      {8000, Op::Quarters, 0, 0, 0, 0, false},
      {8000, Op::Ramp, 100, 1000, 0, 0, true},
      {8500, Op::Segment, 1, 0, 250, 1, false},
      {9500, Op::Tick, 0, 0, 250, 1, false}}},
    {"a new ramp starts where the bar stands at that moment, ticked or not",
     {{0, Op::Quarters, 0, 0, 0, 0, false},
      {0, Op::Segment, 1, 0, 250, 1, false},
      {0, Op::Ramp, 100, 1000, 250, 1, true}, // 250 -> 500
      {500, Op::Ramp, 0, 1000, 375, 1, true}, // 375 -> 250
      {1000, Op::Tick, 0, 0, 313, 1, true},   // 375 - 62.5, truncated toward zero
      {1500, Op::Tick, 0, 0, 250, 1, false}}},
    {"a ramp without time sets the value at once",
     {{0, Op::Ramp, 40, 0, 400, 0, false},
      {0, Op::Ramp, 70, -5, 700, 0, false}}},
};

std::string Describe(const Line& line)
{
    static const char* const NAMES[] = {"Quarters", "Thirds", "NoWeights", "Segment", "Percent", "Ramp", "Tick"};
    return std::string(NAMES[static_cast<int>(line.op)]) + "(" + std::to_string(line.a) + ", " +
           std::to_string(line.b) + ") at " + std::to_string(line.now) + " ms";
}
} // namespace

// The scripts' expected values are thousandths of the bar, so they hold only while RANGE is 1000.
TEST(ProgressModel, StartsWithOneSegmentAtZero)
{
    CProgressModel model([] { return 0LL; });
    EXPECT_EQ(1000, CProgressModel::RANGE);
    EXPECT_EQ(1, model.GetSegmentCount());
    EXPECT_EQ(0, model.GetCurrentSegment());
    EXPECT_EQ(0, model.GetValue());
    EXPECT_FALSE(model.IsRamping());
}

TEST(ProgressModel, Scripts)
{
    for (const Script& script : SCRIPTS)
    {
        SCOPED_TRACE(script.name);
        long long now = 0;
        // The model reads now through the reference whenever it asks for the time, so now must
        // outlive it, and setting now moves the clock.
        CProgressModel model([&now] { return now; });
        for (const Line& line : script.lines)
        {
            SCOPED_TRACE(Describe(line));
            // The clock moves before the call, since RampTo takes its start from the time it
            // finds: the ramp of 1000 ms begun at 500 ends at 1500.
            now = line.now;
            switch (line.op)
            {
            case Op::Quarters:
                model.SetSegments(QUARTERS, 3);
                break;
            case Op::Thirds:
                model.SetSegments(THIRDS, 3);
                break;
            case Op::NoWeights:
                // The array is a good one, so it is the count alone that makes the call do
                // nothing.
                model.SetSegments(QUARTERS, 0);
                break;
            case Op::Segment:
                model.SetSegment(line.a);
                break;
            case Op::Percent:
                model.SetPercent(line.a);
                break;
            case Op::Ramp:
                model.RampTo(line.a, line.b);
                break;
            case Op::Tick:
                EXPECT_EQ(line.value, model.Update());
                break;
            }
            EXPECT_EQ(line.value, model.GetValue());
            EXPECT_EQ(line.segment, model.GetCurrentSegment());
            EXPECT_EQ(line.ramping, model.IsRamping());
        }
    }
}

TEST(ProgressModel, WeightsAreCopiedFromTheCallersArray)
{
    CProgressModel model([] { return 0LL; });
    double weights[] = {0.5, 0.5};
    model.SetSegments(weights, 2);
    // the caller's array may change or go once the call returns
    weights[0] = 0.0;
    weights[1] = 1.0;
    model.SetSegment(1);
    // Segment 1 begins at 500, and half of its 500 makes 750. Read from the changed array, it
    // would begin at 0 with the full weight and show 500.
    model.SetPercent(50);
    EXPECT_EQ(2, model.GetSegmentCount());
    EXPECT_EQ(750, model.GetValue());
}

// The time left at the pace since the work started, as both front ends show it; nothing to tell
// too early and once the bar is full.
TEST(ProgressModel, TimeLeftFollowsThePaceSinceTheStart)
{
    // The time left is the time spent, times the percent to go over the percent done: 4000 ms at
    // 10 percent gives 4000 * 90 / 10 = 36000. At 2 percent the model still declines to answer.
    const struct
    {
        const char* what;
        long long now; // ms after the start
        int percent;   // of the one segment
        bool told;
        long long left;
    } cases[] = {
        {"nothing done yet", 3000, 0, false, 0},
        {"too little done to tell", 3000, 2, false, 0},
        {"a tenth in 4 s", 4000, 10, true, 36000},
        {"40 percent in 4 s", 4000, 40, true, 6000},
        {"all but the last percent", 99000, 99, true, 1000},
        {"done", 5000, 100, false, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        long long now = 1000; // the work starts at 1000 ms on the clock
        // The start is the clock's time when the model is made, so now may advance only after this
        // line. Counted from zero, the tenth would seem to have taken 5000 ms and leave 45000.
        CProgressModel model([&now] { return now; });
        now += c.now;
        model.SetPercent(c.percent);
        // No case expects -1, so a call that says it can tell but leaves the value unset fails.
        long long left = -1;
        EXPECT_EQ(c.told, model.GetTimeLeft(left));
        if (c.told)
            EXPECT_EQ(c.left, left);
        EXPECT_EQ(c.percent, model.GetPercent());
    }
}
