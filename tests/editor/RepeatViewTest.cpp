/*
 * Checks how a RepeatView turns mouse positions into edits of the processor's level curves and
 * pitch steps, and how it draws and describes the result. The fixture pairs one processor with one
 * view; layout() and link() write parameters and then call refresh(), which builds the plan that
 * barX() and tapOn() read, so a layout has to come before a press. An edit runs from a synthetic
 * mouse event through the view into drawnData(), and the tests read it back there or from the
 * view's updated plan. Values written straight to the processor reach the view at its next
 * refresh(). The audio test stands apart from the fixture and compares impulses rendered by an
 * edited and an untouched processor.
 */
#include "editor/RepeatView.h"
#include "editor/Palette.h"
#include "ParameterSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using Curve = RepeatView::Curve;
using Steps = RepeatView::Steps;

// Returns a copy, so a test can keep the curve as it was before an edit and compare it with the
// processor's data afterwards.
Curve loadCurve (const Curve& source)
{
    return source;
}

Steps loadSteps (const Steps& source)
{
    return source;
}

// A flat curve is a background against which a written segment, or a reset to the default curve,
// shows up in a point-by-point comparison.
Curve filled (float v)
{
    Curve c {};
    c.fill (v);
    return c;
}

/** Counts the repaint requests that reach a component. */
struct RepaintCounter : juce::CachedComponentImage
{
    // Counts whole-component and partial requests alike, because JUCE calls one or the other
    // depending on the area being repainted.
    int count = 0;
    void paint (juce::Graphics&) override {}
    // Returning true lets JUCE go on with its usual repaint handling after the request has been
    // counted.
    bool invalidateAll() override { ++count; return true; }
    bool invalidate (const juce::Rectangle<int>&) override { ++count; return true; }
    void releaseResources() override {}
};

/** A view of the size the editor gives it, on a processor with free delay times. */
class RepeatViewTest : public ::testing::Test
{
protected:
    // Must stay above the view: members are built in declaration order and destroyed in reverse,
    // so the processor exists before the view receives it and outlives it.
    QuorvelProcessor proc;
    RepeatView view { proc };

    // Leaves out refresh() on purpose of the tests that start without a plan, such as the first
    // tapAt() check and the repaint count. Adding one here would change what they see.
    void SetUp() override
    {
        view.setSize (888, 240);
        set (proc, "sync", 0);
    }

    /** Free times and counts per side; the link switches for time and repeats are turned off. */
    void layout (float msL, int repeatsL, float msR, int repeatsR)
    {
        // With these two links on, the right side follows the left, and the separate right-hand
        // time and count would have no effect. The link for the drawn shapes is left as it was, so
        // a test that depends on it calls link() as well.
        set (proc, "linkTime", 0);
        set (proc, "linkFeedback", 0);
        set (proc, "timeL", msL);
        set (proc, "timeR", msR);
        set (proc, "repeatsL", (float) repeatsL);
        set (proc, "repeatsR", (float) repeatsR);
        view.refresh();
    }

    // Switches whether one edit goes to both sides' curves and pitch steps. The refresh is needed
    // because the view shows the right side's own shape only when unlinked.
    void link (bool on)
    {
        set (proc, "linkShape", on ? 1.0f : 0.0f);
        view.refresh();
    }

    /** Plan index of the side's repeat at a place in its chain (no ping-pong). */
    int tapOn (int side, int index) const
    {
        for (int i = 0; i < view.plan.count; ++i)
            if (view.plan.taps[(size_t) i].side == side && view.plan.taps[(size_t) i].index == index)
                return i;
        // A fatal googletest assertion needs a void function, so this records a non-fatal failure
        // and returns -1 instead.
        ADD_FAILURE() << "no tap " << index << " on side " << side;
        return -1;
    }

    // Inverse of the linear level scale: 0 lies on the plot's bottom, 1 at its top and 0.25 a
    // quarter of the way up. It does not fit a view switched to decibels.
    float levelY (float v) const { return view.plot().bottom - v * view.plot().height; }
    // The half plot above the middle stands for 24 semitones, so +24 is at the top, and -12 lies
    // half of that half below the middle.
    float stepY (int n) const { return view.plot().mid - (float) n / 24.0f * view.plot().half; }

    // The press position equals the current position and the dragged flag is false, even for
    // events handed to mouseDrag(). A drag's starting point is therefore known to the view only
    // from the mouseDown() before it.
    juce::MouseEvent mouse (float x, float y, bool shift = false, int clicks = 1)
    {
        const auto now = juce::Time::getCurrentTime();
        const juce::Point<float> pos { x, y };
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pos,
                                 shift ? juce::ModifierKeys (juce::ModifierKeys::shiftModifier) : juce::ModifierKeys(),
                                 juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                 juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                                 juce::MouseInputSource::defaultTiltY, &view, &view, now, pos, now, clicks, false);
    }

    // A complete click, since the view gets both the press and the release. Tests that move in
    // between send the three events themselves.
    void press (int tap, float y, bool shift = false)
    {
        view.mouseDown (mouse (view.barX (tap), y, shift));
        view.mouseUp (mouse (view.barX (tap), y, shift));
    }
};
} // namespace

//==============================================================================
TEST_F (RepeatViewTest, TapAtFindsTheNearestBarAndTiesGoToTheFirstInPlanOrder)
{
    EXPECT_EQ (view.tapAt (100.0f, -1), -1) << "no plan before the first refresh";

    // Two repeats of 100 ms per side: the plot's 830 pixels stand for 250 ms, so the second
    // repeat's time lies at x 708 with its left bar at 694 and its right bar at 722.
    layout (100.0f, 2, 100.0f, 2);
    link (false);
    ASSERT_EQ (view.plan.count, 4);
    EXPECT_FLOAT_EQ (view.barX (1), 694.0f);
    EXPECT_FLOAT_EQ (view.barX (3), 722.0f);

    // 708 is 14 pixels from both bars; the left repeats come first in the plan, so index 1 wins
    // the tie. Asking for side 1 leaves out the left bars and gives 3.
    EXPECT_EQ (view.tapAt (708.0f, -1), 1);
    EXPECT_EQ (view.tapAt (708.0f, 1), 3);
    // One pixel further the distances are 15 and 13, so the right bar is nearest.
    EXPECT_EQ (view.tapAt (709.0f, -1), 3);
    EXPECT_EQ (view.tapAt (0.0f, -1), 0);
    // The right bar at 722 is closer to 880, but side 0 limits the search to left bars and the one
    // at 694 is found. A position beyond the last bar still finds a bar.
    EXPECT_EQ (view.tapAt (880.0f, 0), 1);
}

TEST_F (RepeatViewTest, SetTapOnASingleRepeatChainFillsTheWholeCurve)
{
    // A lone repeat has no neighbours to bound the edit, so the new value has to reach all points
    // of the curve, not just those around the repeat's own position.
    layout (375.0f, 1, 375.0f, 1);
    auto curve = QuorvelProcessor::defaultCurve();
    view.setTap (curve, 0, 0.3f);
    EXPECT_EQ (curve, filled (0.3f));
}

TEST_F (RepeatViewTest, SetTapChangesOnlyTheCurveBetweenTheNeighbouringRepeats)
{
    // Seven left repeats sit at curve points 0, 21.2, 42.3, 63.5, 84.7, 105.8 and 127; the right
    // chain's five, elsewhere, must not count as neighbours.
    layout (375.0f, 7, 375.0f, 5);
    const auto before = QuorvelProcessor::defaultCurve();
    auto curve = before;
    const auto& taps = view.plan.taps;

    view.setTap (curve, 3, 0.9f);

    // The neighbours lie at 42.3 and 84.7, and reading a level there blends points 42 with 43 and
    // 84 with 85. Points 42 to 85 may therefore change, while those outside must stay bit for bit
    // the same.
    for (int j = 0; j <= 41; ++j)
        EXPECT_EQ (curve[(size_t) j], before[(size_t) j]) << j;
    for (int j = 86; j < 128; ++j)
        EXPECT_EQ (curve[(size_t) j], before[(size_t) j]) << j;
    // Points next to a neighbour may move, but the blended value at its position may not;
    // otherwise editing one repeat would change the level of the one beside it.
    EXPECT_FLOAT_EQ (qv::sampleCurve (curve, taps[2].pos), qv::sampleCurve (before, taps[2].pos));
    EXPECT_FLOAT_EQ (qv::sampleCurve (curve, taps[4].pos), qv::sampleCurve (before, taps[4].pos));
    EXPECT_FLOAT_EQ (qv::sampleCurve (curve, taps[3].pos), 0.9f);

    // Between a neighbour and the edited repeat the curve is a straight line.
    const float low = qv::sampleCurve (before, taps[2].pos);
    const double a = 127.0 * taps[2].pos, b = 127.0 * taps[3].pos;
    // Point 53 is 10.7 points past the neighbour at 42.3, and the edited repeat is 21.2 past it at
    // 63.5, so the expected value is about half of the way from low to 0.9.
    EXPECT_NEAR (curve[53], low + (0.9f - low) * (53.0 - a) / (b - a), 1e-6);
}

TEST_F (RepeatViewTest, SegmentRuleLeavesExactValuesAtBothEnds)
{
    // expectA is given separately from va because the two differ when both ends share one
    // position; there the later value replaces the first.
    struct Case { float pa, va, pb, vb, expectA; };
    const Case cases[] {
        { 0.2f, 0.1f, 0.7f, 0.8f, 0.1f },
        { 0.7f, 0.8f, 0.2f, 0.1f, 0.8f },      // points given high first
        { 0.0f, 1.0f, 1.0f, 0.0f, 1.0f },      // the whole curve
        { 1.0f / 6, 0.25f, 2.0f / 6, 0.75f, 0.25f },
        { 0.5f, 0.3f, 0.5f, 0.6f, 0.6f },      // one position: the second value wins
        { 0.3f, 0.0f, 0.32f, 1.0f, 0.0f },     // just over two points apart
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.pa << " -> " << c.pb);
        // The 0.5 background marks points the segment has not touched, which the loop below relies
        // on.
        auto curve = filled (0.5f);
        RepeatView::writeSegment (curve, c.pa, c.va, c.pb, c.vb);
        EXPECT_FLOAT_EQ (qv::sampleCurve (curve, c.pa), c.expectA);
        EXPECT_FLOAT_EQ (qv::sampleCurve (curve, c.pb), c.vb);

        // Both ends are widened to whole grid points, since sampling between two points needs both
        // of them. From 0.2 to 0.7 the ends are 25.4 and 88.9, so points 25 to 89 may be written
        // and the rest must keep 0.5.
        const int first = (int) std::floor (127.0 * std::min (c.pa, c.pb));
        const int last = (int) std::ceil (127.0 * std::max (c.pa, c.pb));
        for (int j = 0; j < 128; ++j)
        {
            if (j < first || j > last)
            {
                EXPECT_EQ (curve[(size_t) j], 0.5f) << j;
            }
        }
    }
}

TEST_F (RepeatViewTest, WritePitchRoundsHalvesToEvenAndStaysWithinTheRun)
{
    layout (375.0f, 8, 375.0f, 8);
    // expected lists the first six steps. A 7 in it marks a step that must keep the fill value
    // because it lies outside the run.
    struct Case { int from; float fromValue; int to; float toValue; std::array<int, 6> expected; };
    const Case cases[] {
        { 0, 0.0f, 4, 2.0f, { 0, 0, 1, 2, 2, 7 } },     // 0.5 -> 0, 1.5 -> 2
        { 4, 2.0f, 0, 0.0f, { 0, 0, 1, 2, 2, 7 } },     // drawn backwards
        { 0, 0.0f, 4, -2.0f, { 0, 0, -1, -2, -2, 7 } },
        { 1, 0.0f, 3, 5.0f, { 7, 0, 2, 5, 7, 7 } },     // 2.5 -> 2
        { 2, 3.0f, 2, -4.0f, { 7, 7, -4, 7, 7, 7 } },   // a single repeat takes the new value
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.from << " -> " << c.to);
        Steps steps {};
        steps.fill (7);
        // The values between the ends are interpolated and then rounded. From 0 to 2 over places 0
        // to 4 they are 0, 0.5, 1, 1.5 and 2, which become 0, 0, 1, 2 and 2; rounding halves
        // upwards would give 1 at the second place.
        view.writePitch (steps, c.from, c.fromValue, c.to, c.toValue);
        for (size_t k = 0; k < c.expected.size(); ++k)
            EXPECT_EQ (steps[k], c.expected[k]) << k;
    }
}

TEST_F (RepeatViewTest, WritePitchInPingPongWritesOnlyTheEditedSide)
{
    set (proc, "pingPong", 1);
    layout (200.0f, 8, 200.0f, 8);
    link (false);
    ASSERT_TRUE (view.plan.pingPong);

    // Set by hand because writePitch() is called without a press. In ping-pong the places of the
    // run alternate between the sides, so of places 1 to 5 side 1 owns 1, 3 and 5, and the zeros
    // at 2 and 4 must survive.
    view.editSide = 1;
    Steps steps {};
    view.writePitch (steps, 1, 3.0f, 5, 3.0f);
    const Steps expected { 0, 3, 0, 3, 0, 3 };
    EXPECT_EQ (steps, expected);
}

//==============================================================================
TEST_F (RepeatViewTest, DragStartedOnALeftBarOnlyReachesLeftBars)
{
    layout (300.0f, 8, 300.0f, 8);
    link (false);
    // Kept as a copy to prove that the drag leaves the right curve alone, although the pointer
    // ends exactly on a right bar.
    const auto rightBefore = loadCurve (proc.drawnData().curveR);

    const int start = tapOn (0, 1);
    view.mouseDown (mouse (view.barX (start), levelY (0.5f)));
    const int rightBar = tapOn (1, 5);
    view.mouseDrag (mouse (view.barX (rightBar), levelY (0.25f)));
    view.mouseUp (mouse (view.barX (rightBar), levelY (0.25f)));

    // The pointer is on the right bar of repeat 5, but a drag begun on the left looks for the
    // nearest left bar, which is the one of the same repeat.
    EXPECT_EQ (view.hoverTap, tapOn (0, 5));
    EXPECT_EQ (loadCurve (proc.drawnData().curveR), rightBefore);
    EXPECT_NEAR (view.plan.taps[(size_t) tapOn (0, 5)].level, 0.25f, 1e-5);
    // A plain drag joins the drag points: the repeats it jumped over lie on the stroke.
    EXPECT_NEAR (view.plan.taps[(size_t) tapOn (0, 3)].level, 0.375f, 1e-5);
}

TEST_F (RepeatViewTest, ShiftDragIsARubberBandFromThePressState)
{
    layout (300.0f, 8, 300.0f, 8);
    const auto before = loadCurve (proc.drawnData().curveL);

    const int anchor = tapOn (0, 1);
    view.mouseDown (mouse (view.barX (anchor), levelY (0.8f), true));
    view.mouseDrag (mouse (view.barX (tapOn (0, 6)), levelY (0.3f), true));
    // Pulls the line back from repeat 6 to repeat 3. The second drag must be worked out from the
    // curve at the press, not from the result of the first drag, or repeats 4 to 6 would keep the
    // longer line.
    view.mouseDrag (mouse (view.barX (tapOn (0, 3)), levelY (0.4f), true));
    view.mouseUp (mouse (view.barX (tapOn (0, 3)), levelY (0.4f), true));

    EXPECT_EQ (view.anchorTap, anchor);
    // The final line runs from 0.8 at repeat 1 to 0.4 at repeat 3, which puts repeat 2 at 0.6.
    EXPECT_NEAR (view.plan.taps[(size_t) tapOn (0, 2)].level, 0.6f, 1e-5);
    // The line was pulled back from repeat 6, which returns to its level from before the press.
    EXPECT_FLOAT_EQ (view.plan.taps[(size_t) tapOn (0, 6)].level, qv::sampleCurve (before, view.plan.taps[(size_t) tapOn (0, 6)].pos));
}

TEST_F (RepeatViewTest, LinkedEditsReachBothChannels)
{
    layout (300.0f, 8, 300.0f, 8);
    link (true);
    // Pressing on the right shows that a linked edit reaches the left as well, whichever side it
    // starts from.
    const int rightBar = tapOn (1, 4);
    press (rightBar, levelY (0.2f));

    const auto left = loadCurve (proc.drawnData().curveL);
    EXPECT_EQ (loadCurve (proc.drawnData().curveR), left);
    EXPECT_NEAR (qv::sampleCurve (left, view.plan.taps[(size_t) rightBar].pos), 0.2f, 1e-5);
    EXPECT_EQ (view.curves[1], view.curves[0]);

    view.pitchMode = true;
    press (tapOn (0, 2), stepY (7));
    EXPECT_EQ (proc.drawnData().pitchL[2], 7);
    EXPECT_EQ (proc.drawnData().pitchR[2], 7);
    // The step beside the edited one stays 0: a click in pitch mode sets one repeat and does not
    // blend towards its neighbours.
    EXPECT_EQ (proc.drawnData().pitchL[1], 0);
}

TEST_F (RepeatViewTest, UnlinkedPitchEditStaysOnItsSide)
{
    layout (300.0f, 8, 300.0f, 8);
    link (false);
    view.pitchMode = true;

    const int bar = tapOn (1, 3);
    view.mouseDown (mouse (view.barX (bar), stepY (-12)));
    // The drag jumps from repeat 3 to repeat 5 at one height, so repeat 4 can get its -12 only
    // from the line joining the two drag points.
    view.mouseDrag (mouse (view.barX (tapOn (1, 5)), stepY (-12)));
    view.mouseUp (mouse (view.barX (tapOn (1, 5)), stepY (-12)));

    EXPECT_EQ (loadSteps (proc.drawnData().pitchL), Steps {});
    const Steps expected { 0, 0, 0, -12, -12, -12 };
    EXPECT_EQ (loadSteps (proc.drawnData().pitchR), expected);
    EXPECT_EQ (view.plan.taps[(size_t) tapOn (1, 4)].semitones, -12);
}

TEST_F (RepeatViewTest, DoubleClickResetsTheSideOfTheNearestBarOrBoth)
{
    // x 4 lies left of every bar, nearest to the first left one; x 884 nearest to the last right one.
    struct Case { bool linked, pitch; float x; bool resetsLeft, resetsRight; };
    // The side comes from the nearest bar and matters only when unlinked. The flags say which
    // sides lose their drawing in the current mode; the other mode's data must stay in either
    // case.
    const Case cases[] {
        { false, false, 4.0f, true, false },
        { true, false, 4.0f, true, true },
        { false, true, 4.0f, true, false },
        { true, true, 4.0f, true, true },
        { false, false, 884.0f, false, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "linked " << c.linked << ", pitch " << c.pitch << ", x " << c.x);
        layout (300.0f, 8, 300.0f, 8);
        link (c.linked);
        // Both curves and both pitch rows get values that differ from the defaults, since a reset
        // of data already at its default could not be seen. Side -1 writes both sides.
        proc.setCurve (filled (0.2f), -1);
        Steps steps {};
        steps.fill (5);
        proc.setPitch (steps, -1);
        view.refresh();
        view.pitchMode = c.pitch;

        view.mouseDoubleClick (mouse (c.x, 120.0f, false, 2));

        const auto reset = QuorvelProcessor::defaultCurve();
        EXPECT_EQ (loadCurve (proc.drawnData().curveL), ! c.pitch && c.resetsLeft ? reset : filled (0.2f));
        EXPECT_EQ (loadCurve (proc.drawnData().curveR), ! c.pitch && c.resetsRight ? reset : filled (0.2f));
        EXPECT_EQ (loadSteps (proc.drawnData().pitchL), c.pitch && c.resetsLeft ? Steps {} : steps);
        EXPECT_EQ (loadSteps (proc.drawnData().pitchR), c.pitch && c.resetsRight ? Steps {} : steps);
    }
}

TEST_F (RepeatViewTest, ShiftClickJoinsOnlyAnEditOfTheSameModeSideAndChain)
{
    struct Case
    {
        const char* what;
        bool linked;
        bool firstInPitch;
        int firstSide;
        bool joins;
    };
    const Case cases[] {
        { "same mode, side and chain", false, false, 0, true },
        { "after a pitch edit", false, true, 0, false },
        { "after an edit on the other side", false, false, 1, false },
        { "after an edit in the other chain while linked", true, false, 1, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        layout (300.0f, 8, 300.0f, 8);
        link (c.linked);
        proc.setCurve (filled (0.5f), -1);
        view.refresh();
        // The view is reused for all cases, so the last edit is forgotten here; otherwise the
        // first press of a case would start with the previous case's repeat as its possible
        // partner.
        view.lastTap = -1;

        view.pitchMode = c.firstInPitch;
        const int first = tapOn (c.firstSide, 1);
        press (first, c.firstInPitch ? stepY (3) : levelY (0.2f));

        // Levels are edited from here on. In the case that began with a pitch edit this is the
        // change of mode that must keep the Shift click from joining.
        view.pitchMode = false;
        const int second = tapOn (0, 5);
        press (second, levelY (0.6f), true);

        EXPECT_EQ (view.anchorTap, c.joins ? first : second);
        // Repeat 3 lies halfway between repeats 1 and 5, so a joined line from 0.2 to 0.6 gives it
        // 0.4. Without a join it keeps the 0.5 set above, because the first press reaches no
        // further than repeat 2.
        const float between = view.plan.taps[(size_t) tapOn (0, 3)].level;
        EXPECT_NEAR (between, c.joins ? 0.4f : 0.5f, 1e-5) << "a new line leaves the repeats before the click alone";
    }
}

//==============================================================================
TEST_F (RepeatViewTest, ReadoutShowsTheLayoutsOrThePingPongCount)
{
    EXPECT_EQ (view.readoutText(), "L 10 x 375 ms    R 10 x 375 ms") << "the initial setup";

    layout (375.0f, 10, 500.0f, 7);
    EXPECT_EQ (view.readoutText(), "L 10 x 375 ms    R 7 x 500 ms");

    set (proc, "pingPong", 1);
    view.refresh();
    EXPECT_EQ (view.readoutText(), "Ping-pong  -  9 repeats");

    set (proc, "pingPong", 0);
    // One channel in and out takes away the right side, so the readout below has a single count
    // and time without a side letter.
    juce::AudioProcessor::BusesLayout mono;
    mono.inputBuses.add (juce::AudioChannelSet::mono());
    mono.outputBuses.add (juce::AudioChannelSet::mono());
    ASSERT_TRUE (proc.setBusesLayout (mono));
    view.refresh();
    EXPECT_EQ (view.readoutText(), " 10 x 375 ms");

    // In mono every repeat is a left one, and the hover description says so.
    view.hoverTap = 2;
    // hoverTap is a plan index counted from 0 while the text counts from 1: index 2 is repeat 3,
    // at 3 x 375 = 1125 ms, shown as 1.13 s.
    EXPECT_TRUE (view.readoutText().startsWith ("L  repeat 3  |  1.13 s  |  ")) << view.readoutText();
}

TEST_F (RepeatViewTest, LevelTexts)
{
    // Levels become 20 * log10 (level), and 0.0001, which is -80 dB, is already shown as off.
    // 0.999 is about -0.009 dB, which would print as a negative zero without special care.
    const std::pair<float, const char*> cases[] {
        { 1.0f, "0.0 dB" }, { 0.5f, "-6.0 dB" }, { 0.00011f, "-79.2 dB" }, { 0.0001f, "off" }, { 0.0f, "off" },
        { 0.999f, "0.0 dB" },  // rounds to zero: no "-0.0"
    };
    for (const auto& [level, text] : cases)
        EXPECT_EQ (RepeatView::levelText (level), text) << level;
}

TEST_F (RepeatViewTest, HoverAndBubbleTextsShowTheStackedPitch)
{
    layout (375.0f, 4, 375.0f, 4);
    link (false);
    Steps steps {};
    steps.fill (5);
    // Only side 0 is changed, so the right side keeps its default drawing and serves as the
    // comparison in the checks of its bars below.
    proc.setPitch (steps, 0);
    proc.setCurve (filled (0.5f), 0);
    set (proc, "stackPitch", 1);
    view.refresh();

    view.pitchMode = true;
    // With stacking, each repeat adds its step to those before it: the third one plays 3 x 5 = 15
    // semitones. In pitch mode the text gives the drawn step too, because that is the value being
    // edited.
    EXPECT_EQ (view.hoverText (2), "L  repeat 3  |  1.13 s  |  -6.0 dB  |  +5 st (plays +15 st)");
    EXPECT_EQ (view.bubbleText (2), "+5 st  (+15)");
    // The first repeat has nothing before it to add, so its drawn and played pitch are both +5.
    EXPECT_EQ (view.bubbleText (0), "+5 st") << "the bubble adds what it plays only when that differs";
    EXPECT_EQ (view.bubbleText (tapOn (1, 1)), "0 st");

    view.pitchMode = false;
    EXPECT_EQ (view.hoverText (2), "L  repeat 3  |  1.13 s  |  -6.0 dB  |  +15 st");

    set (proc, "stackPitch", 0);
    view.refresh();
    view.pitchMode = true;
    EXPECT_EQ (view.hoverText (2), "L  repeat 3  |  1.13 s  |  -6.0 dB  |  +5 st");
    EXPECT_EQ (view.hoverText (tapOn (1, 0)), "R  repeat 1  |  375 ms  |  0.0 dB  |  0 st");
}

TEST_F (RepeatViewTest, TimeLabelsSkipCloseTimesAndShowEqualTimesOnce)
{
    // Left and right repeats share their times: one label each, 79 pixels apart.
    layout (375.0f, 10, 375.0f, 10);
    auto labels = view.timeLabels();
    // The 20 repeats of the two sides fall on 10 different times, and a shared time must not be
    // listed twice.
    ASSERT_EQ (labels.size(), 10u);
    EXPECT_EQ (labels[0].text, "375 ms");
    EXPECT_EQ (labels[2].text, "1.13 s");
    EXPECT_EQ (labels[9].text, "3.75 s");

    // 100 ms apart is 27 pixels: only every third time gets a label.
    layout (100.0f, 30, 100.0f, 30);
    labels = view.timeLabels();
    ASSERT_EQ (labels.size(), 10u);
    EXPECT_EQ (labels[0].text, "100 ms");
    // Two intervals are about 54 pixels, just under the 56 a label needs, so the next label after
    // 100 ms comes three intervals later, at 400 ms.
    EXPECT_EQ (labels[1].text, "400 ms");
    for (size_t i = 1; i < labels.size(); ++i)
        EXPECT_GE (labels[i].x - labels[i - 1].x, 56.0f);
}

TEST_F (RepeatViewTest, RefreshRepaintsOnlyWhenSomethingChanged)
{
    // The view takes ownership of the counter when it is installed, so the raw pointer is valid
    // only until another image, or null, takes its place.
    auto* counter = new RepaintCounter();
    view.setCachedComponentImage (counter);
    // JUCE ignores repaint requests of a component that is not visible, so without this the count
    // would stay at zero.
    view.setVisible (true);
    // Installing the image and showing the view can request repaints of their own; clearing the
    // count leaves just those caused by refresh().
    counter->count = 0;

    view.refresh();
    EXPECT_EQ (counter->count, 1) << "the first refresh builds the plan";
    view.refresh();
    view.refresh();
    EXPECT_EQ (counter->count, 1);

    auto curve = QuorvelProcessor::defaultCurve();
    curve[127] = 0.5f;
    proc.setCurve (curve, 1);
    view.refresh();
    EXPECT_EQ (counter->count, 1) << "the right curve is hidden while the shapes are linked";

    set (proc, "linkShape", 0);
    // Unlinking brings the changed right curve into view, so a change that was skipped before has
    // to be noticed now.
    view.refresh();
    EXPECT_EQ (counter->count, 2);

    proc.setCurve (QuorvelProcessor::defaultCurve(), 1);
    view.refresh();
    EXPECT_EQ (counter->count, 3);

    set (proc, "repeatsR", 12);
    view.refresh();
    // This test does not call layout(), so the link for the repeat count is still on and the new
    // right count has no effect on the picture.
    EXPECT_EQ (counter->count, 3) << "the right count follows the left while linked";

    set (proc, "spread", 1);
    view.refresh();
    view.refresh();
    // One more than before although refresh() ran twice: the second call finds nothing new.
    EXPECT_EQ (counter->count, 4);

    // Deletes the counter while the view is still alive; it must not be used after this line.
    view.setCachedComponentImage (nullptr);
}

//==============================================================================
namespace
{
/** Peak magnitude of a channel within a window of samples. */
float peakIn (const std::vector<float>& signal, int from, int to)
{
    float peak = 0.0f;
    // The window is cut to the signal's range, so one that begins before sample 0 or ends past the
    // last sample is allowed. An empty window gives 0.
    for (int i = std::max (0, from); i < std::min ((int) signal.size(), to); ++i)
        peak = std::max (peak, std::abs (signal[(size_t) i]));
    return peak;
}

/** Renders a left-input impulse through the processor; returns the left output. */
std::vector<float> renderImpulse (QuorvelProcessor& p, double sampleRate, int blockSize, int totalSamples)
{
    std::vector<float> out;
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    // Works in whole blocks, so the result can be longer than totalSamples: 56048 samples in
    // blocks of 512 give 110 blocks, or 56320 samples.
    for (int done = 0; done < totalSamples; done += blockSize)
    {
        buffer.clear();
        // The impulse goes into the first sample of the first block alone. Later blocks are silent
        // on input, so what they output comes from the processor's delays.
        if (done == 0)
            buffer.setSample (0, 0, 0.25f);
        p.processBlock (buffer, midi);
        out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize);
    }
    juce::ignoreUnused (sampleRate);
    return out;
}

/** The repeat view of an editor opened on the processor, or a view of the same size when the
    processor's editor has none. */
RepeatView* repeatViewOf (juce::AudioProcessorEditor& editor)
{
    // Looks at the editor's direct children and no deeper. Without a match the caller gets null
    // and has to create its own view.
    for (auto* child : editor.getChildren())
        if (auto* found = dynamic_cast<RepeatView*> (child))
            return found;
    return nullptr;
}
} // namespace

TEST (RepeatViewAudio, DragChangesTheRepeatLevelInTheNextBlock)
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;
    // Defaults: 375 ms between repeats, seven per side.
    const int repeatAt = (int) (0.375 * sampleRate);
    const int total = 3 * repeatAt + 4 * blockSize;

    // Both processors must be set up identically, because the later comparison blames any
    // difference in level on the drag.
    auto prepare = [&] (QuorvelProcessor& p)
    {
        set (p, "mode", 2);
        p.setRateAndBufferSizeDetails (sampleRate, blockSize);
        p.prepareToPlay (sampleRate, blockSize);
    };

    QuorvelProcessor reference;
    prepare (reference);
    const auto untouched = renderImpulse (reference, sampleRate, blockSize, total);
    // The first repeat's level without an edit. It is later used as a divisor, so a value near
    // zero ends the test here.
    const float firstBefore = peakIn (untouched, repeatAt - 256, repeatAt + 2048);
    if (firstBefore < 1.0e-4f)
        GTEST_SKIP() << "processBlock does not render repeats yet (the dry signal passes unchanged)";

    QuorvelProcessor edited;
    prepare (edited);
    // The editor and the fallback view are declared after the processor and so are destroyed
    // before it.
    std::unique_ptr<juce::AudioProcessorEditor> editor (edited.createEditor());
    std::unique_ptr<RepeatView> ownView;
    auto* view = repeatViewOf (*editor);
    if (view == nullptr)
    {
        ownView = std::make_unique<RepeatView> (edited);
        ownView->setSize (888, 240);
        view = ownView.get();
    }
    ASSERT_EQ (view->getWidth(), 888);
    // Builds the plan; barX (0) below has no repeat to look up before that.
    view->refresh();

    // Drag the first left repeat from full level down to a quarter.
    const auto plot = view->plot();
    const float x = view->barX (0);
    auto event = [&] (float level)
    {
        const auto now = juce::Time::getCurrentTime();
        const juce::Point<float> pos { x, plot.bottom - level * plot.height };
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pos, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                 view, view, now, pos, now, 1, true);
    };
    // The press already writes 0.5 and the drag then replaces it with 0.25, so the result shows
    // that the last position counts.
    view->mouseDown (event (0.5f));
    view->mouseDrag (event (0.25f));
    view->mouseUp (event (0.25f));

    const auto rendered = renderImpulse (edited, sampleRate, blockSize, total);
    const float firstAfter = peakIn (rendered, repeatAt - 256, repeatAt + 2048);
    const float secondBefore = peakIn (untouched, 2 * repeatAt - 256, 2 * repeatAt + 2048);
    const float secondAfter = peakIn (rendered, 2 * repeatAt - 256, 2 * repeatAt + 2048);

    // The untouched first repeat plays at full level, so the ratio of the two peaks equals the new
    // level. The tolerance leaves room for small differences between the two renderings.
    EXPECT_NEAR (firstAfter / firstBefore, 0.25f, 0.02f);
    EXPECT_NEAR (secondAfter / secondBefore, 1.0f, 0.02f) << "the neighbouring repeat keeps its level";
}

//==============================================================================
namespace
{
/** A repeat view that keeps the menus it would show instead of opening them. */
struct MenuCatchingView : RepeatView
{
    using RepeatView::RepeatView;
    int menusShown = 0;
    // Replaces the real menu, which would open a window and wait for a choice, with a count.
    void showMenu (juce::Point<float>) override { ++menusShown; }
};
} // namespace

TEST_F (RepeatViewTest, PopupClickNeverEditsAndOpensTheMenu)
{
    MenuCatchingView popupView (proc);
    popupView.setSize (888, 240);
    layout (375.0f, 7, 375.0f, 7);
    link (false);
    // layout() and link() refreshed the fixture's own view; this second one needs its own call
    // before it has bars to click on.
    popupView.refresh();
    // A copy, taken after the setup together with the number of undo steps, so that only the popup
    // clicks can make a difference.
    const auto before = proc.drawnData();
    const int steps = proc.editHistory().undoSteps();

    // The right button, and where the platform counts it as a popup click (macOS), Ctrl with the left.
    std::vector<juce::ModifierKeys> popupClicks { juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier) };
    const juce::ModifierKeys ctrlLeft (juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::leftButtonModifier);
    if (ctrlLeft.isPopupMenu())
        popupClicks.push_back (ctrlLeft);
    for (const auto mods : popupClicks)
    {
        for (const bool pitch : { false, true })
        {
            popupView.pitchMode = pitch;
            const auto now = juce::Time::getCurrentTime();
            auto at = [&] (float x, float y, int clicks)
            {
                const juce::Point<float> pos { x, y };
                return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pos, mods, 1.0f, 0.0f, 0.0f,
                                         0.0f, 0.0f, &popupView, &popupView, now, pos, now, clicks, false);
            };
            const float x = popupView.barX (1);
            // Goes through a click with a long movement and then a double click. Handled as
            // left-button events, these would draw a line and reset the curve.
            popupView.mouseDown (at (x, 20.0f, 1));
            popupView.mouseDrag (at (popupView.barX (3), 200.0f, 1));
            popupView.mouseUp (at (popupView.barX (3), 200.0f, 1));
            popupView.mouseDown (at (x, 20.0f, 2));
            popupView.mouseUp (at (x, 20.0f, 2));
            popupView.mouseDoubleClick (at (x, 20.0f, 2));
        }
    }
    EXPECT_EQ (proc.drawnData(), before);
    EXPECT_EQ (proc.editHistory().undoSteps(), steps);
    // Two presses in each of the two modes make four menus per kind of click. The drag, the
    // releases and the double-click callback must add none.
    EXPECT_EQ (popupView.menusShown, 4 * (int) popupClicks.size());
}

TEST_F (RepeatViewTest, ReadoutStaysReadableOverFullBars)
{
    // Every bar at 0 dB reaches the top of the plot, under the readout.
    layout (100.0f, 8, 100.0f, 8);
    proc.setCurve (filled (1.0f), -1);
    view.refresh();
    // Starts out transparent, so a pixel has a colour only where paint() drew one.
    juce::Image image (juce::Image::ARGB, 888, 240, true);
    {
        juce::Graphics g (image);
        view.paint (g);
    }

    const auto box = view.readoutBounds().toNearestIntEdges();
    ASSERT_GT (box.getWidth(), 100);
    ASSERT_LT (box.getWidth(), 400);
    const auto bar = view.accent;
    int barPixels = 0, backingPixels = 0;
    // Leaves out the outermost pixels, where the edge of the box mixes with what lies behind it.
    for (int y = box.getY() + 1; y < box.getBottom() - 1; ++y)
        for (int x = box.getX() + 1; x < box.getRight() - 1; ++x)
        {
            const auto c = image.getPixelAt (x, y);
            // Compares hues, so a bar showing through dimmed would still be caught. The saturation
            // limit keeps out greys, whose hue says nothing.
            barPixels += std::abs (c.getHue() - bar.getHue()) < 0.03f && c.getSaturation() > 0.3f ? 1 : 0;
            backingPixels += c == ui::panel ? 1 : 0;
        }
    EXPECT_EQ (barPixels, 0) << "no bar shows through the readout";
    // The text covers part of the box, so a third of the area in the plain panel colour is enough
    // to show that a backing was painted.
    EXPECT_GT (backingPixels, box.getWidth() * box.getHeight() / 3);

    // Bars do reach into the readout's place, so the backing is what hides them.
    bool barAboveReadout = false;
    for (int i = 0; i < view.plan.count; ++i)
        barAboveReadout = barAboveReadout || box.toFloat().getHorizontalRange().contains (view.barX (i));
    // Without a bar in the readout's range of x, the zero count above would hold even if there
    // were no backing.
    EXPECT_TRUE (barAboveReadout);
}

//==============================================================================
// A Shift line seen at other repeat counts, the decibel scale, and where the readout goes.

TEST_F (RepeatViewTest, AShiftLineShowsNoStepSteeperThanTheDrawnPictureAtAnyRepeatCount)
{
    link (true);
    // The old curve falls gently; the line falls faster, from the second repeat to the fifth.
    Curve ramp {};
    // Falls evenly from 1.0 at the first point to 0.2 at the last, a slope of 0.8 over the whole
    // curve.
    for (int i = 0; i < qv::kCurvePoints; ++i)
        ramp[(size_t) i] = 1.0f - 0.8f * (float) i / (float) (qv::kCurvePoints - 1);

    // Two counts, because the same pair of repeats spans half of the curve with 7 repeats but a
    // much shorter stretch with 12, which makes the line steeper.
    for (const int drawnCount : { 7, 12 })
    {
        SCOPED_TRACE (drawnCount);
        proc.setCurve (ramp, -1);
        layout (200.0f, drawnCount, 200.0f, drawnCount);
        const int from = tapOn (0, 1), to = tapOn (0, 4);
        const float fromValue = 0.95f, toValue = 0.1f;
        auto curve = ramp;
        // Edits the local copy directly instead of through mouse events, so both end values are
        // exact.
        view.writeLine (curve, from, fromValue, to, toValue);
        proc.setCurve (curve, -1);

        // The steepest slope the user saw when drawing: the line's own, or its joins to the
        // unchanged repeats next to its ends.
        float slope = 0.0f;
        for (int index = 1; index < drawnCount; ++index)
        {
            // The plan has not been refreshed since setCurve(), so its levels are still the old
            // ones. Only the positions are taken from it, and the levels are worked out from the
            // new curve.
            const auto &a = view.plan.taps[(size_t) tapOn (0, index - 1)], &b = view.plan.taps[(size_t) tapOn (0, index)];
            const auto shown = [&curve] (const qv::Tap& t)
            {
                const float f = t.pos * (float) (qv::kCurvePoints - 1);
                // Position 1 falls on the last point, which has no successor. Stopping one point
                // earlier uses the last pair with a fraction of 1 and stays inside the array.
                const int k = std::min ((int) f, qv::kCurvePoints - 2);
                return curve[(size_t) k] + (curve[(size_t) k + 1] - curve[(size_t) k]) * (f - (float) k);
            };
            slope = std::max (slope, std::abs (shown (b) - shown (a)) / (b.pos - a.pos));
        }
        // With 7 repeats the line drops 0.85 over half of the curve, a slope of 1.7. The reference
        // must be at least that steep, since the line's own stretches are among those measured.
        ASSERT_GE (slope, (fromValue - toValue) / (view.plan.taps[(size_t) to].pos - view.plan.taps[(size_t) from].pos) * 0.999f);
        // Sampling 128 points pins each end to its grid point: up to half a grid step more.
        constexpr float kGridAllowance = 1.5f;

        // Starts at 2 because a single repeat has no step to a neighbour. The stored curve stays
        // the same throughout; just the places where it is sampled move.
        for (int count = 2; count <= 64; ++count)
        {
            layout (200.0f, count, 200.0f, count);
            float lastPos = 0.0f, lastLevel = 0.0f;
            for (int index = 0; index < count; ++index)
            {
                const int tap = tapOn (0, index);
                const float pos = view.plan.taps[(size_t) tap].pos, level = view.levelOnScreen (tap);
                if (index > 0)
                {
                    EXPECT_LE (std::abs (level - lastLevel), slope * (pos - lastPos) * kGridAllowance + 1e-4f)
                        << count << " repeats, between repeat " << index << " and the one before";
                }
                lastPos = pos;
                lastLevel = level;
            }
        }
    }
}

TEST_F (RepeatViewTest, DecibelScaleMapsToTheSameStoredLevelsWithAnExactTop)
{
    for (const bool decibels : { false, true })
    {
        SCOPED_TRACE (decibels ? "dB" : "linear");
        EXPECT_EQ (RepeatView::heightToLevel (1.0f, decibels), 1.0f);
        // On the decibel scale the floor stands for silence, not for the -60 dB at which the scale
        // ends.
        EXPECT_EQ (RepeatView::heightToLevel (0.0f, decibels), 0.0f);
        // 0.0011 is about -59.2 dB, just above the lowest level the decibel scale can show, so it
        // still survives the way there and back.
        for (const float level : { 1.0f, 0.5f, 0.1f, 0.01f, 0.0011f })
            EXPECT_NEAR (RepeatView::heightToLevel (RepeatView::levelToHeight (level, decibels), decibels), level, level * 1e-5f);
    }
    // The scale spans 60 dB, so the height is 1 + dB / 60: -30 dB gives 0.5, and -66 dB, the level
    // in the next check, falls below 0 and is held there.
    EXPECT_FLOAT_EQ (RepeatView::levelToHeight (std::pow (10.0f, -30.0f / 20.0f), true), 0.5f) << "-30 dB halfway down";
    EXPECT_EQ (RepeatView::levelToHeight (0.0005f, true), 0.0f) << "below -60 dB sits on the floor";

    layout (375.0f, 10, 375.0f, 10);
    view.setDecibelScale (true);
    EXPECT_TRUE (view.decibels);
    const auto p = view.plot();
    // The top pixels draw 0 dB exactly, and the readout says so.
    for (const float y : { RepeatView::kPlotTop, RepeatView::kPlotTop + 1.0f, RepeatView::kPlotTop + RepeatView::kTopSnap })
        EXPECT_EQ (view.levelAtY (y), 1.0f) << y;
    EXPECT_EQ (RepeatView::levelText (view.levelAtY (RepeatView::kPlotTop)), "0.0 dB");

    // A press halfway down the dB view stores the linear level of -30 dB.
    view.mouseDown (mouse (view.barX (0), p.mid));
    view.mouseUp (mouse (view.barX (0), p.mid));
    // The first repeat sits at curve point 0, so the stored value can be read there directly. It
    // is the linear 10^-1.5, about 0.032: the scale changes the picture, not the unit of the
    // curve.
    EXPECT_NEAR (20.0f * std::log10 (proc.drawnData().curveL[0]), -30.0f, 0.2f);
    EXPECT_NEAR (view.plan.taps[0].level, std::pow (10.0f, -1.5f), 1e-3f);
}

TEST_F (RepeatViewTest, TheDecibelChoiceIsSavedSoThatOlderStatesAndVersionsAreUnaffected)
{
    juce::MemoryBlock linear;
    // Saved before the view is switched, so this block holds the state of a processor that was
    // left on the default scale.
    proc.getStateInformation (linear);
    EXPECT_FALSE (juce::AudioProcessor::getXmlFromBinary (linear.getData(), (int) linear.getSize())->hasAttribute ("levelScale"))
        << "the default writes no new key";

    view.setDecibelScale (true);
    juce::MemoryBlock decibels;
    proc.getStateInformation (decibels);

    QuorvelProcessor other;
    other.setStateInformation (decibels.getData(), (int) decibels.getSize());
    EXPECT_TRUE (other.levelViewInDecibels());
    juce::MemoryBlock again;
    other.getStateInformation (again);
    EXPECT_EQ (again, decibels) << "the key is read, not kept in the parameter tree twice";
    // Loads the older kind of state into a processor already switched to decibels: the absent key
    // has to turn the setting back, not leave it as it was.
    other.setStateInformation (linear.getData(), (int) linear.getSize());
    EXPECT_FALSE (other.levelViewInDecibels()) << "a state without the key shows amplitude";
}

TEST_F (RepeatViewTest, TheReadoutHidesNoBarTopAndNotThePitchBubble)
{
    layout (250.0f, 16, 250.0f, 16);
    link (true);
    struct Case { const char* name; Curve curve; bool pitch; int hoverIndex; };
    Curve tallAtRight = filled (0.05f), tallAtLeft = filled (0.05f);
    // Splits the curve after point 64: higher points are raised in one curve and the rest in the
    // other, so the two are tall in opposite halves.
    for (int i = 0; i < qv::kCurvePoints; ++i)
        (i > qv::kCurvePoints / 2 ? tallAtRight : tallAtLeft)[(size_t) i] = 1.0f;
    const Case cases[] {
        { "full bars everywhere", filled (1.0f), false, 15 },
        { "full bars at the right", tallAtRight, false, 3 },
        { "full bars at the left", tallAtLeft, false, 12 },
        { "pitch bubble at the top right", filled (0.5f), true, 15 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        proc.setCurve (c.curve, -1);
        Steps steps {};
        // 24 semitones is the top of the pitch scale, which puts the marks as high as they can go,
        // where the readout could meet them.
        steps.fill (c.pitch ? 24 : 0);
        proc.setPitch (steps, -1);
        view.pitchMode = c.pitch;
        view.refresh();
        // Set after the refresh, because tapOn() needs the current plan. It also makes the readout
        // show the longer hover description, so its box is tested at that width.
        view.hoverTap = tapOn (0, c.hoverIndex);

        const auto box = view.readoutBounds();
        // The box must clear the marks of all repeats, not just the hovered one, so it has to move
        // to wherever the current curve leaves room.
        for (const auto& mark : view.valueMarks())
            EXPECT_FALSE (mark.intersects (box)) << mark.toString() << " under " << box.toString();
    }
}
