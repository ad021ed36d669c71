/*
 * Replaces the program's global operator new and delete with versions built on malloc and free
 * that also keep running totals for the current thread. The totals move only while at least one
 * AllocationCounter is alive on that thread. Each counter stores the totals at its construction
 * and reports the difference, so nothing is ever reset and counters can nest. Build, read and
 * destroy a counter on one thread: work on other threads and direct malloc calls do not show up.
 */
#include "AllocationCounter.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace
{
// Plain thread_local integers: constant-initialised, so safe to touch from inside operator new.
thread_local int armed = 0;
thread_local std::size_t allocationCount = 0;
thread_local std::size_t deallocationCount = 0;
thread_local std::size_t byteCount = 0;

// Runs before the memory is obtained, so a failed request counts too. The bytes are those asked
// for, not what malloc rounds them up to.
void noteAllocation (std::size_t size) noexcept
{
    if (armed > 0)
    {
        ++allocationCount;
        byteCount += size;
    }
}

void noteFree (void* p) noexcept
{
    // Deleting null is legal and frees nothing, so it is not counted.
    if (p != nullptr && armed > 0)
        ++deallocationCount;
}

void* allocate (std::size_t size)
{
    noteAllocation (size);
    // malloc (0) may return null, which would look like failure here; operator new must return a
    // real pointer even for size 0.
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    noteAllocation (size);
    // posix_memalign refuses alignments below the size of a pointer: with 8-byte pointers, a
    // request for 4 becomes 8.
    const auto a = std::max<std::size_t> ((std::size_t) alignment, sizeof (void*));
    void* p = nullptr;
    if (posix_memalign (&p, a, size == 0 ? a : size) != 0)
        throw std::bad_alloc();
    return p;
}

// Serves plain and aligned blocks alike, since posix_memalign memory also goes back through free.
void release (void* p) noexcept
{
    noteFree (p);
    std::free (p);
}
} // namespace

namespace qvtest
{
AllocationCounter::AllocationCounter()
    : startAllocations (allocationCount), startDeallocations (deallocationCount), startBytes (byteCount)
{
    // A count, not a flag, so the end of an inner counter leaves the outer one counting.
    ++armed;
}

AllocationCounter::~AllocationCounter() { --armed; }

std::size_t AllocationCounter::allocations() const { return allocationCount - startAllocations; }
std::size_t AllocationCounter::deallocations() const { return deallocationCount - startDeallocations; }
std::size_t AllocationCounter::bytes() const { return byteCount - startBytes; }
} // namespace qvtest

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    // The exception must stop here: leaving a noexcept function would terminate the program.
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    try { return allocateAligned (size, a); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    try { return allocateAligned (size, a); } catch (...) { return nullptr; }
}

void operator delete (void* p) noexcept { release (p); }
void operator delete[] (void* p) noexcept { release (p); }
void operator delete (void* p, std::size_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t) noexcept { release (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { release (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { release (p); }
void operator delete (void* p, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { release (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept { release (p); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { release (p); }
