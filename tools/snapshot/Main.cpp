// quorvel-snapshot: draws Quorvel's editor on a fresh processor into a PNG, without a host or a
// display.
//   quorvel-snapshot OUT.png [--view level|pitch|pre|post] [--set ID=VALUE ...] [--signal SECONDS]
// VALUE is the parameter's own value (for example --set mode=1 --set timeL=250 --set sync=0).
// --signal plays SECONDS of a generated test signal through the plug-in with the editor open, so
// the spectrum and the scope show real audio.

#include "editor/PluginEditor.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>

namespace
{
int usage()
{
    std::fprintf (stderr, "usage: quorvel-snapshot OUT.png [--view level|pitch|pre|post] [--set ID=VALUE ...] [--signal SECONDS]\n");
    return 2;
}

bool setParameter (QuorvelProcessor& processor, const juce::String& assignment)
{
    const auto id = assignment.upToFirstOccurrenceOf ("=", false, false).trim();
    const auto text = assignment.fromFirstOccurrenceOf ("=", false, false).trim();
    auto* param = processor.parameters().getParameter (id);
    if (param == nullptr || text.isEmpty())
        return false;
    param->setValueNotifyingHost (param->convertTo0to1 (text.getFloatValue()));
    return true;
}
/** The test signal: pink noise under a sustained A-minor chord with a few overtones, about
    -14 dBFS, the same on every run. */
class TestSignal
{
public:
    explicit TestSignal (double sampleRate) : rate (sampleRate) {}

    void fill (juce::AudioBuffer<float>& buffer)
    {
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const float white = random.nextFloat() * 2.0f - 1.0f;
            // Paul Kellet's economy pink filter.
            b0 = 0.99765f * b0 + white * 0.0990460f;
            b1 = 0.96300f * b1 + white * 0.2965164f;
            b2 = 0.57000f * b2 + white * 1.0526913f;
            float sample = 0.04f * (b0 + b1 + b2 + white * 0.1848f);

            const double t = (double) position++ / rate;
            for (const double hz : { 220.0, 261.63, 329.63 })
                for (int harmonic = 1; harmonic <= 4; ++harmonic)
                    sample += (float) (0.03 / harmonic * std::sin (juce::MathConstants<double>::twoPi * hz * harmonic * t));

            for (int c = 0; c < buffer.getNumChannels(); ++c)
                buffer.setSample (c, i, sample);
        }
    }

private:
    double rate;
    juce::Random random { 1234 };
    float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f;
    juce::int64 position = 0;
};

/** Plays the signal through the processor in 16 ms blocks, one editor tick per block, as a host
    with the window open would. */
void playSignal (QuorvelProcessor& processor, QuorvelEditor& editor, double seconds)
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 768;
    processor.setPlayConfigDetails (2, 2, sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    TestSignal signal (sampleRate);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    for (int done = 0; done < (int) (seconds * sampleRate); done += blockSize)
    {
        signal.fill (buffer);
        processor.processBlock (buffer, midi);
        editor.timerCallback();
    }
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
        return usage();

    juce::ScopedJuceInitialiser_GUI juce;
    const auto out = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);

    const std::map<juce::String, int> views { { "level", QuorvelEditor::levelView }, { "pitch", QuorvelEditor::pitchView },
                                              { "pre", QuorvelEditor::preEqView },   { "post", QuorvelEditor::postEqView } };
    int view = QuorvelEditor::levelView;
    double signalSeconds = 0.0;
    QuorvelProcessor processor;

    for (int i = 2; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        if (i + 1 >= argc)
            return usage();
        const juce::String value (argv[++i]);
        if (arg == "--view" && views.count (value) > 0)
            view = views.at (value);
        else if (arg == "--set" && setParameter (processor, value))
            continue;
        else if (arg == "--signal" && value.getDoubleValue() > 0.0 && value.getDoubleValue() <= 60.0)
            signalSeconds = value.getDoubleValue();
        else
        {
            std::fprintf (stderr, "quorvel-snapshot: cannot use %s %s\n", arg.toRawUTF8(), value.toRawUTF8());
            return usage();
        }
    }

    int result = 0;
    {
        auto editor = std::make_unique<QuorvelEditor> (processor);
        editor->showView (view);
        if (signalSeconds > 0.0)
            playSignal (processor, *editor, signalSeconds);
        editor->timerCallback();
        const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);

        out.deleteFile();
        juce::FileOutputStream stream (out);
        juce::PNGImageFormat png;
        if (! stream.openedOk() || ! png.writeImageToStream (image, stream))
        {
            std::fprintf (stderr, "quorvel-snapshot: cannot write %s\n", out.getFullPathName().toRawUTF8());
            result = 1;
        }
    }
    return result;
}
