#pragma once

#include "dsp/DelayEngine.h"

#include <array>
#include <cstdint>
#include <random>
#include <vector>

/** Uniform noise within ±amplitude, the same for the same seed. */
inline std::vector<float> noise (int n, unsigned seed, float amplitude)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-amplitude, amplitude);
    std::vector<float> v ((size_t) n);
    for (auto& x : v)
        x = dist (rng);
    return v;
}

/** The tape machine's random modulation written out from its definition, as a reference:
    xorshift noise centred on 0, through the machine's three noise sections. */
struct TapeNoise
{
    uint32_t seed;
    std::array<std::array<float, 2>, 3> z {};

    float next (const qv::Machine& tape)
    {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        float v = (float) ((double) seed * (1.0 / 4294967296.0) - 0.5);
        for (size_t k = 0; k < z.size(); ++k)
        {
            const auto& c = tape.noiseSections[k];
            const float y = c.b0 * v + z[k][0];
            z[k][0] = c.b1 * v - c.a1 * y + z[k][1];
            z[k][1] = c.b2 * v - c.a2 * y;
            v = y;
        }
        return v;
    }
};
