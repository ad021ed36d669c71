/*
 * Times a hosted plug-in's audio processing and reads the resident memory of the process around
 * it. Both entry points check their arguments, enable the buses, prepare the instance, optionally
 * apply a named setup or a saved state, and only then push stereo blocks through it. Setups are
 * made by unwrapping the instance's current state, changing parameters in its XML and loading it
 * back, while a state file is wrapped and loaded directly. Noise comes from a fixed seed, so
 * repeated invocations feed the same input. Bad arguments or an unusable state give exit code 2,
 * and a finished measurement gives 0.
 */
#include "Measurements.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace measurements
{
namespace
{
// Being a double, this keeps kSpeedBlock / kSpeedRate a floating-point division: 512 / 48000 is
// about 10.67 ms per block.
constexpr double kSpeedRate = 48000.0;
constexpr int kSpeedBlock = 512;
constexpr int kRuns = 3;
constexpr double kRunSeconds = 10.0;

/** Loads a saved Quorvel state into a VST3 instance as a host does (the component's part). */
bool loadState (juce::AudioPluginInstance& p, const juce::String& path)
{
    juce::MemoryBlock state;
    if (! juce::File::getCurrentWorkingDirectory().getChildFile (path).loadFileAsData (state))
        return false;
    // The file holds only the plug-in's own bytes, so they are put in the same envelope that
    // editState takes apart: base64 text in an IComponent element, the whole turned into JUCE's
    // binary XML.
    juce::XmlElement hosted ("VST3PluginState");
    hosted.createNewChildElement ("IComponent")->addTextElement (state.toBase64Encoding());
    juce::MemoryBlock hostedState;
    juce::AudioProcessor::copyXmlToBinary (hosted, hostedState);
    p.setStateInformation (hostedState.getData(), (int) hostedState.getSize());
    return true;
}

/** The plug-in's own state as the VST3 host holds it, edited with `edit` and loaded back. */
bool editState (juce::AudioPluginInstance& p, const std::function<void (juce::XmlElement&)>& edit)
{
    // The state is nested twice: binary XML from the host outside, and the plug-in's own binary
    // XML as base64 inside IComponent. Both layers must decode before anything is edited, so a
    // false return leaves the instance as it was.
    juce::MemoryBlock hostedState;
    p.getStateInformation (hostedState);
    const auto hosted = juce::AudioProcessor::getXmlFromBinary (hostedState.getData(), (int) hostedState.getSize());
    auto* component = hosted != nullptr ? hosted->getChildByName ("IComponent") : nullptr;
    juce::MemoryBlock own;
    if (component == nullptr || ! own.fromBase64Encoding (component->getAllSubText()))
        return false;
    auto xml = juce::AudioProcessor::getXmlFromBinary (own.getData(), (int) own.getSize());
    if (xml == nullptr)
        return false;
    edit (*xml);
    juce::MemoryBlock edited;
    juce::AudioProcessor::copyXmlToBinary (*xml, edited);
    // The old text has to go first, since getAllSubText joins all the text and would return both
    // encodings run together.
    component->deleteAllTextElements();
    component->addTextElement (edited.toBase64Encoding());
    juce::MemoryBlock back;
    juce::AudioProcessor::copyXmlToBinary (*hosted, back);
    p.setStateInformation (back.getData(), (int) back.getSize());
    return true;
}

// Changes only PARAM elements already present; an id that matches none leaves the state untouched
// and is not reported.
void setParam (juce::XmlElement& state, const juce::String& id, double value)
{
    for (auto* param : state.getChildWithTagNameIterator ("PARAM"))
        if (param->getStringAttribute ("id") == id)
            param->setAttribute ("value", value);
}

/** The cases: "heavy" (64+64 repeats, Tape, colour, 12 EQ bands at 48 dB/oct, drive,
    imager, duck) and "pitch49" (64+64 repeats, Digital, all 49 transpositions). */
bool applySetup (juce::AudioPluginInstance& p, const juce::String& setup)
{
    // Rejecting other names before touching the state lets applySetupOrState go on to treat the
    // argument as a file path.
    if (setup != "heavy" && setup != "pitch49")
        return false;
    return editState (p, [&setup] (juce::XmlElement& state)
    {
        setParam (state, "sync", 0);
        setParam (state, "linkFeedback", 0);
        setParam (state, "timeL", 100);
        setParam (state, "timeR", 120);
        setParam (state, "repeatsL", 64);
        setParam (state, "repeatsR", 64);
        setParam (state, "color", 50);
        if (setup == "heavy")
        {
            for (const char* stage : { "pre", "post" })
                for (int band = 1; band <= 6; ++band)
                {
                    // Ids run from pre1 to pre6 and post1 to post6. Bands 1 and 2 get type 3,
                    // bands 3 and 4 type 4, and bands 5 and 6 type 0.
                    const juce::String id = stage + juce::String (band);
                    setParam (state, id + "On", 1);
                    setParam (state, id + "Type", band <= 2 ? 3 : (band <= 4 ? 4 : 0));
                    setParam (state, id + "Slope", 3);
                    setParam (state, id + "Gain", 3);
                }
            setParam (state, "drive", 50);
            setParam (state, "imager", 1);
            setParam (state, "width", 200);
            setParam (state, "duck", 50);
            return;
        }
        setParam (state, "mode", 2);
        juce::StringArray steps;
        for (int i = 0; i < 64; ++i)
            steps.add (juce::String (i % 49 - 24));
        state.setAttribute ("pitch", steps.joinIntoString (","));
        state.setAttribute ("pitchR", steps.joinIntoString (","));
    });
}

/** A named setup, or a saved state file. */
bool applySetupOrState (juce::AudioPluginInstance& p, const juce::String& what)
{
    // The file is tried only when the setup fails, so a setup name takes precedence over a file
    // with the same name.
    return applySetup (p, what) || loadState (p, what);
}

void fill (juce::AudioBuffer<float>& b, juce::Random& random, bool silent)
{
    // nextFloat lies in [0, 1), so the noise lies in [-0.25, 0.25), which is the -12 dBFS peak.
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (c, i, silent ? 0.0f : 0.5f * (random.nextFloat() - 0.5f));
}

double residentMegabytes()
{
    std::ifstream status ("/proc/self/status");
    std::string line;
    // stod skips the padding after the six-character label and stops before the unit: 204800 kB
    // becomes 200.0. Without such a line the result is 0.
    while (std::getline (status, line))
        if (line.rfind ("VmRSS:", 0) == 0)
            return std::stod (line.substr (6)) / 1024.0;  // the kernel reports kB
    return 0.0;
}
} // namespace

int speed (juce::AudioPluginInstance& p, const juce::StringArray& args)
{
    if (args.isEmpty() || (args[0] != "noise" && args[0] != "silence"))
    {
        std::fprintf (stderr, "quorvel-host speed: needs noise or silence, then an optional STATE\n");
        return 2;
    }
    const bool silent = args[0] == "silence";
    p.enableAllBuses();
    p.prepareToPlay (kSpeedRate, kSpeedBlock);
    if (args.size() > 1 && ! applySetupOrState (p, args[1]))
    {
        std::fprintf (stderr, "quorvel-host speed: cannot read %s\n", args[1].toRawUTF8());
        return 2;
    }

    // The input is made before each run so that only the plug-in's own time is counted. A
    // shorter run (QUORVEL_SPEED_SECONDS) keeps a count of instructions under callgrind quick.
    const double seconds = juce::SystemStats::getEnvironmentVariable ("QUORVEL_SPEED_SECONDS", "").getDoubleValue();
    // Ten seconds give 937.5, cut to 937 blocks. The minimum of one keeps the times vector from
    // being empty when it is indexed below.
    const int blocks = std::max (1, (int) ((seconds > 0.0 ? seconds : kRunSeconds) * kSpeedRate / kSpeedBlock));
    // These 64 blocks, about 0.68 s of input, are cycled through and shared by all the runs.
    std::vector<juce::AudioBuffer<float>> inputs ((size_t) 64, juce::AudioBuffer<float> (2, kSpeedBlock));
    juce::Random random (7);
    for (auto& in : inputs)
        fill (in, random, silent);

    juce::AudioBuffer<float> buffer (2, kSpeedBlock);
    juce::MidiBuffer midi;
    const double budget = kSpeedBlock / kSpeedRate;
    std::vector<double> times ((size_t) blocks);
    // The instance is not reset between runs, so each later run starts from the state the previous
    // one left.
    for (int run = 0; run < kRuns; ++run)
    {
        double inside = 0.0;
        for (int b = 0; b < blocks; ++b)
        {
            // processBlock overwrites its buffer, so each block needs a fresh copy, made before
            // the clock starts.
            buffer.makeCopyOf (inputs[(size_t) b % inputs.size()], true);
            const auto start = std::chrono::steady_clock::now();
            p.processBlock (buffer, midi);
            const double t = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
            times[(size_t) b] = t;
            inside += t;
        }
        std::sort (times.begin(), times.end());
        // With 937 blocks the index is 936, the last one, so at the default length this is the
        // slowest block.
        const double p999 = times[(size_t) std::min (blocks - 1, (int) (0.999 * blocks))];
        std::printf ("run %d: %.1fx real time, p99.9 block %.3f of its budget\n", run + 1,
                     blocks * budget / inside, p999 / budget);
    }
    return 0;
}

int memory (juce::AudioPluginInstance& p, const juce::StringArray& args)
{
    // Text that is not a number reads as 0 and is refused by the same range check.
    const double rate = args.isEmpty() ? 0.0 : args[0].getDoubleValue();
    if (rate < 8000.0 || rate > 384000.0)
    {
        std::fprintf (stderr, "quorvel-host memory: needs a sample rate, then an optional STATE\n");
        return 2;
    }
    p.enableAllBuses();
    p.prepareToPlay (rate, kSpeedBlock);
    if (args.size() > 1 && ! applySetupOrState (p, args[1]))
    {
        std::fprintf (stderr, "quorvel-host memory: cannot read %s\n", args[1].toRawUTF8());
        return 2;
    }
    juce::AudioBuffer<float> buffer (2, kSpeedBlock);
    juce::MidiBuffer midi;
    juce::Random random (7);
    // A started block is played whole: at 48 kHz, 144000 samples take 282 blocks.
    for (int done = 0; done < (int) (3.0 * rate); done += kSpeedBlock)
    {
        fill (buffer, random, false);
        p.processBlock (buffer, midi);
    }
    // Read while the instance is still loaded and prepared; the figure covers the whole process,
    // host included.
    std::printf ("resident %.1f MB\n", residentMegabytes());
    return 0;
}
} // namespace measurements
