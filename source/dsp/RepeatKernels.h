#pragma once

// The delay engine's inner loops; internal to DelayEngine.

#include "Machine.h"
#include "Plan.h"

#include <array>
#include <utility>

// QV_SSE2 may be set beforehand to build the plain loops alone (the tests do, to hold them
// against the reference on machines that have SSE2).
#ifndef QV_SSE2
 #if defined(__SSE2__) || defined(_M_X64)
  #define QV_SSE2 1
 #else
  #define QV_SSE2 0
 #endif
#endif
#if QV_SSE2
 #include <emmintrin.h>
#endif

namespace qv
{
inline constexpr int kSubBlock = 512;  // samples the engine runs at a time: sizes this scratch and the shifter buffers

/** One repeat's reads over a sub-block, direct then pitched: read points, the four samples
    around each, the interpolated and the filtered values (and the colour machine's pass). */
struct RepeatScratch
{
    std::array<int, 2 * kSubBlock> index {};
    std::array<float, 2 * kSubBlock> frac {}, y0 {}, y1 {}, y2 {}, y3 {}, value {}, filtered {};
    std::array<float, kSubBlock> coloured {};
};

/** What one repeat's loop over a sub-block reads and writes. */
struct RepeatStream
{
    float* seg;
    int length;
    int w;
    const double* delays;  // the line's delay before this repeat's offset, per sample
    const float* levelFactor;
    const float* rampAt;
    double offset, offsetSlope;  // the repeat's offset before the first sample, its change per sample
    double longest, latency;
    float from, change;
    const float* input;
    float* own;
    float* sum;
    float* shifted;  // the repeat's shifter input when it is pitched, else null
    int count;
    RepeatScratch* scratch;
    int* written;  // writes since the segment's activation while it still fills, else null
};

/** The loops that run one repeat over a sub-block: its segment's writes and cubic reads, the
    block's machine and colour blend, its level ramp into the sum or its shifter. Each is
    specialised per machine path and computes every value with the operations of the
    sample-by-sample definition (runMachine, MachineBlend::process, cubic), so that it gives the
    same bits. */
namespace RepeatKernels
{
/** A repeat's filter memory: direct read in the machine, in the colour machine; then the same
    for the pitched read. */
using States = std::array<TapState*, 4>;

/** Runs the repeat at `index` in its train over the stream; returns its segment's next write
    position. */
int run (const MachineBlend& blend, const RepeatStream& s, const States& states, int index);

#if QV_SSE2
/** Whether repeats a and b, over segments of the given lengths, can run together in runPair for
    a sub-block of m samples. */
bool pairable (const MachineBlend& blend, const Tap& a, int lengthA, const Tap& b, int lengthB, int m);

/** Two direct repeats that do not feed each other, side by side in the lanes of one register:
    the same results as running each, at half the filter instructions. The streams use separate
    scratch; states are the repeats' memory in the machine. Returns their next write positions. */
std::pair<int, int> runPair (const MachineBlend& blend, const RepeatStream& a, const RepeatStream& b, bool first,
                             TapState& stateA, TapState& stateB);
#endif
} // namespace RepeatKernels
} // namespace qv
