#pragma once

#include <juce_core/juce_core.h>

/** The texts of an EQ band's values, one function per value, shared by what a host shows and
    what the editor's readout shows, so the two never disagree. */
namespace eqtext
{
/** Three significant figures, in kHz from 1000 Hz up ("45.3 Hz", "250 Hz", "1.84 kHz",
    "12.8 kHz"), so that a typed-in text reads back within half a percent. The unit and the
    decimals follow the value as it reads once rounded: 999.6 Hz reads "1.00 kHz", 99.96 Hz
    "100 Hz". */
juce::String frequency (float hz);

/** Q with two decimals ("0.71"). */
juce::String q (float q);
} // namespace eqtext
