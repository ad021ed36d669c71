#include "EditorTestSupport.h"
#include "host/HiddenWindow.h"
#include "XDisplaySupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

// These tests put the editor into real windows, so they need an X display: CTest runs them under
// xvfb-run (the editor.window test); without a display they are skipped.

namespace
{
/** Counts the repaint requests that reach the editor, from itself or any shown child, and stops
    them there. */
struct RepaintCounter : juce::CachedComponentImage
{
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override { ++requests; return false; }
    bool invalidate (const juce::Rectangle<int>&) override { ++requests; return false; }
    void releaseResources() override {}

    int requests = 0;
};

// Before main, so before JUCE first opens the display.
const bool haveDisplay = openableDisplayWithWindowStateAtom();

/** An editor embedded in a host's window, as JUCE's VST3 wrapper puts it on Linux. */
struct WindowedEditor : EditorFixtureBase, ::testing::Test
{
    juce::Component hostWindow;
    RepaintCounter* counter = nullptr;

    void SetUp() override
    {
        if (! haveDisplay)
            GTEST_SKIP() << "needs an X display";

        hostWindow.setSize (QuorvelEditor::kWidth, QuorvelEditor::kHeight);
        hostWindow.addToDesktop (0);
        hostWindow.setVisible (true);
        editor->addToDesktop (0, hostWindow.getWindowHandle());
        editor->setVisible (true);
        counter = new RepaintCounter();
        editor->setCachedComponentImage (counter);
        processor.prepareToPlay (48000.0, 768);
        tick();
    }

    void TearDown() override
    {
        editor.reset();
        hostWindow.removeFromDesktop();
    }

    /** Audio for every feed the editor drains: scope records and analyser samples. */
    void feedAudio()
    {
        juce::AudioBuffer<float> buffer (2, 768);
        juce::MidiBuffer midi;
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            for (int c = 0; c < 2; ++c)
                buffer.setSample (c, i, 0.5f * std::sin (0.05f * (float) i));
        processor.processBlock (buffer, midi);
    }

    void drawOnTheLeftCurve()
    {
        QuorvelProcessor::Curve curve;
        curve.fill (0.25f);
        processor.setCurve (curve, 0);
    }
};
} // namespace

TEST_F (WindowedEditor, DrawsWhileItsWindowIsShown)
{
    EXPECT_FALSE (isInHiddenWindow (*editor));
    counter->requests = 0;
    feedAudio();
    tick();
    EXPECT_GT (counter->requests, 0) << "the scope redraws every tick";
}

TEST_F (WindowedEditor, HiddenWindowDrawsNothingAndKeepsItsState)
{
    struct Way
    {
        const char* what;
        std::function<void (WindowedEditor&, bool)> show;
        bool juceNotices;  // whether JUCE's own isShowing() answers false
    };
    const Way ways[] {
        { "the host hides its window", [] (WindowedEditor& f, bool shown) { f.hostWindow.setVisible (shown); }, false },
        { "the editor is hidden", [] (WindowedEditor& f, bool shown) { f.editor->setVisible (shown); }, true },
    };
    for (const auto& [way, show, juceNotices] : ways)
    {
        SCOPED_TRACE (way);
        show (*this, false);
        EXPECT_TRUE (isInHiddenWindow (*editor));
        EXPECT_EQ (editor->isShowing(), ! juceNotices);

        const float averageBefore = editor->scopeView.peakAverage;
        const auto shownCurve = editor->repeatView.curves[0];
        const auto shownSpectrum = editor->eqView.spectrum;
        const auto shownAccent = editor->scopeView.accent;

        feedAudio();
        drawOnTheLeftCurve();
        set ("mode", 2.0f);  // the mode buttons' attachment redraws them; the ticks draw nothing
        counter->requests = 0;
        for (int i = 0; i < 5; ++i)
            tick();

        EXPECT_EQ (counter->requests, 0) << "a tick asked for drawing";
        EXPECT_EQ (editor->repeatView.curves[0], shownCurve) << "the repeat view was not rebuilt";
        EXPECT_EQ (editor->eqView.spectrum, shownSpectrum) << "no spectrum analysis ran";
        EXPECT_EQ (editor->scopeView.accent, shownAccent) << "recolouring waits until the window is shown";
        // The feeds are still drained and the scope still follows what it reads.
        EXPECT_EQ (processor.scope().numReady(), 0);
        EXPECT_EQ (processor.preAnalyzer().fifo.getNumReady(), 0);
        EXPECT_EQ (processor.postAnalyzer().fifo.getNumReady(), 0);
        EXPECT_NE (editor->scopeView.peakAverage, averageBefore);

        show (*this, true);
        EXPECT_FALSE (isInHiddenWindow (*editor));
        tick();
        EXPECT_GT (counter->requests, 0);
        EXPECT_FLOAT_EQ (editor->repeatView.curves[0][0], 0.25f) << "shown again, the view catches up on the first tick";
        EXPECT_EQ (editor->scopeView.accent, juce::Colour (0xff3fc6e0));

        processor.setCurve (QuorvelProcessor::defaultCurve(), -1);
        set ("mode", 0.0f);
        tick();
    }
}

TEST (HiddenWindow, AComponentOnNoWindowIsNotHidden)
{
    // Tools and tests draw the editor into images; it never has a window then.
    juce::Component c;
    c.setSize (10, 10);
    EXPECT_FALSE (isInHiddenWindow (c));
}

TEST_F (WindowedEditor, HiddenItsTimerRestsAndShownItTicksAtOnce)
{
    EXPECT_EQ (editor->getTimerInterval(), QuorvelEditor::kTickMs);
    EXPECT_LE (1000 / QuorvelEditor::kRestTickMs, 4) << "a few ticks a second at most while resting";

    for (const bool hideTheHostWindow : { true, false })
    {
        SCOPED_TRACE (hideTheHostWindow ? "the host hides its window" : "the editor is hidden");
        auto show = [this, hideTheHostWindow] (bool shown)
        {
            if (hideTheHostWindow)
                hostWindow.setVisible (shown);
            else
                editor->setVisible (shown);
        };

        show (false);
        tick();
        EXPECT_EQ (editor->getTimerInterval(), QuorvelEditor::kRestTickMs);
        feedAudio();
        tick();
        EXPECT_EQ (processor.scope().numReady(), 0) << "resting ticks still drain the feeds";
        EXPECT_EQ (processor.preAnalyzer().fifo.getNumReady(), 0);

        // Shown again, the window's first paint wakes the timer before a resting tick would.
        show (true);
        juce::Image canvas (juce::Image::ARGB, 8, 8, true);
        juce::Graphics g (canvas);
        editor->paint (g);
        EXPECT_EQ (editor->getTimerInterval(), QuorvelEditor::kTickMs);
        tick();
        EXPECT_EQ (editor->getTimerInterval(), QuorvelEditor::kTickMs);
    }
}
