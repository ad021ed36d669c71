// lilv's lv2apply, a host that offers no features and runs one sample per call, renders a file
// through the built LV2 with settings given as control port values; the result must match
// quorvel-render's with the same settings.
#include "RenderJob.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
// Gives an empty buffer when no reader can be made, which the channel count check in the test then
// catches.
juce::AudioBuffer<float> readWav (const juce::File& file)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    juce::AudioBuffer<float> audio;
    if (reader != nullptr)
    {
        audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    }
    return audio;
}
} // namespace

TEST (Lv2Apply, RendersAsTheRendererDoes)
{
    struct Scratch
    {
        juce::File dir = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("quorvel-lv2apply", "", false);
        // Runs on an early return from a failed ASSERT too, so the rendered files do not pile up.
        ~Scratch() { dir.deleteRecursively(); }
    } scratch;
    const auto& dir = scratch.dir;
    ASSERT_TRUE (dir.createDirectory());
    const auto plucks = dir.getChildFile ("plucks.wav");

    RenderJob::Options generate;
    generate.generatePlucks = plucks;
    generate.output = plucks;
    // Quantising to 16 bits leaves noise about 98 dB below full scale, which could use up the -100
    // dB tolerance by itself.
    generate.floatOutput = true;
    ASSERT_EQ (RenderJob (generate).run(), RenderJob::ok);

    // Mode 2 is Digital, which has no wow, so one-sample runs can match longer blocks. With sync
    // off the two times apply as given.
    const std::pair<const char*, const char*> settings[] { { "mode", "2" }, { "mix", "100" }, { "sync", "0" },
                                                            { "timeL", "230" }, { "timeR", "310" }, { "pingPong", "1" } };
    RenderJob::Options render;
    render.input = plucks;
    render.output = dir.getChildFile ("direct.wav");
    render.floatOutput = true;
    // No tail is added, because the sample counts of both results must be equal.
    render.tailSeconds = 0.0;
    // LV2_PATH names the directory that holds the bundle, not the bundle itself, and replaces the
    // default search path for this child process only.
    juce::StringArray command { "env", "LV2_PATH=" + juce::File (QUORVEL_LV2_BUNDLE).getParentDirectory().getFullPathName(),
                                "lv2apply", "-i", plucks.getFullPathName(), "-o", dir.getChildFile ("applied.wav").getFullPathName() };
    // One table feeds both sides, as timeL=230 for the renderer and -c timeL 230 for lv2apply, so
    // the settings cannot drift apart.
    for (const auto& [symbol, value] : settings)
    {
        render.sets.add (juce::String (symbol) + "=" + value);
        command.addArray ({ "-c", symbol, value });
    }
    command.add (JucePlugin_LV2URI);
    ASSERT_EQ (RenderJob (render).run(), RenderJob::ok);

    juce::ChildProcess lv2apply;
    ASSERT_TRUE (lv2apply.start (command)) << "lv2apply (lilv-utils) is not installed";
    // Reads until the child closes its output, so the exit code is asked for afterwards and the
    // text can explain a failure.
    const auto output = lv2apply.readAllProcessOutput();
    ASSERT_EQ (lv2apply.getExitCode(), 0u) << output;

    const auto direct = readWav (render.output);
    const auto applied = readWav (dir.getChildFile ("applied.wav"));
    ASSERT_EQ (applied.getNumChannels(), 2);
    ASSERT_EQ (applied.getNumSamples(), direct.getNumSamples());
    double signal = 0.0, difference = 0.0;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < direct.getNumSamples(); ++i)
        {
            const double d = direct.getSample (c, i), a = applied.getSample (c, i);
            signal += d * d;
            difference += (a - d) * (a - d);
        }
    // Two silent files would otherwise agree perfectly, and the ratio below would divide by zero.
    ASSERT_GT (signal, 0.0);
    // The ratio is of energies, so -100 dB means a difference of 1e-10 of the signal's energy, or
    // 1e-5 in amplitude. The small constant keeps the logarithm finite when the files are
    // identical.
    EXPECT_LT (10.0 * std::log10 ((difference + 1.0e-30) / signal), -100.0) << "lv2apply's result differs from quorvel-render's";
}
