#pragma once

#include "dsp/Eq.h"

/** An active band with the given settings. */
inline qv::EqBand band (int type, float freq, float gain = 0.0f, float q = 0.7071f, int slope = 1)
{
    qv::EqBand b;
    b.on = true;
    b.type = type;
    b.freq = freq;
    b.gain = gain;
    b.q = q;
    b.slope = slope;
    return b;
}
