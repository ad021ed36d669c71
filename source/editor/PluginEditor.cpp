/*
 * Builds the plug-in window and keeps it in step with the processor. Controls sit on a canvas of
 * fixed design size that a transform scales to the window, so layout runs once and resizing only
 * changes the transform. Attachments carry most control edits to the parameters; a timer tick
 * carries state the other way, reading one setup and passing it to the displays, the views and the
 * scope. The tick must set the repeat times, then the sweep length, then drain the scope, because
 * each step uses the result of the one before. A hidden window ticks at the resting interval and
 * draws nothing.
 */
#include "editor/PluginEditor.h"

#include "host/HiddenWindow.h"
#include "editor/Palette.h"
#include "editor/UiFont.h"
#include "editor/UserSettings.h"
#include "dsp/RepeatTimes.h"

#include <cmath>

namespace
{
const char* const kSide[2] { "L", "R" };

const char* const kPresetNames[4] { "Natural", "Linear", "Curve Down", "Curve Up" };
// On-screen order of the view buttons is PRE EQ, LEVEL, PITCH, POST EQ; the array is by view.
const char* const kViewNames[4] { "LEVEL", "PITCH", "PRE EQ", "POST EQ" };

const char* const kLevelHint = "Shift: line  -  Double-click: reset";
const char* const kPitchHint = "Shift: line  -  Double-click: 0";
const char* const kEqHint = "Double-click: add / remove  -  Drag  -  Shift: fine  -  Wheel: Q  -  Right-click: type";

const char* const kStackTip = "Each repeat adds its pitch to the one before (a climbing or falling tail)";
const char* const kImagerTip = "With SPREAD 0, Width above 100 % also widens a mono signal (mono-compatible)";
const char* const kDriveTip = "Harmonic saturation on the repeats";
const char* const kDuckTip = "The dry signal pushes the echoes down while it plays";

// Indexes `sectionLabels`, so layOut() and addToneAndOutputSections() must use the same names.
// `typeLabel` is the caption that reads "SPREAD".
enum SectionLabel { mixLabel, colorLabel, widthLabel, typeLabel, duckLabel, driveLabel, imagerLabel };

// Scope sweep: a transient is a column peak above this and above kTriggerRatio × the average.
constexpr float kTriggerPeak = 0.02f;
constexpr float kTriggerRatio = 2.5f;
// Each record moves the average 2 % of the way to its peak, so a jump from 0 to 0.5 raises it by
// just 0.01 at first, and about 50 records cover 63 % of a step.
constexpr float kPeakAverageCoefficient = 0.02f;

constexpr int kPanelBlockHeight = 248;  // the panel's controls, centred in what is left
constexpr int kPresetBarGap = 20;       // between the preset bar and the title or the machine buttons

// Relies on `kScales` running from smallest to largest, as its ends serve as the limits here and
// for the window's resize range.
float clampScale (float scale)
{
    return juce::jlimit (QuorvelEditor::kScales.front(), QuorvelEditor::kScales.back(), scale);
}

/** The window's first scale: the session's, else the user's default, else 100 %. */
float openingScale (const QuorvelProcessor& p)
{
    // Zero or less means that no scale has been kept, and the same holds for the user's default
    // below. Values that are found are clamped, so a stored number outside the menu's range cannot
    // open an unusable window.
    if (const float kept = p.editorScale(); kept > 0.0f)
        return clampScale (kept);
    if (const float chosen = UserSettings::readEditorScale (UserSettings::defaultFile()); chosen > 0.0f)
        return clampScale (chosen);
    return 1.0f;
}

void smallLabel (juce::Label& label, const juce::String& text)
{
    label.setText (text, juce::dontSendNotification);
    label.setFont (ui::font (11.0f, juce::Font::bold));
    label.setJustificationType (juce::Justification::centred);
}

void setEndTexts (juce::Slider& slider, const juce::String& minText, const juce::String& maxText)
{
    slider.getProperties().set ("minText", minText);
    slider.getProperties().set ("maxText", maxText);
}

/** A knob's value bubble shows its parameter's unit ("740 ms", "54.2 %"). */
void showUnit (juce::Slider& slider, const juce::RangedAudioParameter& parameter)
{
    // The space belongs to the suffix, so a parameter without a unit gets an empty suffix and no
    // trailing blank.
    const auto unit = parameter.getLabel();
    slider.setTextValueSuffix (unit.isEmpty() ? juce::String() : " " + unit);
}

float rawValue (QuorvelProcessor& p, const juce::String& id)
{
    // The id must name an existing parameter, since the returned pointer is dereferenced at once.
    // The value is the parameter's own, not normalised: for a choice it is the index, which
    // callers cast to int.
    return p.parameters().getRawParameterValue (id)->load();
}

QuorvelProcessor::Curve presetCurve (int preset)
{
    if (preset == 0)
        return QuorvelProcessor::defaultCurve();

    QuorvelProcessor::Curve curve {};
    for (int i = 0; i < qv::kCurvePoints; ++i)
    {
        const double x = i / (double) (qv::kCurvePoints - 1);
        double v = 0.0;
        if (preset == 1)
            v = 1.0 - 0.95 * x;
        else if (preset == 2)
            v = 0.03 + 0.97 * std::pow (1.0 - x, 3.0);
        else
            v = 1.0 - 0.97 * std::pow (x, 3.0);
        curve[(size_t) i] = (float) v;
    }
    return curve;
}

juce::StringArray choiceTexts (std::initializer_list<const char*> texts)
{
    juce::StringArray result;
    for (const auto* t : texts)
        result.add (t);
    return result;
}
} // namespace

// The steps below depend on their order: the controls are added and bound before layOut() places
// them, the size limits are set before the opening scale is applied, and the tick at the end needs
// the finished attachments because it reads the sync and link states from the buttons.
QuorvelEditor::QuorvelEditor (QuorvelProcessor& p)
    : juce::AudioProcessorEditor (p),
      proc (p),
      repeatView (p),
      scopeView (p),
      modeButtons (*p.parameters().getParameter (pid::mode), choiceTexts ({ "Tape", "Analog", "Digital" }), false),
      timingButtons (*p.parameters().getParameter (pid::timing), choiceTexts ({ "STRAIGHT", "DOTTED", "TRIPLET" }), true),
      spreadButtons (*p.parameters().getParameter (pid::spread), choiceTexts ({ "0", "10", "20" }), true),
      eqView (p)
{
    for (int i = 0; i < 4; ++i)
    {
        presetButtons[(size_t) i].setButtonText (kPresetNames[i]);
        viewButtons[(size_t) i].setButtonText (kViewNames[i]);
    }

    const float opening = openingScale (p);  // read before the resize limits size the window

    setLookAndFeel (&look);
    look.setColour (juce::ResizableWindow::backgroundColourId, ui::bg);
    look.setColour (juce::TextButton::buttonColourId, ui::panel);
    look.setColour (juce::TextButton::textColourOffId, ui::text);
    look.setColour (juce::TextButton::textColourOnId, ui::bg);
    look.setColour (juce::Label::textColourId, ui::dim);
    look.setColour (juce::BubbleComponent::backgroundColourId, ui::panel);
    look.setColour (juce::BubbleComponent::outlineColourId, ui::grid);
    look.setColour (juce::TooltipWindow::textColourId, ui::text);
    look.setColour (juce::TooltipWindow::backgroundColourId, ui::grid);
    look.setColour (juce::TooltipWindow::outlineColourId, ui::dim);

    // Keys reach the editor from any child that does not use them, so undo and redo work
    // wherever the focus sits; a click into the repeat view or the window's background gives it.
    setWantsKeyboardFocus (true);
    repeatView.setWantsKeyboardFocus (true);

    canvas.onPaint = [this] (juce::Graphics& g) { paintCanvas (g); };
    canvas.addMouseListener (this, false);  // its background's right-click: the size menu
    canvas.setMouseClickGrabsKeyboardFocus (false);  // a click there focuses the editor, not a knob
    canvas.setSize (kWidth, kHeight);
    addAndMakeVisible (canvas);

    addViewAndPresetButtons();
    showView (levelView);
    addDelaySection();
    addToneAndOutputSections();
    addTooltips();
    canvas.addAndMakeVisible (presetSelector);
    canvas.addChildComponent (presetDialog);
    layOut();

    // Any size keeps the layout (the canvas is scaled to fit); the corner and the host keep the
    // proportions within the menu's range.
    setResizable (true, true);
    setResizeLimits (juce::roundToInt (kWidth * kScales.front()), juce::roundToInt (kHeight * kScales.front()),
                     juce::roundToInt (kWidth * kScales.back()), juce::roundToInt (kHeight * kScales.back()));
    // The ratio holds for drags and for hosts that honour the constrainer. resized() still copes
    // with any other shape by centring the canvas.
    if (auto* sizeLimits = getConstrainer())
        sizeLimits->setFixedAspectRatio ((double) kWidth / kHeight);
    if (resizableCorner != nullptr)
        resizableCorner->addMouseListener (this, false);  // a size dragged there becomes the default too
    setScale (opening);

    // One tick now, so the first paint already has bound time knobs, filled displays and colours.
    timerCallback();
    startTimer (kTickMs);
}

QuorvelEditor::~QuorvelEditor()
{
    // The tick touches the controls, so it stops first. The look-and-feel is a member of this
    // editor and must be let go before it is destroyed, as components may not keep pointing at it.
    stopTimer();
    setLookAndFeel (nullptr);
}

void QuorvelEditor::addViewAndPresetButtons()
{
    canvas.addAndMakeVisible (repeatView);
    canvas.addAndMakeVisible (scopeView);
    canvas.addAndMakeVisible (modeButtons);
    canvas.addAndMakeVisible (timingButtons);
    canvas.addAndMakeVisible (syncLamp);
    canvas.addAndMakeVisible (pingPongLamp);
    canvas.addAndMakeVisible (linkTimeToggle);
    canvas.addAndMakeVisible (linkFeedbackToggle);
    canvas.addAndMakeVisible (linkShapeToggle);
    canvas.addAndMakeVisible (hintLabel);

    // Each group reads as one segmented bar.
    const int presetEdges[4] { juce::Button::ConnectedOnRight, juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight,
                               juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight, juce::Button::ConnectedOnLeft };
    for (int i = 0; i < 4; ++i)
    {
        auto& b = presetButtons[(size_t) i];
        b.onClick = [this, i] { applyPreset (i); };
        b.setConnectedEdges (presetEdges[i]);
        b.setWantsKeyboardFocus (false);  // a focused text button is drawn in another shade
        canvas.addAndMakeVisible (b);
    }

    // Listed by view, not by position: PRE EQ is leftmost on screen and joins only to its right,
    // POST EQ is rightmost and joins only to its left, and LEVEL and PITCH between them join on
    // both sides.
    const int viewEdges[4] { juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight,
                             juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight,
                             juce::Button::ConnectedOnRight, juce::Button::ConnectedOnLeft };
    for (int i = 0; i < 4; ++i)
    {
        auto& b = viewButtons[(size_t) i];
        b.onClick = [this, i] { showView (i); };
        b.setConnectedEdges (viewEdges[i]);
        b.setWantsKeyboardFocus (false);
        canvas.addAndMakeVisible (b);
    }

    // Added hidden: from here on showView() decides which of the EQ graph and the per-view toggles
    // can be seen.
    canvas.addChildComponent (eqView);
    canvas.addChildComponent (preOnToggle);
    attach (pid::preOn, preOnToggle);
    canvas.addChildComponent (postOnToggle);
    attach (pid::postOn, postOnToggle);
    canvas.addChildComponent (stackToggle);

    hintLabel.setJustificationType (juce::Justification::centredRight);
    hintLabel.setFont (ui::font (11.5f));
    hintLabel.setMinimumHorizontalScale (1.0f);

    viewButtons[preEqView].setTooltip ("Pre EQ: shapes what goes into the repeats (the dry is untouched)");
    viewButtons[postEqView].setTooltip ("Post EQ: shapes the repeats");
    stackToggle.setTooltip (kStackTip);
}

// Runs after addToneAndOutputSections(), so the drive and duck texts set here, with their ranges,
// are the ones that stay.
void QuorvelEditor::addTooltips()
{
    // One line each: what the knob does and its range (its gestures are in its right-click menu).
    const auto knobTip = [] (Knob& knob, const juce::String& text) { knob.setTooltip (text); };
    for (size_t side = 0; side < 2; ++side)
    {
        const juce::String channel = side == 0 ? "left" : "right";
        knobTip (timeSliders[side], "Delay of the " + channel + " channel: 1 to 2000 ms, or 1/64 to 1/1 of a bar with SYNC");
        knobTip (repeatsSliders[side], "Number of repeats of the " + channel + " channel: 1 to 64");
    }
    knobTip (colorSlider, "Color: blends each repeat towards the Tape machine's character, 0 to 100 %");
    knobTip (driveSlider, juce::String (kDriveTip) + ", 0 to 100 %");
    knobTip (widthSlider, "Width of the repeats: 0 % (mono) to 200 % (wide)");
    knobTip (duckSlider, juce::String (kDuckTip) + ", 0 to 100 %");
    knobTip (mixSlider, "Mix of dry signal and repeats: 0 % (dry) to 100 % (wet)");

    const char* const modeTips[3] { "Tape: repeats that darken, with wow and flutter", "Analog: repeats that darken, steady in time",
                                    "Digital: clean repeats" };
    const char* const timingTips[3] { "Straight note values", "Dotted note values (1.5 times as long)", "Triplet note values (2/3 as long)" };
    const char* const spreadTips[3] { "No spread: both channels' repeats at their own times",
                                      "Spread 10 ms: left repeats come earlier and right ones later, by 10 ms more each repeat",
                                      "Spread 20 ms: left repeats come earlier and right ones later, by 20 ms more each repeat" };
    for (int i = 0; i < 3; ++i)
    {
        modeButtons.buttons[i]->setTooltip (modeTips[i]);
        timingButtons.buttons[i]->setTooltip (juce::String (timingTips[i]) + " for the synced delay");
        spreadButtons.buttons[i]->setTooltip (spreadTips[i]);
    }

    const char* const presetTips[4] { "Natural: the default decay of the repeats", "Linear: the repeats fall in a straight line",
                                      "Curve Down: the repeats fall fast, then fade", "Curve Up: the repeats stay loud, then fall" };
    for (int i = 0; i < 4; ++i)
        presetButtons[(size_t) i].setTooltip (juce::String (presetTips[i]) + " (both channels)");
    viewButtons[levelView].setTooltip ("Level: draw how loud every repeat is");
    viewButtons[pitchView].setTooltip ("Pitch: draw the pitch of every repeat, -24 to +24 semitones");

    linkTimeToggle.setTooltip ("The right channel's delay follows the left's");
    linkFeedbackToggle.setTooltip ("The right channel's repeat count follows the left's");
    linkShapeToggle.setTooltip ("The right channel's level and pitch drawing follow the left's");
    preOnToggle.setTooltip ("Switches the pre EQ on or off");
    postOnToggle.setTooltip ("Switches the post EQ on or off");
    syncLamp.setTooltip ("Sync: the delay follows the host's tempo in note values");
    pingPongLamp.setTooltip ("Ping pong: the repeats alternate between left and right");

    // A knob in the lower row shows its value below, off the labels above it.
    for (auto* knob : { &timeSliders[1], &repeatsSliders[1], &widthSlider, &mixSlider })
        knob->getProperties().set (QuorvelLook::kBubbleBelow, true);
}

void QuorvelEditor::attach (const char* parameterId, juce::Button& button)
{
    // Held in a map by parameter id, which keeps the binding alive after this call. Attaching a
    // second button to the same id would replace the first binding, so an id can serve one button
    // here.
    buttonAttachments[parameterId] = std::make_unique<ButtonAttachment> (proc.parameters(), parameterId, button);
}

void QuorvelEditor::setUpRotary (Knob& slider)
{
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    // The canvas is the bubble's parent, so the bubble is drawn at the canvas scale along with the
    // knob. It shows during drags and on hovering, and a hover bubble goes after 2000 ms.
    slider.setPopupDisplayEnabled (true, true, &canvas, 2000);
    canvas.addAndMakeVisible (slider);
}

void QuorvelEditor::addDelaySection()
{
    for (size_t side = 0; side < 2; ++side)
    {
        setUpRotary (timeSliders[side]);  // bound by the tick, which knows the sync state

        setUpRotary (repeatsSliders[side]);
        setEndTexts (repeatsSliders[side], "1", "64");
        repeatsAttachments[side] = std::make_unique<SliderAttachment> (proc.parameters(), juce::String ("repeats") + kSide[side],
                                                                       repeatsSliders[side]);
        // Set beside the attachment because Knob writes typed values, key steps and resets
        // straight to the parameter as complete gestures, and offers no value editor without one.
        repeatsSliders[side].setParameter (proc.parameters().getParameter (juce::String ("repeats") + kSide[side]));

        smallLabel (timeLabels[side], juce::String ("DELAY ") + kSide[side]);
        canvas.addAndMakeVisible (timeLabels[side]);
        smallLabel (repeatsLabels[side], juce::String ("REPEATS ") + kSide[side]);
        canvas.addAndMakeVisible (repeatsLabels[side]);
        canvas.addAndMakeVisible (lcds[side]);
    }
}

void QuorvelEditor::addToneAndOutputSections()
{
    auto addLabel = [this] (int which, const char* text)
    {
        smallLabel (sectionLabels[(size_t) which], text);
        canvas.addAndMakeVisible (sectionLabels[(size_t) which]);
    };
    // Does the full binding of one knob. The attachment gives the slider the parameter's range and
    // its double-click default, which Knob::resetToDefault() writes; setParameter() gives the knob
    // what it reads typed text with. The id must name an existing parameter, as showUnit() takes a
    // reference to it.
    auto knob = [this] (Knob& slider, const char* id, const char* minText, const char* maxText)
    {
        setUpRotary (slider);
        setEndTexts (slider, minText, maxText);
        sliderAttachments[id] = std::make_unique<SliderAttachment> (proc.parameters(), id, slider);
        slider.setParameter (proc.parameters().getParameter (id));
        showUnit (slider, *proc.parameters().getParameter (id));
    };

    knob (colorSlider, pid::color, "0", "100");
    addLabel (colorLabel, "COLOR");
    knob (widthSlider, pid::width, "MONO", "WIDE");
    addLabel (widthLabel, "WIDTH");

    // A Lamp does not toggle by itself. Its attachment sends the button's toggle state to the
    // parameter on a click, so without this a click would leave the parameter as it was.
    imagerLamp.setClickingTogglesState (true);
    canvas.addAndMakeVisible (imagerLamp);
    attach (pid::imager, imagerLamp);
    imagerLamp.setTooltip (kImagerTip);
    addLabel (imagerLabel, "IMAGER");
    addLabel (typeLabel, "SPREAD");
    canvas.addAndMakeVisible (spreadButtons);

    knob (driveSlider, pid::drive, "0", "100");
    driveSlider.setTooltip (kDriveTip);
    addLabel (driveLabel, "DRIVE");
    knob (duckSlider, pid::duck, "0", "100");
    duckSlider.setTooltip (kDuckTip);
    addLabel (duckLabel, "DUCK");
    knob (mixSlider, pid::mix, "DRY", "WET");
    addLabel (mixLabel, "MIX");

    syncLamp.setClickingTogglesState (true);
    pingPongLamp.setClickingTogglesState (true);
    attach (pid::linkTime, linkTimeToggle);
    attach (pid::linkFeedback, linkFeedbackToggle);
    attach (pid::linkShape, linkShapeToggle);
    attach (pid::stackPitch, stackToggle);
    attach (pid::sync, syncLamp);
    attach (pid::pingPong, pingPongLamp);
}

//==============================================================================
namespace
{
const juce::Rectangle<float> kTitleBox (16.0f, 4.0f, 580.0f, 48.0f);

juce::Font titleNameFont() { return ui::font (28.0f, juce::Font::bold); }
juce::Font titleCreditFont() { return ui::font (17.5f, juce::Font::bold); }
const char* const kTitleCredit = " by Quorvel Audio";
} // namespace

void QuorvelEditor::drawTitle (juce::Graphics& g) const
{
    // The product name in three runs (accent, text, accent) and the credit after it, all on the
    // name's baseline. JUCE 7's TextLayout would top-align the smaller credit, so the runs are
    // placed here as an AttributedString would lay them out on one shared baseline.
    const auto name = titleNameFont();
    const auto credit = titleCreditFont();
    const float baseline = kTitleBox.getCentreY() - name.getHeight() * 0.5f + name.getAscent();

    const std::pair<const char*, std::pair<juce::Font, juce::Colour>> runs[] {
        { "Q", { name, look.accent } }, { "uor", { name, ui::text } }, { "vel", { name, look.accent } },
        { kTitleCredit, { credit, ui::text } },
    };
    float x = kTitleBox.getX();
    for (const auto& [text, style] : runs)
    {
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (style.first, text, x, baseline);
        g.setColour (style.second);
        glyphs.draw (g);
        x += style.first.getStringWidthFloat (text);
    }
}

// Measures the words that drawTitle() paints, in the same two fonts. A change to the name or the
// fonts must be made in both places, or the preset bar, which layOut() starts from here, no longer
// clears the title.
float QuorvelEditor::titleRight() const
{
    return kTitleBox.getX() + titleNameFont().getStringWidthFloat ("Quorvel") + titleCreditFont().getStringWidthFloat (kTitleCredit);
}

// Restarts the timer only from the resting interval. Painting calls this often, and a restart each
// time would keep pushing the next tick back.
void QuorvelEditor::wakeIfResting()
{
    // A window shown again is painted before the resting timer would notice: catch up now.
    if (getTimerInterval() == kRestTickMs)
        startTimer (kTickMs);
}

void QuorvelEditor::paint (juce::Graphics& g)
{
    wakeIfResting();
    g.fillAll (ui::bg);  // around the canvas, when the window's proportions differ from it
}

void QuorvelEditor::paintCanvas (juce::Graphics& g)
{
    wakeIfResting();  // a repaint of the canvas alone does not paint the editor
    g.fillAll (ui::bg);

    drawTitle (g);

    const auto panel = panelArea.toFloat();
    g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (0xff202328), panel.getY(), juce::Colour (0xff16181c), panel.getBottom()));
    g.fillRoundedRectangle (panel, 8.0f);
    g.setColour (juce::Colour (0x99000000));
    g.drawRoundedRectangle (panel.getX() + 0.5f, panel.getY() + 0.5f, juce::jmax (0.0f, panel.getWidth() - 1.0f),
                            juce::jmax (0.0f, panel.getHeight() - 1.0f), 8.0f, 1.0f);
    const float left = panel.getX() + 8.0f, right = panel.getRight() - 8.0f;
    if (right > left)
    {
        g.setColour (juce::Colour (0x0dffffff));
        g.drawHorizontalLine ((int) panel.getY() + 1, left, right);
    }

    const float top = panel.getY() + 18.0f, bottom = panel.getBottom() - 18.0f;
    if (bottom > top)
    {
        g.setColour (ui::grid);
        for (const int x : separatorX)
            g.drawVerticalLine (x, top, bottom);
    }
}

// The smaller of the two ratios, so the whole canvas fits: 1.5 times the design width at 1.2 times
// its height gives 1.2. The floor keeps the canvas transform invertible while the window has no
// size.
float QuorvelEditor::getScale() const
{
    return juce::jmax (0.01f, juce::jmin ((float) getWidth() / kWidth, (float) getHeight() / kHeight));
}

// Sizes the window and leaves the rest to resized(). Whole pixels are rounded, so getScale() may
// return a slightly different number from the one asked for.
void QuorvelEditor::setScale (float scale)
{
    const float s = clampScale (scale);
    setSize (juce::roundToInt (kWidth * s), juce::roundToInt (kHeight * s));
}

void QuorvelEditor::resized()
{
    // The canvas keeps its design size and layout; a transform draws it at the window's scale,
    // centred where the window's proportions differ.
    const float s = getScale();
    // Half of the width that the scaled canvas leaves over. At 1.5 times the design width and a
    // scale of 1.2, that is 0.15 of the design width on each side.
    const float x = ((float) getWidth() - kWidth * s) * 0.5f;
    const float y = ((float) getHeight() - kHeight * s) * 0.5f;
    canvas.setTransform (juce::AffineTransform::scale (s).translated (x, y));
    // Runs for a resize from any source: the corner, the host or the menu. openingScale() asks the
    // processor for this value first, so a reopened window returns to it before the user's default
    // is considered.
    proc.setEditorScale (s);
}

// Gets the editor's own clicks and, through the listeners added in the constructor, those on the
// canvas background and the resize corner. Children of the canvas are not included, so a
// right-click on a knob opens that knob's menu and not this one.
void QuorvelEditor::mouseDown (const juce::MouseEvent& e)
{
    if (e.eventComponent == &canvas && isShowing())
        grabKeyboardFocus();  // undo and redo keys reach the editor from the background, as before
    if (e.mods.isPopupMenu())
        makeSizeMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&canvas).withMousePosition());  // drawn at the canvas scale
}

void QuorvelEditor::mouseUp (const juce::MouseEvent& e)
{
    // The default is written once, when the corner is let go, and not in resized(), which runs for
    // each step of the drag and also when the host sets a size the user did not pick.
    if (resizableCorner != nullptr && e.eventComponent == resizableCorner.get())
        UserSettings::writeEditorScale (UserSettings::defaultFile(), clampScale (getScale()));
}

juce::PopupMenu QuorvelEditor::makeSizeMenu()
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("Window size");
    const float current = getScale();
    // The menu is shown asynchronously and the editor may be closed before an item is chosen; the
    // pointer then reads null and the action does nothing.
    juce::Component::SafePointer<QuorvelEditor> safe (this);
    for (const float scale : kScales)
        menu.addItem (juce::PopupMenu::Item (juce::String (juce::roundToInt (scale * 100.0f)) + " %")
                          .setTicked (std::abs (current - scale) < 0.01f)
                          .setAction ([safe, scale] { if (safe != nullptr) safe->chooseScale (scale); }));
    return menu;
}

// A size picked from the menu applies to this window now and becomes the default for windows whose
// session keeps no scale.
void QuorvelEditor::chooseScale (float scale)
{
    setScale (scale);
    UserSettings::writeEditorScale (UserSettings::defaultFile(), clampScale (scale));  // a failed write only loses the default
}

// Places the controls once, in design pixels. Strips are cut from the top in turn: 52 for the
// header, 240 for the view, 40 for its buttons, 130 for the scope and a gap of 10; the control
// panel takes the rest. Since each cut changes `area` or `row`, the order of the statements is the
// order on screen.
void QuorvelEditor::layOut()
{
    const int W = kWidth - 32;
    auto area = juce::Rectangle<int> (16, 0, W, kHeight);

    auto header = area.removeFromTop (52);
    modeButtons.setBounds (header.removeFromRight (240).reduced (0, 12));
    header.removeFromRight (kPresetBarGap);
    // The preset bar takes what lies between the title and the machine buttons, so it shrinks when
    // the title grows. Rounding up keeps the gap at no less than `kPresetBarGap`.
    header.setLeft (juce::roundToInt (std::ceil (titleRight())) + kPresetBarGap);
    presetSelector.setBounds (header.reduced (0, 12));
    presetDialog.setBounds (0, 0, kWidth, kHeight);

    const auto viewArea = area.removeFromTop (240);
    repeatView.setBounds (viewArea);
    eqView.setBounds (viewArea);

    auto row = area.removeFromTop (40).reduced (0, 7);
    viewButtons[preEqView].setBounds (row.removeFromLeft (72));
    viewButtons[levelView].setBounds (row.removeFromLeft (62));
    viewButtons[pitchView].setBounds (row.removeFromLeft (62));
    viewButtons[postEqView].setBounds (row.removeFromLeft (72));
    row.removeFromLeft (12);
    // The three toggles share one place, since showView() shows at most one of them at a time.
    const auto toggleArea = row.withWidth (juce::jmin (90, row.getWidth()));
    stackToggle.setBounds (toggleArea);
    preOnToggle.setBounds (toggleArea);
    postOnToggle.setBounds (toggleArea);
    // Taken before the preset buttons are cut from the row, because the EQ views show neither
    // those nor the shape link and their longer hint needs the room. It starts 100 pixels in, past
    // the 90 pixel toggle. `hintAreas[0]` is what remains after the buttons and the link.
    hintAreas[1] = row.withTrimmedLeft (100);
    for (auto& b : presetButtons)
        b.setBounds (row.removeFromLeft (84));
    row.removeFromLeft (12);
    linkShapeToggle.setBounds (row.removeFromLeft (92));
    hintAreas[0] = row;
    hintLabel.setBounds (hintAreas[currentView >= preEqView ? 1 : 0]);

    scopeView.setBounds (area.removeFromTop (130));
    area.removeFromTop (10);

    // The lower bound of 12 keeps the panel's height, R - 12, from going negative. With 272 left,
    // the panel is 260 high and the 248 pixel block starts (272 - 248) / 2 = 12 below the top of
    // the area.
    const int R = area.getHeight() < 13 ? 12 : area.getHeight();
    panelArea = { 16, area.getY(), W, R - 12 };
    const int e = area.getY() + (R - kPanelBlockHeight) / 2;

    for (int side = 0; side < 2; ++side)
    {
        const int y = e + side * 130;
        timeSliders[(size_t) side].setBounds (36, y, 96, 92);
        timeLabels[(size_t) side].setBounds (36, y + 92, 96, 14);
        repeatsSliders[(size_t) side].setBounds (284, y, 96, 92);
        repeatsLabels[(size_t) side].setBounds (284, y + 92, 96, 14);
        lcds[(size_t) side].setBounds (144, y + 14, 128, 52);
    }
    // These fill the gap between the two channels' knobs: a label ends at e + 92 + 14 = e + 106
    // and the lower row starts at e + 130, which leaves exactly 24 pixels.
    linkTimeToggle.setBounds (54, e + 106, 60, 24);
    linkFeedbackToggle.setBounds (302, e + 106, 60, 24);

    syncLamp.setBounds (420, e, 116, 47);
    // The column is gapless: the 47 pixel sync lamp, 141 for three timing buttons at 47 each, then
    // the 47 pixel ping pong lamp, so it ends at e + 235.
    timingButtons.setBounds (420, e + 47, 116, 141);
    pingPongLamp.setBounds (420, e + 188, 116, 47);

    const int S = W - 120;
    const int U = (S + 536) / 2;  // centre of the tone section, between the sync column and S
    // Separators stand midway between their neighbours where they can: 400 lies between the
    // repeats knobs, which end at 380, and the sync column at 420. The third lies between that
    // column's right edge at 536 and the tone knobs' left edge at U - 99, which gives (536 + U -
    // 99) / 2 = (U + 437) / 2.
    separatorX = { 400, S, (U + 437) / 2 };

    colorSlider.setBounds (U - 99, e, 96, 92);
    sectionLabels[colorLabel].setBounds (U - 99, e + 92, 96, 14);
    driveSlider.setBounds (U + 3, e, 96, 92);
    sectionLabels[driveLabel].setBounds (U + 3, e + 92, 96, 14);
    widthSlider.setBounds (U - 99, e + 130, 96, 92);
    sectionLabels[widthLabel].setBounds (U - 99, e + 222, 96, 14);
    sectionLabels[typeLabel].setBounds (U - 1, e + 129, 60, 14);
    spreadButtons.setBounds (U + 3, e + 145, 52, 66);
    sectionLabels[imagerLabel].setBounds (U + 55, e + 129, 52, 14);
    imagerLamp.setBounds (U + 67, e + 145, 30, 22);

    duckSlider.setBounds (W - 100, e, 96, 92);
    sectionLabels[duckLabel].setBounds (W - 100, e + 92, 96, 14);
    mixSlider.setBounds (W - 100, e + 130, 96, 92);
    sectionLabels[mixLabel].setBounds (W - 100, e + 222, 96, 14);
}

//==============================================================================
void QuorvelEditor::showView (int view)
{
    // Views below `preEqView` are drawn by the repeat view, the others by the one EQ graph, and
    // `currentView` keeps the choice. Visibility follows from the view number alone, so choosing
    // the shown view again is harmless.
    currentView = view;
    for (int i = 0; i < 4; ++i)
        viewButtons[(size_t) i].setToggleState (i == view, juce::dontSendNotification);

    hintLabel.setBounds (hintAreas[view >= preEqView ? 1 : 0]);

    repeatView.setVisible (view < preEqView);
    const bool pitch = view == pitchView;
    if (repeatView.pitchMode != pitch)
    {
        repeatView.pitchMode = pitch;
        // A drag begun on one curve must not carry on into the other after the switch.
        repeatView.dragging = false;
        repeatView.repaint();
    }

    eqView.setVisible (view >= preEqView);
    // The EQ stage is 0 for pre and 1 for post. Selection and hover are band numbers of the old
    // stage and mean nothing for the new one; the spectrum drops to silence so that the old
    // stage's picture does not linger under the new curves. Returning to the same stage keeps all
    // three.
    if (view >= preEqView && eqView.stage != view - preEqView)
    {
        eqView.stage = view - preEqView;
        eqView.selected = -1;
        eqView.hover = -1;
        std::fill (eqView.spectrum.begin(), eqView.spectrum.end(), EqView::kSilentDb);
        eqView.repaint();
    }

    for (auto& b : presetButtons)
        b.setVisible (view == levelView);
    stackToggle.setVisible (view == pitchView);
    linkShapeToggle.setVisible (view < preEqView);
    preOnToggle.setVisible (view == preEqView);
    postOnToggle.setVisible (view == postEqView);

    hintLabel.setText (view == levelView ? kLevelHint : view == pitchView ? kPitchHint : kEqHint, juce::dontSendNotification);
}

void QuorvelEditor::applyPreset (int preset)
{
    // The curve is set first and the view re-read, so it shows the new shape at once without
    // waiting for the next tick. The edit is then finished under a name such as "preset Linear".
    proc.setCurve (presetCurve (preset), -1);
    repeatView.refresh();
    proc.finishDrawnEdit (juce::String ("preset ") + kPresetNames[preset]);
}

bool QuorvelEditor::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    // Alt is refused because on some keyboard layouts Ctrl+Alt types characters. Keys refused here
    // return false and stay available to the host.
    if (! mods.isCommandDown() || mods.isAltDown())
        return false;

    // Key codes may come as capitals, so the letter is lowered before comparing. Z undoes, Shift+Z
    // or Y redoes, with Ctrl or Cmd held in each case.
    const auto letter = juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) key.getKeyCode());
    if (letter == 'z' && ! mods.isShiftDown())
        repeatView.undo();
    else if (letter == 'y' || letter == 'z')
        repeatView.redo();
    else
        return false;
    return true;
}

//==============================================================================
void QuorvelEditor::timerCallback()
{
    // While its window is hidden (Ardour hides a closed plug-in window and keeps the editor) a
    // tick keeps the state that outlives the picture and asks for no drawing; the first tick
    // shown again catches up and redraws the whole editor once.
    const bool hidden = isInHiddenWindow (*this);

    if (! hidden)
    {
        applyModeColour();
        presetSelector.refresh();
    }

    // The lamp's toggle state stands in for the parameter, as its attachment keeps the two
    // together. The link toggles below are read in the same way.
    const bool sync = syncLamp.getToggleState();
    bindTimeKnobs (sync);
    timingButtons.setEnabled (sync);

    const bool linkTime = linkTimeToggle.getToggleState();
    const bool linkFeedback = linkFeedbackToggle.getToggleState();

    // The imager acts only with the first spread choice, "0", so its lamp is greyed for the other
    // two. Its setting is kept meanwhile.
    imagerLamp.setEnabled ((int) rawValue (proc, pid::spread) == 0);
    timeSliders[1].setEnabled (! linkTime);
    repeatsSliders[1].setEnabled (! linkFeedback);

    // One setup serves the whole tick, so both displays and the scope's repeat marks describe the
    // same state even if a parameter changes in between.
    const auto setup = proc.currentSetup();
    const int timing = (int) rawValue (proc, pid::timing);
    const double now = juce::Time::getMillisecondCounterHiRes();
    for (int side = 0; side < 2; ++side)
        updateDisplay (side, setup, sync, linkTime, timing, now, ! hidden);

    if (hidden)
    {
        // The analyser queues still fill while nothing is drawn; emptying them here keeps old
        // samples from piling up until the window returns.
        eqView.drainAnalyzers();
    }
    else
    {
        repeatView.refresh();
        eqView.refresh();
    }

    updateRepeatTimes (setup);
    resizeScopeSweep();
    drainScope (! hidden);

    // Runs on the first tick after hiding. The single repaint covers display changes that were
    // stored without a repaint, and the timer goes back to its full pace.
    if (wasHidden && ! hidden)
    {
        repaint();
        startTimer (kTickMs);
    }
    else if (hidden && getTimerInterval() != kRestTickMs)
    {
        startTimer (kRestTickMs);
    }
    wasHidden = hidden;
}

void QuorvelEditor::applyModeColour()
{
    const int mode = (int) rawValue (proc, pid::mode);
    // Ticks come constantly, and restyling repaints the whole window, so nothing happens until the
    // mode really changes.
    if (mode == lastMode)
        return;

    lastMode = mode;
    const auto colour = ui::accentForMode (mode);
    // The accent is copied into each view as well as the look-and-feel, since the views and
    // displays read their own member when they paint. The copies are made before the change is
    // announced, so what reacts to it finds the new colour.
    look.accent = colour;
    for (auto& lcd : lcds)
        lcd.accent = colour;
    scopeView.accent = colour;
    eqView.accent = colour;
    repeatView.accent = colour;
    look.setColour (juce::TextButton::buttonOnColourId, colour);
    sendLookAndFeelChange();
    repaint();
}

void QuorvelEditor::bindTimeKnobs (bool sync)
{
    // Rebinding replaces the attachments and would cut off a knob in use, so it happens only when
    // the sync state differs from the last one bound.
    if ((int) sync == lastSync)
        return;

    lastSync = (int) sync;
    const juce::String stem = sync ? "division" : "time";
    for (size_t side = 0; side < 2; ++side)
    {
        // The old attachment goes first, so it cannot write the new range back to its parameter.
        timeAttachments[side].reset();
        timeAttachments[side] = std::make_unique<SliderAttachment> (proc.parameters(), stem + kSide[side], timeSliders[side]);
        // Follows the attachment to the new parameter; otherwise a typed value or a key step would
        // still be written to the one the knob showed before.
        timeSliders[side].setParameter (proc.parameters().getParameter (stem + kSide[side]));
        showUnit (timeSliders[side], *proc.parameters().getParameter (stem + kSide[side]));
        setEndTexts (timeSliders[side], sync ? "1/64" : "1", sync ? "1/1" : "2000");
        timeSliders[side].repaint();
    }
}

void QuorvelEditor::updateDisplay (int side, const QuorvelProcessor::Setup& setup, bool sync, bool linkTime, int timing, double now,
                                  bool redraw)
{
    const auto s = (size_t) side;
    const float repeats = rawValue (proc, juce::String ("repeats") + kSide[side]);
    // A negative last value means none has been seen, so the first tick does not count as a
    // change. Later a new count, or holding the knob, shows the repeats for `kRepeatsShownMs`
    // more, counted from the latest such tick.
    if ((lastRepeats[s] >= 0.0f && lastRepeats[s] != repeats) || repeatsSliders[s].isMouseButtonDown())
        repeatsShownUntil[s] = now + kRepeatsShownMs;
    lastRepeats[s] = repeats;

    const auto& layout = side == 0 ? setup.left : setup.right;
    juce::String text;
    int indicator = Lcd::milliseconds;
    // While the 20 s limit cuts the count, the display says so for as long as it does.
    const int wanted = juce::roundToInt (repeats);
    // With 64 asked for and 40 possible, the text is "40 of 64" and the repeats row reads "MAX".
    // This outranks the delay time and does not run out with the timer.
    const bool limit = layout.repeats < wanted;
    if (repeatsShownUntil[s] > now || limit)
    {
        text = juce::String (layout.repeats) + (limit ? " of " + juce::String (wanted) : juce::String());
        indicator = Lcd::repeats;
    }
    else if (sync)
    {
        // With linked times the right channel follows the left, so its display names the left's
        // division and not its own idle one.
        const int source = linkTime ? 0 : side;
        text = proc.parameters().getParameter (juce::String ("division") + kSide[source])->getCurrentValueAsText();
        // The timing index serves directly as the Indicator: straight, dotted and triplet are 0, 1
        // and 2 in both lists, so neither may be reordered alone.
        indicator = timing;
    }
    else
    {
        text = juce::String (juce::roundToInt (layout.ms));
    }

    auto& lcd = lcds[s];
    // Ticks that change nothing cost no repaint. While hidden the new values are still stored; the
    // full repaint on return then draws them.
    if (lcd.text != text || lcd.indicator != indicator || lcd.limit != limit)
    {
        lcd.text = text;
        lcd.indicator = indicator;
        lcd.limit = limit;
        if (redraw)
            lcd.repaint();
    }
}

void QuorvelEditor::updateRepeatTimes (const QuorvelProcessor::Setup& setup)
{
    // Takes the span and the marks from one timing plan, so the marks and the scope's time axis
    // agree. Clearing the vector keeps its capacity, so refilling it each tick seldom allocates.
    const auto timing = qv::timingPlan (setup.left, setup.right, setup.pingPong, setup.stereo, setup.spreadMs);
    scopeView.spanMs = qv::repeatSpanMs (timing, setup.left, setup.right, setup.stereo);
    scopeView.tapTimes.clear();
    for (int i = 0; i < timing.count; ++i)
        scopeView.tapTimes.push_back ((float) qv::repeatTimeMs (timing.taps[(size_t) i], setup.left, setup.right));
}

void QuorvelEditor::resizeScopeSweep()
{
    const double sampleRate = proc.preparedSampleRate();
    // Records in the span: 2000 ms at 48000 Hz is 96000 samples, divided by the samples per
    // record. A span or rate of 0 gives 0, which the next line turns into a single column; larger
    // results stop at the column storage.
    const int n = (int) (scopeView.spanMs * 0.001 * sampleRate / QuorvelProcessor::kScopeSamplesPerEntry);
    const int count = n > 0 ? juce::jmin (n, (int) scopeView.columns.size(), ScopeView::kMaxColumns) : 1;

    // A complete sweep stays complete; one in progress keeps its place within the new span.
    scopeView.writePos = scopeView.sweepComplete() ? count : juce::jmin (scopeView.writePos, count);
    // Stored last, so that the test above judges the sweep by its old length. A complete sweep of
    // 400 columns that grows to 600 stays complete at 600; one in progress at 300 that shrinks to
    // 200 is cut to 200.
    scopeView.columnCount = count;
}

void QuorvelEditor::drainScope (bool redraw)
{
    // Drained even while hidden, so the queue does not fill up and the sweep and transport state
    // stay current; only the repaint is skipped.
    proc.scope().drain ([this] (const ScopeEntry& entry) { takeScopeRecord (entry); });
    if (redraw)
        scopeView.repaint();
}

void QuorvelEditor::takeScopeRecord (const ScopeEntry& entry)
{
    auto& scope = scopeView;
    // Only the dry signal triggers the sweep, so the echoes themselves cannot restart it.
    const float peak = juce::jmax (std::abs (entry.dryMin), std::abs (entry.dryMax));

    if (entry.transport == 1 && scope.lastTransport != 1)
    {
        // Playback has just started: blank the sweep and start from the left edge. Remembering
        // the transport here matters, or every following record would count as a new start.
        std::fill_n (scope.columns.begin(), scope.columnCount, ScopeEntry {});
        scope.writePos = 0;
        scope.lastTransport = 1;
    }
    else
    {
        // A transport of 0 is a stopped host and 1 a playing one. Any other value skips both
        // special cases and lets the sweep run on, restarted by transients alone.
        if (entry.transport == 0)
        {
            scope.lastTransport = 0;
            return;  // a stopped host freezes the picture
        }
        scope.lastTransport = entry.transport;

        // A sweep is not cut short: a transient during one is simply drawn, and only after the
        // last column can the next one return the position to the left edge. Old columns are then
        // overwritten one by one, not blanked.
        if (scope.sweepComplete() && peak > kTriggerPeak && peak > kTriggerRatio * scope.peakAverage)
            scope.writePos = 0;
    }

    // Updated after the test, so a transient is compared with the level before it and does not
    // raise its own threshold. Records from a stopped host return earlier and leave the average
    // alone.
    scope.peakAverage += (peak - scope.peakAverage) * kPeakAverageCoefficient;
    // Once the sweep is full, records are dropped and the picture stands until a transient or a
    // playback start resets the position.
    if (scope.writePos < scope.columnCount)
        scope.columns[(size_t) scope.writePos++] = entry;
}
