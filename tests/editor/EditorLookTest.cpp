/*
 * Checks the editor's looks by drawing it into images and reading pixels, and by comparing the
 * bounds of its components. The helpers count pixels close to a colour or of its hue, so a test
 * can say that one accent is present and the other gone. Further tests build a ChoiceButtons, Lamp
 * or Lcd on its own, without an editor. The last ones press knobs with synthetic mouse events and
 * check that value bubbles and tooltips show the right text and stay clear of the displays, of
 * other controls and of each other. After a parameter is set, a tick has to run before the
 * editor's picture is taken.
 */
#include "EditorTestSupport.h"

#include <gtest/gtest.h>

namespace
{
struct Look : public ::testing::Test, public EditorFixtureBase
{
};

// Sum of the differences in red, green and blue, from 0 to 765, with alpha left out. Tape and
// analog, for example, are 10 + 73 + 16 = 99 apart, so at pixelsNear's default tolerance of 24 no
// pixel can count as both.
int distance (juce::Colour a, juce::Colour b)
{
    return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue());
}

/** Pixels of an area (in editor coordinates) within a small distance of a colour. */
int pixelsNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 24)
{
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (distance (image.getPixelAt (x, y), colour) <= tolerance)
                ++count;
    return count;
}

/** Pixels of an area with the hue of a colour and much of its saturation (a face drawn in a
    shaded version of it counts). */
int pixelsOfHue (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
{
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            // Hue runs from 0 to 1. Tape lies at about 0.094 and analog at about 0.016, so a limit
            // of 0.02 keeps the two apart. The saturation and brightness limits drop greys and
            // dark shades, where hue says little.
            if (std::abs (c.getHue() - colour.getHue()) < 0.02f && c.getSaturation() > 0.5f * colour.getSaturation()
                && c.getBrightness() > 0.5f)
                ++count;
        }
    return count;
}

const juce::Colour tape { 0xfff2a23a };
const juce::Colour analog { 0xffe8594a };
// The last two numbers are a width and a height, so this covers x 16 to 595 and y 4 to 51.
const juce::Rectangle<int> titleArea { 16, 4, 580, 48 };
} // namespace

TEST_F (Look, TitleDigitsAndLampsTakeTheModeColour)
{
    // The mode is still at its default here, which has to show the tape colour.
    auto image = snapshot();
    EXPECT_GT (pixelsNear (image, titleArea, tape), 30);
    EXPECT_EQ (pixelsNear (image, titleArea, analog), 0);
    EXPECT_GT (pixelsNear (image, editor->lcds[0].getBounds(), tape), 30);

    set ("mode", 1.0f);
    tick();
    image = snapshot();
    // Finding the new colour alone would let a half-changed title pass, so the old one must be
    // gone as well.
    EXPECT_GT (pixelsNear (image, titleArea, analog), 30);
    EXPECT_EQ (pixelsNear (image, titleArea, tape), 0);
    EXPECT_GT (pixelsNear (image, editor->lcds[0].getBounds(), analog), 30);
    EXPECT_EQ (pixelsNear (image, editor->lcds[0].getBounds(), tape), 0);
    // The lit mode button's face is the accent; the others are not.
    EXPECT_GT (pixelsOfHue (image, editor->modeButtons.buttons[1]->getBounds() + editor->modeButtons.getPosition(), analog), 1000);
    // A button's bounds are relative to modeButtons, so the group's position is added to reach the
    // right pixels.
    EXPECT_EQ (pixelsOfHue (image, editor->modeButtons.buttons[0]->getBounds() + editor->modeButtons.getPosition(), analog), 0);
}

TEST_F (Look, LitLampGlowsAndUnlitLampDoesNot)
{
    // SYNC is on and PING PONG off by default; both lamps share their geometry.
    const auto image = snapshot();
    const auto sync = editor->syncLamp.getPosition();
    const auto pingPong = editor->pingPongLamp.getPosition();
    // The glass spans 8.2 .. 23.8 in each direction; the glow reaches into the housing around it.
    const juce::Point<int> glassCentre (16, 23), besideGlass (5, 23);

    const auto litGlass = image.getPixelAt (sync.x + glassCentre.x, sync.y + glassCentre.y);
    // brighter (1.0f) moves each channel half way to white, which turns tape into about (249, 209,
    // 157).
    EXPECT_LT (distance (litGlass, tape.brighter (1.0f)), 60) << litGlass.toString();

    // x 5 lies about 3 pixels to the left of the glass. The same spot on the unlit lamp is the
    // reference, so the housing's own colour cancels out and the glow is what remains.
    const auto glow = image.getPixelAt (sync.x + besideGlass.x, sync.y + besideGlass.y);
    const auto noGlow = image.getPixelAt (pingPong.x + besideGlass.x, pingPong.y + besideGlass.y);
    EXPECT_GT (glow.getRed() - noGlow.getRed(), 25) << glow.toString() << " " << noGlow.toString();

    const auto darkGlass = image.getPixelAt (pingPong.x + glassCentre.x, pingPong.y + glassCentre.y);
    // darker (2.4f) divides each channel by 3.4, which gives about (71, 47, 17).
    EXPECT_LT (distance (darkGlass, tape.darker (2.4f)), 24) << darkGlass.toString();
}

TEST_F (Look, DisabledControlsAreFaded)
{
    // linkTime is on by default, so the right time knob is disabled while the left is not; both
    // show the same value.
    ASSERT_FALSE (editor->timeSliders[1].isEnabled());
    auto image = snapshot();
    // With equal values on both knobs, amber on the left alone shows the fading and not a
    // different setting.
    EXPECT_GT (pixelsNear (image, editor->timeSliders[0].getBounds(), tape, 40), 5);
    EXPECT_EQ (pixelsNear (image, editor->timeSliders[1].getBounds(), tape, 40), 0);

    // A disabled lamp fades its lit glass.
    set ("imager", 1.0f);
    tick();
    image = snapshot();
    const auto lamp = editor->imagerLamp.getBounds();
    // The same pixel is read before and after, 12 pixels in from the lamp's left edge. imager
    // stays on throughout, so the change comes from spread, which disables the lamp at 1.
    const auto enabledGlass = image.getPixelAt (lamp.getX() + 12, lamp.getCentreY());
    set ("spread", 1.0f);
    tick();
    // Stops here if the lamp is still enabled, since the comparison below would then say nothing
    // about fading.
    ASSERT_FALSE (editor->imagerLamp.isEnabled());
    image = snapshot();
    const auto disabledGlass = image.getPixelAt (lamp.getX() + 12, lamp.getCentreY());
    EXPECT_GT (enabledGlass.getBrightness() - disabledGlass.getBrightness(), 0.3f)
        << enabledGlass.toString() << " " << disabledGlass.toString();
}

//==============================================================================
TEST (ChoiceButtonsTest, LitButtonFollowsTheParameter)
{
    // Declared first so that it outlives the buttons, which are tied to one of its parameters.
    QuorvelProcessor processor;
    auto& param = *processor.parameters().getParameter ("spread");
    ChoiceButtons lamps (param, { "0", "1", "2" }, true);

    // The parameter takes a normalised value, so 2 is converted first. No tick follows: the lights
    // must be right as soon as the call returns.
    param.setValueNotifyingHost (param.convertTo0to1 (2.0f));
    EXPECT_FALSE (lamps.buttons[0]->getToggleState());
    EXPECT_FALSE (lamps.buttons[1]->getToggleState());
    EXPECT_TRUE (lamps.buttons[2]->getToggleState());

    // Clicking the lit button sets the same value again; the lights stay.
    lamps.buttons[2]->onClick();
    EXPECT_EQ (processor.parameters().getRawParameterValue ("spread")->load(), 2.0f);
    EXPECT_TRUE (lamps.buttons[2]->getToggleState());

    // Calling onClick runs just the button's handler, without a mouse event. Both the parameter
    // and the lights have to follow from that.
    lamps.buttons[0]->onClick();
    EXPECT_EQ (processor.parameters().getRawParameterValue ("spread")->load(), 0.0f);
    EXPECT_TRUE (lamps.buttons[0]->getToggleState());
    EXPECT_FALSE (lamps.buttons[2]->getToggleState());
}

TEST (ChoiceButtonsTest, SlicesTheAreaAndGivesTheRestToTheLast)
{
    QuorvelProcessor processor;
    ChoiceButtons lamps (*processor.parameters().getParameter ("timing"), { "A", "B", "C" }, true);
    // With true the buttons are stacked: 90 / 3 = 30 high each, with nothing left over.
    lamps.setSize (50, 90);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (lamps.buttons[i]->getBounds(), juce::Rectangle<int> (0, 30 * i, 50, 30));

    ChoiceButtons row (*processor.parameters().getParameter ("mode"), { "A", "B", "C" }, false);
    // 100 / 3 is 33 with 1 left over, which the last button takes: 33 + 33 + 34 = 100. Without
    // that the row would end one pixel short.
    row.setSize (100, 20);
    EXPECT_EQ (row.buttons[0]->getBounds(), juce::Rectangle<int> (0, 0, 33, 20));
    EXPECT_EQ (row.buttons[1]->getBounds(), juce::Rectangle<int> (33, 0, 33, 20));
    EXPECT_EQ (row.buttons[2]->getBounds(), juce::Rectangle<int> (66, 0, 34, 20));
    // Edges shared with a neighbour are connected, while the row's two outer ends stay free.
    EXPECT_TRUE (row.buttons[0]->isConnectedOnRight());
    EXPECT_FALSE (row.buttons[0]->isConnectedOnLeft());
    EXPECT_TRUE (row.buttons[2]->isConnectedOnLeft());
    EXPECT_FALSE (row.buttons[2]->isConnectedOnRight());
}

TEST (LampTest, WithoutQuorvelLookUsesTheTapeColour)
{
    // The lamp has no parent and no look of its own set, so it is drawn under the default look and
    // needs a colour to fall back on.
    Lamp lamp ("X");
    lamp.setSize (40, 30);
    lamp.setToggleState (true, juce::dontSendNotification);
    const auto image = lamp.createComponentSnapshot (lamp.getLocalBounds());
    // s = 26, glass 8.2 .. 23.8 from (3, 2): its centre is bright Tape amber.
    EXPECT_LT (distance (image.getPixelAt (16, 15), tape.brighter (1.0f)), 60) << image.getPixelAt (16, 15).toString();
}

TEST (LcdTest, IndicatorsAndLimitWord)
{
    // The fifth row reads MAX or REP; the two words differ in pixels, and an unlit row is dim.
    auto render = [] (int indicator, bool limit)
    {
        // The image returned keeps its own pixels, so it may outlive this local Lcd.
        Lcd lcd;
        lcd.setSize (128, 52);
        lcd.text = "53";
        lcd.indicator = indicator;
        lcd.limit = limit;
        return lcd.createComponentSnapshot (lcd.getLocalBounds());
    };
    const juce::Rectangle<int> repeatsRow (92, 37, 32, 9);  // rows are 8.8 high from y 4
    const auto rep = render (Lcd::repeats, false);
    const auto max = render (Lcd::repeats, true);
    // -1 selects no row, so the word must stay dim even though limit is set.
    const auto none = render (-1, true);
    EXPECT_GT (pixelsNear (rep, repeatsRow, tape, 60), 3);
    EXPECT_EQ (pixelsNear (none, repeatsRow, tape, 60), 0);
    bool differ = false;
    // The two images differ in nothing but limit, so a single differing pixel in the row is
    // enough.
    for (int y = repeatsRow.getY(); y < repeatsRow.getBottom(); ++y)
        for (int x = repeatsRow.getX(); x < repeatsRow.getRight(); ++x)
            differ = differ || rep.getPixelAt (x, y) != max.getPixelAt (x, y);
    EXPECT_TRUE (differ);
}

//==============================================================================
namespace
{
void collectTextButtons (juce::Component& parent, std::vector<juce::TextButton*>& found)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* button = dynamic_cast<juce::TextButton*> (child))
            found.push_back (button);
        // Goes down into each child, so buttons inside groups such as modeButtons are found too
        // and not just direct children.
        collectTextButtons (*child, found);
    }
}

juce::MouseEvent pressOn (juce::Component& c)
{
    const auto now = juce::Time::getCurrentTime();
    const auto pos = c.getLocalBounds().getCentre().toFloat();
    return { juce::Desktop::getInstance().getMainMouseSource(), pos, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
             1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, pos, now, 1, false };
}

/** The value bubble the editor holds for a knob pressed last. */
juce::BubbleComponent* lastBubble (juce::Component& editor)
{
    juce::BubbleComponent* found = nullptr;
    // JUCE puts a new child in front, at the end of the list, so the last match is the latest
    // bubble. The result is null when there is none, which callers have to check.
    for (auto* child : editor.getChildren())
        if (auto* bubble = dynamic_cast<juce::BubbleComponent*> (child))
            found = bubble;
    return found;
}
} // namespace

TEST_F (Look, NoTextButtonTakesFocusSoItsLitShadeCannotChange)
{
    // LookAndFeel_V4 draws a focused text button more saturated; a click must not give it focus.
    std::vector<juce::TextButton*> buttons;
    collectTextButtons (*editor, buttons);
    // Guards the loop below, which would pass on an empty list without checking a single button.
    // Adding or removing a text button means changing this count.
    ASSERT_EQ (buttons.size(), 14u) << "three modes, four shapes, four views, the preset bar's previous, name and next";
    for (auto* b : buttons)
        EXPECT_FALSE (b->getWantsKeyboardFocus()) << b->getButtonText();
}

TEST_F (Look, TooltipsAreBoxesThatStandOutFromTheWindow)
{
    juce::Image image (juce::Image::ARGB, 240, 30, true);
    {
        // The Graphics ends with this block, so the drawing is finished before the pixels are
        // read.
        juce::Graphics g (image);
        g.fillAll (ui::bg);
        editor->getLookAndFeel().drawTooltip (g, "x", 240, 30);
    }
    // Both samples keep clear of the short text and the corners: one on the plain fill, one in the
    // middle of the top edge.
    const auto fill = image.getPixelAt (200, 15);
    const auto outline = image.getPixelAt (120, 0);
    EXPECT_GE (distance (fill, ui::bg), 30) << fill.toString();
    EXPECT_GE (distance (outline, fill), 90) << outline.toString();
    // The text has to differ from the fill by 250 of the possible 765 to stay readable.
    EXPECT_GE (distance (editor->getLookAndFeel().findColour (juce::TooltipWindow::textColourId), fill), 250);
}

TEST_F (Look, ValueBubblesShowTheUnitAndNeverCoverTheDisplays)
{
    // With sync off the time knobs read in ms, and with the time link off the right one is enabled
    // and can be pressed.
    set ("sync", 0.0f);
    set ("linkTime", 0.0f);
    set ("linkFeedback", 0.0f);
    set ("timeL", 740.0f);
    set ("mix", 54.2f);
    tick();

    auto& e = *editor;
    // Where a value was set above, its whole text is given; the other entries give just the unit,
    // which is why endsWith does the comparing.
    const std::pair<juce::Slider*, const char*> knobs[] {
        { &e.timeSliders[0], "740 ms" }, { &e.timeSliders[1], " ms" }, { &e.repeatsSliders[0], " rep" },
        { &e.repeatsSliders[1], " rep" }, { &e.mixSlider, "54.2 %" }, { &e.colorSlider, " %" },
        { &e.widthSlider, " %" }, { &e.duckSlider, " %" }, { &e.driveSlider, " %" },
    };
    for (const auto& [knob, unit] : knobs)
    {
        SCOPED_TRACE (unit);
        knob->mouseDown (pressOn (*knob));
        // Looked up while the knob is still held, before mouseUp ends the gesture.
        auto* bubble = lastBubble (e.canvas);
        ASSERT_NE (bubble, nullptr);
        EXPECT_TRUE (bubble->isVisible());
        EXPECT_TRUE (knob->getTextFromValue (knob->getValue()).endsWith (unit)) << knob->getTextFromValue (knob->getValue());
        // The bubble's full bounds count here, with the margin around the drawn box, which is
        // stricter than the test below.
        for (const auto& lcd : e.lcds)
            EXPECT_FALSE (bubble->getBounds().intersects (lcd.getBounds())) << bubble->getBounds().toString();
        knob->mouseUp (pressOn (*knob));
    }

    // Bound to a division, the time knob shows the division's own text.
    set ("sync", 1.0f);
    tick();
    EXPECT_EQ (e.timeSliders[0].getTextFromValue (e.timeSliders[0].getValue()), "1/8");
}

TEST_F (Look, ValueBubblesAndTooltipsCoverNoOtherControlNorEachOther)
{
    set ("linkTime", 0.0f);
    set ("linkFeedback", 0.0f);
    tick();
    auto& e = *editor;
    // Each knob comes with the label that names it, because the tooltip must keep off that label
    // while the bubble may touch it.
    const std::pair<Knob*, juce::Label*> knobs[] {
        { &e.timeSliders[0], &e.timeLabels[0] },       { &e.timeSliders[1], &e.timeLabels[1] },
        { &e.repeatsSliders[0], &e.repeatsLabels[0] }, { &e.repeatsSliders[1], &e.repeatsLabels[1] },
        { &e.colorSlider, &e.sectionLabels[1] },       { &e.driveSlider, &e.sectionLabels[5] },
        { &e.widthSlider, &e.sectionLabels[2] },       { &e.duckSlider, &e.sectionLabels[4] },
        { &e.mixSlider, &e.sectionLabels[0] },
    };
    for (const auto& [knob, label] : knobs)
    {
        SCOPED_TRACE (label->getText());
        knob->mouseDown (pressOn (*knob));
        auto* bubble = lastBubble (e.canvas);
        ASSERT_NE (bubble, nullptr);
        const auto box = bubble->getBounds().reduced (15);  // the drawn box inside the bubble's margin
        // getTooltipBounds supplies the size for the text. placeTooltip then positions it from the
        // knob's bounds and the side the bubble takes, and the checks below make sure the two do
        // not meet.
        const auto tip = QuorvelLook::placeTooltip (e.getLookAndFeel().getTooltipBounds (knob->getTooltip(), {}, e.canvas.getLocalBounds()),
                                                    knob->getBounds(), QuorvelLook::bubbleGoesBelow (*knob), e.canvas.getLocalBounds());
        EXPECT_FALSE (tip.intersects (box)) << tip.toString() << " " << box.toString();
        EXPECT_FALSE (tip.intersects (knob->getBounds())) << tip.toString();
        EXPECT_FALSE (tip.intersects (label->getBounds())) << tip.toString();
        // Both must also lie wholly on the canvas, so an overlap cannot be avoided by pushing one
        // of them over the edge.
        EXPECT_TRUE (e.canvas.getLocalBounds().contains (tip)) << tip.toString();
        EXPECT_TRUE (e.canvas.getLocalBounds().contains (box)) << box.toString();

        // The bubble covers no other control or label (the scope's lower edge above the panel
        // is a picture, and the knob's own name may be touched).
        for (auto* other : e.canvas.getChildren())
        {
            // A hidden component keeps its bounds, so just the visible ones are compared. The
            // tooltip window is left out because the tooltip's place was checked above.
            if (other != knob && other != label && other != bubble && other != &e.scopeView && other->isVisible()
                && dynamic_cast<juce::TooltipWindow*> (other) == nullptr)
            {
                EXPECT_FALSE (box.intersects (other->getBounds())) << box.toString() << " covers " << other->getBounds().toString();
            }
        }
        knob->mouseUp (pressOn (*knob));
    }
}
