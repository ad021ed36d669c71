#include "ShifterBank.h"

#include <algorithm>
#include <cmath>

namespace qv
{
namespace
{
constexpr uint64_t bitOf (int s) { return uint64_t { 1 } << s; }
constexpr int kTurnsBeforeDropping = 2;
} // namespace

uint64_t transpositionsIn (const Plan& plan)
{
    uint64_t bits = 0;
    for (int k = 0; k < std::clamp (plan.count, 0, kMaxTaps); ++k)
        if (plan.taps[(size_t) k].semitones != 0)
            bits |= bitOf (clampSemitones (plan.taps[(size_t) k].semitones) - kMinSemitones);
    return bits;
}

uint64_t transpositionsFor (const std::array<int, kPitchSteps>& left, const std::array<int, kPitchSteps>& right, bool stack)
{
    std::array<float, kCurvePoints> curve {};
    const Layout longest { kMinDelayMs, kMaxRepeats };
    uint64_t bits = 0;
    for (bool pingPong : { false, true })
        bits |= transpositionsIn (makePlan (longest, longest, pingPong, true, curve, 0.0, &curve, &left, &right, stack));
    return bits;
}

ShifterBank::ShifterBank() = default;

ShifterBank::~ShifterBank() = default;

std::unique_ptr<PitchShifter> ShifterBank::build (int s) const
{
    auto shifter = std::make_unique<PitchShifter>();
    shifter->configure (2, (int) (kShifterBlockSeconds * sampleRate), (int) (kShifterIntervalSeconds * sampleRate));
    shifter->setTransposeFactor ((float) std::pow (2.0, (s + kMinSemitones) / 12.0));
    shifter->reset();
    return shifter;
}

void ShifterBank::prepare (double fs, uint64_t wanted)
{
    std::lock_guard<std::mutex> lock (building);
    sampleRate = fs;
    for (auto& slot : slots)
        slot.store (nullptr);
    released.clear();
    for (auto& shifter : owned)
        shifter.reset();
    unwantedTurns.fill (0);
    blocksDone.store (0);
    soundingNow.store (0);

    // Every transposition has the same latency: one shifter tells it, held or not.
    shifterLatency = build (0)->latency();
    for (int s = 0; s < kNumTranspositions; ++s)
    {
        if ((wanted & kAllTranspositions & bitOf (s)) == 0)
            continue;
        owned[(size_t) s] = build (s);
        slots[(size_t) s].store (owned[(size_t) s].get());
    }
}

bool ShifterBank::use (uint64_t wanted)
{
    std::lock_guard<std::mutex> lock (building);
    if (sampleRate <= 0.0)
        return false;
    freeReleased();
    wanted &= kAllTranspositions;
    const uint64_t sounding = soundingNow.load();
    for (int s = 0; s < kNumTranspositions; ++s)
    {
        auto& shifter = owned[(size_t) s];
        const bool want = (wanted & bitOf (s)) != 0;
        if (want && shifter == nullptr)
        {
            shifter = build (s);
            slots[(size_t) s].store (shifter.get(), std::memory_order_release);
        }
        unwantedTurns[(size_t) s] = want || shifter == nullptr ? 0 : unwantedTurns[(size_t) s] + 1;
        // A state being loaded on another thread can be read half done: a shifter goes only
        // when a second turn agrees, and only once it is silent.
        if (unwantedTurns[(size_t) s] >= kTurnsBeforeDropping && (sounding & bitOf (s)) == 0)
        {
            slots[(size_t) s].store (nullptr);
            released.push_back ({ std::move (shifter), blocksDone.load() });
        }
    }
    return ! released.empty() || std::any_of (unwantedTurns.begin(), unwantedTurns.end(), [] (int turns) { return turns > 0; });
}

void ShifterBank::freeReleased()
{
    // A block in flight when a shifter was taken away may still use it, and the audio thread
    // notices the change only in a block that began without it: two blocks on, it is free.
    const uint64_t done = blocksDone.load();
    for (size_t i = released.size(); i-- > 0;)
        if (done >= released[i].after + 2)
            released.erase (released.begin() + (std::ptrdiff_t) i);
}

uint64_t ShifterBank::held() const
{
    std::lock_guard<std::mutex> lock (building);
    uint64_t bits = 0;
    for (int s = 0; s < kNumTranspositions; ++s)
        if (owned[(size_t) s] != nullptr)
            bits |= bitOf (s);
    return bits;
}

size_t ShifterBank::memoryBytes() const
{
    std::lock_guard<std::mutex> lock (building);
    size_t bytes = 0;
    for (const auto& shifter : owned)
        if (shifter != nullptr)
            bytes += shifter->memoryBytes();
    for (const auto& r : released)
        bytes += r.shifter->memoryBytes();
    return bytes;
}
} // namespace qv
