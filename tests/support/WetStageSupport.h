#pragma once

// Signals and measurements shared by the tests of the stages after the delay (drive, width, duck).

#include "SignalSupport.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

namespace wetstage
{
inline constexpr double kFs = 48000.0;
inline constexpr double kPi = 3.141592653589793;

using Signal = std::vector<float>;

inline Signal sine (double freq, float amplitude, int n, double fs = kFs)
{
    Signal s ((size_t) n);
    for (int i = 0; i < n; ++i)
        s[(size_t) i] = amplitude * (float) std::sin (2.0 * kPi * freq * i / fs);
    return s;
}

inline Signal noise (int n, unsigned seed)
{
    return ::noise (n, seed, 0.5f);
}

/** A stage prepared at kFs. */
template <class Stage>
Stage prepared()
{
    Stage stage;
    stage.prepare (kFs);
    return stage;
}

// Amplitude of one frequency in a signal stretch holding a whole number of its periods.
inline double amplitudeAt (const Signal& s, size_t from, size_t count, double freq)
{
    std::complex<double> acc = 0.0;
    for (size_t i = 0; i < count; ++i)
        acc += (double) s[from + i] * std::polar (1.0, -2.0 * kPi * freq * (double) (from + i) / kFs);
    return 2.0 * std::abs (acc) / (double) count;
}

inline double peakToPeak (const Signal& s, size_t from)
{
    const auto [lo, hi] = std::minmax_element (s.begin() + (long) from, s.end());
    return (double) *hi - (double) *lo;
}
} // namespace wetstage
