#pragma once

#include <cstddef>

namespace qvtest
{
/** Counts heap allocations and frees made on the calling thread while it is alive.

    The test executable replaces the global operator new and delete once (AllocationCounter.cpp);
    they count only on threads that hold an armed counter, so other threads and code outside the
    guard cost nothing. Guards may nest; each sees the events since its own construction. Use it
    around the code that must not touch the heap, e.g. an audio callback:

        qvtest::AllocationCounter counter;
        engine.process (...);
        EXPECT_EQ (counter.allocations(), 0u);
*/
class AllocationCounter
{
public:
    AllocationCounter();
    ~AllocationCounter();

    AllocationCounter (const AllocationCounter&) = delete;
    AllocationCounter& operator= (const AllocationCounter&) = delete;

    /** Calls of any form of operator new, and (outside sanitizer builds) of malloc, calloc,
        realloc and the aligned allocators, on this thread since construction. */
    std::size_t allocations() const;
    /** Calls of any form of operator delete, or free, with a non-null pointer since construction. */
    std::size_t deallocations() const;
    /** Bytes requested by those allocations. */
    std::size_t bytes() const;

private:
    std::size_t startAllocations, startDeallocations, startBytes;
};
} // namespace qvtest
