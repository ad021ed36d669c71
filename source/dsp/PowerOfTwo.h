#pragma once

namespace qv
{
/** The smallest power of two that is at least n (1 for n below 2): the size of a ring that
    wraps with a mask. */
inline int nextPowerOfTwo (int n)
{
    int p = 1;
    while (p < n)
        p <<= 1;
    return p;
}
} // namespace qv
