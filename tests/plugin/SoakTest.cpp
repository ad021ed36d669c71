#include "AllocationCounter.h"
#include "ParameterSupport.h"
#include "plugin/PluginProcessor.h"
#include "SoakScenario.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <thread>

namespace
{
double envNumber (const char* name, double fallback)
{
    const char* text = std::getenv (name);
    return text != nullptr ? std::atof (text) : fallback;
}

/** Opens and closes the editor on every few ticks of the message loop, and ends the loop once
    the soak's audio is done. */
class EditorCycler : private juce::Timer
{
public:
    EditorCycler (QuorvelProcessor& p, soak::Soak& s) : processor (p), run (s) { startTimer (30); }
    ~EditorCycler() override
    {
        stopTimer();
        close();
    }

    int opened = 0;

private:
    void timerCallback() override
    {
        if (editor != nullptr)
            close();
        else if (! run.done)
        {
            editor.reset (processor.createEditorIfNeeded());
            ++opened;
        }
        if (run.done)
        {
            close();
            stopTimer();
            juce::MessageManager::getInstance()->stopDispatchLoop();
        }
    }

    /** As a host's wrapper closes a window: the processor is told before the editor goes. */
    void close()
    {
        if (editor == nullptr)
            return;
        processor.editorBeingDeleted (editor.get());
        editor.reset();
    }

    QuorvelProcessor& processor;
    soak::Soak& run;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

} // namespace

// The soak's session run on the processor itself: blocks of random size (some larger than
// announced), re-prepares, automation every block, states from a second thread and the editor
// opened and closed on this (the message) thread. It is the run the sanitizer builds check
// for memory errors, undefined behaviour and data races. QUORVEL_SOAK_SEED and
// QUORVEL_SOAK_SECONDS override the seed and the length.
TEST (InProcessSoak, SurvivesASessionOfAutomationStatesAndEditors)
{
    auto processor = std::make_unique<QuorvelProcessor>();
    soak::Options options;
    options.seed = (uint64_t) envNumber ("QUORVEL_SOAK_SEED", 11);
    options.audioSeconds = envNumber ("QUORVEL_SOAK_SECONDS", 20.0);

    soak::Soak run (*processor, options);
    ASSERT_EQ (run.parameterMismatch(), juce::String());

    int opened = 0;
    {
        EditorCycler cycler (*processor, run);
        std::thread audio ([&run] { run.runAudio(); });
        std::thread states ([&run] { run.runStates(); });
        juce::MessageManager::getInstance()->runDispatchLoop();
        audio.join();
        states.join();
        opened = cycler.opened;
    }

    const auto& r = run.report;
    EXPECT_EQ (r.violations, 0) << "seed " << options.seed << ": " << r.firstViolation;
    EXPECT_GE (r.audioSeconds, options.audioSeconds);
    EXPECT_GT (r.stateLoads, 0);
    EXPECT_GT (opened, 0);
}

// After prepareToPlay, processBlock must not touch the heap for any block within the announced
// size: with pitch steps on every repeat, all twelve EQ bands, drive, the imager at full width
// and the duck, while every parameter that shapes the work is automated between blocks.
TEST (RealTimeSafety, ProcessBlockAllocatesNothingAfterPrepare)
{
    constexpr int kAnnounced = 1024;
    auto p = std::make_unique<QuorvelProcessor>();

    QuorvelProcessor::Steps steps {};
    for (size_t i = 0; i < steps.size(); ++i)
        steps[i] = (int) (i % 49) - 24;
    p->setPitch (steps, -1);
    for (int stage = 0; stage < 2; ++stage)
        for (int band = 0; band < 6; ++band)
            set (*p, QuorvelProcessor::eqParamId (stage, band, "On"), 1.0f);
    set (*p, pid::drive, 60.0f);
    set (*p, pid::imager, 1.0f);
    set (*p, pid::spread, 0.0f);
    set (*p, pid::width, 200.0f);
    set (*p, pid::duck, 50.0f);
    set (*p, pid::linkShape, 0.0f);

    p->prepareToPlay (48000.0, kAnnounced);

    // Parameters that change the work a block does, without switching a stage off.
    const char* automated[] { pid::mode, pid::sync, pid::timing, pid::timeL, pid::timeR, pid::repeatsL, pid::repeatsR,
                              pid::linkFeedback, pid::pingPong, pid::color, pid::stackPitch, pid::drive, pid::width,
                              pid::duck, pid::mix };
    soak::Rng rng (3);
    juce::AudioBuffer<float> buffer (2, kAnnounced);
    juce::MidiBuffer midi;
    size_t allocations = 0;
    int64_t samples = 0;
    uint64_t shiftersSeen = 0;

    for (int block = 0; samples < 48000 * 30; ++block)
    {
        for (const char* id : automated)
            if (soak::chance (rng, 0.1))
            {
                auto* param = p->parameters().getParameter (id);
                param->setValueNotifyingHost (soak::randomValue (rng, *param));
            }
        for (int stage = 0; stage < 2; ++stage)
            for (const char* field : { "Type", "Freq", "Gain", "Q", "Slope" })
                if (soak::chance (rng, 0.05))
                {
                    auto* param = p->parameters().getParameter (QuorvelProcessor::eqParamId (stage, soak::between (rng, 0, 5), field));
                    param->setValueNotifyingHost (soak::randomValue (rng, *param));
                }
        // Keep the drive and the imager's width from reaching 0 and 100 %, where they idle.
        if (p->parameters().getRawParameterValue (pid::drive)->load() < 1.0f)
            set (*p, pid::drive, 30.0f);

        const int n = soak::chance (rng, 0.1) ? kAnnounced : soak::between (rng, 1, kAnnounced);
        buffer.setSize (2, n, false, false, true);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                buffer.setSample (c, i, (float) (soak::uniform (rng) - 0.5));

        {
            qvtest::AllocationCounter counter;
            p->processBlock (buffer, midi);
            allocations += counter.allocations();
        }
        shiftersSeen |= p->engine().getShiftersRun();
        samples += n;
    }

    EXPECT_EQ (allocations, 0u);
    EXPECT_GT (__builtin_popcountll (shiftersSeen), 20);  // the pitch shifters really ran
}
