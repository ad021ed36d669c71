#include "plugin/EqTexts.h"

#include <cmath>

namespace
{
constexpr double kLowestHz = 10.0;  // the band's lowest frequency

/** A positive value rounded to three significant figures. */
double roundToThreeFigures (double value)
{
    const double unit = std::pow (10.0, std::floor (std::log10 (value)) - 2.0);
    return std::round (value / unit) * unit;
}

/** A value already rounded to three figures, below 1000, with the decimals those figures need:
    1.84, 12.8, 548. */
juce::String threeFigureText (double rounded)
{
    if (rounded >= 100.0)
        return juce::String (juce::roundToInt (rounded));
    return juce::String (rounded, rounded >= 10.0 ? 1 : 2);
}
} // namespace

namespace eqtext
{
juce::String frequency (float hz)
{
    const double value = std::isfinite (hz) ? juce::jmax ((double) hz, kLowestHz) : kLowestHz;
    const double rounded = roundToThreeFigures (value);
    return rounded >= 1000.0 ? threeFigureText (roundToThreeFigures (rounded / 1000.0)) + " kHz"
                             : threeFigureText (rounded) + " Hz";
}

juce::String q (float q)
{
    return juce::String (q, 2);
}
} // namespace eqtext
