#pragma once

#include "plugin/PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <vector>

/** The view in which the user draws the repeats: one bar per repeat of the current setup, placed
    at the repeat's time. In level editing a bar's height is the repeat's level on the drawn curve;
    in pitch editing a bar goes up or down from the centre line by the repeat's pitch step.

    Edits go straight to the processor (setCurve / setPitch); the view never changes its own copies
    but re-reads them in refresh(). Painting and hit-testing use only those copies. */
class RepeatView : public juce::Component
{
public:
    using Curve = QuorvelProcessor::Curve;
    using Steps = QuorvelProcessor::Steps;

    // Plot frame: value labels on the left, time labels below.
    static constexpr float kPlotLeft = 44.0f;
    static constexpr float kPlotTop = 10.0f;
    static constexpr float kPlotRightMargin = 14.0f;
    static constexpr float kPlotBottomMargin = 22.0f;
    // A bar is this fraction of the space between two repeats, within these limits (pixels).
    static constexpr double kBarFill = 0.62;
    static constexpr float kMinBarWidth = 2.0f;
    static constexpr float kMaxBarWidth = 28.0f;
    // A time label is only drawn this far (pixels) from the previous one.
    static constexpr float kMinLabelSpacing = 56.0f;
    // Levels at or below this read "off".
    static constexpr float kOffLevel = 0.0001f;
    // The bottom of the level view in decibels, when it shows decibels.
    static constexpr float kDecibelFloor = -60.0f;
    // A press this close (pixels) to the top of the plot draws exactly 0 dB.
    static constexpr float kTopSnap = 2.0f;
    static constexpr float kBubbleHeight = 22.0f;
    static constexpr float kBubbleLift = 17.0f;

    explicit RepeatView (QuorvelProcessor& processorToShow);
    ~RepeatView() override;

    /** Re-reads the processor; rebuilds the plan and repaints only when something changed. */
    void refresh();

    /** Plan index of the tap whose bar is horizontally nearest to x; only taps shown on `side`
        when it is 0 or 1, all taps when it is -1. The first of two equally near taps wins. */
    int tapAt (float x, int side) const;

    /** Reshapes `curve` so that `tap` reads `value`: straight lines from its neighbouring repeats'
        unchanged levels to the new one; the rest of the curve stays. */
    void setTap (Curve& curve, int tap, float value) const;

    /** A Shift line from one tap to another into `curve`: straight between them, and straight
        from the unchanged repeats next to its ends, so that every repeat count shows the line. */
    void writeLine (Curve& curve, int fromTap, float fromValue, int toTap, float toValue) const;

    /** Writes a straight run of pitch steps from one tap to another, on the side being edited. */
    void writePitch (Steps& pitch, int fromTap, float fromValue, int toTap, float toValue) const;

    /** A straight line into a curve between two (position, value) points, leaving both values
        exact when the curve is sampled at those positions. */
    static void writeSegment (Curve& curve, float posA, float valueA, float posB, float valueB);

    void paint (juce::Graphics&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;

    /** Takes back / makes again one drawn edit, ending a gesture in progress first. */
    void undo();
    void redo();

    /** Resets the curve (level editing) or the pitch steps (pitch editing) of one side, or of
        both while the shapes are linked: what a double-click does. With `joinNewest` the reset
        and the newest drawn step (its double-click's first click) are one undo step. */
    void resetSide (int side, bool joinNewest = false);

    /** Shows levels in decibels (kDecibelFloor at the bottom) or in amplitude; the session keeps
        the choice. */
    void setDecibelScale (bool on);
    static constexpr const char* kDecibelScaleText = "Level scale in dB";
    juce::String resetText (int side) const;

    /** The popup menu of a popup click at `position`: Undo and Redo naming their edits, and the
        reset of the side under the pointer. A popup click never edits. */
    juce::PopupMenu makeMenu (juce::Point<float> position);

    /** Where the readout is drawn, on its backing: at the top right unless that hides a bar's
        top or the pitch bubble, then at the first other corner of the plot that hides none. */
    juce::Rectangle<float> readoutBounds() const;
    /** Where the pitch bubble of the hovered bar is drawn. */
    juce::Rectangle<float> pitchBubbleBounds() const;
    /** What the readout must not hide: each bar's top (its value) and the pitch bubble. */
    std::vector<juce::Rectangle<float>> valueMarks() const;

    // Geometry and texts of the cached plan, shared by painting, hit-testing and the tests.
    struct Plot
    {
        float width = 0, height = 0, bottom = 0, half = 0, mid = 0;
    };
    Plot plot() const;
    double tapTimeMs (int tap) const;
    float timeToX (double ms) const;
    float barWidth() const;
    float barX (int tap) const;
    int displaySide (int tap) const;
    float levelOnScreen (int tap) const;
    int stepOnScreen (int tap) const;
    float levelAtY (float y) const;
    /** A level's height as a share of the plot (0 at the bottom, 1 at the top), and back, on the
        linear or the decibel scale. */
    static float levelToHeight (float level, bool decibels);
    static float heightToLevel (float height, bool decibels);
    int stepAtY (float y) const;

    struct TimeLabel
    {
        float x;
        juce::String text;
    };
    std::vector<TimeLabel> timeLabels() const;
    juce::String readoutText() const;
    juce::String hoverText (int tap) const;
    juce::String bubbleText (int tap) const;
    static juce::String levelText (float level);
    static juce::String layoutText (const juce::String& label, const qv::Layout& layout);

    // The view's state. The editor writes `accent`, `pitchMode` and `dragging` directly.
    juce::Colour accent { 0xfff2a23a };
    QuorvelProcessor& processor;
    QuorvelProcessor::Setup setup { { 375.0, 10 }, { 375.0, 10 }, false, true, 0.0 };
    qv::Plan plan;
    double spanMs = 1.0;
    std::array<Curve, 2> curves {};
    Curve dragStartCurve {};
    std::array<Steps, 2> pitches {};
    Steps dragStartPitch {};
    bool pitchMode = false;
    bool decibels = false;
    bool firstClickDrew = false;  // the newest press was a click that made a drawn step
    bool pressMoved = false;      // the press in progress has dragged
    bool stacked = false;
    bool linked = true;
    int hoverTap = -1;
    int anchorTap = -1;
    int editSide = 0;
    float anchorValue = 0.0f;
    int lastTap = -1;
    float lastValue = 0.0f;
    bool lastPitchMode = false;
    bool dragging = false;
    bool lineDrag = false;
    juce::String gestureName;  // the undo history's name of the gesture in progress

protected:
    /** Shows makeMenu (position) at the pointer. */
    virtual void showMenu (juce::Point<float> position);

private:
    bool isTap (int tap) const { return tap >= 0 && tap < plan.count; }
    const qv::Tap& tapOf (int tap) const { return plan.taps[(size_t) tap]; }
    int channelForEdit() const { return linked ? -1 : editSide; }
    int sideAt (float x) const;
    bool endGesture();
    juce::String channelWord (int side) const;

    float valueAtY (float y) const;
    float bubbleTextWidth (const juce::String& text) const;

    void paintValueGrid (juce::Graphics&, const Plot&) const;
    void paintBars (juce::Graphics&, const Plot&) const;
    void paintTimeLabels (juce::Graphics&, const Plot&) const;
    void paintReadout (juce::Graphics&, const Plot&) const;
    void paintPitchBubble (juce::Graphics&, const Plot&) const;

    const std::atomic<float>* linkShapeValue = nullptr;
    const std::atomic<float>* stackPitchValue = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RepeatView)
};
