#include "plugin/PluginProcessor.h"
#include "ParameterSupport.h"

#include <gtest/gtest.h>

#include <thread>

#include "MessageLoopSupport.h"

// The links with no editor open: a link switched on by the host or by automation does what a
// click in the editor does, through the session's own follower.
namespace
{
// Time enough for the follower to answer a change, made on whatever thread.
constexpr int kFollowMs = 2 * ParameterFollower::kOffThreadDelayMs;

float valueOf (QuorvelProcessor& p, const char* id)
{
    return p.parameters().getRawParameterValue (id)->load();
}
} // namespace

TEST (LinkRules, LinkedTimesAndCountsFollowTheLeftWithoutAnEditor)
{
    QuorvelProcessor p;
    set (p, "sync", 0);
    set (p, "linkTime", 0);
    set (p, "linkFeedback", 0);
    set (p, "timeR", 900);
    set (p, "repeatsR", 20);
    set (p, "timeL", 250);
    set (p, "repeatsL", 5);
    runMessageThreadFor (kFollowMs);
    EXPECT_EQ (valueOf (p, "timeR"), 900.0f);  // unlinked: the right keeps its own
    EXPECT_EQ (valueOf (p, "repeatsR"), 20.0f);

    set (p, "linkTime", 1);
    set (p, "linkFeedback", 1);
    runMessageThreadFor (kFollowMs);
    EXPECT_EQ (valueOf (p, "timeR"), 250.0f);
    EXPECT_EQ (valueOf (p, "repeatsR"), 5.0f);

    set (p, "linkTime", 0);
    set (p, "timeL", 700);
    runMessageThreadFor (kFollowMs);
    EXPECT_EQ (valueOf (p, "timeR"), 250.0f);  // unlinking leaves the right where it was
}

TEST (LinkRules, ShapeLinkSwitchedOnByTheHostCopiesOnceAsOneUndoStep)
{
    QuorvelProcessor p;
    set (p, "linkShape", 0);
    runMessageThreadFor (kFollowMs);

    QuorvelProcessor::Curve left {};
    left.fill (0.25f);
    p.setCurve (left, 0);
    p.setPitch ({ 7, -3 }, 0);
    p.finishDrawnEdit ("draw");
    runMessageThreadFor (kFollowMs);
    EXPECT_NE (p.drawnData().curveR[5], 0.25f);
    EXPECT_EQ (p.drawnSnapshot().curveR[5], p.drawnData().curveR[5]);  // unlinked: the right is its own

    set (p, "linkShape", 1);
    EXPECT_EQ (p.drawnSnapshot().curveR[5], 0.25f);  // heard and shown from the next block on
    runMessageThreadFor (kFollowMs);
    EXPECT_EQ (p.drawnData().curveR[5], 0.25f);
    EXPECT_EQ (p.drawnData().pitchR[0], 7);
    EXPECT_EQ (p.drawnData().pitchR[1], -3);
    EXPECT_EQ (p.editHistory().undoName(), "LINK L/R copy");

    // While it stays on, later edits of the left are heard on both sides and not copied again.
    left.fill (0.5f);
    p.setCurve (left, 0);
    runMessageThreadFor (kFollowMs);
    EXPECT_EQ (p.drawnData().curveR[5], 0.25f);
    EXPECT_EQ (p.drawnSnapshot().curveR[5], 0.5f);

    // Undo takes the copy back; the link stays on.
    ASSERT_TRUE (p.undoEdit());
    EXPECT_NE (p.drawnData().curveR[5], 0.25f);
}

TEST (LinkRules, LinkedRightFollowsAutomationOfTheLeftFromAnotherThread)
{
    QuorvelProcessor p;
    set (p, "sync", 0);
    set (p, "linkTime", 1);
    runMessageThreadFor (kFollowMs);

    std::thread automation ([&p] { set (p, "timeL", 333); });
    automation.join();
    runMessageThreadFor (kFollowMs);
    EXPECT_EQ (valueOf (p, "timeR"), 333.0f);
}
