#include "PluckGenerator.h"

#include <cmath>
#include <vector>

namespace
{
// A minor arpeggio that leaves gaps, so the repeats can be heard between the notes.
const PluckGenerator::Note kPhrase[] {
    { 0.00, 220.00, 0.3f },
    { 0.45, 261.63, 0.7f },
    { 0.90, 329.63, 0.4f },
    { 1.35, 440.00, 0.6f },
};

constexpr float kStringDecay = 0.99f;   // loss per pass round the string
constexpr uint64_t kSeed = 0x51756f7276656cull;
} // namespace

void PluckGenerator::addPluck (juce::AudioBuffer<float>& out, double sampleRate, const Note& note, juce::Random& noise)
{
    const int period = std::max (2, (int) std::lround (sampleRate / note.hz));
    std::vector<float> string ((size_t) period);
    for (auto& s : string)
        s = noise.nextFloat() * 2.0f - 1.0f;

    // Equal-power pan keeps every note at the same loudness wherever it sits.
    const float left = std::cos (note.pan * juce::MathConstants<float>::halfPi);
    const float right = std::sin (note.pan * juce::MathConstants<float>::halfPi);

    const int start = (int) std::lround (note.startSeconds * sampleRate);
    size_t k = 0;
    for (int i = start; i < out.getNumSamples(); ++i)
    {
        const size_t next = (k + 1) % string.size();
        const float sample = string[k];
        string[k] = kStringDecay * 0.5f * (string[k] + string[next]);
        k = next;

        out.addSample (0, i, sample * left);
        out.addSample (1, i, sample * right);
    }
}

juce::AudioBuffer<float> PluckGenerator::make (double sampleRate)
{
    juce::AudioBuffer<float> out (2, (int) std::lround (kSeconds * sampleRate));
    out.clear();

    juce::Random noise ((juce::int64) kSeed);
    for (const auto& note : kPhrase)
        addPluck (out, sampleRate, note, noise);

    const float peak = out.getMagnitude (0, out.getNumSamples());
    if (peak > 0.0f)
        out.applyGain (kPeak / peak);

    // A short fade so the phrase ends without a click.
    const int fade = std::min (out.getNumSamples(), (int) (0.05 * sampleRate));
    out.applyGainRamp (out.getNumSamples() - fade, fade, 1.0f, 0.0f);
    return out;
}
