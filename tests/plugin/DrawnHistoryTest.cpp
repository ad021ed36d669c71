/*
 * Exercises undo and redo of drawn levels and pitches: on an EditHistory alone, then through mouse
 * strokes, presets, keys and menu actions on an open editor, and last across saving and loading
 * state. An edit changes the processor's DrawnData, and finishing it stores one named step with
 * the data before and after. Undo and redo put those data back, so the tests mostly compare whole
 * DrawnData values. The fixture gives the two sides different contents, so that mixing up left and
 * right shows.
 */
#include "plugin/EditHistory.h"
#include "EditorTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
// With a non-zero level and step the left and right sides differ, so a step that swaps them does
// not compare equal.
DrawnData dataWith (float level, int step)
{
    DrawnData d;
    d.curveL.fill (level);
    d.curveR.fill (level * 0.5f);
    d.pitchL.fill (step);
    d.pitchR.fill (-step);
    return d;
}

// Matches only the start of the text, because undo and redo items carry the name of their step.
// Returns null when nothing matches. The item belongs to the menu, so the pointer must not outlive
// it.
juce::PopupMenu::Item* findItem (juce::PopupMenu& menu, const juce::String& start)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().text.startsWith (start))
            return &it.getItem();
    return nullptr;
}
} // namespace

TEST (EditHistory, UndoesTheNewestStepsWithinTheBoundAndForgetsRedoOnANewEdit)
{
    auto drawnStep = [] (int i, int edits, const juce::String& name)
    {
        EditStep step;
        step.name = name;
        // Step i leads from the data of i - 1 to that of i, so steps join up like edits made in a
        // row. The expression i % 49 - 24 keeps the pitch between -24 and 24, and the level rises
        // from 0 to 1.
        step.drawnBefore = dataWith ((float) (i - 1) / (float) edits, (i - 1) % 49 - 24);
        step.drawnAfter = dataWith ((float) i / (float) edits, i % 49 - 24);
        return step;
    };

    EditHistory history;
    EXPECT_FALSE (history.undo().has_value());
    EXPECT_TRUE (history.undoName().isEmpty());

    // Fifty more than the history keeps, so steps 1 to 50 fall out and 51 is the oldest left. The
    // checks for 50 and 51 further down rest on this.
    const int edits = EditHistory::kMaxUndoSteps + 50;
    for (int i = 1; i <= edits; ++i)
        ASSERT_TRUE (history.push (drawnStep (i, edits, "edit " + juce::String (i))));
    auto same = drawnStep (edits, edits, "same again");
    same.drawnBefore = same.drawnAfter;
    EXPECT_FALSE (history.push (same)) << "no step without a change";

    ASSERT_GE (EditHistory::kMaxUndoSteps, 200);
    EXPECT_EQ (history.undoSteps(), EditHistory::kMaxUndoSteps);
    EXPECT_EQ (history.undoName(), "edit " + juce::String (edits));

    int undone = 0;
    std::optional<EditStep> oldest;
    // undo() returns the step it took back and an empty optional once none is left, so oldest ends
    // as the last step undone.
    while (auto step = history.undo())
    {
        oldest = step;
        ++undone;
    }
    EXPECT_EQ (undone, EditHistory::kMaxUndoSteps);
    // The oldest step kept undoes to the data from before it.
    ASSERT_TRUE (oldest.has_value());
    EXPECT_EQ (*oldest->drawnBefore, dataWith (50.0f / (float) edits, 50 % 49 - 24));
    // With everything undone, the first redo must bring back step 51, and the undo after it takes
    // that step away again.
    EXPECT_EQ (*history.redo()->drawnAfter, dataWith (51.0f / (float) edits, 51 % 49 - 24));
    EXPECT_EQ (*history.undo()->drawnBefore, dataWith (50.0f / (float) edits, 50 % 49 - 24));

    EXPECT_EQ (history.redoName(), "edit 51");
    history.redo();
    // Only step 51 has been redone here, so all later steps are still waiting for redo when this
    // push has to discard them.
    ASSERT_TRUE (history.push (drawnStep (7, edits, "branch")));
    EXPECT_EQ (history.redoSteps(), 0);
    EXPECT_TRUE (history.redoName().isEmpty());
    EXPECT_EQ (history.undoName(), "branch");
}

//==============================================================================
namespace
{
/** An open editor on a processor whose two sides hold different curves and pitch steps. */
struct Undo : public ::testing::Test, public EditorFixtureBase
{
    // Bound to the editor the fixture opened. A test that replaces the editor must use
    // editor->repeatView from then on, and must not call the helpers that go through view.
    RepeatView& view = editor->repeatView;

    Undo()
    {
        set ("sync", 0.0f);
        distinctSides();
    }

    // Values left out of the lists are zero, so the left pitch is flat while the right one has
    // three steps.
    void distinctSides()
    {
        processor.setCurve (QuorvelProcessor::Curve { 0.9f, 0.8f, 0.7f }, 0);
        processor.setCurve (QuorvelProcessor::defaultCurve(), 1);
        processor.setPitch ({}, 0);
        processor.setPitch ({ 5, -7, 12 }, 1);
        // Closes the setup into a step of its own, so that it does not become part of the edit
        // under test.
        processor.finishDrawnEdit ("setup");
        tick();
    }

    // Builds an event at a bar's x position and a height in the view's coordinates. The press
    // position and time equal the current ones and the event is not marked as dragged, so a
    // handler measuring the distance from the press would see none.
    juce::MouseEvent mouse (int tap, float y, juce::ModifierKeys mods = {}, int clicks = 1)
    {
        const auto now = juce::Time::getCurrentTime();
        const juce::Point<float> pos { view.barX (tap), y };
        return { juce::Desktop::getInstance().getMainMouseSource(), pos, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                 &view, &view, now, pos, now, clicks, false };
    }

    /** The last bar of the left (or, unlinked, the right) side, so both sides differ after it. */
    int lastBar (int side) const
    {
        // Stays -1 when no tap lies on that side.
        int found = -1;
        for (int i = 0; i < view.plan.count; ++i)
            if (view.plan.taps[(size_t) i].side == side)
                found = i;
        return found;
    }

    // Calls the view's handlers directly, so the edit is complete on return. The press is on bar 0
    // whatever the side; side only chooses the bar where the stroke ends. Going from height 60 to
    // 150 gives the bars along the way different values.
    void stroke (int side, juce::ModifierKeys mods = {})
    {
        const int last = lastBar (side);
        view.mouseDown (mouse (0, 60.0f, mods));
        view.mouseDrag (mouse (last, 150.0f, mods));
        view.mouseUp (mouse (last, 150.0f, mods));
    }

    // Goes straight to the editor, so no keyboard focus is needed. The result tells whether the
    // editor used the key.
    bool key (int code, int mods)
    {
        return editor->keyPressed (juce::KeyPress (code, juce::ModifierKeys (mods), 0));
    }

    // JUCE's command modifier is Ctrl on Linux and Windows and Cmd on macOS.
    static constexpr int ctrl = juce::ModifierKeys::commandModifier;
    static constexpr int shift = juce::ModifierKeys::shiftModifier;
};
} // namespace

TEST_F (Undo, EveryKindOfDrawnEditIsOneStepThatUndoAndRedoGiveBackExactly)
{
    struct Case
    {
        // Also the source of the expected undo name, so renaming a case changes what the test
        // demands.
        const char* name;
        std::function<void (Undo&)> edit;
    };
    const Case cases[] {
        { "draw", [] (Undo& t) { t.stroke (0); } },
        { "line", [] (Undo& t) { t.stroke (0, juce::ModifierKeys::shiftModifier); } },
        { "pitch draw", [] (Undo& t) { t.editor->showView (QuorvelEditor::pitchView); t.stroke (1); } },
        { "pitch line", [] (Undo& t) { t.editor->showView (QuorvelEditor::pitchView); t.stroke (1, juce::ModifierKeys::shiftModifier); } },
        { "reset", [] (Undo& t)
          {
              // The second press of a double-click and the reset after it make one step.
              t.view.mouseDown (t.mouse (0, 20.0f, {}, 2));
              t.view.mouseUp (t.mouse (0, 20.0f, {}, 2));
              t.view.mouseDoubleClick (t.mouse (0, 20.0f, {}, 2));
          } },
        { "preset Curve Up", [] (Undo& t) { t.editor->applyPreset (3); } },
        { "LINK L/R copy", [] (Undo& t) { t.hostSet ("linkShape", 0.0f); t.tick(); t.hostSet ("linkShape", 1.0f); t.tick(); } },
    };

    for (const bool linked : { true, false })
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.name) + (linked ? ", linked" : ", unlinked"));
            hostSet ("linkShape", linked ? 1.0f : 0.0f);
            editor->showView (QuorvelEditor::levelView);
            // Comes after the link is set, because switching it on can copy one side over the
            // other. It also gives each case the same start, whatever the case before left behind.
            distinctSides();
            const auto before = processor.drawnData();
            const int steps = processor.editHistory().undoSteps();

            c.edit (*this);
            const auto after = processor.drawnData();
            ASSERT_NE (after, before);
            EXPECT_EQ (processor.editHistory().undoSteps(), steps + 1);
            // Drawn strokes name their channel; every stroke here starts on a left bar.
            const juce::String name (c.name);
            // The search is case-sensitive, so "LINK L/R copy" does not count as a line stroke.
            const bool stroke = name.contains ("draw") || name.contains ("line");
            const juce::String channel = linked ? "linked " : "left ";
            // For example, "draw" unlinked becomes "left level draw" and "pitch line" linked
            // becomes "linked pitch line". Presets and the link copy keep their names as they are.
            const auto expectedName = name.startsWith ("reset") ? view.resetText (0).toLowerCase()
                                      : stroke ? channel + (name.startsWith ("pitch") ? name : "level " + name)
                                               : name;
            EXPECT_EQ (processor.editHistory().undoName(), expectedName);

            view.undo();
            EXPECT_EQ (processor.drawnData(), before);
            EXPECT_EQ (view.curves[0], processor.drawnData().curveL) << "the view shows the undone data at once";
            view.redo();
            EXPECT_EQ (processor.drawnData(), after);
        }
    }
}

TEST_F (Undo, ResetUndoesToTheDataBeforeTheDoubleClick)
{
    set ("linkShape", 0.0f);
    tick();
    stroke (1);
    QuorvelProcessor::Curve drawnRight {};
    // A flat 0.3 differs from the default curve, so the reset has something to change.
    drawnRight.fill (0.3f);
    processor.setCurve (drawnRight, 1);
    processor.finishDrawnEdit ("setup");
    tick();
    const auto beforeDoubleClick = processor.drawnData();
    const int right = lastBar (1);

    // The whole double-click, its first press's draw included, is one step: one undo shows no
    // spike that the user never meant to draw.
    const int steps = processor.editHistory().undoSteps();
    // JUCE delivers a double-click as press, release, second press and release with a click count
    // of 2, and then mouseDoubleClick(). The first press already draws, as the check after it
    // shows, because nothing can tell yet that a second one will follow.
    view.mouseDown (mouse (right, 30.0f));
    view.mouseUp (mouse (right, 30.0f));
    ASSERT_NE (processor.drawnData(), beforeDoubleClick);
    view.mouseDown (mouse (right, 30.0f, {}, 2));
    view.mouseUp (mouse (right, 30.0f, {}, 2));
    view.mouseDoubleClick (mouse (right, 30.0f, {}, 2));
    EXPECT_EQ (processor.drawnData().curveR, QuorvelProcessor::defaultCurve());
    EXPECT_EQ (processor.drawnData().curveL, beforeDoubleClick.curveL);
    EXPECT_EQ (processor.editHistory().undoName(), "reset right levels");
    EXPECT_EQ (processor.editHistory().undoSteps(), steps + 1);

    view.undo();
    EXPECT_EQ (processor.drawnData(), beforeDoubleClick);
    view.redo();
    EXPECT_EQ (processor.drawnData().curveR, QuorvelProcessor::defaultCurve());

    // A double-click that resets to what was there before it leaves no step at all.
    const int stepsNow = processor.editHistory().undoSteps();
    // The redo has left the right side at its default curve, so the first press changes it and the
    // reset brings it back. The two cancel out, and the step count must not move.
    view.mouseDown (mouse (right, 30.0f));
    view.mouseUp (mouse (right, 30.0f));
    view.mouseDown (mouse (right, 30.0f, {}, 2));
    view.mouseUp (mouse (right, 30.0f, {}, 2));
    view.mouseDoubleClick (mouse (right, 30.0f, {}, 2));
    EXPECT_EQ (processor.editHistory().undoSteps(), stepsNow);
}

TEST_F (Undo, KeysUndoAndRedoAndTheHistoryOutlivesTheEditor)
{
    const auto before = processor.drawnData();
    stroke (0);
    editor->applyPreset (1);
    const auto afterPreset = processor.drawnData();

    // The stroke and the preset are two steps, so two undos lead back to the start. The redos then
    // use both shortcuts, one each.
    EXPECT_TRUE (key ('z', ctrl));
    EXPECT_NE (processor.drawnData(), afterPreset);
    EXPECT_TRUE (key ('z', ctrl));
    EXPECT_EQ (processor.drawnData(), before);
    EXPECT_TRUE (key ('Z', ctrl | shift));
    EXPECT_TRUE (key ('y', ctrl));
    EXPECT_EQ (processor.drawnData(), afterPreset);
    EXPECT_FALSE (key ('z', 0)) << "a plain z is no command";
    EXPECT_FALSE (key ('x', ctrl));

    // Closing and reopening the window keeps the history.
    editor.reset (new QuorvelEditor (processor));
    // From here on the fixture's view refers to the deleted editor, hence the way through
    // editor->repeatView.
    EXPECT_EQ (editor->repeatView.curves[0], afterPreset.curveL);
    EXPECT_TRUE (key ('z', ctrl));
    EXPECT_TRUE (key ('z', ctrl));
    EXPECT_EQ (processor.drawnData(), before);
    EXPECT_EQ (editor->repeatView.curves[0], before.curveL);
}

TEST_F (Undo, UndoDuringADragEndsTheStrokeAndTakesItBack)
{
    const auto before = processor.drawnData();
    view.mouseDown (mouse (0, 200.0f));
    view.mouseDrag (mouse (1, 200.0f));
    ASSERT_NE (processor.drawnData(), before);

    // The button is still down and the stroke unfinished, so undo() has to close it as a step
    // before it can take it back.
    view.undo();
    EXPECT_EQ (processor.drawnData(), before);
    EXPECT_FALSE (view.dragging);
    view.mouseDrag (mouse (2, 20.0f));
    view.mouseUp (mouse (2, 20.0f));
    EXPECT_EQ (processor.drawnData(), before) << "the rest of the drag draws nothing";
    // The stroke that was cut short stays available as a complete step for redo.
    EXPECT_EQ (processor.editHistory().redoName(), "linked level draw");
}

TEST_F (Undo, MenuNamesTheStepsAndGreysWhatThereIsNot)
{
    // The fixture's own history already holds the setup step, so an empty one needs a separate
    // processor and view.
    QuorvelProcessor fresh;
    RepeatView freshView (fresh);
    freshView.setSize (888, 240);
    freshView.refresh();
    auto empty = freshView.makeMenu ({ 100.0f, 100.0f });
    ASSERT_NE (findItem (empty, "Undo"), nullptr);
    EXPECT_EQ (findItem (empty, "Undo")->text, "Undo");
    EXPECT_FALSE (findItem (empty, "Undo")->isEnabled);
    EXPECT_FALSE (findItem (empty, "Redo")->isEnabled);
    EXPECT_TRUE (findItem (empty, "Reset")->isEnabled);

    editor->applyPreset (0);
    stroke (0);
    auto menu = view.makeMenu ({ view.barX (0), 100.0f });
    EXPECT_EQ (findItem (menu, "Undo")->text, "Undo linked level draw");
    EXPECT_TRUE (findItem (menu, "Undo")->isEnabled);
    EXPECT_FALSE (findItem (menu, "Redo")->isEnabled);

    // Runs the item's action without showing the menu. Texts and enabled states are fixed when a
    // menu is made, so the result is read from a new one.
    findItem (menu, "Undo")->action();
    auto afterUndo = view.makeMenu ({ view.barX (0), 100.0f });
    EXPECT_EQ (findItem (afterUndo, "Undo")->text, "Undo preset Natural");
    EXPECT_EQ (findItem (afterUndo, "Redo")->text, "Redo linked level draw");
    EXPECT_TRUE (findItem (afterUndo, "Redo")->isEnabled);
}

TEST_F (Undo, MenuResetsTheSideUnderThePointer)
{
    set ("linkShape", 0.0f);
    tick();
    stroke (0);
    stroke (1);
    const auto drawn = processor.drawnData();

    // The pointer's x position picks the side: the last right bar here, and bar 0 for the left
    // pitch further down.
    auto menu = view.makeMenu ({ view.barX (lastBar (1)), 100.0f });
    ASSERT_NE (findItem (menu, "Reset right levels"), nullptr);
    findItem (menu, "Reset right levels")->action();
    EXPECT_EQ (processor.drawnData().curveR, QuorvelProcessor::defaultCurve());
    EXPECT_EQ (processor.drawnData().curveL, drawn.curveL);

    editor->showView (QuorvelEditor::pitchView);
    // The fixture leaves the left pitch at zero, so it needs some steps for the reset to have an
    // effect.
    processor.setPitch ({ 3, 3 }, 0);
    auto pitchMenu = view.makeMenu ({ view.barX (0), 100.0f });
    findItem (pitchMenu, "Reset left pitch")->action();
    EXPECT_EQ (processor.drawnData().pitchL, QuorvelProcessor::Steps {});
    EXPECT_EQ (processor.drawnData().pitchR, drawn.pitchR);

    set ("linkShape", 1.0f);
    tick();
    // With the sides linked one reset covers both, so the item no longer names a side.
    auto linkedMenu = view.makeMenu ({ view.barX (0), 100.0f });
    EXPECT_NE (findItem (linkedMenu, "Reset pitch"), nullptr);
}

TEST (UndoState, ALoadClearsTheHistoryAndTheHistoryIsNotSaved)
{
    QuorvelProcessor source;
    source.setCurve (QuorvelProcessor::Curve { 0.5f }, -1);
    source.finishDrawnEdit ("draw");
    juce::MemoryBlock state;
    // Saved while the history holds one step, so a history stored along with the state would show
    // up in the loaded processor.
    source.getStateInformation (state);

    QuorvelProcessor loaded;
    const auto fresh = loaded.drawnData();
    loaded.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (loaded.drawnData(), source.drawnData());
    EXPECT_EQ (loaded.editHistory().undoSteps(), 0) << "the source's own step does not travel with the state";
    EXPECT_TRUE (loaded.editHistory().undoName().isEmpty()) << "a load is no step of the user's";
    // False means that there was nothing to undo, so the loaded data must still be in place and
    // differ from those of a new processor.
    EXPECT_FALSE (loaded.undoEdit());
    EXPECT_NE (loaded.drawnData(), fresh);

    // Edits made before a load are not undone into the loaded session.
    source.setCurve (QuorvelProcessor::Curve { 0.25f }, -1);
    source.finishDrawnEdit ("draw");
    // The source holds two steps by now and loads its own earlier state. Both steps must go, or an
    // undo would put data from before the load into the loaded session.
    source.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (source.editHistory().undoSteps(), 0);
}
