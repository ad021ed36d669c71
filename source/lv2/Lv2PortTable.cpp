/*
 * Builds the port list, in which a port's place in the vector is its LV2 index. Audio comes first,
 * then the parameters, then the fixed control and atom ports, so adding a parameter shifts the
 * index of every port after it. With three parameters, audio takes 0 to 3, the parameters 4 to 6,
 * and the enabled port 7. Code that needs a fixed port therefore asks indexOf for its kind, and
 * parameterIndex leads from a port back to its parameter.
 */
#include "Lv2PortTable.h"

#include <cmath>

namespace
{
Lv2PortTable::Port fixedPort (Lv2PortTable::Kind kind, const char* symbol, const char* name)
{
    Lv2PortTable::Port port;
    port.kind = kind;
    port.symbol = symbol;
    port.name = name;
    return port;
}

Lv2PortTable::Port parameterPort (const juce::RangedAudioParameter& param, int index)
{
    Lv2PortTable::Port port;
    port.kind = Lv2PortTable::Kind::parameter;
    port.symbol = param.getParameterID();
    port.name = param.getName (1024);
    port.parameterIndex = index;

    // LV2 control ports carry values in the parameter's own units, not JUCE's 0 to 1, so the
    // limits come from its range.
    const auto& range = param.getNormalisableRange();
    port.minimum = range.start;
    port.maximum = range.end;
    // Snapped, so that a default of 375 ms reads 375 and not the 375.00003 of the round trip.
    port.defaultValue = range.snapToLegalValue (range.convertFrom0to1 (param.getDefaultValue()));
    port.unit = Lv2PortTable::unitForLabel (param.getLabel());

    // Switches and choices are whole numbers on their own range (a choice's index, a switch's
    // 0 or 1), each with its text; a host shows them as a list or a check box.
    if (param.isDiscrete() && param.getNumSteps() >= 2 && range.interval >= 1.0f && range.start == 0.0f
        && (param.isBoolean() || dynamic_cast<const juce::AudioParameterChoice*> (&param) != nullptr))
    {
        port.integer = true;
        port.enumeration = ! param.isBoolean();
        port.toggled = param.isBoolean();
        const int steps = param.getNumSteps();
        for (int i = 0; i < steps; ++i)
        {
            // A choice of three steps gives 0, 0.5 and 1, which a range of 0 to 2 turns into 0, 1
            // and 2. The test for at least two steps keeps the divisor above zero.
            const float normalised = (float) i / (float) (steps - 1);
            port.scalePoints.push_back ({ range.convertFrom0to1 (normalised), param.getText (normalised, 1024) });
        }
    }
    else if (range.interval == 1.0f && range.start == std::floor (range.start))
    {
        // The start is tested as well as the interval, since steps of 1 from 0.5 would give 1.5
        // and 2.5.
        port.integer = true;  // whole milliseconds, whole repeats
    }
    return port;
}
} // namespace

Lv2PortTable::Lv2PortTable (juce::AudioProcessor& processor)
{
    for (const auto kind : { Kind::audioIn, Kind::audioOut })
    {
        const bool in = kind == Kind::audioIn;
        auto left = fixedPort (kind, in ? "in_l" : "out_l", in ? "Input L" : "Output L");
        auto right = fixedPort (kind, in ? "in_r" : "out_r", in ? "Input R" : "Output R");
        left.channel = "left";
        right.channel = "right";
        // Left and right must stay neighbours: Lv2Plugin looks up the left port and adds one for
        // the right.
        table.push_back (left);
        table.push_back (right);
    }

    const auto& parameters = processor.getParameters();
    // The index counts every parameter, including those that get no port. If the second of three
    // is not ranged, the third becomes port 5 but keeps parameterIndex 2.
    for (int i = 0; i < parameters.size(); ++i)
        if (auto* ranged = dynamic_cast<const juce::RangedAudioParameter*> (parameters[i]))
            table.push_back (parameterPort (*ranged, i));

    auto enabled = fixedPort (Kind::enabled, "enabled", "Enabled");
    // On by default, so a host that never touches the port still gets processing.
    enabled.defaultValue = 1.0f;
    enabled.integer = enabled.toggled = true;
    table.push_back (enabled);

    auto freeWheeling = fixedPort (Kind::freeWheeling, "freeWheeling", "Free-wheeling");
    freeWheeling.integer = freeWheeling.toggled = true;
    table.push_back (freeWheeling);

    auto latency = fixedPort (Kind::latency, "latency", "Latency");
    // A port's usual maximum of 1 would not fit a latency counted in samples.
    latency.maximum = 192000.0f;
    latency.integer = true;
    table.push_back (latency);

    table.push_back (fixedPort (Kind::timeInput, "time", "Time and position"));
    table.push_back (fixedPort (Kind::notifyOutput, "notify", "Notices"));
}

int Lv2PortTable::indexOf (Kind kind) const
{
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i].kind == kind)
            return (int) i;
    return -1;
}

juce::String Lv2PortTable::unitForLabel (const juce::String& label)
{
    // Labels must match exactly, capitals included; one that is not listed gives an empty unit.
    static const std::pair<const char*, const char*> units[] { { "ms", "ms" }, { "%", "pc" }, { "dB", "db" }, { "Hz", "hz" } };
    for (const auto& [text, unit] : units)
        if (label == text)
            return unit;
    return {};
}
