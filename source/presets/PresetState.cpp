#include "presets/PresetState.h"

#include "presets/FactoryBank.h"

#include <cmath>
#include <cstring>

namespace
{
// A parameter's normalised value is kept to this many steps in the signature: a value read back
// from saved text may differ from the one written in its last bit.
constexpr double kSignatureSteps = 1.0e6;

struct Fnv
{
    std::uint64_t hash = 14695981039346656037ull;
    void add (std::int64_t v)
    {
        for (int i = 0; i < 8; ++i)
        {
            hash ^= (std::uint64_t) ((v >> (8 * i)) & 0xff);
            hash *= 1099511628211ull;
        }
    }
};

std::int64_t quantised (double v)
{
    return (std::int64_t) std::llround (v * kSignatureSteps);
}
} // namespace

PresetState::PresetState (juce::AudioProcessorValueTreeState& parameters, Session& sessionToTag)
    : apvts (parameters), session (sessionToTag), drawnModel (sessionToTag.drawn())
{
    baselineValues = currentValues();
    baselineDrawn = drawnModel.stored();
}

std::vector<float> PresetState::currentValues() const
{
    std::vector<float> values;
    const auto& all = apvts.processor.getParameters();
    values.reserve ((size_t) all.size());
    for (auto* p : all)
        values.push_back (p->getValue());
    return values;
}

juce::String PresetState::signatureOf (const std::vector<float>& values, const DrawnData& drawn) const
{
    Fnv fnv;
    for (const float v : values)
        fnv.add (quantised (v));
    for (const auto* curve : { &drawn.curveL, &drawn.curveR })
        for (const float v : *curve)
            fnv.add (quantised (v));
    for (const auto* steps : { &drawn.pitchL, &drawn.pitchR })
        for (const int s : *steps)
            fnv.add (s);
    return juce::String::toHexString ((juce::int64) fnv.hash);
}

void PresetState::setName (const juce::String& name)
{
    presetName = name;
    bankIndex.store (name.isEmpty() ? -1 : FactoryBank::indexOf (name));
}

void PresetState::started (const juce::String& name)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const std::lock_guard<std::mutex> guard (lock);
    setName (name);
    baselineValues = currentValues();
    baselineDrawn = drawnModel.stored();
    savedModified = false;
    session.setPresetTag ({ name, signatureOf (baselineValues, baselineDrawn) });
}

void PresetState::stateLoaded()
{
    const std::lock_guard<std::mutex> guard (lock);
    const auto tag = session.presetTag();
    setName (tag.name);
    baselineValues = currentValues();
    baselineDrawn = drawnModel.stored();
    // The state does not hold the preset's own sound, only its signature: a sound saved changed
    // stays marked changed until a preset is loaded or saved again.
    savedModified = presetName.isNotEmpty()
                    && tag.signature != signatureOf (baselineValues, baselineDrawn);
}

juce::String PresetState::name() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return presetName;
}

bool PresetState::isModified() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return savedModified || currentValues() != baselineValues || drawnModel.stored() != baselineDrawn;
}
