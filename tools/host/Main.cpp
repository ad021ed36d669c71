// quorvel-host: loads a built Quorvel bundle through JUCE's plug-in hosting and reports on it.
//   quorvel-host info  BUNDLE   name, buses, layouts, parameters, tail
//   quorvel-host check BUNDLE   the same, checked against what Quorvel must answer; exit 1 on a mismatch
//   quorvel-host impulse BUNDLE an impulse through the plug-in must give the drawn echoes
//   quorvel-host editor BUNDLE  opens and closes the editor many times while blocks are processed
//   quorvel-host roundtrip BUNDLE   saves an edited instance's state and loads it into a second
//                                   instance, as a DAW does when it reopens a project; exit 1 on a mismatch
//   quorvel-host teardown BUNDLE    re-creates the instance many times on a worker thread while the
//                                   plug-in's timers run
//   quorvel-host render BUNDLE STATE IN.wav OUT.wav
//                                   plays a 48 kHz file through a VST3 with a saved Quorvel state, in
//                                   blocks of 512, into a stereo 32-bit float file of the same length
//   quorvel-host speed BUNDLE noise|silence [heavy|pitch49|STATE]
//                                   time inside processBlock at 48 kHz in blocks of 512: 3 runs of 10 s
//                                   (QUORVEL_SPEED_SECONDS shortens the runs, for callgrind)
//   quorvel-host memory BUNDLE RATE [heavy|pitch49|STATE]
//                                   the process's resident memory after 3 s of noise at RATE

#include "Measurements.h"
#include "PluginHost.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include "../../source/dsp/Constants.h"
#include "../../tests/support/MessageLoopSupport.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <vector>

namespace
{
constexpr double kSampleRate = 48000.0;
constexpr int kBlockSize = 512;
// Long enough for the plug-in's followers to answer an edit (one from another thread takes 50 ms).
constexpr int kSettleMs = 250;

struct Checker
{
    int passed = 0;
    int failed = 0;

    void expect (bool ok, const juce::String& what)
    {
        ok ? ++passed : ++failed;
        std::printf ("%s %s\n", ok ? "  ok  " : "  FAIL", what.toRawUTF8());
    }
};

bool supports (juce::AudioPluginInstance& p, const juce::AudioChannelSet& in, const juce::AudioChannelSet& out)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (in);
    layout.outputBuses.add (out);
    return p.checkBusesLayoutSupported (layout);
}

juce::String layoutsText (juce::AudioPluginInstance& p)
{
    using Set = juce::AudioChannelSet;
    const std::pair<const char*, std::pair<Set, Set>> cases[] {
        { "mono>mono", { Set::mono(), Set::mono() } },   { "stereo>stereo", { Set::stereo(), Set::stereo() } },
        { "mono>stereo", { Set::mono(), Set::stereo() } }, { "stereo>mono", { Set::stereo(), Set::mono() } },
        { "5.1>5.1", { Set::create5point1(), Set::create5point1() } },
    };
    juce::StringArray ok;
    for (const auto& [name, sets] : cases)
        if (supports (p, sets.first, sets.second))
            ok.add (name);
    return ok.joinIntoString (", ");
}

/** The plug-in's own parameters: the bypass switch that a format wrapper adds is left out. */
/** The plug-in's parameters, without those its wrapper adds: the bypass, and the VST3's program
    change parameter ("Program"), which comes with a program list. */
juce::Array<juce::AudioProcessorParameter*> ownParameters (juce::AudioPluginInstance& p)
{
    juce::Array<juce::AudioProcessorParameter*> result;
    for (auto* param : p.getParameters())
        if (param != p.getBypassParameter() && param->getName (100) != "Program")
            result.add (param);
    return result;
}

juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& p, const juce::String& name)
{
    for (auto* param : ownParameters (p))
        if (param->getName (100) == name)
            return param;
    return nullptr;
}

void prepare (juce::AudioPluginInstance& p)
{
    // Parameters are set only after this: JUCE's LV2 host re-creates the instance here.
    p.enableAllBuses();
    p.prepareToPlay (kSampleRate, kBlockSize);
}

/** Processes a few blocks of noise; true when every output sample is finite. */
bool processesNoise (juce::AudioPluginInstance& p)
{
    juce::AudioBuffer<float> buffer (2, kBlockSize);
    juce::MidiBuffer midi;
    juce::Random random (1234);
    bool finite = true;
    for (int block = 0; block < 20; ++block)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < kBlockSize; ++i)
                buffer.setSample (c, i, random.nextFloat() * 0.5f - 0.25f);
        p.processBlock (buffer, midi);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < kBlockSize; ++i)
                finite = finite && std::isfinite (buffer.getSample (c, i));
    }
    return finite;
}

int info (juce::AudioPluginInstance& p, const juce::File& bundle)
{
    const auto layouts = layoutsText (p);  // asked before activation, while the plug-in can answer
    prepare (p);
    std::printf ("plug-in     %s (%s)\n", p.getName().toRawUTF8(), p.getPluginDescription().pluginFormatName.toRawUTF8());
    std::printf ("bundle      %s\n", bundle.getFullPathName().toRawUTF8());
    std::printf ("binary      %s\n", PluginHost::binaryLoadedFrom (bundle).getFullPathName().toRawUTF8());
    std::printf ("version     %s\n", p.getPluginDescription().version.toRawUTF8());
    std::printf ("buses       in %d ch, out %d ch\n", p.getTotalNumInputChannels(), p.getTotalNumOutputChannels());
    std::printf ("layouts     %s\n", layouts.toRawUTF8());
    std::printf ("parameters  %d\n", ownParameters (p).size());
    std::printf ("tail        %.1f s\n", p.getTailLengthSeconds());
    return 0;
}

int check (juce::AudioPluginInstance& p, const juce::File& bundle)
{
    using Set = juce::AudioChannelSet;
    const bool isLv2 = bundle.hasFileExtension ("lv2");
    Checker c;

    c.expect (p.getName() == "Quorvel", "name is Quorvel (" + p.getName() + ")");
    std::printf ("binary %s\n", PluginHost::binaryLoadedFrom (bundle).getFullPathName().toRawUTF8());
    c.expect (p.getTotalNumInputChannels() == 2 && p.getTotalNumOutputChannels() == 2, "stereo in and out by default");
    c.expect (supports (p, Set::stereo(), Set::stereo()), "stereo>stereo supported");
    // LV2 ports are fixed by the bundle's manifest, so an LV2 host cannot switch to mono.
    if (! isLv2)
        c.expect (supports (p, Set::mono(), Set::mono()), "mono>mono supported");
    c.expect (! supports (p, Set::mono(), Set::stereo()), "mono>stereo refused");
    c.expect (! supports (p, Set::stereo(), Set::mono()), "stereo>mono refused");
    c.expect (! supports (p, Set::create5point1(), Set::create5point1()), "5.1 refused");
    prepare (p);

    const auto params = ownParameters (p);
    c.expect (params.size() == 95, "95 parameters (" + juce::String (params.size()) + ")");
    if (isLv2)
    {
        // LV2 parameters are an unordered set; a host lists them in an order of its own.
        c.expect (findParameter (p, "Mode") != nullptr && findParameter (p, "Mix") != nullptr, "Mode and Mix present");
    }
    else if (params.size() > 0)
    {
        c.expect (params.getFirst()->getName (100) == "Mode", "first parameter is Mode");
        c.expect (params.getLast()->getName (100) == "Mix", "last parameter is Mix");
    }

    // An LV2 host shows a choice's text from its scale points, on the plain range; JUCE 7.0.5's
    // LV2 export has no custom texts for continuous parameters, so the repeat counts are left out.
    const std::pair<const char*, const char*> defaults[] {
        { "Mode", "Tape" },         { "Timing", "Dotted" },  { "Division L", "1/8" }, { "Repeats L", "7 rep" },
        { "Repeats R", "7 rep" },   { "Spread Type", "0 ms" },  { "Pre EQ 1 Type", "Bell" },
        { "Post EQ 6 Slope", "24 dB/oct" },
    };
    for (const auto& [name, text] : defaults)
    {
        if (isLv2 && juce::String (text).endsWith (" rep"))
            continue;
        auto* param = findParameter (p, name);
        const auto shown = param != nullptr ? param->getCurrentValueAsText() : juce::String ("(missing)");
        c.expect (shown == text, juce::String (name) + " shows \"" + text + "\" (" + shown + ")");
    }
    for (const auto& [name, value] : { std::pair<const char*, float> { "Delay L", 375.0f }, { "Mix", 35.0f }, { "Width", 100.0f } })
    {
        auto* param = findParameter (p, name);
        const float shown = param != nullptr ? param->getCurrentValueAsText().getFloatValue() : -1.0f;
        c.expect (std::abs (shown - value) < 0.01f, juce::String (name) + " defaults to " + juce::String (value));
    }

    if (! isLv2)  // LV2 has no way to report a tail
        c.expect (std::abs (p.getTailLengthSeconds() - qv::kTailSeconds) < 0.01,
                  "tail is " + juce::String (qv::kTailSeconds) + " s (" + juce::String (p.getTailLengthSeconds()) + ")");
    c.expect (! p.acceptsMidi() && ! p.producesMidi(), "no MIDI");
    c.expect (processesNoise (p), "blocks process with finite output");

    std::printf ("%d passed, %d failed\n", c.passed, c.failed);
    return c.failed == 0 ? 0 : 1;
}

/** Linear level of repeat i of a train of n on the default curve (the plug-in's own formula, restated). */
float defaultCurveLevel (int i, int n)
{
    auto point = [] (int j)
    {
        const double x = j / 127.0;
        const double dB = x <= 0.2 ? -35.0 * x : -7.0 - 53.0 * (x - 0.2) / 0.8;
        return (float) std::pow (10.0, dB / 20.0);
    };
    const double u = (n > 1 ? (double) (float) ((double) i / (n - 1)) : 0.0) * 127.0;
    const int j = std::min ((int) u, 126);
    return point (j) + (point (j + 1) - point (j)) * (float) (u - j);
}

/** An impulse through the plug-in at its defaults, made clean and fully wet: the seven drawn echoes
    must come out every 375 ms on both channels at the default curve's levels. */
int impulse (juce::AudioPluginInstance& p, const juce::File&)
{
    prepare (p);
    findParameter (p, "Mode")->setValueNotifyingHost (1.0f);  // Digital
    findParameter (p, "Mix")->setValueNotifyingHost (1.0f);

    constexpr int echo = 18000;  // 375 ms at 48 kHz
    juce::AudioBuffer<float> buffer (2, kBlockSize);
    juce::MidiBuffer midi;
    std::vector<std::pair<int, float>> found[2];
    for (int start = 0; start < 8 * echo; start += kBlockSize)
    {
        buffer.clear();
        if (start == 0)
            buffer.setSample (0, 0, 1.0f), buffer.setSample (1, 0, 1.0f);
        p.processBlock (buffer, midi);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < kBlockSize; ++i)
                if (std::abs (buffer.getSample (c, i)) > 1e-4f)
                    found[c].push_back ({ start + i, buffer.getSample (c, i) });
    }

    Checker c;
    for (int ch = 0; ch < 2; ++ch)
    {
        c.expect (found[ch].size() == 7, "channel " + juce::String (ch) + ": 7 echoes (" + juce::String ((int) found[ch].size()) + ")");
        for (size_t k = 0; k < std::min<size_t> (7, found[ch].size()); ++k)
        {
            const auto [at, level] = found[ch][k];
            const float expected = defaultCurveLevel ((int) k, 7);
            c.expect (at == echo * (int) (k + 1) && std::abs (level - expected) < 1e-5f,
                      "echo " + juce::String ((int) k + 1) + " at " + juce::String (at) + ", level " + juce::String (level, 6)
                          + " (expected " + juce::String (echo * (int) (k + 1)) + ", " + juce::String (expected, 6) + ")");
        }
    }
    std::printf ("%d passed, %d failed\n", c.passed, c.failed);
    return c.failed == 0 ? 0 : 1;
}

/** Processes blocks of noise on its own thread, as a DAW's audio thread does, until destroyed. */
class AudioThread
{
public:
    explicit AudioThread (juce::AudioPluginInstance& p) : plugin (p), thread ([this] { run(); }) {}

    ~AudioThread()
    {
        running = false;
        thread.join();
    }

    int blocks() const { return processed.load(); }
    bool finite() const { return allFinite.load(); }

private:
    void run()
    {
        juce::AudioBuffer<float> buffer (2, kBlockSize);
        juce::MidiBuffer midi;
        juce::Random random (99);
        while (running)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < kBlockSize; ++i)
                    buffer.setSample (c, i, random.nextFloat() * 0.5f - 0.25f);
            plugin.processBlock (buffer, midi);
            for (int c = 0; c < 2; ++c)
                if (! std::isfinite (buffer.getMagnitude (c, 0, kBlockSize)))
                    allFinite = false;
            ++processed;
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    }

    juce::AudioPluginInstance& plugin;
    std::atomic<bool> running { true };
    std::atomic<int> processed { 0 };
    std::atomic<bool> allFinite { true };
    std::thread thread;
};

/** Opens and closes the plug-in's editor on the message thread, one step per timer tick of the
    host's message loop. Headless: the editor is created, sized and destroyed but never put on a
    screen. */
class EditorCycler : private juce::Timer
{
public:
    static constexpr int kCycles = 40;

    explicit EditorCycler (juce::AudioPluginInstance& p) : plugin (p)
    {
        startTimer (40);
    }

    int opened = 0;
    bool rightSize = true;

private:
    void timerCallback() override
    {
        if (editor != nullptr)
        {
            editor.reset();
            endCycle();
            return;
        }

        editor.reset (plugin.createEditorIfNeeded());
        if (editor == nullptr)
        {
            endCycle();  // counted as a cycle, so a plug-in without an editor still ends the loop
            return;
        }
        ++opened;
        rightSize = rightSize && editor->getWidth() == 920 && editor->getHeight() == 750;
        editor->setVisible (true);
    }

    void endCycle()
    {
        if (++cycle < kCycles)
            return;
        stopTimer();
        juce::MessageManager::getInstance()->stopDispatchLoop();
    }

    juce::AudioPluginInstance& plugin;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    int cycle = 0;
};

/** Opens and closes the editor many times while another thread processes blocks. A crash ends
    the process; a leak is reported by the plug-in's leak detector when the plug-in is unloaded. */
int editorCycles (juce::AudioPluginInstance& p, const juce::File&)
{
    prepare (p);
    Checker c;
    c.expect (p.hasEditor(), "has an editor");

    int opened = 0;
    bool rightSize = false;
    {
        AudioThread audio (p);
        {
            EditorCycler cycler (p);
            juce::MessageManager::getInstance()->runDispatchLoop();
            opened = cycler.opened;
            rightSize = cycler.rightSize;
        }
        c.expect (audio.blocks() > EditorCycler::kCycles, "blocks processed meanwhile (" + juce::String (audio.blocks()) + ")");
        c.expect (audio.finite(), "output stays finite");
    }
    c.expect (opened == EditorCycler::kCycles, "editor opened and closed " + juce::String (opened) + " times");
    c.expect (rightSize, "editor is 920 x 750");
    c.expect (p.getActiveEditor() == nullptr, "no editor left open");

    std::printf ("%d passed, %d failed\n", c.passed, c.failed);
    return c.failed == 0 ? 0 : 1;
}

/** Sets a parameter to the value whose text is given, as a host's automation lane would. Values
    are given as text so that they are legal ones: a host keeps the normalised value it sent, the
    plug-in a snapped one, and only legal values compare equal afterwards. */
bool setByText (juce::AudioPluginInstance& p, const char* name, const char* text)
{
    auto* param = findParameter (p, name);
    if (param == nullptr)
        return false;
    param->setValueNotifyingHost (param->getValueForText (text));
    const auto shown = param->getCurrentValueAsText();
    return shown == text || std::abs (shown.getFloatValue() - juce::String (text).getFloatValue()) < 1.0e-3f;
}

int roundtrip (juce::AudioPluginInstance& first, const juce::File& bundle)
{
    Checker c;
    prepare (first);

    // Choices, switches and continuous values, all away from their defaults.
    const std::pair<const char*, const char*> edits[] {
        { "Mode", "Digital" },  { "Timing", "Triplet" },    { "Division L", "1/4" }, { "Pre EQ 2 Type", "Tilt Shelf" },
        { "Post EQ 6 Slope", "6 dB/oct" }, { "Repeats L", "23 rep" }, { "Sync", "Off" },  { "Ping Pong", "On" },
        { "Link Delay", "Off" }, { "Post EQ", "Off" },   { "Pre EQ 3 On", "On" },  { "Delay R", "582" },
        { "Color", "37.5" },    { "Width", "180" },         { "Pre EQ 3 Freq", "1.23 kHz" }, { "Mix", "77.7" },
    };
    for (const auto& [name, text] : edits)
        c.expect (setByText (first, name, text), juce::String ("set ") + name + " to " + text);
    runMessageThreadFor (kSettleMs);

    juce::MemoryBlock saved;
    first.getStateInformation (saved);
    c.expect (saved.getSize() > 0, "state saved (" + juce::String ((int) saved.getSize()) + " bytes)");

    PluginHost host;
    juce::String error;
    auto second = host.load (bundle, kSampleRate, kBlockSize, error);
    if (second == nullptr)
    {
        c.expect (false, "second instance loads: " + error);
        return 1;
    }
    prepare (*second);
    second->setStateInformation (saved.getData(), (int) saved.getSize());
    runMessageThreadFor (kSettleMs);

    const auto a = ownParameters (first);
    const auto b = ownParameters (*second);
    c.expect (a.size() == b.size() && a.size() == 95, "both instances have 95 parameters");
    int differing = 0;
    for (int i = 0; i < juce::jmin (a.size(), b.size()); ++i)
    {
        if (std::abs (a[i]->getValue() - b[i]->getValue()) > 1.0e-6f)
        {
            ++differing;
            std::printf ("        %s: %s saved, %s loaded\n", a[i]->getName (100).toRawUTF8(),
                         a[i]->getCurrentValueAsText().toRawUTF8(), b[i]->getCurrentValueAsText().toRawUTF8());
        }
    }
    c.expect (differing == 0, "every parameter value restored (" + juce::String (differing) + " differ)");
    for (const auto& [name, text] : edits)
    {
        auto* param = findParameter (*second, name);
        const auto shown = param != nullptr ? param->getCurrentValueAsText() : juce::String ("(missing)");
        c.expect (shown == text || std::abs (shown.getFloatValue() - juce::String (text).getFloatValue()) < 1.0e-3f,
                  juce::String (name) + " reads " + text + " (" + shown + ")");
    }

    juce::MemoryBlock resaved;
    second->getStateInformation (resaved);
    c.expect (resaved == saved, "the reloaded instance saves the same state");

    c.expect (processesNoise (*second), "the reloaded instance processes with finite output");
    second->releaseResources();

    std::printf ("%d passed, %d failed\n", c.passed, c.failed);
    return c.failed == 0 ? 0 : 1;
}

/** Re-creates the plug-in's instance many times on a worker thread while parameters change, as
    a host that prepares on a thread of its own does (JUCE's LV2 host re-creates an LV2 instance in
    prepareToPlay). The plug-in's timers meanwhile run on its own message thread, so teardown and
    timer callbacks meet at random; a crash ends the process, and a failed assertion inside the
    plug-in is printed for the test to catch. */
int teardownCycles (juce::AudioPluginInstance& p, const juce::File&)
{
    constexpr int cycles = 150;
    Checker c;
    auto* mix = findParameter (p, "Mix");
    auto* color = findParameter (p, "Color");
    c.expect (mix != nullptr && color != nullptr, "Mix and Color present");
    if (mix == nullptr || color == nullptr)
        return 1;

    std::atomic<int> done { 0 };
    std::atomic<bool> finite { true };
    std::thread host ([&]
                      {
                          for (int i = 0; i < cycles; ++i)
                          {
                              prepare (p);
                              // Changed values keep the plug-in's state timer writing, and at its
                              // fastest rate, while the next teardown comes.
                              mix->setValueNotifyingHost ((float) (i % 10) / 10.0f);
                              color->setValueNotifyingHost ((float) (i % 7) / 7.0f);
                              if (! processesNoise (p))
                                  finite = false;
                              ++done;
                          }
                          juce::MessageManager::callAsync ([] { juce::MessageManager::getInstance()->stopDispatchLoop(); });
                      });
    juce::MessageManager::getInstance()->runDispatchLoop();
    host.join();

    c.expect (done == cycles, juce::String (done.load()) + " instances created and freed on a worker thread");
    c.expect (finite, "every instance processed with finite output");
    std::printf ("%d passed, %d failed\n", c.passed, c.failed);
    return c.failed == 0 ? 0 : 1;
}

int render (juce::AudioPluginInstance& p, const juce::StringArray& files)
{
    const auto here = juce::File::getCurrentWorkingDirectory();
    juce::MemoryBlock state;
    if (files.size() != 3 || ! here.getChildFile (files[0]).loadFileAsData (state))
    {
        std::fprintf (stderr, "quorvel-host render: needs a readable STATE, IN.wav and OUT.wav\n");
        return 2;
    }
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (here.getChildFile (files[1])));
    if (reader == nullptr || reader->sampleRate != kSampleRate || reader->numChannels < 1 || reader->numChannels > 2)
    {
        std::fprintf (stderr, "quorvel-host render: IN.wav must be a mono or stereo 48 kHz file\n");
        return 2;
    }
    const int length = (int) reader->lengthInSamples;
    juce::AudioBuffer<float> audio (2, length);
    reader->read (&audio, 0, length, 0, true, true);  // a mono file fills both channels

    if (p.getPluginDescription().pluginFormatName != "VST3")
    {
        std::fprintf (stderr, "quorvel-host render: plays VST3 bundles only\n");
        return 2;
    }
    prepare (p);
    // JUCE's VST3 host takes a state as the host saves it: the plug-in's own state is what the
    // host hands to the component.
    juce::XmlElement hosted ("VST3PluginState");
    hosted.createNewChildElement ("IComponent")->addTextElement (state.toBase64Encoding());
    juce::MemoryBlock hostedState;
    juce::AudioProcessor::copyXmlToBinary (hosted, hostedState);
    p.setStateInformation (hostedState.getData(), (int) hostedState.getSize());

    juce::AudioBuffer<float> block (2, kBlockSize);
    juce::MidiBuffer midi;
    for (int start = 0; start < length; start += kBlockSize)
    {
        const int n = std::min (kBlockSize, length - start);
        block.setSize (2, n, false, false, true);
        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, audio, c, start, n);
        p.processBlock (block, midi);
        for (int c = 0; c < 2; ++c)
            audio.copyFrom (c, start, block, c, 0, n);
    }

    const auto outFile = here.getChildFile (files[2]);
    outFile.deleteFile();
    auto stream = outFile.createOutputStream();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (stream == nullptr ? nullptr : wav.createWriterFor (stream.get(), kSampleRate, 2, 32, {}, 0));
    if (writer == nullptr)
    {
        std::fprintf (stderr, "quorvel-host render: cannot write %s\n", files[2].toRawUTF8());
        return 1;
    }
    stream.release();  // the writer owns it now
    return writer->writeFromAudioSampleBuffer (audio, 0, length) ? 0 : 1;
}

/** The program list as the host shows it, and one program chosen through it as a host's menu
    would: exit 0 when every program has a name and the plug-in then reports the chosen one as
    its current program. */
int programs (juce::AudioPluginInstance& p, const juce::File&)
{
    prepare (p);
    const int count = p.getNumPrograms();
    std::printf ("programs    %d\n", count);
    bool named = true;
    for (int i = 0; i < count; ++i)
    {
        std::printf ("  %2d  %s\n", i, p.getProgramName (i).toRawUTF8());
        named = named && p.getProgramName (i).isNotEmpty();
    }
    if (count < 2 || ! named)
        return 1;

    const int chosen = count - 1;
    p.setCurrentProgram (chosen);
    // A VST3 host's program change reaches the plug-in through its edit controller; give the
    // message thread its turn.
    runMessageThreadFor (200);
    std::printf ("chose %d, current %d (%s)\n", chosen, p.getCurrentProgram(), p.getProgramName (p.getCurrentProgram()).toRawUTF8());
    return p.getCurrentProgram() == chosen ? 0 : 1;
}

int usage()
{
    std::fprintf (stderr, "usage: quorvel-host info|check|impulse|editor|roundtrip|teardown|programs BUNDLE\n"
                          "       quorvel-host render BUNDLE STATE IN.wav OUT.wav\n"
                          "       quorvel-host speed BUNDLE noise|silence [heavy|pitch49|STATE]\n"
                          "       quorvel-host memory BUNDLE RATE [heavy|pitch49|STATE]\n");
    return 2;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 3)
        return usage();

    juce::ScopedJuceInitialiser_GUI juce;
    const juce::String command (argv[1]);
    const juce::File bundle = juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]);
    juce::StringArray files;
    for (int i = 3; i < argc; ++i)
        files.add (argv[i]);

    const std::map<juce::String, std::function<int (juce::AudioPluginInstance&, const juce::File&)>> commands {
        { "info", info },
        { "check", check },
        { "impulse", impulse },
        { "editor", editorCycles },
        { "roundtrip", roundtrip },
        { "teardown", teardownCycles },
        { "programs", programs },
        { "render", [&files] (juce::AudioPluginInstance& p, const juce::File&) { return render (p, files); } },
        { "speed", [&files] (juce::AudioPluginInstance& p, const juce::File&) { return measurements::speed (p, files); } },
        { "memory", [&files] (juce::AudioPluginInstance& p, const juce::File&) { return measurements::memory (p, files); } },
    };
    const auto found = commands.find (command);
    if (found == commands.end())
        return usage();

    PluginHost host;
    juce::String error;
    auto plugin = host.load (bundle, kSampleRate, kBlockSize, error);
    if (plugin == nullptr)
    {
        std::fprintf (stderr, "quorvel-host: %s\n", error.toRawUTF8());
        return 1;
    }

    const int result = found->second (*plugin, bundle);
    plugin->releaseResources();
    return result;
}
