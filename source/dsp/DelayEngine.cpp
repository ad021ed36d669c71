#include "DelayEngine.h"

#include <algorithm>
#include <cmath>

namespace qv
{
namespace
{
int countTrailingZeros (uint64_t bits)
{
#if defined(__GNUC__) || defined(__clang__)
    return __builtin_ctzll (bits);
#else
    int n = 0;
    for (; (bits & 1u) == 0; bits >>= 1)
        ++n;
    return n;
#endif
}
} // namespace

DelayEngine::DelayEngine() = default;

void DelayEngine::prepare (double fs, uint64_t transpositions)
{
    sampleRate = fs;
    numChannels = 2;
    lines.prepare (fs);

    shifters.prepare (fs, transpositions);
    shifterLatency = shifters.latency();
    // The shifters prepared here are there from the first block, without a fade.
    for (int s = 0; s < kNumTranspositions; ++s)
        shifterNow[(size_t) s] = shifters.beginBlock (s);
    arrivalFadeLength = std::max (1, (int) (kSwitchFadeSeconds * fs));
    arrivalFade.fill (0);
    for (auto& g : glides)
        g.prepare (fs);

    blend.machine = makeMachine (blend.mode, fs);
    blend.colourMachine = makeMachine (Mode::Tape, fs);
    modulation.prepare (fs);

    for (auto& table : tapStates)
        for (auto& line : table)
            line.fill (TapState {});
    for (auto& line : readCarry)
        line.fill (0.0);
    shifterCountdown.fill (0);
    shiftersRunning = 0;
    std::fill (shifterIn.begin(), shifterIn.end(), 0.0f);
    firstBlock = true;
}

void DelayEngine::restartFromSilence()
{
    modulation.reset();
    // The read points' fractions come from the write heads' positions, so rewinding them makes
    // the output independent of how long the lines ran before.
    lines.restartFromSilence();
    // Every segment of the next plan joins as after a prepare: fresh filter memory, whole-sample
    // reads without a glide.
    lines.setActive ({});
    for (int s = 0; s < kNumTranspositions; ++s)
        if ((shiftersRunning >> s) & 1u && shifterNow[(size_t) s] != nullptr)
            shifterNow[(size_t) s]->reset();
    shiftersRunning = 0;
    shifterCountdown.fill (0);
    firstBlock = true;
}

void DelayEngine::selectMachine (Mode newMode, float color)
{
    // The repeats' filter state carries over: only the coefficients change.
    if (newMode != blend.mode)
    {
        blend.machine = makeMachine (newMode, sampleRate);
        blend.mode = newMode;
        modulation.machineChanged();
    }
    blend.colour = color;
}

void DelayEngine::process (const float* const* in, float* const* out, int numChannelsIn, int numSamples,
                           Mode newMode, double leftMs, double rightMs, const Plan& plan, float color)
{
    const int channels = std::min (numChannels, numChannelsIn);
    const std::array<double, 2> target { std::max (2.0, leftMs * sampleRate / 1000.0),
                                         std::max (2.0, rightMs * sampleRate / 1000.0) };
    const int count = std::clamp (plan.count, 0, kMaxTaps);
    numSubBlocks = 0;
    shiftersRun = 0;
    if (channels <= 0)
        return;

    takeShifters();
    const Plan& running = planToRun (plan, count, channels, target);
    const int runCount = std::clamp (running.count, 0, kMaxTaps);
    const bool pp = channels == 2 && running.pingPong;
    selectMachine (newMode, color);

    // Sub-blocks run repeat by repeat rather than sample by sample: each repeat then streams
    // through its own segment, which keeps a hundred repeats from thrashing the cache. Every
    // repeat depends only on earlier ones, and the sums keep plan order, so the result is the
    // same as stepping all repeats once per sample.
    // Repeat i of the right train runs with repeat i of the left one for the first `pairs`.
    int firstRight = runCount;
    const int pairs = countPairs (running, runCount, channels, pp, std::min (kSubBlock, numSamples), firstRight);

    for (int s0 = 0; s0 < numSamples; s0 += kSubBlock)
    {
        const int m = std::min (kSubBlock, numSamples - s0);
        if (numSubBlocks < kMaxSubBlocksLogged)
            subBlockSizes[(size_t) numSubBlocks] = m;
        ++numSubBlocks;
        shiftersUsed = 0;

        prepareSubBlock (in, channels, s0, m, numSamples, target);
        advanceReadOffsets (running, runCount, m);
        runRepeats (in, running, runCount, channels, pp, s0, m, firstRight, pairs);

        for (int c = 0; c < channels; ++c)
            std::copy_n (acc[(size_t) c].data(), m, out[c] + s0);
        runShifters (out, channels, s0, m);
    }

    softLimit (out, channels, numSamples);
    keepLevels (running, runCount);
    if (&running == &plan)
        holdPlan (plan, count);
    shifters.endBlock (shiftersRunning);
    writeFade = nullptr;  // it was for this call's samples only
}

const Plan& DelayEngine::planToRun (const Plan& plan, int count, int channels, const std::array<double, 2>& target)
{
    // While the lines are laid out anew over several blocks, the segments of the new plan's
    // repeats are not all in place: the plan that ran before goes on until they are.
    if (lines.moving())
        lines.continueMoves();
    if (! lines.moving())
    {
        planWholeSampleReads (plan, count, target, sampleRate / 1000.0);
        if (firstBlock)
        {
            for (size_t l = 0; l < 2; ++l)
                glides[l].jumpTo (target[l]);
            keepLevels (plan, count);
            firstBlock = false;
        }
        activateSegments (plan, count, channels, channels == 2 && plan.pingPong, target);
        if (lines.moving())
            lines.continueMoves();
        if (! lines.moving())
            return plan;
    }
    planWholeSampleReads (heldPlan, heldPlan.count, target, sampleRate / 1000.0);
    return heldPlan;
}

void DelayEngine::holdPlan (const Plan& plan, int count)
{
    std::copy_n (plan.taps.begin(), count, heldPlan.taps.begin());
    heldPlan.count = count;
    heldPlan.pingPong = plan.pingPong;
}

void DelayEngine::takeShifters()
{
    for (int s = 0; s < kNumTranspositions; ++s)
    {
        PitchShifter* now = shifters.beginBlock (s);
        if (now == shifterNow[(size_t) s])
            continue;
        // A shifter that arrives was just reset; one taken away had fallen silent. What reaches
        // one arriving while sound runs fades in, as its repeat may be sounding already; before
        // the first block it is as if prepared with the engine.
        shifterNow[(size_t) s] = now;
        shifterCountdown[(size_t) s] = 0;
        arrivalFade[(size_t) s] = now != nullptr && ! firstBlock ? arrivalFadeLength : 0;
        shiftersRunning &= ~(uint64_t { 1 } << s);
    }
}

void DelayEngine::keepLevels (const Plan& plan, int count)
{
    for (int k = 0; k < count; ++k)
    {
        const auto& t = plan.taps[(size_t) k];
        tapGain[(size_t) t.line][(size_t) t.segment] = t.level;
    }
}

void DelayEngine::prepareSubBlock (const float* const* in, int channels, int s0, int m, int total,
                                   const std::array<double, 2>& target)
{
    modulation.modulate (blend.machine, extraDelay.data(), levelFactor.data(), m);
    const bool resting[2] { glides[0].rest (target[0]), glides[1].rest (target[1]) };
    for (int i = 0; i < m; ++i)
    {
        const int n = s0 + i;
        for (size_t l = 0; l < 2; ++l)
        {
            // What every repeat of the line reads before its own offset: the glided time and the tape's wow.
            const double delay = resting[l] ? target[l] : glides[l].next (target[l]);
            lineDelay[l][(size_t) i] = delay + extraDelay[(size_t) i];
        }
        monoIn[(size_t) i] = channels == 2 ? (in[0][n] + in[1][n]) * 0.5f : in[0][n];
        rampAt[(size_t) i] = (float) (n + 1) / (float) total;
        acc[0][(size_t) i] = 0.0f;
        acc[1][(size_t) i] = 0.0f;
    }
    for (size_t l = 0; l < 2; ++l)
        glides[l].arriveIfClose (target[l]);
}

void DelayEngine::runRepeats (const float* const* in, const Plan& plan, int count, int channels, bool pingPong, int s0,
                              int m, int firstRight, int pairs)
{
    // While a switch fades, every chain's input is faded too: what a repeat writes is then the
    // faded input or the faded output of the repeat before it.
    const float* fade = writeFade != nullptr ? writeFade + s0 : nullptr;
    if (fade != nullptr)
        fadeChainInputs (in, channels, s0, m, fade);
    auto inputOf = [&] (const Tap& t) -> const float*
    {
        if (t.prev >= 0)
            return tapOut.data() + (size_t) t.prev * kSubBlock;
        if (pingPong)
            return monoIn.data();
        return fade != nullptr ? fadedIn[(size_t) t.input].data() : in[t.input] + s0;
    };
    auto fadeOutputFor = [&] (int k)
    {
        // The repeat has been heard at its full level; from here its output only feeds the chain.
        if (fade == nullptr)
            return;
        float* own = tapOut.data() + (size_t) k * kSubBlock;
        for (int i = 0; i < m; ++i)
            own[i] *= fade[i];
    };
    for (int k = 0; k < count; ++k)
    {
        if (k >= firstRight && k < firstRight + pairs)
            continue;  // already run with its partner
        const auto& t = plan.taps[(size_t) k];
        float* own = tapOut.data() + (size_t) k * kSubBlock;
        if (t.side >= channels || t.line >= channels)
        {
            std::fill_n (own, m, 0.0f);  // a repeat fed by a skipped one hears silence
            continue;
        }
        if (k < pairs)
        {
            const auto& partner = plan.taps[(size_t) (firstRight + k)];
            runTapPair (t, k, inputOf (t), partner, firstRight + k, inputOf (partner), m);
            fadeOutputFor (k);
            fadeOutputFor (firstRight + k);
            continue;
        }
        runTap (t, k, inputOf (t), own, m);
        fadeOutputFor (k);
    }
}

void DelayEngine::fadeChainInputs (const float* const* in, int channels, int s0, int m, const float* fade)
{
    for (int i = 0; i < m; ++i)
        monoIn[(size_t) i] *= fade[i];
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < m; ++i)
            fadedIn[(size_t) c][(size_t) i] = in[c][s0 + i] * fade[i];
}

void DelayEngine::activateSegments (const Plan& plan, int count, int channels, bool pingPong, const std::array<double, 2>& target)
{
    DelayLines::Flags nowActive {};
    DelayLines::Flags holding {};
    for (int k = 0; k < count; ++k)
    {
        const auto& t = plan.taps[(size_t) k];
        if (t.line >= channels)
            continue;
        nowActive[(size_t) t.line][(size_t) t.segment] = true;
        holding[(size_t) t.line][(size_t) t.segment] = true;
        if (! lines.isActive (t.line, t.segment) || pingPong != lastPingPong)
        {
            holding[(size_t) t.line][(size_t) t.segment] = false;
            lines.clearSegment (t.line, t.segment);
            for (int table = 0; table < (int) tapStates.size(); ++table)
                stateOf (table, t) = TapState {};
            // A silent segment has nothing to glide: it reads whole samples from the start.
            readCarry[(size_t) t.line][(size_t) t.segment] = wholeOffset[(size_t) k] - nominalOffset[(size_t) k];
        }
    }
    fitSegments (nowActive, holding, target);
    lines.setActive (nowActive);
    lastPingPong = pingPong;
}

void DelayEngine::fitSegments (const DelayLines::Flags& nowActive, const DelayLines::Flags& holding, const std::array<double, 2>& target)
{
    std::array<DelayLines::Lengths, 2> needs {};
    for (size_t l = 0; l < 2; ++l)
    {
        // Every segment of a line reads at its line's delay (and its headroom): as far as the
        // glide will reach.
        const int32_t need = SegmentLayout::need (glides[l].farthest (target[l]), sampleRate);
        for (size_t j = 0; j < (size_t) kMaxSegments; ++j)
            needs[l][j] = nowActive[l][j] ? need : 0;
    }
    lines.fit (needs, holding);
}

void DelayEngine::planWholeSampleReads (const Plan& plan, int count, const std::array<double, 2>& target, double samplesPerMs)
{
    // Each segment adds its line's delay plus its spread offset. Reading every segment at that
    // fraction would interpolate a repeat once per segment of its chain, and the cubic's treble
    // loss would compound along it. Instead each repeat's whole delay from the input is rounded
    // to a sample, and its segment reads the difference to the rounded delay of the repeat
    // feeding it: whole samples, with every repeat within half a sample of its nominal time.
    // Where the delays are whole already, the offset is the nominal one, operation for operation.
    std::array<double, kMaxTaps> nominalAlong {}, wholeAlong {};
    for (int k = 0; k < count; ++k)
    {
        const auto& t = plan.taps[(size_t) k];
        const bool fed = t.prev >= 0 && t.prev < k;
        const double line = target[(size_t) t.line];
        nominalOffset[(size_t) k] = t.offsetStepMs * samplesPerMs;
        nominalAlong[(size_t) k] = (fed ? nominalAlong[(size_t) t.prev] : 0.0) + line + nominalOffset[(size_t) k];
        wholeAlong[(size_t) k] = std::round (nominalAlong[(size_t) k]);
        wholeOffset[(size_t) k] = wholeSampleReads ? (wholeAlong[(size_t) k] - (fed ? wholeAlong[(size_t) t.prev] : 0.0)) - line
                                                   : nominalOffset[(size_t) k];
    }
}

void DelayEngine::advanceReadOffsets (const Plan& plan, int count, int m)
{
    // A new rounding (after a change of time or spread) is glided in at one sample per glide
    // time, so that no read jumps; a settled segment reads its whole-sample offset exactly.
    const double reach = (double) m / (kGlideSeconds * sampleRate);
    for (int k = 0; k < count; ++k)
    {
        const auto& t = plan.taps[(size_t) k];
        double& carry = readCarry[(size_t) t.line][(size_t) t.segment];
        const double goal = wholeOffset[(size_t) k] - nominalOffset[(size_t) k];
        if (carry == goal)
        {
            readOffset[(size_t) k] = wholeOffset[(size_t) k];
            readOffsetSlope[(size_t) k] = 0.0;
            continue;
        }
        const double next = std::abs (goal - carry) <= reach ? goal : carry + std::copysign (reach, goal - carry);
        readOffset[(size_t) k] = nominalOffset[(size_t) k] + carry;
        readOffsetSlope[(size_t) k] = (next - carry) / (double) m;
        carry = next;
    }
}

RepeatStream DelayEngine::streamFor (const Tap& t, int k, const float* input, float* own, int m, RepeatScratch& scratch)
{
    const int length = lines.length (t.line, t.segment);
    RepeatStream s {};
    s.seg = lines.segment (t.line, t.segment);
    s.length = length;
    s.w = lines.writePos (t.line, t.segment);
    s.delays = lineDelay[(size_t) t.line].data();
    s.levelFactor = levelFactor.data();
    s.rampAt = rampAt.data();
    s.offset = readOffset[(size_t) k];
    s.offsetSlope = readOffsetSlope[(size_t) k];
    s.longest = (double) (length - 4);
    s.latency = (double) shifterLatency;
    s.from = tapGain[(size_t) t.line][(size_t) t.segment];
    s.change = t.level - s.from;
    s.input = input;
    s.own = own;
    s.sum = acc[(size_t) t.side].data();
    s.count = m;
    s.scratch = &scratch;
    int& written = lines.written (t.line, t.segment);
    s.written = written < length ? &written : nullptr;
    return s;
}

void DelayEngine::runTap (const Tap& t, int k, const float* input, float* own, int m)
{
    auto s = streamFor (t, k, input, own, m, readScratch);
    const RepeatKernels::States states { &stateOf (0, t), &stateOf (1, t), &stateOf (2, t), &stateOf (3, t) };
    if (t.semitones != 0)
    {
        const int shifter = t.semitones - kMinSemitones;
        if (shifterNow[(size_t) shifter] != nullptr)
        {
            s.shifted = shifterIn.data() + (size_t) ((shifter * 2 + t.side) * kSubBlock);
            shiftersUsed |= uint64_t { 1 } << shifter;
        }
        else
        {
            s.shifted = shifterIn.data() + (size_t) (kNumTranspositions * 2 * kSubBlock);  // unheard
        }
    }
    lines.writePos (t.line, t.segment) = RepeatKernels::run (blend, s, states, t.index);
}

void DelayEngine::runTapPair (const Tap& a, int ka, const float* inputA, const Tap& b, int kb, const float* inputB, int m)
{
#if QV_SSE2
    const auto sa = streamFor (a, ka, inputA, tapOut.data() + (size_t) ka * kSubBlock, m, readScratch);
    const auto sb = streamFor (b, kb, inputB, tapOut.data() + (size_t) kb * kSubBlock, m, pairScratch);
    const auto next = RepeatKernels::runPair (blend, sa, sb, a.index <= 0, stateOf (0, a), stateOf (0, b));
    lines.writePos (a.line, a.segment) = next.first;
    lines.writePos (b.line, b.segment) = next.second;
#else
    runTap (a, ka, inputA, tapOut.data() + (size_t) ka * kSubBlock, m);
    runTap (b, kb, inputB, tapOut.data() + (size_t) kb * kSubBlock, m);
#endif
}

int DelayEngine::countPairs (const Plan& plan, int count, int channels, bool pingPong, int m, int& firstRight) const
{
    // Two trains that never meet: the left one first in the plan, then the right one.
    firstRight = count;
    if (channels != 2 || pingPong || ! pairing)
        return 0;
    int left = 0;
    while (left < count && plan.taps[(size_t) left].chain == 0)
        ++left;
    firstRight = left;
#if QV_SSE2
    int pairs = 0;
    for (; pairs < left && left + pairs < count; ++pairs)
    {
        const auto& a = plan.taps[(size_t) pairs];
        const auto& b = plan.taps[(size_t) (left + pairs)];
        const bool trainsApart = a.prev == pairs - 1 && b.prev == (pairs == 0 ? -1 : left + pairs - 1) && b.chain == 1
                                 && a.line == 0 && b.line == 1 && a.side == 0 && b.side == 1;
        if (! trainsApart || ! RepeatKernels::pairable (blend, a, lines.length (a.line, a.segment), b, lines.length (b.line, b.segment), m))
            break;
    }
    return pairs;
#else
    (void) plan;
    (void) m;
    return 0;
#endif
}

void DelayEngine::softLimit (float* const* out, int channels, int numSamples)
{
    for (int c = 0; c < channels; ++c)
    {
        for (int n = 0; n < numSamples; ++n)
        {
            const float v = out[c][n];
            const float a = std::abs (v);
            if (a > kSoftLimitKnee)
                out[c][n] = std::copysign (kSoftLimitKnee + kSoftLimitRange * std::tanh ((a - kSoftLimitKnee) / kSoftLimitRange), v);
        }
    }
}

void DelayEngine::runShifters (float* const* out, int channels, int start, int length)
{
    // Most blocks run no shifter at all: visit only the used and the still running ones.
    for (uint64_t pending = shiftersUsed | shiftersRunning; pending != 0; pending &= pending - 1)
    {
        const int s = countTrailingZeros (pending);
        if ((shiftersUsed >> s) & 1u)
        {
            shifterCountdown[(size_t) s] = shifterLatency + kShifterTailSamples;
            shiftersRunning |= uint64_t { 1 } << s;
        }

        float* rowL = shifterIn.data() + (size_t) (s * 2) * kSubBlock;
        float* rowR = rowL + kSubBlock;
        const float* inputs[2] = { rowL, rowR };
        float* outputs[2] = { shifterOut.data(), shifterOut.data() + kSubBlock };
        fadeInArrival (s, rowL, rowR, length);
        shifterNow[(size_t) s]->process (inputs, length, outputs, length);
        shiftersRun |= uint64_t { 1 } << s;

        for (int c = 0; c < channels; ++c)
        {
            float* dest = out[c] + start;
            const float* src = outputs[c];
            for (int i = 0; i < length; ++i)
                dest[i] += src[i];
        }

        std::fill_n (rowL, length, 0.0f);
        std::fill_n (rowR, length, 0.0f);

        countDownShifter (s, length);
    }
}

void DelayEngine::fadeInArrival (int s, float* rowL, float* rowR, int length)
{
    int& left = arrivalFade[(size_t) s];
    const int n = std::min (left, length);
    for (int i = 0; i < n; ++i)
    {
        const float gain = (float) (arrivalFadeLength - left + i) / (float) arrivalFadeLength;
        rowL[i] *= gain;
        rowR[i] *= gain;
    }
    left -= n;
}

void DelayEngine::countDownShifter (int s, int length)
{
    auto& countdown = shifterCountdown[(size_t) s];
    countdown = std::max (0, countdown - length);
    // A slowed-down stretcher can still be holding the end of a sound when the countdown runs
    // out: it keeps running on silence until that has come out.
    if (countdown > 0 || shifterNow[(size_t) s]->holdsOutput())
        return;
    shifterNow[(size_t) s]->reset();
    shiftersRunning &= ~(uint64_t { 1 } << s);
}

size_t DelayEngine::memoryBytes() const
{
    size_t bytes = lines.memoryBytes();
    bytes += (shifterIn.capacity() + shifterOut.capacity()) * sizeof (float);
    bytes += sizeof (tapStates);
    bytes += shifters.memoryBytes();
    return bytes;
}
} // namespace qv
