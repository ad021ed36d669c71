#pragma once

#include "Constants.h"
#include "PitchShifter.h"
#include "Plan.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace qv
{
inline constexpr double kShifterBlockSeconds = 0.06;      // SoundTouch's sequence
inline constexpr double kShifterIntervalSeconds = 0.015;  // and its seek window

/** One bit per transposition, bit s for s + kMinSemitones semitones (0 never needs a shifter). */
inline constexpr uint64_t kAllTranspositions = ((uint64_t { 1 } << kNumTranspositions) - 1) & ~(uint64_t { 1 } << -kMinSemitones);

/** The transpositions a plan's repeats use. */
uint64_t transpositionsIn (const Plan& plan);

/** The transpositions any plan of these pitch steps can use, whatever the repeat counts, times
    and routing (the longest trains, apart and in ping-pong). */
uint64_t transpositionsFor (const std::array<int, kPitchSteps>& left, const std::array<int, kPitchSteps>& right, bool stack);

/** The pitch shifters of the transpositions in use, each with its queues; the others hold none.

    Shifters are built and dropped off the audio thread (use), and handed over through one
    atomic pointer per transposition: the audio thread takes what is there at the start of a
    block (beginBlock) and hears nothing from a repeat whose shifter has not arrived. A dropped
    shifter is freed once the audio thread has started a block without it; one still sounding
    out a tail is kept until it has finished. The audio thread never allocates, locks or waits. */
class ShifterBank
{
public:
    ShifterBank();
    ~ShifterBank();
    ShifterBank (const ShifterBank&) = delete;
    ShifterBank& operator= (const ShifterBank&) = delete;

    /** Drops every shifter and builds those of `wanted` for this rate, ready at once. Not while
        the audio thread runs. Allocates. */
    void prepare (double sampleRate, uint64_t wanted);

    /** Builds the shifters of `wanted` not yet held and hands them over; drops the others once
        two calls in a row left them out and they no longer sound, and frees what the audio
        thread has let go of. For the message thread
        while audio runs (or any thread but the audio thread). Allocates. Returns whether a
        later call still has work to finish (a shifter to drop or to free). */
    bool use (uint64_t wanted);

    /** The same latency for every transposition, known without holding a shifter. */
    int latency() const { return shifterLatency; }

    // Audio thread.
    /** The shifter of transposition s for the block about to run, or null when there is none. */
    PitchShifter* beginBlock (int s) { return slots[(size_t) s].load (std::memory_order_acquire); }
    /** Ends a block in which the shifters of `sounding` still hold sound. */
    void endBlock (uint64_t sounding)
    {
        soundingNow.store (sounding);
        blocksDone.fetch_add (1);
    }

    /** Transpositions whose shifter is held and handed over. */
    uint64_t held() const;
    size_t memoryBytes() const;

private:
    std::unique_ptr<PitchShifter> build (int s) const;
    void freeReleased();

    struct Released
    {
        std::unique_ptr<PitchShifter> shifter;
        uint64_t after;  // blocks done when it was taken away
    };

    std::array<std::atomic<PitchShifter*>, kNumTranspositions> slots {};
    std::atomic<uint64_t> blocksDone { 0 };
    std::atomic<uint64_t> soundingNow { 0 };

    mutable std::mutex building;  // between the threads that build; never the audio thread
    std::array<std::unique_ptr<PitchShifter>, kNumTranspositions> owned;
    std::vector<Released> released;
    std::array<int, kNumTranspositions> unwantedTurns {};  // calls of use in a row without it
    double sampleRate = 0.0;
    int shifterLatency = 0;
};
} // namespace qv
