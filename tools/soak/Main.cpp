// quorvel-soak: loads the built VST3 through JUCE's hosting, as a DAW would, and puts it through
// a long session: blocks of random size (now and then larger than announced), re-prepares at
// other sample rates, automation of random parameters every block, random curves and pitch steps
// and saved states loaded from a second thread, the editor opened and closed on the message
// thread, and bad samples in the input. Every output sample is checked: finite wherever the input
// was, and within what the mix of dry and soft-limited wet signals allows.
//
//   quorvel-soak BUNDLE [--seconds S] [--seed N] [--without reprepare|states|editor|bad]
//
// Exits 1 on the first violation, printing the seed that reproduces it.

#include "../host/PluginHost.h"
#include "SoakScenario.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace
{
/** Opens and closes the editor on the message thread while the soak runs, and ends the
    message loop when the audio is done. */
class EditorCycler : private juce::Timer
{
public:
    EditorCycler (juce::AudioPluginInstance& p, soak::Soak& s, uint64_t seed, bool open)
        : plugin (p), run (s), random ((juce::int64) seed), opening (open)
    {
        startTimer (20);
    }

    ~EditorCycler() override
    {
        stopTimer();
        editor.reset();
    }

    int64_t cycles = 0;

private:
    void timerCallback() override
    {
        if (run.done)
        {
            stopTimer();
            editor.reset();
            juce::MessageManager::getInstance()->stopDispatchLoop();
            return;
        }
        if (! opening || random.nextInt (4) != 0)
            return;
        if (editor != nullptr)
        {
            editor.reset();
            ++cycles;
        }
        else
        {
            editor.reset (plugin.createEditorIfNeeded());
            if (editor != nullptr)
                editor->setVisible (true);
        }
    }

    juce::AudioPluginInstance& plugin;
    soak::Soak& run;
    juce::Random random;
    bool opening;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

/** The plug-in's own state wrapped the way JUCE's VST3 host keeps a component's state. */
juce::MemoryBlock asHostState (const juce::MemoryBlock& pluginState)
{
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (pluginState.getData(), (int) pluginState.getSize()))
        if (xml->hasTagName ("VST3PluginState"))
            return pluginState;  // saved by the host itself

    juce::XmlElement host ("VST3PluginState");
    host.createNewChildElement ("IComponent")->addTextElement (pluginState.toBase64Encoding());
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (host, block);
    return block;
}

int usage()
{
    std::fprintf (stderr, "usage: quorvel-soak BUNDLE [--seconds S] [--seed N] [--without reprepare|states|editor|bad]\n");
    return 2;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
        return usage();

    soak::Options options;
    bool withEditor = true;
    options.seed = (uint64_t) std::chrono::system_clock::now().time_since_epoch().count() % 1000000007u;
    for (int i = 2; i + 1 < argc; i += 2)
    {
        const juce::String flag (argv[i]);
        if (flag == "--seconds")
            options.audioSeconds = juce::String (argv[i + 1]).getDoubleValue();
        else if (flag == "--seed")
            options.seed = (uint64_t) juce::String (argv[i + 1]).getLargeIntValue();
        else if (flag == "--without")
        {
            // Narrows a failure down to one part of the scenario.
            const juce::String part (argv[i + 1]);
            options.reprepare &= part != "reprepare";
            options.stateThread &= part != "states";
            options.badSamples &= part != "bad";
            withEditor &= part != "editor";
        }
        else
            return usage();
    }

    // VST3 forbids blocks larger than the host announced, and JUCE's VST3 wrapper copies a block
    // into scratch buffers of the announced size, so a larger one overruns the heap inside the
    // wrapper before the plug-in sees it. Hosted blocks stay within the announcement; the
    // in-process soak covers larger ones.
    options.oversizeBlocks = false;

    juce::ScopedJuceInitialiser_GUI juce;
    const juce::File bundle = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    PluginHost host;
    juce::String error;
    auto plugin = host.load (bundle, 48000.0, soak::kMaxBlock, error);
    if (plugin == nullptr)
    {
        std::fprintf (stderr, "quorvel-soak: %s\n", error.toRawUTF8());
        return 1;
    }
    plugin->enableAllBuses();

    std::printf ("soak: %s, %.0f s of audio, seed %llu\n", bundle.getFileName().toRawUTF8(), options.audioSeconds,
                 (unsigned long long) options.seed);
    std::fflush (stdout);

    int result = 0;
    {
        soak::Soak run (*plugin, options);
        if (const auto mismatch = run.parameterMismatch(); mismatch.isNotEmpty())
        {
            std::fprintf (stderr, "quorvel-soak: the plug-in's parameters differ from the layout: %s\n", mismatch.toRawUTF8());
            return 1;
        }
        // JUCE's VST3 host wants state calls on the message thread; the state thread holds the
        // message manager's lock for them, as a host's worker thread would.
        run.loadState = [&plugin] (const juce::MemoryBlock& state)
        {
            const auto block = asHostState (state);
            const juce::MessageManagerLock lock;
            plugin->setStateInformation (block.getData(), (int) block.getSize());
        };
        run.saveState = [&plugin]
        {
            juce::MemoryBlock block;
            const juce::MessageManagerLock lock;
            plugin->getStateInformation (block);
            return block;
        };

        const auto start = std::chrono::steady_clock::now();
        int64_t editorCycles = 0;
        {
            EditorCycler cycler (*plugin, run, options.seed, withEditor);
            std::thread audio ([&run] { run.runAudio(); });
            std::thread states ([&run, &options] { if (options.stateThread) run.runStates(); });
            juce::MessageManager::getInstance()->runDispatchLoop();
            audio.join();
            states.join();
            editorCycles = cycler.cycles;
        }
        const double wall = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();

        const auto& r = run.report;
        std::printf ("audio       %.1f s in %.1f s (%.1fx real time)\n", r.audioSeconds, wall, r.audioSeconds / wall);
        std::printf ("blocks      %lld (%lld samples)\n", (long long) r.blocks, (long long) r.samples);
        std::printf ("prepares    %lld\n", (long long) r.prepares);
        std::printf ("states      %lld loaded, %lld saved\n", (long long) r.stateLoads, (long long) r.stateSaves);
        std::printf ("editor      %lld opened and closed\n", (long long) editorCycles);
        std::printf ("bad input   %lld blocks with NaN, infinity or denormal samples\n", (long long) r.badInputs);
        std::printf ("peak out    %.3f\n", (double) r.peakOutput);
        std::printf ("worst block %.2f ms (%.2f of its duration; blocks of 256 samples or more)\n", r.worstBlockSeconds * 1000.0, r.worstBlockRatio);
        if (r.violations > 0)
        {
            std::printf ("FAIL        %s\n", r.firstViolation.toRawUTF8());
            std::printf ("reproduce   quorvel-soak %s --seconds %.0f --seed %llu\n", argv[1], options.audioSeconds,
                         (unsigned long long) options.seed);
            result = 1;
        }
        else
        {
            std::printf ("ok          seed %llu\n", (unsigned long long) options.seed);
        }
        std::fflush (stdout);
    }
    plugin->releaseResources();
    return result;
}
