/*
 * The tests drive the editor's knobs through the handlers the host window would call, with
 * hand-built mouse events and key presses, and then read the parameter behind the knob instead of
 * the knob itself. A press, drag, key or typed text goes into the knob, the knob changes its
 * parameter, and a listener on the processor counts the gestures on the way. The fixture starts
 * with sync and both links off, and tests that switch one on tick the editor before they use the
 * knobs it affects.
 */
#include "EditorTestSupport.h"

#include <gtest/gtest.h>

namespace
{
/** Counts the host's gesture begins and ends, so a reset can be seen to be one gesture. */
struct GestureCount : juce::AudioProcessorListener
{
    int begins = 0, ends = 0;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++begins; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++ends; }
};

// Sync must be off for the time knobs to take milliseconds, as they edit a division while it is
// on, and the time link must be off for the right delay to be enabled. The tick lets the editor
// take up these settings before a test touches a knob.
struct KnobGestures : public ::testing::Test, public EditorFixtureBase
{
    KnobGestures()
    {
        set ("sync", 0.0f);
        set ("linkTime", 0.0f);
        set ("linkFeedback", 0.0f);
        tick();
    }

    // `downAt` is where the press began and stays the same through a drag while `at` moves. The
    // left button is added to whatever modifiers are passed, so a caller names only the keys held.
    static juce::MouseEvent mouse (Knob& knob, juce::Point<float> at, juce::ModifierKeys mods, juce::Point<float> downAt, int clicks = 1)
    {
        const auto now = juce::Time::getCurrentTime();
        return { juce::Desktop::getInstance().getMainMouseSource(), at, mods.withFlags (juce::ModifierKeys::leftButtonModifier),
                 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &knob, &knob, now, downAt, now, clicks, false };
    }
    static juce::Point<float> centre (Knob& knob) { return knob.getLocalBounds().getCentre().toFloat(); }

    /** A press, drags through `path` (offsets from the press, each with its modifiers) and a release. */
    static void drag (Knob& knob, std::initializer_list<std::pair<juce::Point<float>, juce::ModifierKeys>> path)
    {
        // Offsets count from the press, not from the previous point: a path of -25 then -50 ends
        // 50 pixels above the press, not 75. The release happens at the last point, so it adds no
        // movement of its own.
        const auto from = centre (knob);
        knob.mouseDown (mouse (knob, from, {}, from));
        auto last = from;
        for (const auto& [offset, mods] : path)
        {
            last = from + offset;
            knob.mouseDrag (mouse (knob, last, mods, from));
        }
        knob.mouseUp (mouse (knob, last, {}, from));
    }

    const juce::ModifierKeys shift { juce::ModifierKeys::shiftModifier };
};
} // namespace

TEST_F (KnobGestures, DoubleClickAndCtrlClickReturnToTheDefaultAsOneGesture)
{
    auto& mix = editor->mixSlider;
    GestureCount host;
    for (const bool ctrlClick : { false, true })
    {
        // 80 is away from the default of 35, so a click that does nothing fails the value check.
        // It is set before the listener is added, so that this change is not counted as part of
        // the reset.
        set ("mix", 80.0f);
        processor.addListener (&host);
        // The assignment clears only the counts; the object keeps its address, so it stays
        // registered.
        host = {};
        // JUCE's command modifier is Ctrl on Windows and Linux and Cmd on macOS.
        if (ctrlClick)
            mix.mouseDown (mouse (mix, centre (mix), juce::ModifierKeys::commandModifier, centre (mix)));
        else
            mix.mouseDoubleClick (mouse (mix, centre (mix), {}, centre (mix), 2));
        processor.removeListener (&host);
        EXPECT_FLOAT_EQ (value ("mix"), 35.0f) << ctrlClick;
        EXPECT_EQ (host.begins, 1) << ctrlClick;
        EXPECT_EQ (host.ends, 1) << ctrlClick;
    }

    // Disabled (the right delay while linked), a Ctrl-click changes nothing.
    set ("linkTime", 1.0f);
    // Only the left time is set; the 500 the right one must keep comes through the link. A reset
    // that got past the disabled state would move it to its default.
    set ("timeL", 500.0f);
    tick();
    ASSERT_FALSE (editor->timeSliders[1].isEnabled());
    editor->timeSliders[1].mouseDown (mouse (editor->timeSliders[1], {}, juce::ModifierKeys::commandModifier, {}));
    EXPECT_FLOAT_EQ (value ("timeR"), 500.0f);
}

TEST_F (KnobGestures, TypedValuesGoThroughTheParametersOwnTextAndGarbageChangesNothing)
{
    auto& e = *editor;
    struct Case
    {
        Knob* knob;
        const char* id;
        const char* text;
        float expected;  // the value after it; the value before is `start`
        float start;
    };
    // Spaces around the text and a unit after the number are accepted, but a unit in front of it
    // is not. Where `expected` equals `start` the text must be refused; the other rows start
    // elsewhere, so a field that ignores its text fails.
    const Case cases[] {
        { &e.mixSlider, "mix", "50", 50.0f, 35.0f },
        { &e.mixSlider, "mix", "62.5 %", 62.5f, 35.0f },
        { &e.mixSlider, "mix", " 70% ", 70.0f, 35.0f },
        { &e.mixSlider, "mix", "250", 100.0f, 35.0f },  // clamped to the range
        { &e.mixSlider, "mix", "abc", 35.0f, 35.0f },
        { &e.mixSlider, "mix", "", 35.0f, 35.0f },
        { &e.mixSlider, "mix", "% 50", 35.0f, 35.0f },
        { &e.timeSliders[0], "timeL", "740 ms", 740.0f, 375.0f },
        { &e.timeSliders[0], "timeL", "-", 375.0f, 375.0f },
        { &e.repeatsSliders[1], "repeatsR", "12 rep", 12.0f, 7.0f },
        { &e.repeatsSliders[1], "repeatsR", "twelve", 7.0f, 7.0f },
        { &e.widthSlider, "width", "150 %", 150.0f, 100.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        set (c.id, c.start);
        c.knob->showValueEditor();
        auto* field = c.knob->getValueEditor();
        // Fatal, because the lines below dereference the field.
        ASSERT_NE (field, nullptr);
        EXPECT_EQ (field->getText(), c.knob->getTextFromValue (c.start));  // it opens on the value with its unit
        field->setText (c.text);
        // The callback is run directly, so the test needs no keyboard focus. Return ends the
        // editing, so the checks after it ask the knob and the parameter and leave `field` alone.
        field->onReturnKey();  // what Return runs
        EXPECT_FALSE (c.knob->isEditingValue());
        EXPECT_NEAR (value (c.id), c.expected, 1e-3f);
    }

    // Escape closes the field without a change; a division is typed by its own text.
    e.mixSlider.showValueEditor();
    // The mix is still at 35 here: the last mix row in the table was refused, and the rows after
    // it change other parameters. Typing 90 makes a wrongly accepted Escape visible.
    e.mixSlider.getValueEditor()->setText ("90");
    e.mixSlider.getValueEditor()->onEscapeKey();
    EXPECT_FALSE (e.mixSlider.isEditingValue());
    EXPECT_FLOAT_EQ (value ("mix"), 35.0f);

    // With sync on, the left time knob edits `divisionL`. "1/17" is no choice of that parameter,
    // so the call returns false and the earlier "1/16" stays.
    set ("sync", 1.0f);
    tick();
    EXPECT_TRUE (e.timeSliders[0].applyTypedValue ("1/16"));
    EXPECT_EQ (processor.parameters().getParameter ("divisionL")->getCurrentValueAsText(), "1/16");
    EXPECT_FALSE (e.timeSliders[0].applyTypedValue ("1/17"));
    EXPECT_EQ (processor.parameters().getParameter ("divisionL")->getCurrentValueAsText(), "1/16");
}

TEST_F (KnobGestures, ArrowAndPageKeysStepAFocusedKnob)
{
    auto& e = *editor;
    struct Case
    {
        Knob* knob;
        const char* id;
        float start;
        juce::KeyPress key;
        float expected;
    };
    using K = juce::KeyPress;
    // An arrow moves the mix by 1, a page key by ten times that (35 to 45) and Shift with an arrow
    // by a tenth of it (35 to 35.1). A page on the width is 20, twice that of the mix. Rows that
    // start at an end of the range expect no change, yet the key still counts as handled.
    const Case cases[] {
        { &e.mixSlider, "mix", 35.0f, K (K::upKey), 36.0f },
        { &e.mixSlider, "mix", 35.0f, K (K::rightKey), 36.0f },
        { &e.mixSlider, "mix", 35.0f, K (K::downKey), 34.0f },
        { &e.mixSlider, "mix", 35.0f, K (K::leftKey), 34.0f },
        { &e.mixSlider, "mix", 35.0f, K (K::pageUpKey), 45.0f },
        { &e.mixSlider, "mix", 35.0f, K (K::pageDownKey), 25.0f },
        { &e.mixSlider, "mix", 35.0f, K (K::upKey, juce::ModifierKeys::shiftModifier, 0), 35.1f },
        { &e.mixSlider, "mix", 100.0f, K (K::pageUpKey), 100.0f },
        { &e.mixSlider, "mix", 0.0f, K (K::downKey), 0.0f },
        { &e.repeatsSliders[0], "repeatsL", 7.0f, K (K::upKey), 8.0f },  // a stepped knob moves a whole step
        { &e.repeatsSliders[0], "repeatsL", 7.0f, K (K::downKey), 6.0f },
        { &e.repeatsSliders[0], "repeatsL", 64.0f, K (K::upKey), 64.0f },
        { &e.widthSlider, "width", 100.0f, K (K::pageDownKey), 80.0f },
    };
    GestureCount host;
    for (const auto& c : cases)
    {
        set (c.id, c.start);
        processor.addListener (&host);
        host = {};
        EXPECT_TRUE (c.knob->keyPressed (c.key)) << c.key.getTextDescription();
        processor.removeListener (&host);
        // Equal counts alone would also accept several complete gestures for one key, hence the
        // second check.
        EXPECT_EQ (host.begins, host.ends);
        EXPECT_LE (host.begins, 1);  // one step, one gesture (none at an end of the range)
        EXPECT_NEAR (value (c.id), c.expected, 1e-3f) << c.id << " " << c.key.getTextDescription();
    }

    // The time knob is skewed: a key moves it a hundredth of its travel, whatever the value.
    auto& time = e.timeSliders[0];
    // One press changes the milliseconds by a different amount at each of these starts, so the
    // distance is compared as a proportion of the travel, which should be `kKeyStep` each time.
    for (const float start : { 20.0f, 375.0f, 1500.0f })
    {
        set ("timeL", start);
        const double before = time.valueToProportionOfLength (time.getValue());
        time.keyPressed (K (K::upKey));
        EXPECT_NEAR (time.valueToProportionOfLength (time.getValue()) - before, Knob::kKeyStep, 0.002) << start;
    }

    // Undo and other keys are the editor's.
    EXPECT_FALSE (e.mixSlider.keyPressed (K ('z', juce::ModifierKeys::commandModifier, 0)));
    EXPECT_FALSE (e.mixSlider.keyPressed (K ('a')));
}

TEST_F (KnobGestures, ShiftDragMovesATenthAsFarWithoutAJump)
{
    auto& mix = editor->mixSlider;
    const auto movedBy = [&] (std::initializer_list<std::pair<juce::Point<float>, juce::ModifierKeys>> path)
    {
        // Starting at 50 leaves room before the end of the range at 100, where a drag would be cut
        // short and the ratios below would no longer hold.
        set ("mix", 50.0f);
        drag (mix, path);
        return value ("mix") - 50.0f;
    };
    const float plain = movedBy ({ { { 0.0f, -25.0f }, {} }, { { 0.0f, -50.0f }, {} } });
    // Without this floor the next check could pass on a knob that hardly moves. With `plain` above
    // 10, a tenth is above 1, well outside the 0.2 tolerance from zero.
    EXPECT_GT (plain, 10.0f);
    EXPECT_NEAR (movedBy ({ { { 0.0f, -25.0f }, shift }, { { 0.0f, -50.0f }, shift } }), plain * 0.1f, 0.2f);

    // Shift pressed halfway: the first half at full speed, the second at a tenth; no jump at the switch.
    EXPECT_NEAR (movedBy ({ { { 0.0f, -25.0f }, {} }, { { 0.0f, -25.0f }, shift }, { { 0.0f, -50.0f }, shift } }),
                 plain * 0.55f, 0.3f);
}
