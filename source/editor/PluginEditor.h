#pragma once

#include "editor/ChoiceButtons.h"
#include "editor/EditorCanvas.h"
#include "editor/EqView.h"
#include "editor/HoverTooltips.h"
#include "editor/Knob.h"
#include "editor/Lamp.h"
#include "editor/Lcd.h"
#include "editor/PresetDialog.h"
#include "editor/PresetSelector.h"
#include "plugin/PluginProcessor.h"
#include "editor/QuorvelLook.h"
#include "editor/RepeatView.h"
#include "editor/ScopeView.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <map>
#include <memory>

/** Quorvel's window: a 920 × 750 design with the title, the preset bar and the machine buttons
    above the repeat, EQ and scope views and a panel of knobs, lamps and displays, laid out once on a canvas that the editor scales as a whole (75 %
    to 200 %, from the background's right-click menu or the corner; any other size the window is
    given shows the canvas scaled to fit, centred). The scale is kept with the session, and the
    last one chosen from the menu or dragged at the corner is the user's default for new windows. A 16 ms timer keeps everything that the user does not touch
    directly (mode colour, time knobs, displays, scope) in step with the processor; it
    writes no parameter (the links are the session's, see plugin/Session.h). While the window
    cannot be seen the timer rests at kRestTickMs, only draining the feeds.
    The controls are public so that tests and the snapshot tool can reach them. */
class QuorvelEditor : public juce::AudioProcessorEditor, public juce::Timer
{
public:
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;

    enum View { levelView, pitchView, preEqView, postEqView };

    static constexpr int kWidth = 920;
    static constexpr int kHeight = 750;
    static constexpr int kTickMs = 16;
    // While the window cannot be seen: enough to keep the feeds' queues drained and to notice
    // the window coming back.
    static constexpr int kRestTickMs = 250;
    static constexpr double kRepeatsShownMs = 1200.0;  // a changed count stays on the display this long
    static constexpr std::array<float, 5> kScales { 0.75f, 1.0f, 1.25f, 1.5f, 2.0f };

    explicit QuorvelEditor (QuorvelProcessor&);
    ~QuorvelEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    /** Resizes the window to `scale` × the design size (kept within kScales' ends). */
    void setScale (float scale);
    /** The scale the canvas is shown at: the largest that fits the window. */
    float getScale() const;
    /** The window-size menu: one item per kScales; a choice also becomes the user's default. */
    juce::PopupMenu makeSizeMenu();
    void chooseScale (float scale);

    /** Ctrl+Z undoes the user's last edit, of any kind; Ctrl+Shift+Z and Ctrl+Y redo it (Cmd on
        a Mac). */
    bool keyPressed (const juce::KeyPress&) override;

    void showView (int view);

    /** Writes preset 0 "Natural", 1 "Linear", 2 "Curve Down" or 3 "Curve Up" to both channels. */
    void applyPreset (int preset);

    QuorvelProcessor& proc;
    QuorvelLook look;
    EditorCanvas canvas;
    RepeatView repeatView;
    ScopeView scopeView;
    ChoiceButtons modeButtons;
    ChoiceButtons timingButtons;
    ChoiceButtons spreadButtons;
    std::array<juce::TextButton, 4> presetButtons;
    juce::Label hintLabel;
    std::array<juce::TextButton, 4> viewButtons;
    EqView eqView;
    juce::ToggleButton preOnToggle { "EQ ON" }, postOnToggle { "EQ ON" };
    HoverTooltips tooltipWindow { &canvas };
    std::array<Knob, 2> timeSliders;
    std::array<Knob, 2> repeatsSliders;
    std::array<juce::Label, 2> timeLabels;
    std::array<juce::Label, 2> repeatsLabels;
    std::array<Lcd, 2> lcds;
    std::array<std::unique_ptr<SliderAttachment>, 2> timeAttachments;
    std::array<std::unique_ptr<SliderAttachment>, 2> repeatsAttachments;
    juce::ToggleButton linkTimeToggle { "LINK" };
    juce::ToggleButton linkFeedbackToggle { "LINK" };
    juce::ToggleButton linkShapeToggle { "LINK L/R" };
    juce::ToggleButton stackToggle { "STACK" };
    Lamp syncLamp { "SYNC" }, pingPongLamp { "PING PONG" }, imagerLamp { "" };
    Knob mixSlider, colorSlider, widthSlider, duckSlider, driveSlider;
    std::array<juce::Label, 7> sectionLabels;
    // The fixed attachments, by parameter ID (the time and repeats knobs have their own above).
    std::map<juce::String, std::unique_ptr<SliderAttachment>> sliderAttachments;
    std::map<juce::String, std::unique_ptr<ButtonAttachment>> buttonAttachments;
    int currentView = levelView;
    std::array<juce::Rectangle<int>, 2> hintAreas;
    juce::Rectangle<int> panelArea;
    std::array<int, 3> separatorX {};
    int lastMode = -1, lastSync = -1;
    bool wasHidden = false;
    std::array<float, 2> lastRepeats { -1.0f, -1.0f };
    std::array<double, 2> repeatsShownUntil { 0.0, 0.0 };
    // Last on the canvas, so that the dialog covers everything when it opens.
    PresetDialog presetDialog;
    PresetSelector presetSelector { proc, presetDialog };

    /** Where the title's text ends on the canvas: the preset bar starts after it. */
    float titleRight() const;

private:
    void drawTitle (juce::Graphics&) const;
    void wakeIfResting();
    void paintCanvas (juce::Graphics&);
    void layOut();
    void addTooltips();
    void setUpRotary (Knob&);
    void attach (const char* parameterId, juce::Button&);
    void addViewAndPresetButtons();
    void addDelaySection();
    void addToneAndOutputSections();

    void applyModeColour();
    void bindTimeKnobs (bool sync);
    void updateDisplay (int side, const QuorvelProcessor::Setup&, bool sync, bool linkTime, int timing, double now, bool redraw);
    void updateRepeatTimes (const QuorvelProcessor::Setup&);
    void resizeScopeSweep();
    void drainScope (bool redraw);
    void takeScopeRecord (const ScopeEntry&);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuorvelEditor)
};
