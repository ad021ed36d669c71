#include "dsp/RepeatKernels.h"

#include "RepeatReference.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace qv::ScalarRepeatKernels
{
// The same loops built without SSE2 (ScalarRepeatKernels.cpp).
int run (const MachineBlend& blend, const RepeatStream& s, const RepeatKernels::States& states, int index);
} // namespace qv::ScalarRepeatKernels

namespace
{
using qv::Mode;
constexpr double kFs = 48000.0;

/** How a segment stands when the sub-block starts. */
enum class Fill
{
    full,       // written all round: the reads come straight from it
    filling,    // cleared a little while ago: reads reaching further back hear silence
    justCleared,
    short_,     // shorter than the sub-block, which then runs in passes
};

struct Case
{
    Mode mode;
    float colour;
    int index;  // place in the train: 0 runs the tone sections, later ones the low cut and shelf
    bool pitched;
    Fill fill;
};

/** Everything one repeat's loop reads and writes, made from a seed, so that two copies can run
    one through a kernel and one through the reference. */
struct World
{
    std::vector<float> seg, input, own, sum, shifted, levelFactor, rampAt;
    std::vector<double> delays;
    int written = 0;
    bool filling = false;
    std::array<qv::TapState, 4> states {};
    qv::RepeatScratch scratch {};
    qv::RepeatStream stream {};

    World (const Case& c, unsigned seed, int count)
    {
        std::mt19937 rng (seed);
        auto uniform = [&rng] (double lo, double hi) { return std::uniform_real_distribution<double> (lo, hi) (rng); };
        const int length = c.fill == Fill::short_ ? 7 + (int) uniform (0.0, 160.0) : 600 + (int) uniform (0.0, 3000.0);

        seg.resize ((size_t) length);
        for (auto& v : seg)
            v = (float) uniform (-1.0, 1.0);  // what the segment held before: stale unless written
        input.resize ((size_t) count);
        for (auto& v : input)
            v = (float) uniform (-0.8, 0.8);
        own.assign ((size_t) count, 0.0f);
        sum.resize ((size_t) count);
        shifted.resize ((size_t) count);
        for (size_t k = 0; k < (size_t) count; ++k)
        {
            sum[k] = (float) uniform (-0.3, 0.3);  // other repeats already added
            shifted[k] = (float) uniform (-0.3, 0.3);
        }

        // A delay gliding across the block, now and then past either end of the segment (the
        // reads clamp to 2 samples and to the segment's longest delay), with tape modulation.
        delays.resize ((size_t) count);
        levelFactor.resize ((size_t) count);
        rampAt.resize ((size_t) count);
        const double start = uniform (-4.0, length + 8.0), glide = uniform (-0.8, 0.8);
        for (int k = 0; k < count; ++k)
        {
            delays[(size_t) k] = start + glide * k + 3.0 * std::sin (0.01 * k);
            levelFactor[(size_t) k] = (float) (1.0 + 0.01 * std::sin (0.02 * k));
            rampAt[(size_t) k] = (float) (k + 1) / (float) count;
        }

        for (auto& state : states)
            for (auto& pair : state.pairs)
                pair = { (float) uniform (-0.2, 0.2), (float) uniform (-0.2, 0.2) };

        filling = c.fill == Fill::filling || c.fill == Fill::justCleared;
        written = c.fill == Fill::justCleared ? 0 : (int) uniform (0.0, length - 1.0);

        auto& s = stream;
        s.seg = seg.data();
        s.length = length;
        s.w = (int) uniform (0.0, length - 1.0);
        s.delays = delays.data();
        s.levelFactor = levelFactor.data();
        s.rampAt = rampAt.data();
        s.offset = uniform (-3.0, 3.0);
        s.offsetSlope = uniform (-0.002, 0.002);
        s.longest = (double) (length - 4);
        s.latency = c.pitched ? uniform (0.0, 2.0 * length) : 0.0;
        s.from = (float) uniform (0.0, 1.0);
        s.change = (float) uniform (-0.5, 0.5);
        s.input = input.data();
        s.own = own.data();
        s.sum = sum.data();
        s.shifted = c.pitched ? shifted.data() : nullptr;
        s.count = count;
        s.scratch = &scratch;
        s.written = filling ? &written : nullptr;
    }

    World (const World&) = delete;

    qv::RepeatKernels::States statePointers() { return { &states[0], &states[1], &states[2], &states[3] }; }
};

qv::MachineBlend blendOf (Mode mode, float colour)
{
    qv::MachineBlend blend;
    blend.machine = qv::makeMachine (mode, kFs);
    blend.colourMachine = qv::makeMachine (Mode::Tape, kFs);
    blend.mode = mode;
    blend.colour = colour;
    return blend;
}

template <class T>
bool sameBits (const std::vector<T>& a, const std::vector<T>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (T)) == 0;
}

bool sameBits (const qv::TapState& a, const qv::TapState& b)
{
    return std::memcmp (&a, &b, sizeof (a)) == 0;
}

/** Everything a run leaves behind, bit for bit. */
void expectSame (const World& kernel, int kernelNext, const World& reference, int referenceNext)
{
    EXPECT_EQ (kernelNext, referenceNext);
    EXPECT_TRUE (sameBits (kernel.seg, reference.seg)) << "segment";
    EXPECT_TRUE (sameBits (kernel.own, reference.own)) << "repeat's output";
    EXPECT_TRUE (sameBits (kernel.sum, reference.sum)) << "sum";
    EXPECT_TRUE (sameBits (kernel.shifted, reference.shifted)) << "shifter input";
    EXPECT_EQ (kernel.written, reference.written);
    for (size_t i = 0; i < kernel.states.size(); ++i)
        EXPECT_TRUE (sameBits (kernel.states[i], reference.states[i])) << "filter memory " << i;
}

const char* modeName (Mode m)
{
    return m == Mode::Tape ? "Tape" : m == Mode::Analog ? "Analog" : "Digital";
}

const char* fillName (Fill f)
{
    return f == Fill::full ? "full" : f == Fill::filling ? "filling" : f == Fill::justCleared ? "just cleared" : "short";
}

std::vector<Case> allCases()
{
    std::vector<Case> cases;
    for (Mode mode : { Mode::Tape, Mode::Analog, Mode::Digital })
        for (float colour : { 0.0f, 0.35f, 1.0f })
            for (int index : { 0, 1, 6 })
                for (bool pitched : { false, true })
                    for (Fill fill : { Fill::full, Fill::filling, Fill::justCleared, Fill::short_ })
                        cases.push_back ({ mode, colour, index, pitched, fill });
    return cases;
}

using Kernel = int (*) (const qv::MachineBlend&, const qv::RepeatStream&, const qv::RepeatKernels::States&, int);
} // namespace

// Every repeat loop the engine can choose (machine, colour rule, first or later repeat, direct or
// pitched, segment fill), built with and without SSE2, against the plain loop, on random
// segments, delays, block sizes and filter memory.
TEST (RepeatKernels, EveryLoopGivesTheReferenceBits)
{
    const std::pair<const char*, Kernel> kernels[] { { "built", &qv::RepeatKernels::run },
                                                     { "scalar", &qv::ScalarRepeatKernels::run } };
    unsigned seed = 1;
    for (const auto& c : allCases())
        for (int count : { 512, 333, 1 })
            for (const auto& [name, kernel] : kernels)
            {
                SCOPED_TRACE (testing::Message() << name << " " << modeName (c.mode) << " colour " << c.colour << " index "
                                                 << c.index << (c.pitched ? " pitched" : "") << " " << fillName (c.fill) << " segment"
                                                 << " count " << count << " seed " << seed);
                const auto blend = blendOf (c.mode, c.colour);
                World viaKernel (c, seed, count), viaReference (c, seed, count);
                const int next = kernel (blend, viaKernel.stream, viaKernel.statePointers(), c.index);
                const int referenceNext = repeatref::run (blend, viaReference.stream, viaReference.statePointers(), c.index);
                expectSame (viaKernel, next, viaReference, referenceNext);
                if (testing::Test::HasFailure())
                    return;  // one case's report is enough to debug
                ++seed;
            }
}

#if QV_SSE2
// Two repeats side by side in one register give each one's reference bits.
TEST (RepeatKernels, PairsGiveEachRepeatsReferenceBits)
{
    unsigned seed = 1000;
    for (Mode mode : { Mode::Tape, Mode::Analog })
        for (float colour : { 0.0f, 0.6f })
            for (int index : { 0, 3 })
                for (Fill fill : { Fill::full, Fill::filling })
                    for (int count : { 512, 77 })
                    {
                        if (colour > 0.0f && mode != Mode::Tape)
                            continue;  // only Tape's blend needs no colour machine, as pairs require
                        SCOPED_TRACE (testing::Message() << modeName (mode) << " colour " << colour << " index " << index
                                                         << " " << fillName (fill) << " segment" << " count " << count << " seed " << seed);
                        const auto blend = blendOf (mode, colour);
                        const Case c { mode, colour, index, false, fill };
                        World a (c, seed, count), b (c, seed + 1, count), refA (c, seed, count), refB (c, seed + 1, count);
                        seed += 2;

                        qv::Tap tapA, tapB;
                        tapA.index = tapB.index = index;
                        ASSERT_TRUE (qv::RepeatKernels::pairable (blend, tapA, a.stream.length, tapB, b.stream.length, count));

                        const auto next = qv::RepeatKernels::runPair (blend, a.stream, b.stream, index <= 0, a.states[0], b.states[0]);
                        const int nextA = repeatref::run (blend, refA.stream, refA.statePointers(), index);
                        const int nextB = repeatref::run (blend, refB.stream, refB.statePointers(), index);
                        expectSame (a, next.first, refA, nextA);
                        expectSame (b, next.second, refB, nextB);
                        if (testing::Test::HasFailure())
                            return;
                    }
}
#endif
