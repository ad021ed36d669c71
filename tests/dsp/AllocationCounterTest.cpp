/*
 * Checks that nested counters each tally their own thread's heap traffic while they live, and
 * nothing from before or from another thread.
 */
#include "AllocationCounter.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

TEST (AllocationCounter, CountsOnlyTheArmedThreadWhileArmed)
{
    auto before = std::make_unique<int> (1);  // not armed yet: not counted
    qvtest::AllocationCounter outer;
    {
        qvtest::AllocationCounter inner;
        std::vector<double> v (100);
        auto aligned = std::make_unique<std::aligned_storage_t<64, 64>>();
        EXPECT_EQ (inner.allocations(), 2u);
        EXPECT_GE (inner.bytes(), 100 * sizeof (double) + 64);
    }
    EXPECT_EQ (outer.allocations(), 2u);
    EXPECT_EQ (outer.deallocations(), 2u);

    std::thread other ([] { std::vector<int> elsewhere (10); });
    other.join();
    const auto afterThread = outer.allocations();  // the thread object itself may allocate here
    before.reset();
    // The inner scope's two frees plus this one: a block allocated before arming still counts when
    // freed, the other thread's vector does not.
    EXPECT_EQ (outer.deallocations(), 3u);
    EXPECT_EQ (outer.allocations(), afterThread);
}
