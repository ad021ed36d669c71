#pragma once

#include "Constants.h"
#include "DelayGlide.h"
#include "DelayLines.h"
#include "Machine.h"
#include "PitchShifter.h"
#include "Plan.h"
#include "RepeatKernels.h"
#include "ShifterBank.h"
#include "TapeModulation.h"

#include <array>
#include <cstdint>
#include <vector>

namespace qv
{
// Figures of the delay engine.
inline constexpr double kGlideSeconds = 0.08;          // time scale of a delay change (see DelayGlide)
inline constexpr float kSoftLimitKnee = 1.8f;          // the wet signal stays within ±(knee + range)
inline constexpr float kSoftLimitRange = 0.2f;
inline constexpr int kShifterTailSamples = 1024;       // extra run-out after a shifter's latency

/** Turns a plan of repeats into sound: chained delay segments in two lines (DelayLines), the
    machine filters (Machine), tape modulation (TapeModulation), level ramps, per-repeat pitch
    shifting and a soft limit. The repeats themselves run in the loops of RepeatKernels.
    Prepare allocates; process never does. */
class DelayEngine
{
public:
    DelayEngine();

    /** Sizes everything for this rate, with the shifters of the `transpositions` (see
        ShifterBank) ready at once. */
    void prepare (double sampleRate, uint64_t transpositions = kAllTranspositions);

    /** Holds shifters for these transpositions only, building the missing ones; any thread but
        the audio thread, while it runs. A repeat whose shifter has not arrived yet is silent; it
        sounds from the first block that has it, as from a shifter just reset. Returns whether a
        later call still has work to finish (see ShifterBank::use). */
    bool useTranspositions (uint64_t transpositions) { return shifters.use (transpositions); }
    /** Transpositions whose shifter is held. */
    uint64_t heldTranspositions() const { return shifters.held(); }

    void process (const float* const* in, float* const* out, int numChannels, int numSamples,
                  Mode mode, double leftMs, double rightMs, const Plan& plan, float color);

    /** Fades what the repeats write into the lines during the next process call by `gains`, one
        per sample (0 … 1), or not at all when null. Around a switch, which changes what the
        repeats are, the lines then store a smooth passage instead of the step that every later
        repeat would play back. Costs a multiply per written sample while set. */
    void fadeWrites (const float* gains) { writeFade = gains; }

    /** Puts the engine back where a prepare leaves it, without allocating: the tape modulation
        (phase, drift and noise), the write heads, every segment silent and joining the next plan
        afresh, the shifters emptied and the delay times taken as they are. What follows no longer
        depends on what ran before. Moves the read points and drops what the lines hold, so call
        it only while nothing sounds in them. */
    void restartFromSilence();

    double getSampleRate() const { return sampleRate; }
    /** The shifters' common latency, in samples: a pitched repeat is read this much earlier. */
    int getShifterLatency() const { return shifterLatency; }

    // Reference modes: each runs a slower, plainer form of one step that sounds the same (or, for
    // whole-sample reads, the form it replaced), so that tests can hold the fast form against it.

    /** Clear newly active segments by filling them with zeros at once, as a reference for tests
        (the default marks them unwritten instead, which sounds the same and costs nothing). */
    void setEagerClearing (bool eager) { lines.setEagerClearing (eager); }
    /** Run the two stereo trains' repeats one at a time instead of side by side in pairs, as a
        reference for tests (pairs give the same output at less cost). */
    void setPairing (bool paired) { pairing = paired; }
    /** Read every segment at its own, possibly fractional, delay instead of carrying the
        fractions along each chain, as a reference for tests (it dulls chained repeats). */
    void setWholeSampleReads (bool whole) { wholeSampleReads = whole; }
    /** Move a new layout's audio in the block that asks for it, however much there is, as a
        reference for tests (the default spreads a large move over blocks, see DelayLines::fit). */
    void setSpreadLayoutMoves (bool spread) { lines.setSpreadMoves (spread); }

    // Read-only observations of what the engine did, for tests and tools.

    /** The delay lines as the repeats left them (segment lengths, write heads, what each holds). */
    const DelayLines& delayLines() const { return lines; }
    /** Whether the last process call ran the plan before the one it was given, its lines being
        laid out for the new one over several blocks. */
    bool isLayingOut() const { return lines.moving(); }
    /** Samples left before shifter s is reset, counting down once no repeat uses it. */
    int getShifterCountdown (int s) const { return shifterCountdown[(size_t) s]; }
    /** How fast line l's reads move through it at the last sample processed, in samples per
        sample, from the delay-time glide alone (the tape's wow and flutter come on top): 1 while
        the delay holds. */
    double getReadSpeed (int line) const { return glides[(size_t) line].readSpeed(); }
    /** Bytes of audio memory held after prepare (delay lines, shifter buffers, tap states). */
    size_t memoryBytes() const;
    /** Sizes of the sub-blocks the last process call ran, in order (at most kMaxSubBlocksLogged). */
    static constexpr int kMaxSubBlocksLogged = 64;
    int getNumSubBlocks() const { return numSubBlocks; }
    int getSubBlockSize (int i) const { return subBlockSizes[(size_t) i]; }
    /** Shifters that ran during the last process call, one bit per transposition. */
    uint64_t getShiftersRun() const { return shiftersRun; }

private:
    /** The plan whose repeats run this block: `plan`, once the lines are laid out for it,
        and the plan that ran before while a layout is being moved into place over blocks. */
    const Plan& planToRun (const Plan& plan, int count, int channels, const std::array<double, 2>& target);
    /** Keeps the first `count` repeats of the plan that ran, for blocks that must run it again. */
    void holdPlan (const Plan& plan, int count);
    /** Sets the machine and colour blend for the block about to run. */
    void selectMachine (Mode mode, float color);
    /** Segments that join the plan, and all of them when the routing flips, start silent with
        fresh repeat state. */
    void activateSegments (const Plan& plan, int count, int channels, bool pingPong, const std::array<double, 2>& target);
    /** Gives every segment in use the room its line's delay needs, gliding or not. */
    void fitSegments (const DelayLines::Flags& nowActive, const DelayLines::Flags& holding, const std::array<double, 2>& target);
    /** Each repeat's level, where its next block's ramp starts. */
    void keepLevels (const Plan& plan, int count);
    /** What every repeat of the sub-block from s0 (m of the block's total samples) shares: the
        modulation, the lines' glided delays, the mono input, the ramp positions, cleared sums. */
    void prepareSubBlock (const float* const* in, int channels, int s0, int m, int total, const std::array<double, 2>& target);
    /** Every repeat of the plan over the sub-block, in plan order, the first `pairs` of each
        train together. */
    void runRepeats (const float* const* in, const Plan& plan, int count, int channels, bool pingPong, int s0, int m,
                     int firstRight, int pairs);
    /** The stream repeat k (tap t) runs through over this sub-block of m samples. */
    RepeatStream streamFor (const Tap& t, int k, const float* input, float* own, int m, RepeatScratch& scratch);
    void runTap (const Tap& t, int k, const float* input, float* own, int m);
    /** Repeats a and b, which do not feed each other, together (they must be pairable). */
    void runTapPair (const Tap& a, int ka, const float* inputA, const Tap& b, int kb, const float* inputB, int m);
    /** The fade of the writes over the sub-block from s0 applied to the chains' inputs: the mono
        sum in place, the channels into fadedIn. */
    void fadeChainInputs (const float* const* in, int channels, int s0, int m, const float* fade);
    /** How many repeats of each stereo train, from the first, run in pairs this sub-block; the
        right train starts at firstRight. */
    int countPairs (const Plan& plan, int count, int channels, bool pingPong, int m, int& firstRight) const;
    void planWholeSampleReads (const Plan& plan, int count, const std::array<double, 2>& target, double samplesPerMs);
    void advanceReadOffsets (const Plan& plan, int count, int m);
    TapState& stateOf (int table, const Tap& t) { return tapStates[(size_t) table][(size_t) t.line][(size_t) t.segment]; }
    void softLimit (float* const* out, int channels, int numSamples);
    void runShifters (float* const* out, int channels, int start, int length);
    /** After shifter s ran `length` samples: resets it once its countdown has run out and it
        holds no more output. */
    void countDownShifter (int s, int length);
    /** Fades in what a shifter that arrived while sound ran is given, over its first samples. */
    void fadeInArrival (int s, float* rowL, float* rowR, int length);

    double sampleRate = kDefaultSampleRate;
    std::array<DelayGlide, 2> glides {};  // each line's delay time, in samples

    int numChannels = 2;
    bool firstBlock = true;
    bool lastPingPong = false;

    MachineBlend blend {};
    TapeModulation modulation {};
    DelayLines lines {};
    Plan heldPlan {};  // the last plan that ran
    bool pairing = true;
    bool wholeSampleReads = true;

    // What a repeat carries from block to block belongs to its segment, not to its place in the
    // plan: a repeat keeps its level ramp, filter memory and read offset however the other
    // train changes.
    template <class T>
    using SegmentTable = std::array<std::array<T, kMaxSegments>, 2>;
    SegmentTable<float> tapGain {};  // the repeat's level at the end of the previous block
    std::array<SegmentTable<TapState>, 4> tapStates {};
    // How far the segment's read is moved from its nominal delay so that the repeat's whole
    // delay along its chain is a whole number of samples (see planWholeSampleReads), in samples.
    // A new amount is glided in rather than jumped to.
    SegmentTable<double> readCarry {};

    // Per block and repeat: the segment's delay offset beyond its line's delay as planned
    // (spread, in samples), the one that makes its chain read whole samples, and per sub-block
    // the offset read at its start and its change per sample.
    std::array<double, kMaxTaps> nominalOffset {}, wholeOffset {}, readOffset {}, readOffsetSlope {};

    // Per sub-block: each repeat's processed output, and what every repeat shares.
    std::vector<float> tapOut = std::vector<float> ((size_t) kMaxTaps * kSubBlock, 0.0f);
    std::array<std::array<double, kSubBlock>, 2> lineDelay {};  // glided, plus the modulation
    std::array<double, kSubBlock> extraDelay {};
    std::array<float, kSubBlock> levelFactor {};
    std::array<float, kSubBlock> monoIn {};
    const float* writeFade = nullptr;  // per sample of the process call, while a switch fades
    std::array<std::array<float, kSubBlock>, 2> fadedIn {};
    std::array<float, kSubBlock> rampAt {};
    std::array<std::array<float, kSubBlock>, 2> acc {};

    RepeatScratch readScratch {};
    RepeatScratch pairScratch {};  // the second repeat's, when two run together

    /** Takes the shifters handed over for this block; a transposition whose shifter changed
        starts afresh. */
    void takeShifters();

    ShifterBank shifters;
    std::array<PitchShifter*, kNumTranspositions> shifterNow {};  // this block's, null where none
    std::array<int, kNumTranspositions> arrivalFade {};  // samples of an arrival's fade still to go
    int arrivalFadeLength = 1;
    std::array<int, kNumTranspositions> shifterCountdown {};
    uint64_t shiftersUsed = 0;     // by the sub-block being run, one bit per transposition
    uint64_t shiftersRunning = 0;  // counting down to their reset
    // Per transposition two rows, then one that takes what a repeat without its shifter sends.
    std::vector<float> shifterIn = std::vector<float> ((size_t) (kNumTranspositions * 2 + 1) * kSubBlock, 0.0f);
    std::vector<float> shifterOut = std::vector<float> ((size_t) 2 * kSubBlock, 0.0f);
    int shifterLatency = 0;

    std::array<int, kMaxSubBlocksLogged> subBlockSizes {};
    int numSubBlocks = 0;
    uint64_t shiftersRun = 0;
};
} // namespace qv
