#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** Mends the LV2 description that JUCE 7.0.5's LV2 helper writes into a bundle.

    The helper writes each enumeration's scale points on a 0-1 scale while the parameter's range,
    and every value a host sends, is plain (Mode: Tape 0, Analog 0.5, Digital 1 on a range 0-2), no
    units, and one preset with an empty name for the single program a JUCE plug-in has. The
    rewrite puts every scale point on its parameter's own range, gives the parameters whose label
    LV2 has a unit for that unit, and drops presets without a name.

    It knows the exact text the helper writes, checked line by line against the processor's own
    parameters; anything else is refused, with the reason, so that a change in JUCE's output
    stops the build instead of passing through unmended. */
namespace lv2description
{
struct Result
{
    juce::String text;   // the mended text; empty on failure
    juce::String error;  // why the text was refused
};

/** Rewrites dsp.ttl for the processor's parameters. */
Result rewriteDsp (const juce::String& generated, juce::AudioProcessor& processor);

/** Rewrites manifest.ttl: presets with an empty name are dropped. */
Result rewriteManifest (const juce::String& generated, juce::AudioProcessor& processor);

/** The LV2 unit (in the units: namespace) for a parameter label, or empty when LV2 has none. */
juce::String unitForLabel (const juce::String& label);
} // namespace lv2description
