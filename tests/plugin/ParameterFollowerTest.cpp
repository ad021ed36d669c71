#include "plugin/ParameterFollower.h"
#include "plugin/PluginProcessor.h"
#include "AllocationCounter.h"

#include <gtest/gtest.h>

#include "MessageLoopSupport.h"

#include <array>
#include <thread>

// What follows parameter changes for the session's links and the pitch shifters: the work runs
// on the message thread after a change from any thread, and nothing runs while nothing changes.
namespace
{
// Time enough for a change made off the message thread to be answered.
constexpr int kFollowMs = 3 * ParameterFollower::kOffThreadDelayMs;
} // namespace

TEST (ParameterFollower, IdleInstancesWakeNothing)
{
    std::array<QuorvelProcessor, 3> instances;
    for (auto& p : instances)
        p.prepareToPlay (48000.0, 512);
    runMessageThreadFor (kFollowMs);  // whatever creating them set off

    const auto before = ParameterFollower::activity();
    runMessageThreadFor (1000);
    const auto after = ParameterFollower::activity();
    EXPECT_EQ (after.wakeups, before.wakeups);
    EXPECT_EQ (after.rounds, before.rounds);
}

TEST (ParameterFollower, AStreamOfChangesOffTheMessageThreadIsAnsweredAFewTimesWithoutAllocating)
{
    int runs = 0;
    ParameterFollower follower ([&runs] { ++runs; return false; });
    const auto before = ParameterFollower::activity();

    size_t allocations = 0;
    std::thread automation ([&] {
        qvtest::AllocationCounter counter;
        for (int block = 0; block < 200; ++block)
            follower.changed();
        allocations = counter.allocations();
    });
    automation.join();
    runMessageThreadFor (kFollowMs);

    EXPECT_EQ (allocations, 0u);
    EXPECT_GE (runs, 1);
    EXPECT_LE (runs, 3);  // gathered, not once per change
    EXPECT_LE (ParameterFollower::activity().wakeups - before.wakeups, 3u);
}

TEST (ParameterFollower, WorkThatAsksAgainRunsAgainUntilDoneAndNeverAfterStop)
{
    int runs = 0;
    ParameterFollower follower ([&runs] { return ++runs < 3; });
    follower.changed();  // on the message thread: answered one message later
    runMessageThreadFor (1000);
    EXPECT_EQ (runs, 3);

    follower.stop();
    follower.changed();
    std::thread ([&follower] { follower.changed(); }).join();
    runMessageThreadFor (kFollowMs);
    EXPECT_EQ (runs, 3);
}

TEST (ParameterFollower, WorkThatKeepsAskingPausesLongerEachTimeWithoutHoldingUpOthers)
{
    // An instance whose audio stopped before a shifter could go asks for ever.
    int stuckRuns = 0, otherRuns = 0;
    ParameterFollower stuck ([&stuckRuns] { ++stuckRuns; return true; });
    ParameterFollower other ([&otherRuns] { ++otherRuns; return false; });
    stuck.changed();
    runMessageThreadFor (2000);
    EXPECT_GE (stuckRuns, 4);
    EXPECT_LE (stuckRuns, 8) << "every " << ParameterFollower::kOffThreadDelayMs << " ms would be 40";

    // Deep in a pause, a change from another thread is answered as soon as ever.
    std::thread ([&other] { other.changed(); }).join();
    runMessageThreadFor (kFollowMs);
    EXPECT_EQ (otherRuns, 1);
}
