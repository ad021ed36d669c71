#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

/** The plug-in's LV2 ports, in index order, as the description lists them and the entry point
    connects them: stereo audio in and out, one input control port per parameter in the
    parameter table's order, then the host's bypass, free-wheeling, the latency report, the
    time/position input and the notice output (state:StateChanged).

    Built from the processor's parameters, so that the description written at build time and the
    instance a host loads cannot disagree. */
class Lv2PortTable
{
public:
    enum class Kind
    {
        audioIn,
        audioOut,
        parameter,
        enabled,
        freeWheeling,
        latency,
        timeInput,
        notifyOutput
    };

    struct ScalePoint
    {
        float value;
        juce::String label;
    };

    struct Port
    {
        Kind kind;
        juce::String symbol;
        juce::String name;
        float minimum = 0.0f, maximum = 1.0f, defaultValue = 0.0f;
        bool integer = false, enumeration = false, toggled = false;
        juce::String unit;     // in the units: namespace, empty when LV2 has none
        juce::String channel;  // an audio port's place in its stereo group: "left" or "right"
        std::vector<ScalePoint> scalePoints;
        int parameterIndex = -1;  // into processor.getParameters() for Kind::parameter
    };

    explicit Lv2PortTable (juce::AudioProcessor&);

    const std::vector<Port>& ports() const { return table; }
    int size() const { return (int) table.size(); }
    const Port& operator[] (int index) const { return table[(size_t) index]; }

    /** The index of the first port of a kind, or -1. */
    int indexOf (Kind) const;

    /** The LV2 unit for a parameter label ("ms" -> "ms", "%" -> "pc"), or empty. */
    static juce::String unitForLabel (const juce::String& label);

private:
    std::vector<Port> table;
};
