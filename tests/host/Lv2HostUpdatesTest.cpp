/*
 * Checks what an LV2 processor tells its host about parameter values and state changes, and that
 * other wrapper types stay quiet. Each test builds a processor with the wrapper type set, attaches
 * a recording listener, drives the processor through preparing, restoring, gestures or audio
 * blocks, then compares the recorded counts and values. Where the listener is attached matters:
 * before prepareToPlay it also hears the start-up reports, after it they are left out.
 */
#include "plugin/PluginProcessor.h"
#include "ParameterSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <thread>

namespace
{
/** Stands in for a plug-in wrapper: records what the processor tells its listeners, and on which
    thread. */
struct HostListener : juce::AudioProcessorListener
{
    // The processor keeps only a pointer to its listener, so a HostListener must be declared after
    // the processor it watches and is then destroyed, and removed, first.
    explicit HostListener (juce::AudioProcessor& p) : processor (p) { processor.addListener (this); }
    ~HostListener() override { processor.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        const std::lock_guard<std::mutex> lock (mutex);
        // The map keeps the last value per index while the counter below counts every call, so
        // comparing the two reveals repeated reports.
        reported[index] = value;
        ++reports;
        // Once true this stays true, and clear() leaves it alone, so a check at the end of a test
        // covers all callbacks since the listener was attached.
        offMessageThread |= ! juce::MessageManager::getInstance()->isThisTheMessageThread();
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        const std::lock_guard<std::mutex> lock (mutex);
        // ChangeDetails also carries latency, parameter info and program changes, which are not
        // counted here.
        if (details.nonParameterStateChanged)
            ++stateNotices;
        offMessageThread |= ! juce::MessageManager::getInstance()->isThisTheMessageThread();
    }

    void clear()
    {
        reported.clear();
        reports = stateNotices = 0;
    }

    juce::AudioProcessor& processor;
    std::mutex mutex;
    std::map<int, float> reported;
    int reports = 0, stateNotices = 0;
    bool offMessageThread = false;
};

std::unique_ptr<QuorvelProcessor> makeProcessorFor (juce::AudioProcessor::WrapperType type)
{
    // The type is taken up during construction, so it has to be set before the processor is made.
    // Resetting it afterwards keeps later processors, such as the one in savedStateWithEdits(),
    // from being built as this type.
    juce::AudioProcessor::setTypeOfNextNewPlugin (type);
    auto p = std::make_unique<QuorvelProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    return p;
}

std::vector<float> valuesOf (const juce::AudioProcessor& p)
{
    std::vector<float> values;
    for (auto* parameter : p.getParameters())
        values.push_back (parameter->getValue());
    return values;
}

// Three parameters are moved from their defaults; the VST3 test relies on exactly that number.
juce::MemoryBlock savedStateWithEdits()
{
    QuorvelProcessor source;
    set (source, "mode", 1.0f);
    set (source, "timeL", 777.0f);
    set (source, "post3Freq", 2500.0f);
    juce::MemoryBlock state;
    source.getStateInformation (state);
    return state;
}

// Needs cleared counts. With 95 parameters, one reported twice and another missed would still give
// 95 reports but only 94 map entries, so both sizes are checked.
void expectEveryValueReportedOnce (HostListener& host, const juce::AudioProcessor& p)
{
    const auto& parameters = p.getParameters();
    EXPECT_EQ (host.reports, parameters.size());
    ASSERT_EQ ((int) host.reported.size(), parameters.size());
    for (auto* parameter : parameters)
        EXPECT_EQ (host.reported[parameter->getParameterIndex()], parameter->getValue()) << parameter->getName (100);
}
} // namespace

TEST (Lv2HostUpdates, EveryValueReachesTheHostAfterStartAndAfterEachRestore)
{
    auto p = makeProcessorFor (juce::AudioProcessor::wrapperType_LV2);
    HostListener host (*p);

    const auto before = valuesOf (*p);
    p->prepareToPlay (48000.0, 512);
    expectEveryValueReportedOnce (host, *p);
    EXPECT_EQ (valuesOf (*p), before) << "reporting changed a value";

    // A restore reports the values it changed (through the value tree) and then every value once
    // more, the unchanged ones included.
    const auto state = savedStateWithEdits();
    host.clear();
    p->setStateInformation (state.getData(), (int) state.getSize());
    // The size is checked before the loop because operator[] would insert a zero for a missing
    // index.
    EXPECT_EQ ((int) host.reported.size(), p->getParameters().size());
    for (auto* parameter : p->getParameters())
        EXPECT_EQ (host.reported[parameter->getParameterIndex()], parameter->getValue()) << parameter->getName (100);
    EXPECT_EQ (p->parameters().getParameter ("mode")->getCurrentValueAsText(), "Analog");

    // Restoring the same state again changes nothing, and the host still hears every value.
    host.clear();
    const auto restored = valuesOf (*p);
    p->setStateInformation (state.getData(), (int) state.getSize());
    expectEveryValueReportedOnce (host, *p);
    EXPECT_EQ (valuesOf (*p), restored);
    // The count was zeroed by the last clear(), so this speaks for the second restore alone.
    EXPECT_EQ (host.stateNotices, 0) << "a restore is not an edit";
    EXPECT_FALSE (host.offMessageThread);
}

TEST (Lv2HostUpdates, EditorGestureEndsTellTheHostThatTheStateChanged)
{
    auto p = makeProcessorFor (juce::AudioProcessor::wrapperType_LV2);
    p->prepareToPlay (48000.0, 512);
    // Attached after prepareToPlay, so only the edits below are recorded.
    HostListener host (*p);

    auto* mode = p->parameters().getParameter ("mode");
    mode->beginChangeGesture();
    // Takes the normalised value: choice 1 on the range 0 to 2 becomes 0.5.
    mode->setValueNotifyingHost (mode->convertTo0to1 (1.0f));
    EXPECT_EQ (host.stateNotices, 0) << "only a completed gesture counts";
    mode->endChangeGesture();
    EXPECT_EQ (host.stateNotices, 1);

    // The host's own changes (automation, patch:Set) come without a gesture and are not echoed.
    set (*p, "mix", 80.0f);
    EXPECT_EQ (host.stateNotices, 1);
    EXPECT_FALSE (host.offMessageThread);
}

TEST (Lv2HostUpdates, NothingReachesTheHostFromTheAudioThread)
{
    auto p = makeProcessorFor (juce::AudioProcessor::wrapperType_LV2);
    p->prepareToPlay (48000.0, 256);
    HostListener host (*p);

    // A separate thread stands in for the audio thread, so a callback made directly from
    // processBlock would be recorded as off the message thread. Joining it first lets the counts
    // be read without the lock.
    std::thread audio ([&p]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        for (int block = 0; block < 50; ++block)
        {
            buffer.clear();
            buffer.setSample (0, 0, 0.5f);
            p->processBlock (buffer, midi);
        }
    });
    audio.join();
    // Neither count can be negative, so a zero sum means both are zero.
    EXPECT_EQ (host.reports + host.stateNotices, 0);
    EXPECT_FALSE (host.offMessageThread);
}

TEST (Lv2HostUpdates, OtherFormatsAreLeftAsTheirWrappersHandleThem)
{
    // A VST3 host hears every value through its own calls; 95 unrequested edits would be noise,
    // and it records gestures itself.
    auto p = makeProcessorFor (juce::AudioProcessor::wrapperType_VST3);
    HostListener host (*p);
    p->prepareToPlay (48000.0, 512);
    EXPECT_EQ (host.reports, 0);

    const auto state = savedStateWithEdits();
    p->setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (host.reports, 3) << "only the three restored edits";

    auto* mode = p->parameters().getParameter ("mode");
    mode->beginChangeGesture();
    // The restore left mode at choice 1, so 0 is a real change made inside a complete gesture.
    mode->setValueNotifyingHost (0.0f);
    mode->endChangeGesture();
    EXPECT_EQ (host.stateNotices, 0);
}
