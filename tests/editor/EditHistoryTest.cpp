/*
 * Checks that undo and redo bring back exact earlier states, that the events of one gesture join
 * into one step and that the number of steps is bounded. The fixture's helpers feed mouse and
 * wheel events straight to the components; the tests then read step counts and names from the
 * processor's edit history and compare snapshots of the drawn data and parameter values. Changes
 * made through hostSet stand for the host and must make no step, whereas set and the mouse helpers
 * count as the user's edits.
 */
#include "EditorTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <vector>

// One history for every edit made in the editor, driven through the components as the user
// drives them: strokes, a double-click reset, a knob drag, a wheel burst, EQ band edits and the
// shape link's copy.
namespace
{
// The values are the normalised ones from getValue, in the order of getParameters, so an index
// into them is also a parameter index.
struct State
{
    DrawnData drawn;
    std::vector<float> values;
};

// The events of one gesture share downAt, the point of the press, while at moves along. The time
// given serves as both the event's time and the time of the press.
juce::MouseEvent mouseOn (juce::Component& c, juce::Point<float> at, juce::Point<float> downAt, juce::ModifierKeys mods = {},
                          int clicks = 1, juce::Time time = juce::Time::getCurrentTime())
{
    return { juce::Desktop::getInstance().getMainMouseSource(), at, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, time, downAt, time,
             clicks, false };
}

struct EditHistoryFixture : public ::testing::Test, public EditorFixtureBase
{
    RepeatView& view = editor->repeatView;
    EqView& eq = editor->eqView;
    std::set<int> hostTouched;  // parameters only the host changed: no step may move them

    EditHistoryFixture()
    {
        // Made as the host, so this setup stays out of the history and a test's first edit is also
        // its first step.
        hostSet ("sync", 0.0f);
        tick();
    }

    State state() const
    {
        State s { processor.drawnData(), {} };
        for (auto* p : processor.getParameters())
            s.values.push_back (p->getValue());
        return s;
    }

    /** Equal in the drawn data and every parameter that the host did not set. */
    void expectState (const State& expected, const juce::String& where) const
    {
        const auto now = state();
        EXPECT_TRUE (now.drawn == expected.drawn) << where;
        for (size_t i = 0; i < now.values.size(); ++i)
        {
            if (hostTouched.count ((int) i) == 0)
            {
                // Compared exactly, without a float tolerance, so a value that comes back only
                // nearly right fails.
                EXPECT_EQ (now.values[i], expected.values[i]) << where << ": " << processor.getParameters()[(int) i]->getName (64);
            }
        }
    }

    void hostChange (const char* id, float value)
    {
        hostSet (id, value);
        // Kept by parameter index, which is what expectState looks up to leave the value out.
        hostTouched.insert (processor.parameters().getParameter (id)->getParameterIndex());
    }

    // The y values are pixels in the view and grow downwards, so going from 40 to 120 draws
    // falling levels. The same tap at both ends gives a stroke on a single bar.
    void stroke (int fromTap, int toTap, float y0, float y1, juce::ModifierKeys mods = {})
    {
        const juce::Point<float> a { view.barX (fromTap), y0 }, b { view.barX (toTap), y1 };
        view.mouseDown (mouseOn (view, a, a, mods));
        view.mouseDrag (mouseOn (view, b, a, mods));
        view.mouseUp (mouseOn (view, b, a, mods));
    }

    // Sends what JUCE sends for a double-click, in its order: the second press and release already
    // carry a click count of 2, and mouseDoubleClick comes last. The view sees both presses as
    // well, yet the whole sequence must leave just the one reset step.
    void doubleClickBar (int tap, float y)
    {
        const juce::Point<float> a { view.barX (tap), y };
        view.mouseDown (mouseOn (view, a, a));
        view.mouseUp (mouseOn (view, a, a));
        view.mouseDown (mouseOn (view, a, a, {}, 2));
        view.mouseUp (mouseOn (view, a, a, {}, 2));
        view.mouseDoubleClick (mouseOn (view, a, a, {}, 2));
    }

    void dragKnob (juce::Slider& knob, float up)
    {
        const auto centre = knob.getLocalBounds().getCentre().toFloat();
        // y grows downwards, so a positive distance is subtracted to move the pointer up.
        const auto to = centre - juce::Point<float> (0.0f, up);
        knob.mouseDown (mouseOn (knob, centre, centre));
        // Two moves, to half way and to the end, make this a real drag of several events that must
        // still end up as one step.
        knob.mouseDrag (mouseOn (knob, centre + (to - centre) * 0.5f, centre));
        knob.mouseDrag (mouseOn (knob, to, centre));
        knob.mouseUp (mouseOn (knob, to, centre));
    }

    void wheelBurst (juce::Slider& knob, int clicks)
    {
        const auto centre = knob.getLocalBounds().getCentre().toFloat();
        juce::MouseWheelDetails wheel {};
        wheel.deltaY = 0.1f;
        const auto start = juce::Time::getCurrentTime();
        // Each event is 1 ms later than the last, because juce::Slider ignores a wheel event that
        // has the same time as the one before it.
        for (int i = 0; i < clicks; ++i)
            knob.mouseWheelMove (mouseOn (knob, centre, centre, {}, 1, start + juce::RelativeTime::milliseconds (i + 1)), wheel);
    }

    void dragNode (juce::Point<float> from, juce::Point<float> to)
    {
        eq.mouseDown (mouseOn (eq, from, from));
        eq.mouseDrag (mouseOn (eq, (from + to) * 0.5f, from));
        eq.mouseDrag (mouseOn (eq, to, from));
        eq.mouseUp (mouseOn (eq, to, from));
    }

    void clickToggle (juce::Button& b)
    {
        // Synchronous notification runs the button's listeners before the call returns, and the
        // tick follows before the caller looks at the result.
        b.setToggleState (! b.getToggleState(), juce::sendNotificationSync);
        tick();
    }

    // Gives -1 when the plan has no tap on that side, so a caller that turns the result into a
    // position needs a plan that has one.
    int lastTapOn (int side) const
    {
        int found = -1;
        for (int i = 0; i < view.plan.count; ++i)
            if (view.plan.taps[(size_t) i].side == side)
                found = i;
        return found;
    }
};
} // namespace

TEST_F (EditHistoryFixture, MixedEditsUndoAndRedoStepByStepToExactSnapshotsWhateverTheHostDoesMeanwhile)
{
    struct Edit
    {
        const char* name;  // as the history names it
        std::function<void (EditHistoryFixture&)> make;
    };
    // The order is part of the test: the band is dragged from the very point where it was added,
    // the right level is drawn while the link is off, and linking again then has a difference to
    // copy over.
    const Edit edits[] {
        { "linked level draw", [] (EditHistoryFixture& t) { t.stroke (0, 3, 40.0f, 120.0f); } },
        { "linked level line", [] (EditHistoryFixture& t) { t.stroke (1, 5, 30.0f, 190.0f, juce::ModifierKeys::shiftModifier); } },
        { "reset levels", [] (EditHistoryFixture& t) { t.doubleClickBar (2, 60.0f); } },
        { "Mix", [] (EditHistoryFixture& t) { t.dragKnob (t.editor->mixSlider, 40.0f); } },
        { "Drive", [] (EditHistoryFixture& t) { t.wheelBurst (t.editor->driveSlider, 6); } },
        { "Pre EQ band 1 add", [] (EditHistoryFixture& t)
          {
              t.editor->showView (QuorvelEditor::preEqView);
              t.tick();
              const juce::Point<float> at { t.eq.freqToX (1000.0), t.eq.gainToY (6.0) };
              t.eq.mouseDoubleClick (mouseOn (t.eq, at, at, {}, 2));
              t.tick();
          } },
        { "Pre EQ band 1 move", [] (EditHistoryFixture& t)
          {
              t.dragNode ({ t.eq.freqToX (1000.0), t.eq.gainToY (6.0) }, { t.eq.freqToX (3000.0), t.eq.gainToY (-4.0) });
              t.tick();
          } },
        { "Link Shape", [] (EditHistoryFixture& t)
          {
              t.editor->showView (QuorvelEditor::levelView);
              t.clickToggle (t.editor->linkShapeToggle);  // off
          } },
        { "right level draw", [] (EditHistoryFixture& t) { t.stroke (t.lastTapOn (1), t.lastTapOn (1), 25.0f, 25.0f); } },
        { "Link Shape", [] (EditHistoryFixture& t) { t.clickToggle (t.editor->linkShapeToggle); } },  // on: the copy joins
    };

    // snapshots[0] is the state before the first edit and snapshots[k] the one after edit k, so
    // ten edits give eleven snapshots.
    std::vector<State> snapshots { state() };
    int hostValue = 0;
    for (const auto& edit : edits)
    {
        SCOPED_TRACE (edit.name);
        const int steps = processor.editHistory().undoSteps();
        edit.make (*this);
        tick();
        // However many events the edit sent, it must add exactly one step; the undo loop below
        // relies on one step for each snapshot.
        ASSERT_EQ (processor.editHistory().undoSteps(), steps + 1);
        EXPECT_EQ (processor.editHistory().undoName(), edit.name);

        // The host moves its own controls between the user's edits; that makes no step.
        hostChange ("width", (float) (++hostValue * 10));
        hostChange ("color", (float) (hostValue * 7));
        tick();
        EXPECT_EQ (processor.editHistory().undoSteps(), steps + 1);
        snapshots.push_back (state());
    }
    EXPECT_NE (snapshots.back().drawn.curveR, snapshots[snapshots.size() - 2].drawn.curveR) << "the link copied the left";

    const auto widthNow = value ("width"), colorNow = value ("color");
    // Undoing edit k must land on snapshots[k - 1]: the first key press goes from 10 to 9 and the
    // last from 1 to 0.
    for (size_t k = snapshots.size() - 1; k > 0; --k)
    {
        ASSERT_TRUE (key ('z', ctrl));
        tick();
        expectState (snapshots[k - 1], juce::String ("undo to ") + juce::String ((int) k - 1));
    }
    // The steps are used up, so one more undo changes nothing and reports false.
    EXPECT_FALSE (processor.undoEdit());
    for (size_t k = 1; k < snapshots.size(); ++k)
    {
        ASSERT_TRUE (key ('y', ctrl));
        tick();
        expectState (snapshots[k], juce::String ("redo to ") + juce::String ((int) k));
    }
    EXPECT_EQ (value ("width"), widthNow) << "what the host set is left as it set it";
    EXPECT_EQ (value ("color"), colorNow);
}

TEST_F (EditHistoryFixture, UndoRestoresTheValueFromBeforeTheUsersEditEvenAfterTheHostMovedIt)
{
    const float before = value ("mix");
    dragKnob (editor->mixSlider, 50.0f);
    const float after = value ("mix");
    ASSERT_NE (after, before);

    hostSet ("mix", 80.0f);  // automation writes the same parameter afterwards
    tick();
    EXPECT_EQ (processor.editHistory().undoName(), "Mix");
    ASSERT_TRUE (processor.undoEdit());
    // Not 80: the step holds the values from before and after the user's own edit, so what the
    // host wrote later is not brought into undo or redo.
    EXPECT_EQ (value ("mix"), before);
    ASSERT_TRUE (processor.redoEdit());
    EXPECT_EQ (value ("mix"), after);
}

TEST_F (EditHistoryFixture, WheelBurstsJoinPerControlAndStepsStayWithinTheBound)
{
    const int steps = processor.editHistory().undoSteps();
    // The second burst on duck cannot join the first because mix came between them, so ten wheel
    // events make three steps.
    wheelBurst (editor->duckSlider, 5);
    wheelBurst (editor->mixSlider, 3);
    wheelBurst (editor->duckSlider, 2);
    EXPECT_EQ (processor.editHistory().undoSteps(), steps + 3) << "a burst on another control ends the one before";

    // Alternating controls never join: every edit is its own step until the bound.
    for (int i = 0; i < EditHistory::kMaxUndoSteps + 40; ++i)
        set (i % 2 == 0 ? "mix" : "duck", (float) (i % 90) + 1.0f);
    // The three bursts from above have been pushed out too, along with edits 0 to 39, and the
    // count stays at the bound.
    EXPECT_EQ (processor.editHistory().undoSteps(), EditHistory::kMaxUndoSteps);
    int undone = 0;
    while (processor.undoEdit())
        ++undone;
    EXPECT_EQ (undone, EditHistory::kMaxUndoSteps);
    // Edits 0 to 239 were made and 40 to 239 are kept: undone, the values are those after 38 and 39.
    EXPECT_EQ (value ("mix"), 38.0f + 1.0f);
    // Edit 40 set mix to 41 and edit 41 set duck to 42; undoing them brings back the 39 from edit
    // 38 and the 40 from edit 39.
    EXPECT_EQ (value ("duck"), 39.0f + 1.0f);
}

TEST_F (EditHistoryFixture, UndoKeysWorkWhereverTheFocusIs)
{
    dragKnob (editor->mixSlider, 30.0f);
    const float after = value ("mix");
    // A key the focused knob does not use travels up to the editor.
    editor->mixSlider.setWantsKeyboardFocus (true);
    // commandModifier means Ctrl on Windows and Linux and Cmd on macOS.
    const juce::KeyPress undoKey ('z', juce::ModifierKeys::commandModifier, 0);
    EXPECT_FALSE (editor->mixSlider.keyPressed (undoKey)) << "the knob leaves Ctrl+Z to the window";
    ASSERT_TRUE (key ('z', ctrl));
    EXPECT_NE (value ("mix"), after);
}
