#include "TapeModulation.h"

#include <algorithm>
#include <cmath>

namespace qv
{
void TapeModulation::prepare (double fs)
{
    sampleRate = fs;
    noiseNorm = measureNoiseNorm (fs);
    reset();
}

void TapeModulation::reset()
{
    phase = 0.0;
    lfo = {};
    drift = 0.0;
    noise = {};
}

void TapeModulation::modulate (const Machine& m, double* extra, float* level, int n)
{
    if (m.flutterHz <= 0.0)
    {
        std::fill_n (extra, n, 0.0);
        std::fill_n (level, n, 1.0f);
        return;
    }

    if (lfo.stepsToAnchor <= 0)
    {
        lfo.increment = kTwoPi * m.flutterHz / sampleRate;
        lfo.leak = 1.0 - 1.0 / sampleRate;
        lfo.noiseScale = m.noiseDepth * (double) noiseNorm;
        lfo.stepSin = std::sin (lfo.increment);
        lfo.stepCos = std::cos (lfo.increment);
        lfo.secondSin = std::sin (m.secondPhase);
        lfo.secondCos = std::cos (m.secondPhase);
    }

    // Locals through the loop: the stores to extra and level could alias members otherwise.
    auto phasor = lfo;
    double at = phase, drifted = drift;
    auto source = noise;
    const auto noiseSections = m.noiseSections;
    const double flutterDepth = m.flutterDepth, secondDepth = m.secondDepth, ampDepth = m.ampDepth;

    for (int k = 0; k < n; ++k)
    {
        at += phasor.increment;
        if (at > kTwoPi)
            at -= kTwoPi;

        // Two sines per sample would cost more than a repeat; the rotation drifts from them by
        // about 1e-16 a step, so an exact evaluation now and then keeps it within ~1e-13.
        if (phasor.stepsToAnchor <= 0)
        {
            phasor.sin = std::sin (at);
            phasor.cos = std::cos (at);
            phasor.stepsToAnchor = kAnchorSteps;
        }
        else
        {
            const double s = phasor.sin * phasor.stepCos + phasor.cos * phasor.stepSin;
            phasor.cos = phasor.cos * phasor.stepCos - phasor.sin * phasor.stepSin;
            phasor.sin = s;
        }
        --phasor.stepsToAnchor;

        const float random = source.next (noiseSections);

        // sin (2 phase + secondPhase) from the double angle.
        const double sin2 = 2.0 * phasor.sin * phasor.cos;
        const double cos2 = (phasor.cos - phasor.sin) * (phasor.cos + phasor.sin);
        const double mod = flutterDepth * phasor.sin
                           + secondDepth * (sin2 * phasor.secondCos + cos2 * phasor.secondSin)
                           + phasor.noiseScale * (double) random;
        // The speed deviation integrated, leaking back to zero over about a second.
        drifted = drifted * phasor.leak - mod / 100.0;
        extra[k] = drifted;
        level[k] = (float) (1.0 - ampDepth * mod);
    }

    lfo = phasor;
    phase = at;
    drift = drifted;
    noise = source;
}

float TapeModulation::measureNoiseNorm (double fs)
{
    const Machine tape = makeMachine (Mode::Tape, fs);
    FilteredNoise source { kNoiseNormSeed };
    const int count = (int) (4.0 * fs);
    const int settle = count / 4;
    double sum = 0.0;
    for (int i = 0; i < count; ++i)
    {
        const float v = source.next (tape.noiseSections);
        if (i > settle)
            sum += (double) v * (double) v;
    }
    return (float) (1.0 / std::sqrt (sum / (double) (count - settle - 1)));
}
} // namespace qv
