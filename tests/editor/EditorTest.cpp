/*
 * Checks the editor's controls, views, presets, displays and scope against the processor behind
 * them. Most tests change parameters with set and then call tick, after which knobs, displays and
 * colours must have caught up; showView, applyPreset and a button's onClick take effect at once,
 * without a tick. Results are read from the processor's parameters and drawn curves or straight
 * from the fields of the components. For the scope, made-up records are pushed into the
 * processor's queue, and the next tick empties it into the sweep.
 */
#include "EditorTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

namespace
{
using Rect = juce::Rectangle<int>;

// The members that the tests below share, editor, processor, set, value and tick, come from
// EditorFixtureBase.
struct Editor : public ::testing::Test, public EditorFixtureBase
{
};

const char* const kLevelHint = "Shift: line  -  Double-click: reset";
const char* const kPitchHint = "Shift: line  -  Double-click: 0";
const char* const kEqHint = "Double-click: add / remove  -  Drag  -  Shift: fine  -  Wheel: Q  -  Right-click: type";
} // namespace

TEST_F (Editor, OpensAtTheDesignSizeWithEveryControlInPlace)
{
    auto& e = *editor;
    EXPECT_EQ (e.getWidth(), 920);
    EXPECT_EQ (e.getHeight(), 750);
    EXPECT_TRUE (e.isResizable());  // it scales as a whole (EditorScaleTest)

    // Bounds are x, y, width and height in canvas units, before any scaling. Controls that share a
    // place, such as the two big views or the three toggles at 296, are not shown together;
    // getBounds holds for hidden ones too, so one list covers the four views.
    const std::vector<std::pair<juce::Component*, Rect>> places {
        { &e.modeButtons, { 664, 12, 240, 28 } },
        { &e.repeatView, { 16, 52, 888, 240 } },
        { &e.eqView, { 16, 52, 888, 240 } },
        { &e.viewButtons[QuorvelEditor::preEqView], { 16, 299, 72, 26 } },
        { &e.viewButtons[QuorvelEditor::levelView], { 88, 299, 62, 26 } },
        { &e.viewButtons[QuorvelEditor::pitchView], { 150, 299, 62, 26 } },
        { &e.viewButtons[QuorvelEditor::postEqView], { 212, 299, 72, 26 } },
        { &e.stackToggle, { 296, 299, 90, 26 } },
        { &e.preOnToggle, { 296, 299, 90, 26 } },
        { &e.postOnToggle, { 296, 299, 90, 26 } },
        { &e.presetButtons[0], { 296, 299, 84, 26 } },
        { &e.presetButtons[1], { 380, 299, 84, 26 } },
        { &e.presetButtons[2], { 464, 299, 84, 26 } },
        { &e.presetButtons[3], { 548, 299, 84, 26 } },
        { &e.linkShapeToggle, { 644, 299, 92, 26 } },
        { &e.hintLabel, { 736, 299, 168, 26 } },
        { &e.scopeView, { 16, 332, 888, 130 } },
        { &e.timeSliders[0], { 36, 487, 96, 92 } },
        { &e.timeLabels[0], { 36, 579, 96, 14 } },
        { &e.repeatsSliders[0], { 284, 487, 96, 92 } },
        { &e.repeatsLabels[0], { 284, 579, 96, 14 } },
        { &e.lcds[0], { 144, 501, 128, 52 } },
        { &e.linkTimeToggle, { 54, 593, 60, 24 } },
        { &e.linkFeedbackToggle, { 302, 593, 60, 24 } },
        { &e.timeSliders[1], { 36, 617, 96, 92 } },
        { &e.timeLabels[1], { 36, 709, 96, 14 } },
        { &e.repeatsSliders[1], { 284, 617, 96, 92 } },
        { &e.repeatsLabels[1], { 284, 709, 96, 14 } },
        { &e.lcds[1], { 144, 631, 128, 52 } },
        { &e.syncLamp, { 420, 487, 116, 47 } },
        { &e.timingButtons, { 420, 534, 116, 141 } },
        { &e.pingPongLamp, { 420, 675, 116, 47 } },
        { &e.colorSlider, { 553, 487, 96, 92 } },
        { &e.sectionLabels[1], { 553, 579, 96, 14 } },  // COLOR
        { &e.driveSlider, { 655, 487, 96, 92 } },
        { &e.sectionLabels[5], { 655, 579, 96, 14 } },  // DRIVE
        { &e.widthSlider, { 553, 617, 96, 92 } },
        { &e.sectionLabels[2], { 553, 709, 96, 14 } },  // WIDTH
        { &e.sectionLabels[3], { 651, 616, 60, 14 } },  // TYPE
        { &e.spreadButtons, { 655, 632, 52, 66 } },
        { &e.sectionLabels[6], { 707, 616, 52, 14 } },  // IMAGER
        { &e.imagerLamp, { 719, 632, 30, 22 } },
        { &e.duckSlider, { 788, 487, 96, 92 } },
        { &e.sectionLabels[4], { 788, 579, 96, 14 } },  // DUCK
        { &e.mixSlider, { 788, 617, 96, 92 } },
        { &e.sectionLabels[0], { 788, 709, 96, 14 } },  // MIX
    };
    for (const auto& [component, bounds] : places)
        EXPECT_EQ (component->getBounds(), bounds) << component->getName() << " " << component->getBounds().toString();

    EXPECT_EQ (e.panelArea, Rect (16, 472, 888, 266));
    EXPECT_THAT (e.separatorX, ::testing::ElementsAre (400, 768, 544));
    // The wide hint area of the EQ views starts ten pixels after the toggle that ends at 386 and
    // reaches the same right edge, 904, as the narrow one.
    EXPECT_EQ (e.hintAreas[1], Rect (396, 299, 508, 26));
}

TEST_F (Editor, ControlsCarryTheirTextsTooltipsAndEndTexts)
{
    auto& e = *editor;
    // The time knob's end texts hold while sync is on, as it is in a fresh editor;
    // SyncRebindsTheTimeKnobs covers the change to milliseconds.
    const std::vector<std::pair<juce::Slider*, std::pair<const char*, const char*>>> ends {
        { &e.repeatsSliders[0], { "1", "64" } }, { &e.repeatsSliders[1], { "1", "64" } },
        { &e.colorSlider, { "0", "100" } },      { &e.widthSlider, { "MONO", "WIDE" } },
        { &e.driveSlider, { "0", "100" } },      { &e.duckSlider, { "0", "100" } },
        { &e.mixSlider, { "DRY", "WET" } },      { &e.timeSliders[0], { "1/64", "1/1" } },
    };
    for (const auto& [slider, texts] : ends)
    {
        EXPECT_EQ (slider->getProperties()["minText"].toString(), texts.first);
        EXPECT_EQ (slider->getProperties()["maxText"].toString(), texts.second);
    }

    // Every control says what it does; a knob also its range.
    std::vector<juce::Component*> controls;
    for (auto* child : e.canvas.getChildren())
        if (auto* choices = dynamic_cast<ChoiceButtons*> (child))
            for (auto* b : choices->buttons)
                controls.push_back (b);
        else if (dynamic_cast<juce::Button*> (child) != nullptr || dynamic_cast<juce::Slider*> (child) != nullptr)
            controls.push_back (child);
    // 9 + 9 + 4 + 4 + 6 + 3 = 35. The fixed count shows that the search above found the controls
    // at all, and it has to change when a control is added or removed.
    EXPECT_EQ (controls.size(), 35u) << "9 knobs, 9 choice buttons, 4 presets, 4 views, 6 toggles, 3 lamps";
    for (auto* c : controls)
    {
        const auto tip = dynamic_cast<juce::SettableTooltipClient*> (c)->getTooltip();
        EXPECT_TRUE (tip.isNotEmpty()) << c->getName() << " " << c->getBounds().toString();
        if (dynamic_cast<juce::Slider*> (c) != nullptr)
        {
            EXPECT_TRUE (tip.containsAnyOf ("0123456789")) << tip;
        }
    }
    EXPECT_EQ (e.imagerLamp.getTooltip(), "With SPREAD 0, Width above 100 % also widens a mono signal (mono-compatible)");
    EXPECT_TRUE (e.duckSlider.getTooltip().startsWith ("The dry signal pushes the echoes down while it plays, 0 to 100 %"));
    EXPECT_EQ (e.spreadButtons.buttons[2]->getButtonText(), "20");
    EXPECT_EQ (e.proc.parameters().getParameter ("spread")->getAllValueStrings(), juce::StringArray ({ "0 ms", "10 ms", "20 ms" }));

    EXPECT_EQ (e.sectionLabels[1].getText(), "COLOR");
    EXPECT_EQ (e.repeatsLabels[1].getText(), "REPEATS R");
    // A minimum scale of 1 forbids the label to squeeze a long text, so the hint has to fit at its
    // full width.
    EXPECT_EQ (e.hintLabel.getMinimumHorizontalScale(), 1.0f);
}

TEST_F (Editor, OpensOnTheLevelView)
{
    auto& e = *editor;
    EXPECT_EQ (e.currentView, QuorvelEditor::levelView);
    EXPECT_TRUE (e.viewButtons[QuorvelEditor::levelView].getToggleState());
    for (auto& b : e.presetButtons)
        EXPECT_TRUE (b.isVisible());
    EXPECT_TRUE (e.linkShapeToggle.isVisible());
    EXPECT_FALSE (e.stackToggle.isVisible());
    EXPECT_FALSE (e.preOnToggle.isVisible());
    EXPECT_FALSE (e.postOnToggle.isVisible());
    EXPECT_TRUE (e.repeatView.isVisible());
    EXPECT_FALSE (e.eqView.isVisible());
    // One RepeatView serves both the level and the pitch view; this flag tells them apart.
    EXPECT_FALSE (e.repeatView.pitchMode);
    EXPECT_EQ (e.hintLabel.getText(), kLevelHint);
}

TEST_F (Editor, ViewButtonsSwitchViewsControlsAndHints)
{
    auto& e = *editor;
    e.viewButtons[QuorvelEditor::pitchView].onClick();  // what a click runs
    EXPECT_EQ (e.currentView, QuorvelEditor::pitchView);
    EXPECT_TRUE (e.repeatView.pitchMode);
    EXPECT_TRUE (e.stackToggle.isVisible());
    EXPECT_TRUE (e.linkShapeToggle.isVisible());
    EXPECT_FALSE (e.presetButtons[0].isVisible());
    EXPECT_EQ (e.hintLabel.getText(), kPitchHint);
    EXPECT_EQ (e.hintLabel.getBounds(), Rect (736, 299, 168, 26));

    e.eqView.spectrum[10] = -20.0f;  // a spectrum as if the post stage had been shown
    e.showView (QuorvelEditor::preEqView);
    EXPECT_FALSE (e.repeatView.isVisible());
    EXPECT_TRUE (e.eqView.isVisible());
    EXPECT_EQ (e.eqView.stage, 0);
    EXPECT_FALSE (e.linkShapeToggle.isVisible());
    EXPECT_FALSE (e.stackToggle.isVisible());
    EXPECT_TRUE (e.preOnToggle.isVisible());
    EXPECT_FALSE (e.postOnToggle.isVisible());
    EXPECT_EQ (e.hintLabel.getText(), kEqHint);
    EXPECT_EQ (e.hintLabel.getBounds(), Rect (396, 299, 508, 26));
    EXPECT_TRUE (e.viewButtons[QuorvelEditor::preEqView].getToggleState());
    EXPECT_FALSE (e.viewButtons[QuorvelEditor::pitchView].getToggleState());

    e.eqView.selected = 2;
    e.eqView.spectrum[10] = -20.0f;
    e.showView (QuorvelEditor::postEqView);
    EXPECT_EQ (e.eqView.stage, 1);
    EXPECT_EQ (e.eqView.selected, -1);
    // Selection and spectrum belong to the stage just left, so a stage change resets them: -1 for
    // no band, -200 for an empty bin.
    EXPECT_EQ (e.eqView.spectrum[10], -200.0f);
    EXPECT_FALSE (e.preOnToggle.isVisible());
    EXPECT_TRUE (e.postOnToggle.isVisible());

    // The stage already shown is left alone.
    e.eqView.selected = 3;
    e.eqView.spectrum[10] = -20.0f;
    e.showView (QuorvelEditor::postEqView);
    EXPECT_EQ (e.eqView.selected, 3);
    EXPECT_EQ (e.eqView.spectrum[10], -20.0f);

    e.showView (QuorvelEditor::pitchView);
    e.repeatView.dragging = true;
    e.showView (QuorvelEditor::levelView);
    EXPECT_FALSE (e.repeatView.pitchMode);
    EXPECT_FALSE (e.repeatView.dragging);  // a mode change ends a drag
    EXPECT_EQ (e.hintLabel.getBounds(), Rect (736, 299, 168, 26));
}

TEST_F (Editor, PresetsWriteBothCurves)
{
    // first and last are the expected levels at the ends of the 128-point curve, indices 0 and
    // 127.
    struct Case { int preset; float first, last; };
    for (const auto c : { Case { 0, 1.0f, 0.001f }, Case { 1, 1.0f, 0.05f }, Case { 2, 1.0f, 0.03f }, Case { 3, 1.0f, 0.03f } })
    {
        SCOPED_TRACE (c.preset);
        // Zeros in both curves and a pitch step of 5 make it visible if a preset skips a side or
        // touches the pitch.
        processor.setCurve ({}, -1);
        processor.setPitch ({ 5 }, -1);
        editor->applyPreset (c.preset);
        const auto drawn = processor.drawnData();
        for (const auto* curve : { &drawn.curveL, &drawn.curveR })
        {
            EXPECT_NEAR ((*curve)[0], c.first, 1e-6);
            EXPECT_NEAR ((*curve)[127], c.last, 1e-6);
        }
        EXPECT_EQ (processor.drawnData().pitchL[0], 5);  // pitch steps are not touched
        EXPECT_EQ (editor->repeatView.curves[0][127], processor.drawnData().curveL[127]);  // the view follows at once
    }

    // Mid-points tell the shapes apart: x = 0.5 gives 0.525, 0.03 + 0.97/8, 1 - 0.97/8 (index 63.5 sits between).
    editor->applyPreset (1);
    // At index 100 the three shapes lie far apart: about 0.252 for the straight line, 0.039 for
    // the curve that drops early and 0.526 for the one that drops late. 127 - 27 is the same index
    // 100.
    EXPECT_NEAR (processor.drawnData().curveL[127 - 27], 1.0 - 0.95 * 100.0 / 127.0, 1e-6);
    editor->applyPreset (2);
    EXPECT_NEAR (processor.drawnData().curveR[100], 0.03 + 0.97 * std::pow (27.0 / 127.0, 3.0), 1e-6);
    editor->applyPreset (3);
    EXPECT_NEAR (processor.drawnData().curveR[100], 1.0 - 0.97 * std::pow (100.0 / 127.0, 3.0), 1e-6);
}

TEST_F (Editor, PresetButtonClickAppliesItsPreset)
{
    editor->presetButtons[1].onClick();  // what a click runs
    // Among the four presets 0.05 is the end level of preset 1 alone, so a button wired to another
    // preset would be noticed.
    EXPECT_NEAR (processor.drawnData().curveR[127], 0.05f, 1e-6);
}

//==============================================================================
TEST_F (Editor, SyncRebindsTheTimeKnobs)
{
    auto& e = *editor;
    // Fresh: sync on, both knobs on the divisions, displays show "1/8" with DOT lit.
    EXPECT_EQ (e.timeSliders[0].getMaximum(), 6.0);
    // With sync on, the knob's value is an index from 0 to 6 into the divisions 1/64 to 1/1: 3 is
    // 1/8, and the 4 set further down is 1/4.
    EXPECT_EQ (e.timeSliders[1].getValue(), 3.0);
    EXPECT_TRUE (e.timingButtons.isEnabled());
    EXPECT_EQ (e.lcds[0].text, "1/8");
    EXPECT_EQ (e.lcds[0].indicator, Lcd::dotted);
    EXPECT_EQ (e.lcds[1].text, "1/8");

    set ("sync", 0.0f);
    set ("timeL", 500.0f);
    tick();
    for (size_t side = 0; side < 2; ++side)
    {
        EXPECT_EQ (e.timeSliders[side].getMaximum(), 2000.0);
        EXPECT_EQ (e.timeSliders[side].getProperties()["minText"].toString(), "1");
        EXPECT_EQ (e.timeSliders[side].getProperties()["maxText"].toString(), "2000");
    }
    EXPECT_EQ (e.timeSliders[0].getValue(), 500.0);
    EXPECT_FALSE (e.timingButtons.isEnabled());
    EXPECT_EQ (e.lcds[0].text, "500");
    EXPECT_EQ (e.lcds[0].indicator, Lcd::milliseconds);

    // The knob now drives timeL, and the division it was bound to keeps its value.
    e.timeSliders[0].setValue (800.0, juce::sendNotificationSync);
    EXPECT_EQ (value ("timeL"), 800.0f);
    // A knob still bound to its old parameter as well would have moved the division off 3.
    EXPECT_EQ (value ("divisionL"), 3.0f);

    set ("sync", 1.0f);
    set ("timing", 2.0f);
    set ("divisionL", 4.0f);
    tick();
    EXPECT_EQ (e.timeSliders[0].getValue(), 4.0);
    EXPECT_EQ (e.timeSliders[0].getProperties()["maxText"].toString(), "1/1");
    // Returning to the divisions must not write the knob's new range into the milliseconds; 800 is
    // kept for the next time sync is off.
    EXPECT_EQ (value ("timeL"), 800.0f);
    EXPECT_EQ (e.lcds[0].text, "1/4");
    EXPECT_EQ (e.lcds[0].indicator, Lcd::triplet);
    EXPECT_EQ (e.lcds[1].text, "1/4");  // linked: the right display shows the left division
}

TEST_F (Editor, LinkedTimeFollowsTheLeftWithinOneTick)
{
    auto& e = *editor;
    set ("sync", 0.0f);
    set ("repeatsL", 5.0f);
    set ("timeL", 250.0f);
    tick();
    // The tick copies the left time and count into the right side's parameters themselves, so the
    // processor sees them and not just the knob.
    EXPECT_EQ (value ("timeR"), 250.0f);
    EXPECT_EQ (value ("repeatsR"), 5.0f);
    EXPECT_FALSE (e.timeSliders[1].isEnabled());
    EXPECT_FALSE (e.repeatsSliders[1].isEnabled());
    EXPECT_TRUE (e.timeSliders[0].isEnabled());
    EXPECT_EQ (e.timeSliders[1].getValue(), 250.0);

    set ("linkTime", 0.0f);
    set ("timeL", 900.0f);
    tick();
    EXPECT_EQ (value ("timeR"), 250.0f);  // unlinking leaves the right where it was
    EXPECT_TRUE (e.timeSliders[1].isEnabled());
    // The time and the repeats have links of their own, and the repeats are still linked here.
    EXPECT_FALSE (e.repeatsSliders[1].isEnabled());
    // A changed repeat count holds the display for a while. Putting the end of that hold, kept per
    // side, at 0 ends it without waiting.
    e.repeatsShownUntil = { 0.0, 0.0 };
    tick();
    EXPECT_EQ (e.lcds[0].text, "900");
    EXPECT_EQ (e.lcds[1].text, "250");
}

TEST_F (Editor, LinkShapeCopiesTheLeftShapeOnceWhenSwitchedOn)
{
    // The tick has to see the switch off once, because the copy is made on the change from off to
    // on and not whenever it is on.
    set ("linkShape", 0.0f);
    tick();

    QuorvelProcessor::Curve left {};
    left.fill (0.25f);
    processor.setCurve (left, 0);
    processor.setPitch ({ 7, -3 }, 0);
    tick();
    EXPECT_NE (processor.drawnData().curveR[5], 0.25f);  // unlinked: nothing is copied

    set ("linkShape", 1.0f);
    tick();
    EXPECT_EQ (processor.drawnData().curveR[5], 0.25f);
    EXPECT_EQ (processor.drawnData().pitchR[0], 7);
    EXPECT_EQ (processor.drawnData().pitchR[1], -3);

    // While it stays on, later edits of the left are not copied by the tick.
    left.fill (0.5f);
    processor.setCurve (left, 0);
    tick();
    EXPECT_EQ (processor.drawnData().curveR[5], 0.25f);
}

// Uses no fixture, because the right curve has to be in place before the editor is built. The
// first timer call must take a switch that is already on as the starting state; treating it as
// just switched on would overwrite the right curve's 0.75 with the left one.
TEST (EditorOpening, WithShapesLinkedCopiesNothing)
{
    QuorvelProcessor processor;
    QuorvelProcessor::Curve right {};
    right.fill (0.75f);
    processor.setCurve (right, 1);
    QuorvelEditor editor (processor);
    editor.timerCallback();
    EXPECT_EQ (processor.drawnData().curveR[0], 0.75f);
}

TEST_F (Editor, RepeatCountShowsAndFlagsTheLimit)
{
    auto& e = *editor;
    set ("repeatsL", 64.0f);  // 375 ms: the 20 s limit allows 53
    tick();
    // 53 x 375 ms = 19.875 s still fits into 20 s, while 54 repeats would need 20.25 s.
    EXPECT_EQ (e.lcds[0].text, "53 of 64");
    EXPECT_EQ (e.lcds[0].indicator, Lcd::repeats);
    EXPECT_TRUE (e.lcds[0].limit);
    EXPECT_EQ (e.lcds[1].text, "53 of 64");  // the linked right count followed

    // The cut stays on the display for as long as it holds, not only for the hold time.
    e.repeatsShownUntil = { 0.0, 0.0 };
    tick();
    EXPECT_EQ (e.lcds[0].text, "53 of 64");
    EXPECT_TRUE (e.lcds[0].limit);

    set ("repeatsL", 20.0f);
    tick();
    EXPECT_EQ (e.lcds[0].text, "20");
    EXPECT_FALSE (e.lcds[0].limit);

    // After the hold time the display returns to the division.
    e.repeatsShownUntil = { 0.0, 0.0 };
    tick();
    EXPECT_EQ (e.lcds[0].text, "1/8");
    EXPECT_EQ (e.lcds[0].indicator, Lcd::dotted);
    EXPECT_FALSE (e.lcds[0].limit);
}

TEST_F (Editor, ModeColourReachesTheLookDisplaysAndViews)
{
    auto& e = *editor;
    struct Case { float mode; juce::uint32 colour; };
    for (const auto c : { Case { 1.0f, 0xffe8594a }, Case { 2.0f, 0xff3fc6e0 }, Case { 0.0f, 0xfff2a23a } })
    {
        set ("mode", c.mode);
        tick();
        const juce::Colour expected (c.colour);
        EXPECT_EQ (e.look.accent, expected);
        EXPECT_EQ (e.look.findColour (juce::TextButton::buttonOnColourId), expected);
        EXPECT_EQ (e.lcds[0].accent, expected);
        EXPECT_EQ (e.lcds[1].accent, expected);
        EXPECT_EQ (e.repeatView.accent, expected);
        EXPECT_EQ (e.eqView.accent, expected);
        EXPECT_EQ (e.scopeView.accent, expected);
        EXPECT_TRUE (e.modeButtons.buttons[(int) c.mode]->getToggleState());
    }
}

TEST_F (Editor, ImagerLampIsEnabledOnlyWithoutSpread)
{
    // The values are indices of the spread choices 0, 10 and 20 ms; ending on 0 also covers the
    // lamp being enabled again.
    for (const auto& [spread, enabled] : { std::pair { 1.0f, false }, { 2.0f, false }, { 0.0f, true } })
    {
        set ("spread", spread);
        tick();
        EXPECT_EQ (editor->imagerLamp.isEnabled(), enabled) << spread;
    }
}

TEST_F (Editor, ScopeShowsTheRepeatTimes)
{
    auto& scope = editor->scopeView;
    // Defaults: 7 repeats of 375 ms on each side, stereo.
    ASSERT_EQ (scope.tapTimes.size(), 14u);
    EXPECT_EQ (scope.tapTimes[0], 375.0f);
    // Seven repeats plus half a repeat of room at the right: 2625 + 187.5 = 2812.5 ms.
    EXPECT_DOUBLE_EQ (scope.spanMs, 7 * 375.0 + 187.5);
    // One column stands for 64 samples: 2.8125 s at 48 kHz are 135000 samples or 2109.375 columns,
    // cut to 2109.
    EXPECT_EQ (scope.columnCount, (int) (scope.spanMs * 0.001 * 48000.0 / 64.0));
    // A new scope counts as complete, which means that it waits for something to start a sweep.
    EXPECT_TRUE (scope.sweepComplete());

    // A very long span at a high rate is held to the sweep buffer.
    processor.prepareToPlay (192000.0, 512);
    set ("sync", 0.0f);
    set ("timeL", 2000.0f);
    set ("repeatsL", 64.0f);
    tick();
    // At 192 kHz a column covers a third of a millisecond, so a span of many seconds would need
    // more columns than the buffer holds; the count is clamped to it.
    EXPECT_EQ (scope.columnCount, ScopeView::kMaxColumns);
}

//==============================================================================
namespace
{
struct Scope : public Editor
{
    // Writes records as the audio thread would.
    void publish (int count, int transport, float dry = 0.01f)
    {
        // The fields are the dry minimum and maximum, the wet minimum and maximum, and the
        // transport: 1 playing, 0 stopped, 2 for a host that gives no position. A refused push
        // ends this helper and fails the test.
        for (int i = 0; i < count; ++i)
            ASSERT_TRUE (processor.scope().push ({ -dry, dry, -0.5f, 0.5f, transport }));
    }
};
} // namespace

TEST_F (Scope, SweepFillsWhileTheHostPlays)
{
    auto& scope = editor->scopeView;
    const int columns = scope.columnCount;
    // The test writes to column 300 and counts up to 250, so the sweep must have room beyond that.
    ASSERT_GT (columns, 500);
    scope.columns[300].wetMax = 0.9f;  // left over from an earlier sweep

    publish (100, 1);
    tick();
    // One record fills one column. The dry level of 0.01 is quiet, so it is the change to playing
    // that started this sweep.
    EXPECT_EQ (scope.writePos, 100);
    EXPECT_EQ (scope.columns[99].wetMax, 0.5f);
    EXPECT_EQ (scope.columns[300].wetMax, 0.0f);  // the start of playback blanked the sweep
    EXPECT_EQ (processor.scope().numReady(), 0);

    publish (150, 1);
    tick();
    EXPECT_EQ (scope.writePos, 250);

    // Stopped: the records are skipped and the picture holds.
    publish (50, 0);
    tick();
    EXPECT_EQ (scope.writePos, 250);
    // Remembering the stop is what lets the next playing record count as a new start.
    EXPECT_EQ (scope.lastTransport, 0);

    // Playing again starts a new sweep from the left edge.
    publish (10, 1);
    tick();
    EXPECT_EQ (scope.writePos, 10);

    // Filling up completes the sweep, which then holds until a loud hit.
    publish (columns, 1);
    tick();
    // With 10 columns already drawn, the sweep is full before the last records arrive; the surplus
    // is dropped and does not wrap round to the left edge.
    EXPECT_TRUE (scope.sweepComplete());
    publish (5, 1);
    tick();
    EXPECT_TRUE (scope.sweepComplete());
    publish (1, 1, 0.8f);
    tick();
    EXPECT_EQ (scope.writePos, 1);
    EXPECT_EQ (scope.columns[0].dryMax, 0.8f);
}

// Without a transport to follow, loudness alone starts a sweep; the trigger level lies between the
// 0.01 and 0.5 used here.
TEST_F (Scope, HostWithoutPositionSweepsOnTransients)
{
    auto& scope = editor->scopeView;
    publish (20, 2, 0.01f);  // quiet: no trigger
    tick();
    EXPECT_TRUE (scope.sweepComplete());
    publish (3, 2, 0.5f);
    tick();
    // All three records are loud, yet the position is 3 and not 1: a hit during a running sweep
    // does not start it again.
    EXPECT_EQ (scope.writePos, 3);
    EXPECT_EQ (scope.lastTransport, 2);
}
