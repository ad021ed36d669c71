/*
 * Drives the offline renderer end to end from a command line: each test writes small audio files
 * into a folder of its own, parses and runs a job, then reads the output file, the saved state or
 * the messages back and compares them with values worked out by hand. Parsing and running are
 * separate steps, so a bad argument ends the attempt before a job exists. Where a test needs to
 * see inside a saved state, it loads that state into a fresh processor and reads the plain
 * parameter values. The last tests skip the audio and check argument resolving, the preset list
 * and the help text directly.
 */
#include "ParameterArguments.h"
#include "PluckGenerator.h"
#include "RenderJob.h"
#include "presets/FactoryBank.h"
#include "presets/PresetFile.h"
#include "presets/UserPresets.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace
{
struct Outcome
{
    // Stays -1 until parsing fails or the job returns, so a result that was never filled in is
    // easy to tell apart.
    int code = -1;
    juce::String messages;  // the error and every warning
    juce::String summary;
};

/** The command line as quorvel-render would see it; "$D" stands for the test's folder. */
Outcome render (const juce::File& dir, const juce::String& commandLine)
{
    juce::StringArray args;
    // Splits at blanks with no quote characters, so an argument that itself holds a blank cannot
    // be passed this way; the preset test has its own splitter for that.
    args.addTokens (commandLine.replace ("$D", dir.getFullPathName()), " ", "");
    // Callers glue options together and may leave a trailing blank, as the WAV case of the plucks
    // test does with its empty options. The empty token from it would otherwise reach the parser
    // as an argument.
    args.removeEmptyStrings();

    Outcome outcome;
    RenderJob::Options options;
    // A value here is the error text; no value means that options is filled in and can be run.
    if (const auto problem = RenderJob::parse (args, options))
    {
        outcome.code = RenderJob::badArguments;
        outcome.messages = *problem;
        return outcome;
    }
    RenderJob job (options);
    outcome.code = job.run();
    // Error and warnings are joined so that one contains() check serves both failed runs and runs
    // that succeed with a warning.
    outcome.messages = job.error() + "\n" + job.warnings().joinIntoString ("\n");
    outcome.summary = job.summary();
    return outcome;
}

struct Audio
{
    juce::AudioBuffer<float> samples;
    double rate = 0.0;
};

// Reads a whole file into memory. A file that cannot be read gives no channels, no samples and
// rate 0, so the caller's checks on size or rate fail instead of this helper.
Audio readAudio (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    Audio audio;
    if (reader == nullptr)
        return audio;
    audio.rate = reader->sampleRate;
    audio.samples.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio.samples, 0, (int) reader->lengthInSamples, 0, true, true);
    return audio;
}

// Returns void because the fatal ASSERT macros need it. They leave only this helper, not the test
// that called it.
void writeWav (const juce::File& file, const juce::AudioBuffer<float>& samples, double rate, int bits)
{
    // A FileOutputStream on an existing file starts at its end, so an old file must go first or
    // the new WAV data would be appended to it.
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    ASSERT_TRUE (stream->openedOk());
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), rate, (unsigned int) samples.getNumChannels(), bits, {}, 0));
    ASSERT_NE (writer, nullptr);
    // The writer owns the stream once it has been created, and only then. Releasing after the null
    // check avoids both a double delete and a leak when no writer was made.
    stream.release();
    // The header gets its final length when the writer is destroyed on return, so the file is
    // complete once the caller goes on.
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples()));
}

// Uniform noise from -peak up to peak. One generator runs on through the channels, so they differ
// from each other and a swapped or duplicated channel shows up in a comparison.
juce::AudioBuffer<float> noise (int channels, int samples, float peak)
{
    juce::AudioBuffer<float> b (channels, samples);
    // The fixed seed gives the same samples on every run, which keeps a failure repeatable.
    juce::Random random (7);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            b.setSample (c, i, (random.nextFloat() * 2.0f - 1.0f) * peak);
    return b;
}

bool allFinite (const juce::AudioBuffer<float>& b)
{
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (! std::isfinite (b.getSample (c, i)))
                return false;
    return true;
}

// Loads a saved state through the same call a host uses, so the tests check what the plug-in makes
// of the file and not the bytes in it.
std::unique_ptr<QuorvelProcessor> processorFromState (const juce::File& stateFile)
{
    juce::MemoryBlock bytes;
    stateFile.loadFileAsData (bytes);
    auto p = std::make_unique<QuorvelProcessor>();
    p->setStateInformation (bytes.getData(), (int) bytes.getSize());
    return p;
}

// Gives the plain value, such as 375 for a time or 2 for the third choice, not the normalised 0 to
// 1 one. The id must exist: the lookup returns null for an unknown one.
float valueOf (QuorvelProcessor& p, const char* id)
{
    return p.parameters().getRawParameterValue (id)->load();
}

class Render : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Only picks an unused name in the system's temporary folder; the next line creates the
        // folder. Each test gets a new fixture object and therefore a folder of its own.
        dir = juce::File::createTempFile ("quorvel-render-test");
        ASSERT_TRUE (dir.createDirectory());
    }
    // Runs after a fatal assertion in the test body too, so failed tests also clean up.
    void TearDown() override { dir.deleteRecursively(); }

    // Only builds a path: the file need not exist, which the tests use for outputs and for files
    // that should be missing.
    juce::File file (const char* name) const { return dir.getChildFile (name); }

    juce::File dir;
};
} // namespace

// Runs a table of bad or out-of-range command lines against one set of prepared files and checks
// exit code, message and whether an output file is left.
TEST_F (Render, ErrorCases)
{
    writeWav (file ("in.wav"), noise (2, 4800, 0.5f), 48000.0, 24);
    writeWav (file ("quad.wav"), noise (4, 480, 0.5f), 48000.0, 24);
    file ("text.wav").replaceWithText ("RIFF? no, just words");
    file ("folder.wav").createDirectory();
    file ("garbage.state").replaceWithText ("<Quorvel/> as plain text, not JUCE's binary envelope");
    // A correct binary envelope around another root tag. It gets past the check that stops
    // garbage.state, so the rejection must come from looking at the tag.
    juce::MemoryBlock otherPlugIn;
    juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("OtherDelay"), otherPlugIn);
    file ("other.state").replaceWithData (otherPlugIn.getData(), otherPlugIn.getSize());

    struct Case
    {
        const char* what;
        const char* commandLine;
        int code;
        const char* message;  // part of the error, or of a warning when the run succeeds
    };
    // badArguments is for what the command line alone shows to be wrong, failed for trouble with
    // the files it names. The last three succeed with a warning, and their tail of 0 keeps the
    // render down to the input's 4800 samples.
    const Case cases[] {
        { "missing input", "$D/none.wav $D/out.wav", RenderJob::failed, "does not exist" },
        { "input that is not audio", "$D/text.wav $D/out.wav", RenderJob::failed, "cannot read" },
        { "input with four channels", "$D/quad.wav $D/out.wav", RenderJob::failed, "has 4 channels" },
        { "output in a missing folder", "$D/in.wav $D/no/out.wav", RenderJob::failed, "cannot write" },
        { "output that is a folder", "$D/in.wav $D/folder.wav", RenderJob::failed, "is a directory" },
        { "output format unknown", "$D/in.wav $D/out.mp3", RenderJob::badArguments, "name it .wav or .flac" },
        { "float FLAC", "$D/in.wav $D/out.flac --float", RenderJob::badArguments, "FLAC stores integer" },
        { "unknown parameter", "$D/in.wav $D/out.wav --set tmeL=100", RenderJob::badArguments, "did you mean timeL, timeR?" },
        { "unknown parameter names the near ones only", "$D/in.wav $D/out.wav --set mixx=1", RenderJob::badArguments, "did you mean mix?" },
        { "value not a number", "$D/in.wav $D/out.wav --set mix=loud", RenderJob::badArguments, "mix takes a number" },
        { "value with trailing text", "$D/in.wav $D/out.wav --set timeL=300ms", RenderJob::badArguments, "timeL takes a number" },
        { "unknown choice text", "$D/in.wav $D/out.wav --set mode=Spring", RenderJob::badArguments, "0 \"Tape\", 1 \"Analog\", 2 \"Digital\"" },
        { "fractional choice index", "$D/in.wav $D/out.wav --set mode=1.5", RenderJob::badArguments, "whole number" },
        { "switch word", "$D/in.wav $D/out.wav --set sync=maybe", RenderJob::badArguments, "sync is a switch" },
        { "--set without a value", "$D/in.wav $D/out.wav --set mix", RenderJob::badArguments, "ID=VALUE" },
        { "missing state file", "$D/in.wav $D/out.wav --state $D/none.state", RenderJob::failed, "cannot read state file" },
        { "state that is plain text", "$D/in.wav $D/out.wav --state $D/garbage.state", RenderJob::failed, "is not a Quorvel session state" },
        { "state of another plug-in", "$D/in.wav $D/out.wav --state $D/other.state", RenderJob::failed, "is not a Quorvel session state" },
        { "state that cannot be saved", "$D/in.wav $D/out.wav --save-state $D/no/s.state", RenderJob::failed, "cannot write state file" },
        { "unknown option", "$D/in.wav $D/out.wav --frobnicate", RenderJob::badArguments, "unknown option --frobnicate" },
        { "no output", "$D/in.wav", RenderJob::badArguments, "expected IN and OUT" },
        { "block of zero", "$D/in.wav $D/out.wav --block 0", RenderJob::badArguments, "--block takes a number" },
        { "fractional block", "$D/in.wav $D/out.wav --block 64.5", RenderJob::badArguments, "whole number" },
        { "tempo of zero", "$D/in.wav $D/out.wav --bpm 0", RenderJob::badArguments, "--bpm takes a number" },
        { "negative tail", "$D/in.wav $D/out.wav --tail -1", RenderJob::badArguments, "--tail takes a number" },
        { "rate not a number", "$D/in.wav $D/out.wav --rate fast", RenderJob::badArguments, "--rate takes a number" },
        { "option without its value", "$D/in.wav $D/out.wav --tail", RenderJob::badArguments, "--tail needs a value" },
        // Out of range is not fatal: clamped, said, and the render goes on.
        { "value above range", "$D/in.wav $D/out.wav --set mix=150 --tail 0", RenderJob::ok, "mix=150 is outside 0 to 100; using 100" },
        { "value below range", "$D/in.wav $D/out.wav --set timeL=0 --tail 0", RenderJob::ok, "timeL=0 is outside 1 to 2000; using 1" },
        { "choice index above range", "$D/in.wav $D/out.wav --set mode=9 --tail 0", RenderJob::ok, "using 2" },
    };

    for (const auto& c : cases)
    {
        // Names the table row in any failure reported below, since all rows share the same
        // assertion lines.
        SCOPED_TRACE (c.what);
        // Rows that succeed leave out.wav behind; without this a later failing row would find that
        // file and appear to have written one.
        file ("out.wav").deleteFile();
        const auto outcome = render (dir, c.commandLine);
        EXPECT_EQ (outcome.code, c.code);
        EXPECT_TRUE (outcome.messages.contains (c.message)) << outcome.messages;
        // A failed run leaves no output behind, not even half a file.
        EXPECT_EQ (file ("out.wav").existsAsFile(), c.code == RenderJob::ok);
    }
}

// Makes the input with the renderer's own generator, then renders it to both output formats.
TEST_F (Render, GeneratedPlucksToWavAndFlac)
{
    ASSERT_EQ (render (dir, "--generate-plucks $D/in.wav").code, RenderJob::ok);
    const auto input = readAudio (file ("in.wav"));
    ASSERT_EQ (input.samples.getNumChannels(), 2);
    ASSERT_EQ (input.samples.getNumSamples(), (int) (PluckGenerator::kSeconds * 48000));
    // Takes the largest absolute sample over both channels. The small tolerance leaves room for
    // rounding in the file's sample format.
    EXPECT_NEAR (input.samples.getMagnitude (0, input.samples.getNumSamples()), PluckGenerator::kPeak, 1e-4);

    struct Case
    {
        const char* out;
        const char* options;
    };
    // The second row also changes the routing and uses blocks of 333, which do not divide the 48
    // kHz lengths evenly.
    for (const auto& c : { Case { "out.wav", "" }, Case { "out.flac", "--set pingPong=on --block 333" } })
    {
        SCOPED_TRACE (c.out);
        const auto outcome = render (dir, juce::String ("$D/in.wav $D/") + c.out + " --tail 0.5 " + c.options);
        ASSERT_EQ (outcome.code, RenderJob::ok) << outcome.messages;
        EXPECT_TRUE (outcome.summary.contains (c.out));

        const auto output = readAudio (file (c.out));
        EXPECT_EQ (output.rate, 48000.0);
        EXPECT_EQ (output.samples.getNumChannels(), 2);
        // The tail of 0.5 s adds 0.5 * 48000 = 24000 samples to the input's length.
        EXPECT_EQ (output.samples.getNumSamples(), input.samples.getNumSamples() + 24000);
        EXPECT_TRUE (allFinite (output.samples));
        // Silence would pass the length and finite checks, so some real level is required too.
        EXPECT_GT (output.samples.getMagnitude (0, output.samples.getNumSamples()), 0.1f);
    }
}

TEST_F (Render, MixZeroPassesEverySampleThroughUnchanged)
{
    // Float in, float out, blocks that do not divide the length: a lost, repeated or shifted
    // sample anywhere shows.
    const auto in = noise (2, 10007, 0.9f);
    // JUCE writes 32-bit WAV as floating point, so the samples reach the file unrounded and can be
    // compared for exact equality below.
    writeWav (file ("in.wav"), in, 44100.0, 32);

    const auto outcome = render (dir, "$D/in.wav $D/out.wav --float --block 100 --tail 0.1 --set mix=0");
    ASSERT_EQ (outcome.code, RenderJob::ok) << outcome.messages;

    const auto out = readAudio (file ("out.wav"));
    EXPECT_EQ (out.rate, 44100.0);
    // Without --rate the file's own 44.1 kHz is kept, and 0.1 s of it is 4410 samples. The total
    // of 14417 is 144 blocks of 100 and one of 17, and the input ends 7 samples into a block.
    ASSERT_EQ (out.samples.getNumSamples(), 10007 + 4410);
    for (int c = 0; c < 2; ++c)
    {
        for (int i = 0; i < 10007; ++i)
            ASSERT_EQ (out.samples.getSample (c, i), in.getSample (c, i)) << "channel " << c << " sample " << i;
        // With mix at 0 only the dry signal is heard, and that is over, so the tail must be
        // exactly zero and not merely quiet.
        EXPECT_EQ (out.samples.getMagnitude (c, 10007, 4410), 0.0f);
    }
}

TEST_F (Render, ReadsWavAiffAndFlac)
{
    // With mix 0 the output is the input, within the last bit of JUCE's 24-bit scaling.
    const auto in = noise (2, 3000, 0.7f);
    // AudioFormat is abstract and cannot be copied, hence the pointers here and the loop by
    // reference.
    const std::pair<const char*, std::unique_ptr<juce::AudioFormat>> formats[] {
        { "in.wav", std::make_unique<juce::WavAudioFormat>() },
        { "in.aiff", std::make_unique<juce::AiffAudioFormat>() },
        { "in.flac", std::make_unique<juce::FlacAudioFormat>() },
    };
    for (const auto& [name, format] : formats)
    {
        SCOPED_TRACE (name);
        {
            // The inner scope destroys the writer before the file is read: that is when the header
            // is completed and buffered data is flushed.
            auto stream = std::make_unique<juce::FileOutputStream> (file (name));
            std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (stream.get(), 48000.0, 2, 24, {}, 0));
            ASSERT_NE (writer, nullptr);
            stream.release();
            writer->writeFromAudioSampleBuffer (in, 0, in.getNumSamples());
        }
        // The render is compared with the file as read back, not with the noise in memory, which
        // takes the 24-bit rounding of the first write out of the comparison.
        const auto written = readAudio (file (name));

        ASSERT_EQ (render (dir, juce::String ("$D/") + name + " $D/out.wav --tail 0 --set mix=0").code, RenderJob::ok);
        const auto out = readAudio (file ("out.wav"));
        ASSERT_EQ (out.samples.getNumSamples(), in.getNumSamples());
        // 8388608 is 2 to the 23rd, full scale in 24-bit audio, so the allowance is two steps,
        // about 2.4e-7.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < in.getNumSamples(); ++i)
                ASSERT_NEAR (out.samples.getSample (c, i), written.samples.getSample (c, i), 2.0f / 8388608.0f)
                    << "channel " << c << " sample " << i;
    }
}

TEST_F (Render, RateResamplesTheInput)
{
    // One second of 1 kHz at 44.1 kHz, rendered at 48 kHz: still one second, still 1 kHz.
    juce::AudioBuffer<float> sine (1, 44100);
    for (int i = 0; i < sine.getNumSamples(); ++i)
        sine.setSample (0, i, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * i / 44100.0));
    writeWav (file ("in.wav"), sine, 44100.0, 24);

    ASSERT_EQ (render (dir, "$D/in.wav $D/out.wav --rate 48000 --tail 0 --set mix=0").code, RenderJob::ok);
    const auto out = readAudio (file ("out.wav"));
    EXPECT_EQ (out.rate, 48000.0);
    EXPECT_EQ (out.samples.getNumChannels(), 1);
    ASSERT_EQ (out.samples.getNumSamples(), 48000);

    // A sine rises through zero once per period, so counting these crossings measures its
    // frequency without a transform.
    int upwardCrossings = 0;
    for (int i = 1000; i < 47000; ++i)  // away from the resampler's start and the end
        if (out.samples.getSample (0, i - 1) < 0.0f && out.samples.getSample (0, i) >= 0.0f)
            ++upwardCrossings;
    // Integer arithmetic gives 958 periods in the 46000 samples; the margin of 2 covers the phase
    // at both ends. Samples copied over without resampling would play at about 1088 Hz and give
    // about 1043 crossings.
    EXPECT_NEAR (upwardCrossings, 1000 * 46000 / 48000, 2);
    // At 48 samples per period some sample lies close to each crest, so the measured peak can be
    // held to the sine's amplitude.
    EXPECT_NEAR (out.samples.getMagnitude (0, 1000, 46000), 0.5f, 0.02f);
}

// Checks the tail used when --tail is absent: the time of the last planned repeat plus one second,
// first straight from the processor, then through a full render.
TEST_F (Render, DefaultTailFollowsThePlannedRepeats)
{
    struct Case
    {
        const char* what;
        // Parameter ids with plain values; switches and choices are given as their index, so a
        // spread of 2 is the 20 ms choice.
        std::vector<std::pair<const char*, float>> values;
        double bpm;
        bool mono;
        double tailSeconds;
    };
    // Repeats past 20 s are dropped before the spread is added. With 313 ms, 64 repeats would
    // reach 20.032 s, so 63 remain, ending at 19.719 s; the last has index 62 and is pushed by 62
    // * 20 ms = 1.24 s, which gives 20.959 s plus the second. In ping-pong the seven repeats
    // alternate, four steps of 0.1 s and three of 1 s, for 3.4 s plus the second.
    const Case cases[] {
        { "defaults: 7 repeats of 375 ms", {}, 120.0, false, 2.625 + 1.0 },
        { "60 BPM doubles the time", {}, 60.0, false, 5.25 + 1.0 },
        { "spread 20 ms pushes the 7th right repeat (index 6) by 120 ms", { { "spread", 2 } }, 120.0, false, 2.745 + 1.0 },
        { "no spread offsets in mono", { { "spread", 2 } }, 120.0, true, 2.625 + 1.0 },
        { "ping-pong with unlinked times", { { "sync", 0 }, { "linkTime", 0 }, { "timeL", 100 }, { "timeR", 1000 }, { "pingPong", 1 } }, 120.0, false, 4 * 0.1 + 3 * 1.0 + 1.0 },
        { "a 20 s train still gets its second", { { "sync", 0 }, { "timeL", 2000 }, { "repeatsL", 64 } }, 120.0, false, 21.0 },
        { "spread pushes the last right repeat past 20 s", { { "sync", 0 }, { "timeL", 313 }, { "repeatsL", 64 }, { "spread", 2 } }, 120.0, false, 63 * 0.313 + 62 * 0.02 + 1.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A new processor for each row, so that values set by one row do not carry over into the
        // next.
        QuorvelProcessor p;
        if (c.mono)
        {
            juce::AudioProcessor::BusesLayout layout;
            layout.inputBuses.add (juce::AudioChannelSet::mono());
            layout.outputBuses.add (juce::AudioChannelSet::mono());
            ASSERT_TRUE (p.setBusesLayout (layout));
        }
        for (const auto& [id, value] : c.values)
        {
            auto* param = p.parameters().getParameter (id);
            // Hosts set parameters in the range 0 to 1, so the plain value is converted through
            // the parameter's own range first.
            param->setValueNotifyingHost (param->convertTo0to1 (value));
        }
        p.setTempo (c.bpm);
        EXPECT_NEAR (RenderJob::defaultTailSeconds (p), c.tailSeconds, 1e-6);
    }

    // Through the renderer: --bpm reaches the plan, and a mono file stays mono.
    writeWav (file ("in.wav"), noise (1, 4800, 0.5f), 48000.0, 24);
    ASSERT_EQ (render (dir, "$D/in.wav $D/out.wav --bpm 60").code, RenderJob::ok);
    const auto out = readAudio (file ("out.wav"));
    EXPECT_EQ (out.samples.getNumChannels(), 1);
    // Seven repeats of 750 ms and the extra second make 6.25 s, or 300000 samples, after the 4800
    // of input.
    EXPECT_EQ (out.samples.getNumSamples(), 4800 + (int) std::lround (6.25 * 48000));
}

// Chains three renders: the first saves a state, the other two load it and save again, so the
// final files have been through both directions.
TEST_F (Render, StateRoundTripsThroughSaveAndLoad)
{
    writeWav (file ("in.wav"), noise (2, 480, 0.5f), 48000.0, 24);

    ASSERT_EQ (render (dir, "$D/in.wav $D/out.wav --tail 0 --set timeL=1234 --set mode=Digital --save-state $D/a.state").code, RenderJob::ok);
    ASSERT_EQ (render (dir, "$D/in.wav $D/out.wav --tail 0 --state $D/a.state --save-state $D/b.state").code, RenderJob::ok);
    // --set comes after --state, so it wins over the loaded value.
    ASSERT_EQ (render (dir, "$D/in.wav $D/out.wav --tail 0 --state $D/a.state --set mix=10 --save-state $D/c.state").code, RenderJob::ok);

    // b.state was written by a run that set nothing itself, so its values can only have come from
    // a.state or the defaults.
    const auto b = processorFromState (file ("b.state"));
    EXPECT_EQ (valueOf (*b, "timeL"), 1234.0f);
    EXPECT_EQ (valueOf (*b, "mode"), 2.0f);
    // No run leading to b.state touched the mix, so this is its default: saving and loading must
    // leave other parameters alone.
    EXPECT_EQ (valueOf (*b, "mix"), 35.0f);

    const auto c = processorFromState (file ("c.state"));
    EXPECT_EQ (valueOf (*c, "timeL"), 1234.0f);
    // Compared with a tolerance because the value has been converted to the 0 to 1 range and back.
    EXPECT_NEAR (valueOf (*c, "mix"), 10.0f, 1e-4);
}

// Checks the three ways to name a preset, then the errors. The saved state serves as the witness
// for both the values and the preset's name.
TEST_F (Render, PresetsByFactoryNameFileOrTheUsersOwnName)
{
    writeWav (file ("in.wav"), noise (2, 480, 0.5f), 48000.0, 24);

    // Preset names hold blanks: these command lines are split on "|".
    auto run = [this] (const juce::String& commandLine)
    {
        juce::StringArray args;
        args.addTokens (commandLine.replace ("$D", dir.getFullPathName()), "|", "");
        Outcome outcome;
        RenderJob::Options options;
        if (const auto problem = RenderJob::parse (args, options))
            return Outcome { RenderJob::badArguments, *problem, {} };
        RenderJob job (options);
        outcome.code = job.run();
        // Warnings are left out here, unlike in the shared render helper, so the error rows below
        // must match the error itself.
        outcome.messages = job.error();
        return outcome;
    };

    // A preset of the user's, in a data folder of the test's own, and the same as a file.
    const juce::String previousDataHome (std::getenv ("XDG_DATA_HOME") != nullptr ? std::getenv ("XDG_DATA_HOME") : "");
    ::setenv ("XDG_DATA_HOME", dir.getChildFile ("data").getFullPathName().toRawUTF8(), 1);
    {
        // The variable is set before anything here saves or looks up a user preset, which keeps
        // the test out of the real user's data folder.
        QuorvelProcessor source;
        // 777 ms differs from both the default of 375 and the factory preset's 105, so it shows
        // which source was loaded.
        source.parameters().getParameter ("timeL")->setValueNotifyingHost (source.parameters().getParameter ("timeL")->convertTo0to1 (777.0f));
        juce::MemoryBlock state;
        source.getStateInformation (state);
        const auto mine = PresetFile::fromStateBlock (state, "My Echo", "Mine");
        ASSERT_TRUE (UserPresets().save (mine).wasOk());
        file ("mine.quorvelpreset").replaceWithText (PresetFile::toText (mine));
        // Well-formed up to the point where it stops, with its closing tags absent, so the XML
        // itself cannot be parsed.
        file ("broken.quorvelpreset").replaceWithText ("<QuorvelPreset formatVersion=\"1\" name=\"x\"><Quorvel>");
    }

    struct Case
    {
        const char* what;
        const char* commandLine;
        float timeL;  // what the saved state holds
        const char* presetName;
    };
    // In the last row --set changes the value but the preset's name stays, as an edited preset
    // still goes by its name.
    const Case cases[] {
        { "factory preset", "$D/in.wav|$D/out.wav|--tail|0|--preset|Tape Slapback|--save-state|$D/s.state", 105.0f, "Tape Slapback" },
        { "preset file", "$D/in.wav|$D/out.wav|--tail|0|--preset|$D/mine.quorvelpreset|--save-state|$D/s.state", 777.0f, "My Echo" },
        { "user preset", "$D/in.wav|$D/out.wav|--tail|0|--preset|My Echo|--save-state|$D/s.state", 777.0f, "My Echo" },
        { "--set after the preset", "$D/in.wav|$D/out.wav|--tail|0|--preset|Tape Slapback|--set|timeL=200|--save-state|$D/s.state", 200.0f, "Tape Slapback" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Otherwise a run that saved nothing would be judged by the state left from the row
        // before.
        file ("s.state").deleteFile();
        const auto outcome = run (c.commandLine);
        ASSERT_EQ (outcome.code, RenderJob::ok) << outcome.messages;
        const auto p = processorFromState (file ("s.state"));
        EXPECT_NEAR (valueOf (*p, "timeL"), c.timeL, 1e-3f);
        EXPECT_EQ (p->currentPresetName(), c.presetName);
    }

    const struct
    {
        const char* what;
        const char* commandLine;
        int code;
        const char* message;
    } errors[] {
        { "unknown name", "$D/in.wav|$D/out.wav|--preset|Nothing Like It", RenderJob::failed, "no preset \"Nothing Like It\"" },
        { "damaged file", "$D/in.wav|$D/out.wav|--preset|$D/broken.quorvelpreset", RenderJob::failed, "broken.quorvelpreset" },
        { "with --state", "$D/in.wav|$D/out.wav|--preset|Init|--state|$D/s.state", RenderJob::badArguments, "use one" },
        { "no name", "$D/in.wav|$D/out.wav|--preset", RenderJob::badArguments, "--list-presets" },
    };
    for (const auto& e : errors)
    {
        SCOPED_TRACE (e.what);
        const auto outcome = run (e.commandLine);
        EXPECT_EQ (outcome.code, e.code);
        EXPECT_TRUE (outcome.messages.contains (e.message)) << outcome.messages;
    }

    // An unset variable was stored above as an empty string, so empty means removing it again.
    // Later tests in the same process then see the environment as it was.
    if (previousDataHome.isEmpty())
        ::unsetenv ("XDG_DATA_HOME");
    else
        ::setenv ("XDG_DATA_HOME", previousDataHome.toRawUTF8(), 1);
}

TEST (RenderPresets, TheListIsTheFactoryBankANameAndCategoryALine)
{
    RenderJob::Options options;
    ASSERT_FALSE (RenderJob::parse ({ "--list-presets" }, options).has_value()) << "needs no IN or OUT";
    EXPECT_TRUE (options.listPresets);

    // The trailing line break is trimmed first, since it could otherwise count as one more, empty
    // line and upset the size check.
    const auto lines = juce::StringArray::fromLines (RenderJob::presetList().trimEnd());
    const auto& bank = FactoryBank::presets();
    ASSERT_EQ (lines.size(), (int) bank.size());
    for (size_t i = 0; i < bank.size(); ++i)
        EXPECT_EQ (lines[(int) i], bank[i].name + "\t" + bank[i].category);
}

TEST (RenderParameters, PlainValuesReachTheProcessor)
{
    struct Case
    {
        const char* set;
        const char* id;
        float expected;
    };
    // Covers each way to write a value: plain numbers, choice text in any case, choice index, and
    // words or digits for switches. Choice text may hold a slash or a blank, as with 1/4 and Low
    // Cut.
    const Case cases[] {
        { "timeL=1234", "timeL", 1234.0f },
        { "repeatsL=12", "repeatsL", 12.0f },
        { "pre1Freq=1000", "pre1Freq", 1000.0f },  // a logarithmic range
        { "post2Q=0.5", "post2Q", 0.5f },
        { "mode=digital", "mode", 2.0f },  // choice text, any case
        { "mode=1", "mode", 1.0f },         // choice index
        { "divisionL=1/4", "divisionL", 4.0f },
        { "pre3Type=Low Cut", "pre3Type", 3.0f },
        { "sync=off", "sync", 0.0f },
        { "pingPong=1", "pingPong", 1.0f },
        { "MIX=20", "mix", 20.0f },  // an identifier in the wrong case, when it is unambiguous
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.set);
        QuorvelProcessor p;
        // Resolving only interprets the text and reports an error or warning; the parameter
        // changes when the assignment is applied. A bad argument can thus be refused before
        // anything is touched.
        const auto r = ParameterArguments::resolve (p, c.set);
        ASSERT_TRUE (r.error.isEmpty()) << r.error;
        EXPECT_TRUE (r.warning.isEmpty());
        ParameterArguments::apply (r.assignment);
        // The tolerance scales with the value: about 0.12 for 1234, and none for 0, so a switch
        // turned off must read exactly 0.
        EXPECT_NEAR (valueOf (p, c.id), c.expected, c.expected * 1e-4f);
    }
}

TEST (RenderParameters, HelpListsEveryParameterWithItsRange)
{
    const auto help = RenderJob::helpText();
    QuorvelProcessor p;
    for (auto* param : p.getParameters())
    {
        // The processor's list holds the base type, which has no identifier, so every parameter
        // has to be a ranged one for this cast to succeed.
        const auto id = dynamic_cast<juce::RangedAudioParameter*> (param)->getParameterID();
        // The line break, indent and closing blank make this match an entry at the start of a
        // line; an identifier that merely occurs inside other text, or begins a longer one, does
        // not count.
        EXPECT_TRUE (help.contains ("\n  " + id + " ")) << id;
    }
    // The blanks are part of the check: names are padded to 17 characters, so "Delay L" is
    // followed by ten and "Pre EQ 1 Freq" below by four. Changing the column width means changing
    // these texts.
    EXPECT_TRUE (help.contains ("Delay L          1 to 2000 ms; default 375"));
    EXPECT_TRUE (help.contains ("choice 0 \"Tape\", 1 \"Analog\", 2 \"Digital\"; default 0 \"Tape\""));
    EXPECT_TRUE (help.contains ("pre1Freq      Pre EQ 1 Freq    10 to 30000; default 100"));
}
