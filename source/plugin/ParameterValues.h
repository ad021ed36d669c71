#pragma once

#include "plugin/ParameterIds.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

/** The raw values of the parameters the audio path reads itself, looked up once by ID so that a
    block reads each with one atomic load. The pointers belong to the value-tree state, which
    outlives every reader. */
struct ParameterValues
{
    explicit ParameterValues (juce::AudioProcessorValueTreeState&);

    /** Calls `visit (std::atomic<float>*&)` for every value, so that a test can point the audio
        path at values of its own. */
    template <typename Visitor>
    void forEachValue (Visitor&& visit)
    {
        for (auto** p : { &mode, &sync, &timing, &linkTime, &linkFeedback, &linkShape, &timeL, &divisionL, &repeatsL,
                          &timeR, &divisionR, &repeatsR, &pingPong, &color, &width, &spread, &imager, &stackPitch,
                          &drive, &preOn, &postOn, &duck, &mix })
            visit (*p);
        for (auto*& p : eq)
            visit (p);
    }

    std::atomic<float>* mode = nullptr;
    std::atomic<float>* sync = nullptr;
    std::atomic<float>* timing = nullptr;
    std::atomic<float>* linkTime = nullptr;
    std::atomic<float>* linkFeedback = nullptr;
    std::atomic<float>* linkShape = nullptr;
    std::atomic<float>* timeL = nullptr;
    std::atomic<float>* divisionL = nullptr;
    std::atomic<float>* repeatsL = nullptr;
    std::atomic<float>* timeR = nullptr;
    std::atomic<float>* divisionR = nullptr;
    std::atomic<float>* repeatsR = nullptr;
    std::atomic<float>* pingPong = nullptr;
    std::atomic<float>* color = nullptr;
    std::atomic<float>* width = nullptr;
    std::atomic<float>* spread = nullptr;
    std::atomic<float>* imager = nullptr;
    std::atomic<float>* stackPitch = nullptr;
    std::atomic<float>* drive = nullptr;
    std::atomic<float>* preOn = nullptr;
    std::atomic<float>* postOn = nullptr;
    std::atomic<float>* duck = nullptr;
    std::atomic<float>* mix = nullptr;
    // Pre bands 1-6 then post bands 1-6, six per band in the order of eqpid::suffixes.
    std::array<std::atomic<float>*, 2 * eqpid::kBands * eqpid::kFieldsPerBand> eq {};
};
