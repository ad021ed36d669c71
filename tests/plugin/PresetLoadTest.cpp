/*
 * Checks loading presets into a running processor, directly by loadPreset or as a host program,
 * against undo, the preset's name and its modified mark. Most tests take a Sound before and after
 * an action and compare the two exactly. Links and deferred program changes do their work on the
 * message thread, so the helpers run the message loop by hand. Where a test looks before or after
 * pumping is therefore part of what it checks.
 */
#include "AllocationCounter.h"
#include "HostileStates.h"
#include "ParameterSupport.h"
#include "plugin/PluginProcessor.h"
#include "presets/FactoryBank.h"
#include "presets/PresetFile.h"

#include <gtest/gtest.h>

#include <thread>

namespace juce
{
// JUCE defines this function but does not offer it in its public headers. The declaration must
// match JUCE's own, or the tests will not link.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
/** Everything a preset sets: every parameter's normalised value and the drawn data as stored. */
struct Sound
{
    std::vector<float> values;
    DrawnData drawn;

    // Compares floats exactly on purpose: undo and redo must bring back the very same values, not
    // close ones.
    bool operator== (const Sound& o) const { return values == o.values && drawn == o.drawn; }
    bool operator!= (const Sound& o) const { return ! operator== (o); }
};

Sound soundOf (QuorvelProcessor& p)
{
    Sound s;
    for (auto* param : p.getParameters())
        s.values.push_back (param->getValue());
    // The stored data, not drawnSnapshot(), which shows the left on both sides while linked and
    // would hide a right side that was overwritten.
    s.drawn = p.drawnData();
    return s;
}

/** Runs the message loop until `done` or the time is up (the timers and async updates). */
bool pumpUntil (const std::function<bool()>& done, int timeoutMs = 3000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    // The condition is tested before the clock, so something already done succeeds without a
    // message being run.
    while (! done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        // With true the call returns at once when no message waits. A blocking call could sit past
        // the deadline. The short sleep keeps the wait from spinning.
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (2);
    }
    return true;
}

void pumpFor (int ms)
{
    // The condition is never met, so the loop runs for the full time and the false it ends with
    // means nothing here.
    pumpUntil ([] { return false; }, ms);
}

/** A preset that differs from a new instance everywhere a preset can: parameters, both sides'
    curves and steps, and the shape link on with the two sides holding different shapes (which
    loading must keep, not copy left over right). */
Preset brightPreset()
{
    QuorvelProcessor source;
    set (source, "mix", 61.0f);
    set (source, "mode", 2.0f);
    set (source, "post3On", 1.0f);
    set (source, "post3Gain", 4.5f);
    set (source, "linkShape", 0.0f);
    DrawnData d;
    d.curveL.fill (0.5f);
    d.curveR.fill (0.25f);
    d.pitchL.fill (7);
    d.pitchR.fill (-5);
    source.setCurve (d.curveL, 0);
    source.setCurve (d.curveR, 1);
    source.setPitch (d.pitchL, 0);
    source.setPitch (d.pitchR, 1);
    // Switched on last, with the state taken before any message runs. The link follower would
    // answer one message later and copy the left over the right, and the preset would lose its
    // differing sides.
    set (source, "linkShape", 1.0f);
    juce::MemoryBlock state;
    source.getStateInformation (state);
    return PresetFile::fromStateBlock (state, "Bright", "Test");
}

/** A processor the user has already worked on, with the shape link off. */
void makeUserEdits (QuorvelProcessor& p)
{
    set (p, "mix", 22.0f);
    set (p, "linkShape", 0.0f);
    auto curve = QuorvelProcessor::defaultCurve();
    curve[3] = 0.9f;
    p.setCurve (curve, 1);
    QuorvelProcessor::Steps steps {};
    steps[1] = 3;
    p.setPitch (steps, 0);
    // Closes the edits as an undo step. The undo test looks for this name once the preset above it
    // is taken back.
    p.finishDrawnEdit ("left pitch draw");
}
} // namespace

TEST (PresetLoad, IsOneUndoStepThatUndoAndRedoTakeExactlyBackAndForth)
{
    QuorvelProcessor p;
    makeUserEdits (p);
    // Lets the follower answer the link change first, so that nothing still pending alters the
    // sound after it is recorded.
    pumpFor (50);
    const auto before = soundOf (p);
    const int stepsBefore = p.editHistory().undoSteps();

    const auto preset = brightPreset();
    // A second processor takes the same state by the session route. Its sound is the expected one,
    // with the values already converted and rounded as a processor holds them.
    QuorvelProcessor reference;
    const auto block = PresetFile::toStateBlock (preset);
    reference.setStateInformation (block.getData(), (int) block.getSize());
    const auto presetSound = soundOf (reference);

    ASSERT_TRUE (p.loadPreset (preset).wasOk());
    pumpFor (150);  // the link follower had its turn: switching the shape link on copied nothing
    EXPECT_EQ (soundOf (p), presetSound);
    // Counted from stepsBefore, since the user's edits are already in the history.
    EXPECT_EQ (p.editHistory().undoSteps(), stepsBefore + 1);
    EXPECT_EQ (p.editHistory().undoName(), "preset Bright");
    EXPECT_EQ (p.currentPresetName(), "Bright");
    EXPECT_FALSE (p.isPresetModified());

    ASSERT_TRUE (p.undoEdit());
    pumpFor (150);
    EXPECT_EQ (soundOf (p), before);
    EXPECT_EQ (p.editHistory().undoName(), "left pitch draw");

    ASSERT_TRUE (p.redoEdit());
    pumpFor (150);
    EXPECT_EQ (soundOf (p), presetSound);
}

TEST (PresetLoad, KeepsTheEditorsOwnChoices)
{
    QuorvelProcessor p;
    p.setEditorScale (1.5f);
    p.setLevelViewInDecibels (true);
    ASSERT_TRUE (p.loadPreset (brightPreset()).wasOk());
    EXPECT_EQ (p.editorScale(), 1.5f);
    EXPECT_TRUE (p.levelViewInDecibels());
}

TEST (PresetLoad, RefusesWhatIsNoReadableStateAndChangesNothing)
{
    // Every tag is closed, so this is well-formed XML and its depth alone is the reason to refuse
    // it.
    const auto hostile = HostileStates::state (HostileStates::repeat ("<a>", 5000) + HostileStates::repeat ("</a>", 5000));
    const std::vector<std::pair<const char*, juce::String>> cases {
        { "no state", "" },
        { "not XML", "this is not a state" },
        { "another plug-in's root", "<Other><PARAM id=\"mix\" value=\"50\"/></Other>" },
        { "nested beyond the loader's limit", juce::String (hostile) },
        { "larger than the loader's limit", HostileStates::state (std::string (StateTextCheck::kMaxBytes + 10, ' ')) },
    };
    for (const auto& [what, stateXml] : cases)
    {
        SCOPED_TRACE (what);
        QuorvelProcessor p;
        ASSERT_TRUE (p.loadPreset (brightPreset()).wasOk());
        // Leaves a preset that is loaded and modified, so a refused load that reset either the
        // name or the mark would show below.
        set (p, "mix", 12.0f);
        const auto before = soundOf (p);
        const int steps = p.editHistory().undoSteps();

        const auto result = p.loadPreset ({ "Broken", "Test", stateXml });
        EXPECT_TRUE (result.failed());
        EXPECT_TRUE (result.getErrorMessage().contains ("Broken"));
        EXPECT_EQ (soundOf (p), before);
        EXPECT_EQ (p.editHistory().undoSteps(), steps);
        EXPECT_EQ (p.currentPresetName(), "Bright");
        EXPECT_TRUE (p.isPresetModified());
    }
}

TEST (PresetLoad, IsModifiedAfterAnyChangeUntilSaved)
{
    QuorvelProcessor p;
    EXPECT_TRUE (p.currentPresetName().isEmpty());
    EXPECT_FALSE (p.isPresetModified());

    ASSERT_TRUE (p.loadPreset (brightPreset()).wasOk());
    EXPECT_FALSE (p.isPresetModified());

    set (p, "drive", 30.0f);
    EXPECT_TRUE (p.isPresetModified()) << "a parameter";
    ASSERT_TRUE (p.loadPreset (brightPreset()).wasOk());
    EXPECT_FALSE (p.isPresetModified());

    auto curve = p.drawnData().curveR;
    curve[100] = 1.0f;
    p.setCurve (curve, 1);
    EXPECT_TRUE (p.isPresetModified()) << "the right curve, stored though not heard while linked";
    // Makes the drawn change a step of its own, which gives undoEdit() something to take back.
    p.finishDrawnEdit ("right level draw");
    ASSERT_TRUE (p.undoEdit());
    EXPECT_FALSE (p.isPresetModified()) << "undone back to the preset's sound";

    set (p, "mix", 10.0f);
    // The sound as it is now becomes the one to compare with, so the changed mix no longer counts
    // as a modification.
    p.markPresetSaved ("Mine");
    EXPECT_EQ (p.currentPresetName(), "Mine");
    EXPECT_FALSE (p.isPresetModified());
}

TEST (PresetLoad, TheSavedSessionKeepsTheNameAndTheModifiedMark)
{
    QuorvelProcessor p;
    ASSERT_TRUE (p.loadPreset (brightPreset()).wasOk());
    juce::MemoryBlock clean, changed;
    p.getStateInformation (clean);
    set (p, "mix", 80.0f);
    p.getStateInformation (changed);

    QuorvelProcessor reopened;
    reopened.setStateInformation (clean.getData(), (int) clean.getSize());
    EXPECT_EQ (reopened.currentPresetName(), "Bright");
    EXPECT_FALSE (reopened.isPresetModified());

    // Loaded over the instance that was just unmodified: the mark has to come from the state and
    // not from what was there before.
    reopened.setStateInformation (changed.getData(), (int) changed.getSize());
    EXPECT_EQ (reopened.currentPresetName(), "Bright");
    EXPECT_TRUE (reopened.isPresetModified());

    // A session from before presets names none.
    const auto old = HostileStates::envelope (HostileStates::state (""));
    // The instance still holds "Bright" and its modified mark at this point, so both must be
    // cleared by the load.
    reopened.setStateInformation (old.getData(), (int) old.getSize());
    EXPECT_TRUE (reopened.currentPresetName().isEmpty());
    EXPECT_FALSE (reopened.isPresetModified());
}

TEST (Programs, AreTheFactoryBankAndSelectingOneLoadsItAsAnUndoableStep)
{
    QuorvelProcessor p;
    const auto& bank = FactoryBank::presets();
    ASSERT_EQ (p.getNumPrograms(), (int) bank.size());
    juce::StringArray names;
    for (int i = 0; i < p.getNumPrograms(); ++i)
        names.add (p.getProgramName (i));
    EXPECT_EQ (names[0], "Init");
    // indexOf finds the first match, so a name used at 2 and again at 5 would give 2 for i = 5 and
    // fail.
    for (int i = 0; i < names.size(); ++i)
        EXPECT_EQ (names.indexOf (names[i]), i) << "one name per program: " << names[i];
    EXPECT_TRUE (p.getProgramName (-1).isEmpty());
    EXPECT_TRUE (p.getProgramName (p.getNumPrograms()).isEmpty());

    EXPECT_EQ (p.getCurrentProgram(), 0) << "a new instance sounds as the first program";
    const auto before = soundOf (p);
    const int last = p.getNumPrograms() - 1;
    // Called on the message thread, the program loads at once: the checks that follow do not pump.
    p.setCurrentProgram (last);
    EXPECT_EQ (p.getCurrentProgram(), last);
    EXPECT_EQ (p.currentPresetName(), bank.back().name);
    EXPECT_EQ (p.editHistory().undoName(), "preset " + bank.back().name);
    EXPECT_NE (soundOf (p), before);

    p.setCurrentProgram (last + 1);
    p.setCurrentProgram (-1);
    EXPECT_EQ (p.getCurrentProgram(), last) << "out of range changes nothing";

    // One undo is enough to get back to the start, which also shows that the two refused
    // selections added no steps.
    ASSERT_TRUE (p.undoEdit());
    EXPECT_EQ (soundOf (p), before);
}

TEST (Programs, AChangeFromTheAudioThreadIsDeferredWithoutAllocating)
{
    QuorvelProcessor p;
    p.prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    const int program = 4;
    ASSERT_LT (program, p.getNumPrograms());

    // Starts at 1 so that the check for 0 passes only if the audio thread really wrote its count.
    size_t allocations = 1;
    std::thread audio ([&]
    {
        buffer.clear();
        // Counting starts after the buffer is ready and covers just the program change and the
        // block after it.
        qvtest::AllocationCounter counter;
        p.setCurrentProgram (program);
        p.processBlock (buffer, midi);
        allocations = counter.allocations();
    });
    audio.join();
    EXPECT_EQ (allocations, 0u);
    // Must be checked before messages run, because the deferred load happens in the pumping below.
    EXPECT_TRUE (p.currentPresetName().isEmpty()) << "nothing loaded on the audio thread";

    const auto& name = FactoryBank::presets()[(size_t) program].name;
    EXPECT_TRUE (pumpUntil ([&] { return p.currentPresetName() == name; }));
    EXPECT_EQ (p.getCurrentProgram(), program);
    EXPECT_EQ (p.editHistory().undoName(), "preset " + name);
}
