/*
 * Replaces the global operator new and delete, and on glibc also the malloc family, to count heap
 * use per thread. Each entry point notes the event and then gets its memory from an allocator
 * underneath that does not count. The notes change the thread's totals only while at least one
 * AllocationCounter is alive on that thread. A counter copies the totals when it is built and
 * reports the difference, so the totals are never reset and guards can nest.
 */
#include "AllocationCounter.h"

#include <algorithm>
#include <cstdlib>
#include <new>

// JUCE's HeapBlock (audio buffers, arrays) calls malloc, not operator new, so the C allocator is
// counted too. Sanitizers own malloc themselves; under them only operator new is counted.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define QV_COUNT_MALLOC 0
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
  #define QV_COUNT_MALLOC 0
 #endif
#endif
#if ! defined(QV_COUNT_MALLOC) && defined(__GLIBC__)
 // Limited to glibc because the replacements forward to its __libc_ functions. The sanitizer
 // checks come first, so their 0 stands.
 #define QV_COUNT_MALLOC 1
#endif
#ifndef QV_COUNT_MALLOC
 #define QV_COUNT_MALLOC 0
#endif

// ThreadSanitizer's runtime brings its own operator new and delete, linked in whole, so ours
// would clash; under it nothing is counted and the allocation tests are left to other builds.
#if defined(__SANITIZE_THREAD__)
 #define QV_REPLACE_NEW 0
#elif defined(__has_feature)
 #if __has_feature(thread_sanitizer)
  #define QV_REPLACE_NEW 0
 #endif
#endif
#ifndef QV_REPLACE_NEW
 #define QV_REPLACE_NEW 1
#endif

#if QV_COUNT_MALLOC
// These entries reach glibc's allocator directly. Forwarding to malloc by name would call the
// replacement below, which would call itself without end.
extern "C"
{
void* __libc_malloc (std::size_t);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);
void* __libc_memalign (std::size_t, std::size_t);
void __libc_free (void*);
}
#endif

namespace
{
// Plain thread_local integers: constant-initialised, so safe to touch from inside operator new.
thread_local int armed = 0;
// Running totals for the thread. They only grow, since an inner guard that reset them would spoil
// the count of the outer one.
thread_local std::size_t allocationCount = 0;
thread_local std::size_t deallocationCount = 0;
thread_local std::size_t byteCount = 0;

void noteAllocation (std::size_t size) noexcept
{
    // The request is noted before the memory is obtained, so a failed request counts too.
    if (armed > 0)
    {
        ++allocationCount;
        byteCount += size;
    }
}

void noteFree (void* p) noexcept
{
    // Freeing null does nothing, so it is not an event.
    if (p != nullptr && armed > 0)
        ++deallocationCount;
}

// The allocator underneath, uncounted (the counting happens once, at the outermost call).
void* rawMalloc (std::size_t size)
{
#if QV_COUNT_MALLOC
    return __libc_malloc (size);
#else
    return std::malloc (size);
#endif
}

void* rawAligned (std::size_t alignment, std::size_t size)
{
#if QV_COUNT_MALLOC
    return __libc_memalign (alignment, size);
#else
    void* p = nullptr;
    // posix_memalign reports failure by its return value, which is turned into the null pointer
    // the caller tests for.
    return posix_memalign (&p, alignment, size) == 0 ? p : nullptr;
#endif
}

void rawFree (void* p)
{
#if QV_COUNT_MALLOC
    __libc_free (p);
#else
    std::free (p);
#endif
}

void* allocate (std::size_t size)
{
    noteAllocation (size);
    // operator new must return a usable pointer even for size 0, while malloc (0) may return null,
    // so one byte is requested. The byte total still gets the 0 that was asked for.
    if (void* p = rawMalloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    noteAllocation (size);
    // posix_memalign rejects alignments below the size of a pointer. With 8-byte pointers, a
    // request for 4 is raised to 8.
    const auto a = std::max<std::size_t> ((std::size_t) alignment, sizeof (void*));
    if (void* p = rawAligned (a, size == 0 ? a : size))
        return p;
    throw std::bad_alloc();
}

// Plain and aligned blocks come from the same allocator and go back through the same free, so the
// delete forms can ignore size and alignment.
void release (void* p) noexcept
{
    noteFree (p);
    rawFree (p);
}
} // namespace

namespace qvtest
{
// If the outer guard starts at 0, two allocations happen, an inner guard starts at 2 and one more
// follows, then the inner reports 1 and the outer 3.
AllocationCounter::AllocationCounter()
    : startAllocations (allocationCount), startDeallocations (deallocationCount), startBytes (byteCount)
{
    ++armed;
}

// armed is a depth, not a flag, so an outer guard keeps counting after an inner one ends. It
// belongs to the thread, so a guard must be destroyed on the thread that built it.
AllocationCounter::~AllocationCounter() { --armed; }

// Reads the calling thread's total, so the result has meaning only on the guard's own thread.
std::size_t AllocationCounter::allocations() const { return allocationCount - startAllocations; }
std::size_t AllocationCounter::deallocations() const { return deallocationCount - startDeallocations; }
std::size_t AllocationCounter::bytes() const { return byteCount - startBytes; }
} // namespace qvtest

#if QV_REPLACE_NEW
void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    // The exception must be caught here: leaving a noexcept function would end the program.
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

// The forms of new and delete are replaced as a set, so that a block from allocate is given back
// to the matching allocator.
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
#endif

#if QV_COUNT_MALLOC
extern "C"
{
void* malloc (std::size_t size)
{
    noteAllocation (size);
    return __libc_malloc (size);
}

void* calloc (std::size_t count, std::size_t size)
{
    noteAllocation (count * size);
    return __libc_calloc (count, size);
}

void* realloc (void* p, std::size_t size)
{
    // Counts as one allocation of the full new size and no free. Growing a block from 16 to 64
    // bytes adds 64, not 48.
    noteAllocation (size);
    return __libc_realloc (p, size);
}

void* aligned_alloc (std::size_t alignment, std::size_t size)
{
    noteAllocation (size);
    return __libc_memalign (alignment, size);
}

void* memalign (std::size_t alignment, std::size_t size)
{
    noteAllocation (size);
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** out, std::size_t alignment, std::size_t size)
{
    noteAllocation (size);
    void* p = __libc_memalign (alignment, size);
    // Failure goes back as an error number, and *out is left as it was.
    if (p == nullptr)
        return 12;  // ENOMEM
    *out = p;
    return 0;
}

void free (void* p)
{
    // Noted once here; release calls rawFree, which bypasses this function, so a delete is not
    // counted twice.
    noteFree (p);
    __libc_free (p);
}
}
#endif
