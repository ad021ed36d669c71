#include "plugin/PluginProcessor.h"
#include "plugin/Session.h"

#include <gtest/gtest.h>

#include <vector>

// Wheel clicks on one control within a short time of each other are one undo step; the session's
// clock is stepped by hand, so the rule is held at its edges rather than at the test machine's pace.
namespace
{
struct Click
{
    double afterMs;  // since the click before
    const char* id;
};

struct WheelBurst : public ::testing::Test
{
    QuorvelProcessor processor;
    double now = 1000.0;
    Session session { processor.parameters(), [] {}, [this] { return now; } };

    juce::RangedAudioParameter& parameter (const char* id) { return *processor.parameters().getParameter (id); }

    /** A gesture that takes no time, as a wheel click makes, one step of the parameter up. */
    void click (const char* id)
    {
        auto& p = parameter (id);
        p.beginChangeGesture();
        p.setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, p.getValue() + 0.01f));
        p.endChangeGesture();
    }

    int play (const std::vector<Click>& clicks)
    {
        const int before = session.history().undoSteps();
        for (const auto& c : clicks)
        {
            now += c.afterMs;
            click (c.id);
        }
        return session.history().undoSteps() - before;
    }
};
} // namespace

TEST_F (WheelBurst, ClicksJoinWhileEachFollowsTheLastWithinTheBurstTime)
{
    const double burst = Session::kWheelBurstMs;
    const struct
    {
        const char* what;
        std::vector<Click> clicks;
        int steps;
    } cases[] {
        { "a quick burst", { { 0, "mix" }, { 40, "mix" }, { 40, "mix" } }, 1 },
        { "gaps measured from the last click, not the first", { { 0, "mix" }, { 400, "mix" }, { 400, "mix" }, { 400, "mix" } }, 1 },
        { "a pause of exactly the burst time still joins", { { 0, "mix" }, { burst, "mix" } }, 1 },
        { "a longer pause starts a new step", { { 0, "mix" }, { 100, "mix" }, { burst + 1, "mix" }, { 100, "mix" } }, 2 },
        { "another control starts a new step", { { 0, "mix" }, { 50, "duck" }, { 50, "mix" } }, 3 },
    };
    for (const auto& c : cases)
    {
        now += 10 * burst;  // nothing joins the case before
        EXPECT_EQ (play (c.clicks), c.steps) << c.what;
    }
}

TEST_F (WheelBurst, UndoOfAJoinedBurstReturnsToTheValueBeforeItsFirstClick)
{
    const float start = parameter ("mix").getValue();
    play ({ { 0, "mix" }, { 100, "mix" }, { 100, "mix" } });
    const float afterBurst = parameter ("mix").getValue();
    play ({ { Session::kWheelBurstMs + 1, "mix" } });

    ASSERT_TRUE (session.undoEdit());
    EXPECT_EQ (parameter ("mix").getValue(), afterBurst);
    ASSERT_TRUE (session.undoEdit());
    EXPECT_EQ (parameter ("mix").getValue(), start);
}

TEST_F (WheelBurst, AClickAfterADragIsAStepOfItsOwn)
{
    auto& mix = parameter ("mix");
    mix.beginChangeGesture();
    now += 200.0;  // the drag took time
    mix.setValueNotifyingHost (0.3f);
    mix.endChangeGesture();
    EXPECT_EQ (play ({ { 50, "mix" }, { 50, "mix" } }), 1);
    EXPECT_EQ (session.history().undoName(), "Mix");
}
