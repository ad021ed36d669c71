/*
 * Checks how often, and from which thread, the processor tells its host that drawn data has
 * changed. A listener counts the notices while the fixture drives the editor's repeat view with
 * synthetic mouse events, presets, undo and redo. An edit that changes the data must give exactly
 * one notice, on the message thread. Applying the same preset again, writing to the processor
 * directly, loading a state or processing audio must give none.
 */
#include "EditorTestSupport.h"
#include "ParameterSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace
{
/** Counts the host's "state changed, not a parameter" notices and where they came from. */
struct StateNoticeLog : juce::AudioProcessorListener
{
    // Atomic because the callback runs on whichever thread sends the notice, which need not be the
    // one that reads the counts.
    std::atomic<int> notices { 0 };
    std::atomic<int> offMessageThread { 0 };

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (! details.nonParameterStateChanged)
            return;
        ++notices;
        if (! juce::MessageManager::getInstance()->isThisTheMessageThread())
            ++offMessageThread;
    }
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
};

struct DrawnDataNotice : public ::testing::Test, public EditorFixtureBase
{
    StateNoticeLog host;
    RepeatView& view = editor->repeatView;

    DrawnDataNotice()
    {
        // Sync is switched before the listener is added, so the setup itself is not counted.
        set ("sync", 0.0f);
        tick();
        processor.addListener (&host);
    }
    // The processor belongs to a base class and outlives the host member, so the listener has to
    // come off before host is destroyed.
    ~DrawnDataNotice() override { processor.removeListener (&host); }

    juce::MouseEvent mouse (int tap, float level, juce::ModifierKeys mods = {}, int clicks = 1)
    {
        const auto now = juce::Time::getCurrentTime();
        // Level 0 is the plot's bottom edge and 1 its top: on a plot 200 high, 0.9 lies 180 above
        // the bottom.
        const juce::Point<float> pos { view.barX (tap), view.plot().bottom - level * view.plot().height };
        return { juce::Desktop::getInstance().getMainMouseSource(), pos, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                 &view, &view, now, pos, now, clicks, false };
    }

    /** A press on one bar, a drag over two more and a release: one stroke. */
    void stroke (juce::ModifierKeys mods = {})
    {
        view.mouseDown (mouse (0, 0.9f, mods));
        view.mouseDrag (mouse (1, 0.5f, mods));
        view.mouseDrag (mouse (2, 0.2f, mods));
        view.mouseUp (mouse (2, 0.2f, mods));
    }
};
} // namespace

TEST_F (DrawnDataNotice, EachKindOfDrawnChangeTellsTheHostOnceFromTheMessageThread)
{
    struct Case
    {
        const char* what;
        std::function<void()> change;
    };
    // The order matters: undo needs the edits before it, and redo needs the undo just made.
    const Case cases[] {
        { "level stroke", [this] { stroke(); } },
        { "pitch stroke", [this] { editor->showView (QuorvelEditor::pitchView); stroke(); editor->showView (QuorvelEditor::levelView); } },
        { "Shift line", [this] { stroke (juce::ModifierKeys::shiftModifier); } },
        { "double-click reset", [this] { view.mouseDoubleClick (mouse (1, 0.5f, {}, 2)); } },
        { "preset", [this] { editor->applyPreset (2); } },
        { "LINK L/R copy", [this]
          {
              // With the total fixed at one, neither the unlinking nor setPitch may add a notice
              // to the copy's own.
              set ("linkShape", 0.0f);
              tick();
              processor.setPitch ({ 3 }, 0);  // the left differs from the right
              set ("linkShape", 1.0f);
              tick();
          } },
        { "undo", [this] { editor->repeatView.undo(); } },
        { "redo", [this] { editor->repeatView.redo(); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        host.notices = 0;
        c.change();
        EXPECT_EQ (host.notices.load(), 1);
    }
    EXPECT_EQ (host.offMessageThread.load(), 0);

    // Ticks, hovering, an edit that leaves the data as it was and a state load from the host
    // itself give the host nothing new to save.
    host.notices = 0;
    for (int i = 0; i < 5; ++i)
        tick();
    view.mouseMove (mouse (3, 0.5f));
    editor->applyPreset (2);
    editor->applyPreset (2);
    // Preset 2 is loaded by now, so the count restarts and the next call applies data that is
    // already there.
    host.notices = 0;
    editor->applyPreset (2);
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    // The curve is overwritten between saving and loading; neither this direct write nor the load
    // may count.
    processor.setCurve ({}, -1);
    processor.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (host.notices.load(), 0);
}

TEST_F (DrawnDataNotice, AudioThreadNeverSendsIt)
{
    processor.prepareToPlay (48000.0, 256);
    QuorvelProcessor::Curve curve {};
    curve.fill (0.5f);
    processor.setCurve (curve, -1);  // new drawn data for the audio thread to pick up

    std::thread audio ([this]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        for (int block = 0; block < 50; ++block)
        {
            buffer.clear();
            processor.processBlock (buffer, midi);
        }
    });
    // Joined before checking, so all 50 blocks are done and the counts are final.
    audio.join();
    EXPECT_EQ (host.notices.load(), 0);
    EXPECT_EQ (host.offMessageThread.load(), 0);
}
