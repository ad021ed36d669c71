/*
 * Draws a delay's repeats as bars over time and lets the user draw their levels or pitch steps
 * with the mouse. refresh() copies settings, curves and pitches from the processor and builds the
 * plan that painting, hit testing and text all read. A mouse edit goes the other way: position to
 * repeat and value, a changed copy of the curve or steps to the processor, then refresh() to read
 * it back. mouseDown() opens a gesture that mouseDrag() extends, and endGesture() hands it to the
 * processor as one named edit, so undo, redo and reset close an open gesture first.
 */
#include "editor/RepeatView.h"

#include "editor/Palette.h"
#include "editor/UiFont.h"
#include "dsp/RepeatTimes.h"

#include <algorithm>
#include <cmath>

namespace
{
// Bar alphas out of 255: a bar is drawn at about 55 % (0x8c) and the hovered one at about 95 %
// (0xf2).
constexpr juce::uint8 kHoverBarAlpha = 0xf2;
constexpr juce::uint8 kBarAlpha = 0x8c;
constexpr juce::uint8 kChainLineAlpha = 0x99;
constexpr juce::uint8 kZeroLineAlpha = 0x99;
constexpr juce::uint8 kTimeAxisAlpha = 0x40;
// Share of white mixed into the accent for the right side, so both sides follow the accent and
// still differ.
constexpr float kRightSideWhiteness = 0.55f;
constexpr float kChainLineThickness = 1.2f;

/** Nearest integer with exact halves going to the even neighbour, whatever the FPU mode. */
template <typename T>
long long roundHalfEven (T v)
{
    // floor() makes the remainder lie in 0 to 1 for negative values too: 2.5 gives 2 and 3.5 gives
    // 4, while -2.5 has down = -3, which is odd, and so goes up to -2. The parity test compares
    // with 0 and not 1 because -3 % 2 is -1.
    const T down = std::floor (v);
    const T diff = v - down;
    auto n = (long long) down;
    if (diff > T (0.5) || (diff == T (0.5) && (n % 2 != 0)))
        ++n;
    return n;
}

constexpr const char* kSeparator = "  |  ";

juce::String signedText (int n)
{
    // Negative numbers bring their own sign and zero stays bare: +7, 0, -7.
    return n > 0 ? "+" + juce::String (n) : juce::String (n);
}

juce::String timeLabelText (double ms)
{
    // The unit is chosen before rounding: 999.7 still reads 1000 ms, while 1000.0 reads 1.00 s.
    if (ms < 1000.0)
        return juce::String (roundHalfEven (ms)) + " ms";
    // Hundredths of a second, halves up (1125 ms reads 1.13 s).
    return juce::String (std::round (ms / 10.0) / 100.0, 2) + " s";
}

juce::Font bubbleFont()
{
    return ui::font (14.0f, juce::Font::bold);
}

juce::Font readoutFont()
{
    return ui::font (12.0f);
}

// readoutBounds() adds this padding around the text and paintReadout() takes it off again, so both
// have to use the same value.
constexpr float kReadoutPadding = 5.0f;
constexpr float kReadoutCorner = 3.0f;

/** The box the readout's text is drawn in, right-aligned at the plot's top right. */
juce::Rectangle<float> readoutArea (const RepeatView::Plot& p)
{
    // On a plot narrower than 16 pixels the width becomes 0 rather than negative.
    return { 52.0f, 14.0f, std::max (0.0f, p.width - 16.0f), 16.0f };
}

bool sameLayout (const qv::Layout& a, const qv::Layout& b)
{
    // Exact comparison on purpose: the smallest change of a delay time has to count as a change.
    return a.ms == b.ms && a.repeats == b.repeats;
}

// Decides in refresh() whether anything has to be rebuilt. A Setup field that affects the drawing
// must be compared here, or a change of that field alone leaves the old picture standing.
bool sameSetup (const QuorvelProcessor::Setup& a, const QuorvelProcessor::Setup& b)
{
    return sameLayout (a.left, b.left) && sameLayout (a.right, b.right) && a.pingPong == b.pingPong
           && a.stereo == b.stereo && a.spreadMs == b.spreadMs;
}

/** The curve's value at a position, as the bars show it. */
float sampleAt (const RepeatView::Curve& c, float pos)
{
    // Maps 0..1 onto the curve's points and interpolates linearly. k stops at the last point but
    // one so that k + 1 stays in range: position 1 takes the last pair with a fraction of 1, which
    // gives the last point itself.
    const float f = pos < 0.0f ? 0.0f : std::min (pos * (float) (qv::kCurvePoints - 1), (float) (qv::kCurvePoints - 1));
    const int k = std::min ((int) std::floor (f), qv::kCurvePoints - 2);
    return c[(size_t) k] + (c[(size_t) k + 1] - c[(size_t) k]) * (f - (float) k);
}

/** The smaller delay time in stereo: the spacing the bars have to fit into. */
double barSpacingMs (const QuorvelProcessor::Setup& s)
{
    // With 300 ms left and 450 ms right this is 300, so the bars of the denser side do not run
    // into each other.
    return s.stereo ? std::min (s.left.ms, s.right.ms) : s.left.ms;
}
} // namespace

// The two parameter values are looked up once and then read through these pointers on each
// refresh. They belong to the processor, and the destructor may still call it, so the processor
// has to outlive the view.
RepeatView::RepeatView (QuorvelProcessor& processorToShow)
    : processor (processorToShow),
      linkShapeValue (processorToShow.parameters().getRawParameterValue (pid::linkShape)),
      stackPitchValue (processorToShow.parameters().getRawParameterValue (pid::stackPitch))
{
    jassert (linkShapeValue != nullptr && stackPitchValue != nullptr);
}

RepeatView::~RepeatView()
{
    // A window closed in the middle of a drag still leaves one undo step.
    endGesture();
}

//==============================================================================
void RepeatView::refresh()
{
    // Everything is read into locals first and compared with what is on screen; the members change
    // only once a difference is found.
    const auto newSetup = processor.currentSetup();
    const bool newLinked = linkShapeValue->load() > 0.5f;
    const bool newStacked = stackPitchValue->load() > 0.5f;
    const bool newDecibels = processor.levelViewInDecibels();

    const auto drawn = processor.drawnSnapshot();
    // Index 0 is left and index 1 is right, the same numbering that displaySide() returns.
    const std::array<Curve, 2> newCurves { drawn.curveL, drawn.curveR };
    const std::array<Steps, 2> newPitches { drawn.pitchL, drawn.pitchR };

    // The timer calls this every tick: nothing changed must cost no rebuild and no repaint.
    if (newCurves == curves && newPitches == pitches && newLinked == linked && newStacked == stacked
        && newDecibels == decibels && sameSetup (newSetup, setup) && plan.count != 0)
        return;

    // The members must be up to date before the plan is made, as makePlan() is given setup,
    // curves, pitches and stacked from them. A plan with no repeats never takes the early return
    // above, so it is built again on the next call.
    decibels = newDecibels;
    setup = newSetup;
    curves = newCurves;
    pitches = newPitches;
    linked = newLinked;
    stacked = newStacked;

    plan = qv::makePlan (setup.left, setup.right, setup.pingPong, setup.stereo, curves[0], setup.spreadMs,
                         &curves[1], &pitches[0], &pitches[1], stacked);

    // The last repeat stands half a delay time before the right edge.
    spanMs = qv::repeatSpanMs (qv::timingPlan (setup.left, setup.right, setup.pingPong, setup.stereo, setup.spreadMs),
                               setup.left, setup.right, setup.stereo);

    repaint();
}

//==============================================================================
RepeatView::Plot RepeatView::plot() const
{
    // Derived from the component's current size on each call, so there is nothing to update on a
    // resize. Width and height are held at 0 or above in a view smaller than its margins. mid is
    // the line of zero semitones, and half is the distance from there to the largest step.
    Plot p;
    p.width = std::max (0.0f, std::max (0.0f, (float) getWidth() - kPlotLeft) - kPlotRightMargin);
    p.height = std::max (0.0f, std::max (0.0f, (float) getHeight() - kPlotTop) - kPlotBottomMargin);
    p.bottom = kPlotTop + p.height;
    p.half = p.height * 0.5f;
    p.mid = kPlotTop + p.half;
    return p;
}

double RepeatView::tapTimeMs (int tap) const
{
    return qv::repeatTimeMs (tapOf (tap), setup.left, setup.right);
}

float RepeatView::timeToX (double ms) const
{
    // Linear from 0 ms at the plot's left edge to spanMs at its right edge.
    return (float) (kPlotLeft + plot().width * ms / spanMs);
}

float RepeatView::barWidth() const
{
    // Left and right bars of one time stand side by side, so each gets half the room.
    const double share = setup.stereo && ! plan.pingPong ? 0.5 : 1.0;
    // The room between two repeats in pixels, of which kBarFill is used. With a 600 pixel plot,
    // 250 ms spacing and a 1000 ms span the room is 150 pixels, or 75 for each side in stereo,
    // before kBarFill and the limits apply.
    const double w = plot().width * barSpacingMs (setup) / spanMs * kBarFill * share;
    return juce::jlimit (kMinBarWidth, kMaxBarWidth, (float) w);
}

float RepeatView::barX (int tap) const
{
    // Returns the bar's centre. Ping-pong and mono bars stand right on their time.
    const float x = timeToX (tapTimeMs (tap));
    if (! setup.stereo || plan.pingPong)
        return x;
    // The two sides meet at the repeat's time: for x = 200 and a width of 10 the left bar covers
    // 190 to 200 and the right one 200 to 210.
    const float w = barWidth();
    return tapOf (tap).side == 0 ? x - w * 0.5f : x + w * 0.5f;
}

int RepeatView::displaySide (int tap) const
{
    // While linked, the bars of both sides show and edit the left data, so every repeat reports
    // side 0.
    return linked ? 0 : tapOf (tap).side;
}

float RepeatView::levelOnScreen (int tap) const
{
    return sampleAt (curves[(size_t) displaySide (tap)], tapOf (tap).pos);
}

int RepeatView::stepOnScreen (int tap) const
{
    // Repeats beyond the last stored step show that last step. writePitch() skips them, so drawing
    // on such a bar does not change the step it shows.
    const int index = juce::jlimit (0, qv::kPitchSteps - 1, tapOf (tap).index);
    return pitches[(size_t) displaySide (tap)][(size_t) index];
}

float RepeatView::levelAtY (float y) const
{
    const auto p = plot();
    // A few pixels at the top all give exactly full level, so 0 dB can be hit without aiming at a
    // single pixel.
    if (y <= kPlotTop + kTopSnap)
        return 1.0f;
    return heightToLevel ((kPlotTop + p.height - y) / p.height, decibels);
}

float RepeatView::levelToHeight (float level, bool inDecibels)
{
    // Written as a negated test so that NaN also ends up at height 0; it also keeps zero away from
    // the logarithm.
    if (! (level > 0.0f))
        return 0.0f;
    if (level >= 1.0f)
        return 1.0f;
    if (! inDecibels)
        return level;
    const float dB = 20.0f * std::log10 (level);
    // Linear in decibels between the floor at height 0 and 0 dB at height 1, so a level of half
    // the floor's decibels stands at 0.5. Whatever lies at or below the floor has no height.
    return dB <= kDecibelFloor ? 0.0f : 1.0f - dB / kDecibelFloor;
}

float RepeatView::heightToLevel (float height, bool inDecibels)
{
    // The inverse of levelToHeight(), except at the bottom: height 0 gives a level of exactly 0,
    // not the floor's level, so a bar can be drawn fully off.
    if (! (height > 0.0f))
        return 0.0f;
    if (height >= 1.0f)
        return 1.0f;
    if (! inDecibels)
        return height;
    return std::pow (10.0f, (1.0f - height) * kDecibelFloor / 20.0f);
}

int RepeatView::stepAtY (float y) const
{
    const auto p = plot();
    // The middle of the plot is 0 and its top edge is kMaxSemitones, so a point halfway between
    // them gives half of kMaxSemitones. A drag may leave the plot, hence the limits after
    // rounding.
    const float n = (kPlotTop + p.half - y) / p.half * (float) qv::kMaxSemitones;
    return (int) juce::jlimit ((long long) qv::kMinSemitones, (long long) qv::kMaxSemitones, roundHalfEven (n));
}

float RepeatView::valueAtY (float y) const
{
    return pitchMode ? (float) stepAtY (y) : levelAtY (y);
}

//==============================================================================
int RepeatView::tapAt (float x, int side) const
{
    if (plan.count < 1)
        return -1;

    // Picks the bar whose centre is nearest in x, however far away it is; on a tie the earlier one
    // in the plan wins. A side of -1 accepts all bars. While linked, side 0 matches the bars of
    // both sides, because displaySide() is 0 for all of them.
    int best = -1;
    float bestDistance = 1e9f;
    for (int i = 0; i < plan.count; ++i)
    {
        if (side >= 0 && displaySide (i) != side)
            continue;
        const float distance = std::abs (barX (i) - x);
        if (distance < bestDistance)
        {
            bestDistance = distance;
            best = i;
        }
    }
    return best;
}

void RepeatView::writeSegment (Curve& c, float posA, float valueA, float posB, float valueB)
{
    // The ends may come in either order, as a drag can go leftwards; from here on a is the lower
    // position and b the higher, both counted in curve points.
    const bool swap = posA > posB;
    const float vLow = swap ? valueB : valueA;
    const float vHigh = swap ? valueA : valueB;
    const double a = (qv::kCurvePoints - 1) * (double) (swap ? posB : posA);
    const double b = (qv::kCurvePoints - 1) * (double) (swap ? posA : posB);

    // Limits the index, so that an end at or past the edge of the curve cannot write outside the
    // array.
    auto at = [&c] (double j) -> float& { return c[(size_t) juce::jlimit (0, qv::kCurvePoints - 1, (int) j)]; };

    for (int j = (int) std::ceil (a); j <= (int) std::floor (b); ++j)
        at (j) = b > a ? vLow + (vHigh - vLow) * (float) ((j - a) / (b - a)) : vHigh;

    // Pin both ends so that sampling at either position gives back its value exactly.
    at (std::ceil (a)) = vLow;
    // A position usually falls between two points, so both get the value. If the curve had 101
    // points, position 0.255 would lie at 25.5; points 25 and 26 are then equal and interpolating
    // between them returns that value. Where both ends touch the same point, the higher position's
    // value is written last and stays.
    at (std::floor (a)) = vLow;
    at (std::ceil (b)) = vHigh;
    at (std::floor (b)) = vHigh;
}

void RepeatView::setTap (Curve& curve, int tap, float value) const
{
    if (! isTap (tap))
        return;

    // With a count of 1 there is no neighbour to slope towards, so the whole curve takes the
    // value.
    const auto& edited = tapOf (tap);
    if (edited.count == 1)
    {
        curve.fill (value);
        return;
    }

    for (int n = 0; n < plan.count; ++n)
    {
        // Only the bars directly before and after in the same chain matter. Each neighbour's level
        // is sampled before its segment is written and used as that segment's far end, so the
        // curve bends between the bars while the neighbours keep their height.
        const auto& neighbour = tapOf (n);
        if (neighbour.chain == edited.chain && std::abs (neighbour.index - edited.index) == 1)
            writeSegment (curve, neighbour.pos, sampleAt (curve, neighbour.pos), edited.pos, value);
    }
}

void RepeatView::writeLine (Curve& curve, int fromTap, float fromValue, int toTap, float toValue) const
{
    if (! isTap (fromTap) || ! isTap (toTap))
        return;

    // Sorts the two ends by index together with their values, so the steps below can rely on first
    // coming before last, whichever way the line was drawn.
    const bool forward = tapOf (fromTap).index <= tapOf (toTap).index;
    const auto& first = tapOf (forward ? fromTap : toTap);
    const auto& last = tapOf (forward ? toTap : fromTap);
    const float firstValue = forward ? fromValue : toValue;
    const float endValue = forward ? toValue : fromValue;

    // As a plain draw does for one bar, the curve runs straight from the unchanged repeats just
    // outside the line to its ends, so that no other repeat count finds a cliff there.
    const Curve before = curve;
    // Outer levels come from the untouched copy, as the first segment written may already have
    // changed points that the second one samples. The line itself follows after this loop, so its
    // own values hold at both ends.
    for (int n = 0; n < plan.count; ++n)
    {
        const auto& t = tapOf (n);
        if (t.chain != first.chain)
            continue;
        if (t.index == first.index - 1)
            writeSegment (curve, t.pos, sampleAt (before, t.pos), first.pos, firstValue);
        else if (t.index == last.index + 1)
            writeSegment (curve, last.pos, endValue, t.pos, sampleAt (before, t.pos));
    }
    if (first.count == 1)
        curve.fill (toValue);
    else
        writeSegment (curve, first.pos, firstValue, last.pos, endValue);
}

void RepeatView::writePitch (Steps& pitch, int fromTap, float fromValue, int toTap, float toValue) const
{
    if (! isTap (fromTap) || ! isTap (toTap))
        return;

    // i1 and i2 keep the direction of the drag for the interpolation, while lo and hi only bound
    // the range.
    const int i1 = tapOf (fromTap).index;
    const int i2 = tapOf (toTap).index;
    const int lo = std::min (i1, i2);
    const int hi = std::max (i1, i2);
    const int chain = tapOf (toTap).chain;

    for (int n = 0; n < plan.count; ++n)
    {
        const auto& t = tapOf (n);
        const int k = t.index;
        // Leaves out repeats of the other chain or side, those outside the line, and those that
        // have no stored step.
        if (t.chain != chain || displaySide (n) != editSide || k < lo || k > hi || k >= qv::kPitchSteps)
            continue;
        // From index 2 at 0 to index 5 at 7, indices 3 and 4 come to 2.33 and 4.67 and are stored
        // as 2 and 5. Drawing leftwards gives the same, as numerator and denominator both change
        // sign. With one index only, the division by zero is avoided and toValue is used.
        const float value = hi > lo ? fromValue + (toValue - fromValue) * (float) (k - i1) / (float) (i2 - i1)
                                    : toValue;
        pitch[(size_t) k] = (int) roundHalfEven (value);
    }
}

//==============================================================================
void RepeatView::mouseDown (const juce::MouseEvent& e)
{
    // Returns before dragging is set, so the drag and release that belong to a menu click change
    // nothing.
    if (e.mods.isPopupMenu())
    {
        showMenu (e.position);
        return;
    }

    const int tap = tapAt (e.position.x, -1);
    if (tap < 0)
        return;

    dragging = true;
    pressMoved = false;
    // The second press of a double-click leaves the flag alone, because mouseDoubleClick() still
    // has to learn whether the first click drew something.
    if (e.getNumberOfClicks() < 2)
        firstClickDrew = false;
    lineDrag = e.mods.isShiftDown();
    // Fixed for the whole gesture: mouseDrag() then looks for bars on this side only.
    editSide = linked ? 0 : tapOf (tap).side;
    // The name the edit is finished under, for example "left level line" or "linked pitch draw".
    gestureName = channelWord (editSide) + (pitchMode ? "pitch " : "level ") + (lineDrag ? "line" : "draw");
    const float v = valueAtY (e.position.y);

    // Shift joins the previous edit only when it was made in this mode, on this side and chain.
    const bool joinsLast = lineDrag && isTap (lastTap) && lastPitchMode == pitchMode
                           && displaySide (lastTap) == editSide && tapOf (lastTap).chain == tapOf (tap).chain;
    // If the last edit ended on repeat 2, a Shift click on repeat 6 draws the line from 2 to 6
    // with the old value at its start. Otherwise the line starts at the pressed bar, and a later
    // drag stretches it from there.
    anchorTap = joinsLast ? lastTap : tap;
    anchorValue = joinsLast ? lastValue : v;
    hoverTap = tap;

    if (pitchMode)
    {
        // The state at the press is kept, as a Shift drag builds its line anew from it on each
        // movement.
        dragStartPitch = pitches[(size_t) editSide];
        auto p = dragStartPitch;
        writePitch (p, anchorTap, anchorValue, tap, v);
        processor.setPitch (p, channelForEdit());
    }
    else
    {
        dragStartCurve = curves[(size_t) editSide];
        auto c = dragStartCurve;
        if (lineDrag)
            writeLine (c, anchorTap, anchorValue, tap, v);
        else
            setTap (c, tap, v);
        processor.setCurve (c, channelForEdit());
    }

    // Reads the edit back at once, so that the next mouseDrag() paints on from a curve or steps
    // that already hold this press.
    refresh();
    lastTap = tap;
    lastValue = v;
    lastPitchMode = pitchMode;
}

void RepeatView::mouseDrag (const juce::MouseEvent& e)
{
    // Searching editSide only keeps a drag from jumping between left and right bars that stand
    // side by side.
    const int tap = tapAt (e.position.x, editSide);
    if (tap < 0 || ! dragging)
        return;

    hoverTap = tap;
    // Tells a plain click from a drag; only a click that did not move may be merged with the reset
    // of a double-click.
    pressMoved = true;
    const float v = valueAtY (e.position.y);

    if (pitchMode)
    {
        // A Shift drag redraws one line from the press state; a plain drag paints on.
        auto p = lineDrag ? dragStartPitch : pitches[(size_t) editSide];
        writePitch (p, anchorTap, anchorValue, tap, v);
        // A plain drag moves its anchor along, so each piece joins the one before. A Shift line
        // keeps the anchor where it began.
        if (! lineDrag)
        {
            anchorTap = tap;
            anchorValue = v;
        }
        lastTap = tap;
        lastValue = v;
        processor.setPitch (p, channelForEdit());
        refresh();
        return;
    }

    lastTap = tap;
    lastValue = v;
    if (lineDrag)
    {
        // Starting from the press state gives the bars back their earlier levels when the pointer
        // returns and the line gets shorter.
        auto c = dragStartCurve;
        writeLine (c, anchorTap, anchorValue, tap, v);
        processor.setCurve (c, channelForEdit());
        refresh();
        return;
    }

    // Join the previous drag point so that a fast movement leaves no gaps.
    auto c = curves[(size_t) editSide];
    // Moving fast from bar 2 to bar 6 first sets bar 6 with slopes to bars 5 and 7, then lays a
    // straight segment from 2 to 6 over it, which also covers bars 3 to 5.
    setTap (c, tap, v);
    if (tap != anchorTap)
        writeSegment (c, tapOf (anchorTap).pos, anchorValue, tapOf (tap).pos, v);
    processor.setCurve (c, channelForEdit());
    refresh();
    anchorTap = tap;
    anchorValue = v;
}

void RepeatView::mouseUp (const juce::MouseEvent& e)
{
    // The second press of a double-click is followed by its reset, which makes the one step
    // together with what the first click drew.
    if (e.getNumberOfClicks() >= 2)
    {
        dragging = false;
        return;
    }
    // endGesture() stands first so that it runs whether or not the pointer moved; the other way
    // round, && would skip it after a drag and leave the edit unfinished.
    firstClickDrew = endGesture() && ! pressMoved;
}

bool RepeatView::endGesture()
{
    // Without an open gesture this does nothing and returns false, so the destructor, undo and
    // reset may call it at any time. Clearing the flag before finishing means that one drag is
    // finished once.
    if (! dragging)
        return false;
    dragging = false;
    return processor.finishDrawnEdit (gestureName);
}

void RepeatView::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu())
        return;
    // Reads the flag and clears it in one go; it has to be read here, since resetSide() clears it
    // as well.
    const bool joinFirstClick = std::exchange (firstClickDrew, false);
    resetSide (sideAt (e.position.x), joinFirstClick);
}

juce::String RepeatView::channelWord (int side) const
{
    // Carries its trailing space, since mouseDown() puts the name together without separators.
    return linked ? "linked " : side == 0 ? "left " : "right ";
}

int RepeatView::sideAt (float x) const
{
    const int tap = tapAt (x, -1);
    // Falls back to side 0 while linked, and also when there is no bar to be near.
    return tap >= 0 && ! linked ? tapOf (tap).side : 0;
}

juce::String RepeatView::resetText (int side) const
{
    const juce::String which = linked ? "" : side == 0 ? "left " : "right ";
    return "Reset " + which + (pitchMode ? "pitch" : "levels");
}

void RepeatView::resetSide (int side, bool joinNewest)
{
    // A drag still open becomes a step of its own before the reset starts. editSide is set ahead
    // of the channelForEdit() calls, as in mouseDown().
    endGesture();
    firstClickDrew = false;
    editSide = side;
    if (pitchMode)
        processor.setPitch (Steps {}, channelForEdit());
    else
        processor.setCurve (QuorvelProcessor::defaultCurve(), channelForEdit());

    refresh();
    // Uses the menu's wording in lower case as the edit's name, such as "reset left levels".
    // joinNewest is set when the first click of a double-click drew, so that one undo takes back
    // both.
    processor.finishDrawnEdit (resetText (side).toLowerCase(), joinNewest);
}

void RepeatView::undo()
{
    // Closes an unfinished drag first, so that it is in the history before the step back is taken.
    endGesture();
    firstClickDrew = false;
    processor.undoEdit();
    refresh();
}

void RepeatView::redo()
{
    endGesture();
    firstClickDrew = false;
    processor.redoEdit();
    refresh();
}

void RepeatView::setDecibelScale (bool on)
{
    // The processor holds the setting and refresh() copies it into decibels. Only the scale
    // changes: the stored curve stays as it is and its bars get new heights.
    processor.setLevelViewInDecibels (on);
    processor.notifyDrawnDataChanged();
    refresh();
    repaint();
}

juce::PopupMenu RepeatView::makeMenu (juce::Point<float> position)
{
    const auto& history = processor.editHistory();
    const auto undoName = history.undoName();
    const auto redoName = history.redoName();
    const int side = sideAt (position.x);
    // The menu is shown asynchronously and the view may be gone by the time an item is chosen. The
    // actions therefore capture this pointer, which becomes null when the view is deleted, and
    // check it before use.
    juce::Component::SafePointer<RepeatView> safe (this);

    juce::PopupMenu menu;
    menu.addItem (juce::PopupMenu::Item (undoName.isEmpty() ? "Undo" : "Undo " + undoName)
                      .setEnabled (undoName.isNotEmpty())
                      .setAction ([safe] { if (safe != nullptr) safe->undo(); }));
    menu.addItem (juce::PopupMenu::Item (redoName.isEmpty() ? "Redo" : "Redo " + redoName)
                      .setEnabled (redoName.isNotEmpty())
                      .setAction ([safe] { if (safe != nullptr) safe->redo(); }));
    menu.addSeparator();
    // The side is settled from where the menu was opened, not from where the pointer is when the
    // item is chosen.
    menu.addItem (juce::PopupMenu::Item (resetText (side)).setAction ([safe, side] { if (safe != nullptr) safe->resetSide (side); }));
    if (! pitchMode)
    {
        // The tick and the action share this one value, so choosing the item gives the opposite of
        // what the menu showed.
        const bool on = decibels;
        menu.addSeparator();
        menu.addItem (juce::PopupMenu::Item (kDecibelScaleText).setTicked (on).setAction ([safe, on] {
            if (safe != nullptr)
                safe->setDecibelScale (! on);
        }));
    }
    return menu;
}

void RepeatView::showMenu (juce::Point<float> position)
{
    makeMenu (position).showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this).withMousePosition());
}

void RepeatView::mouseMove (const juce::MouseEvent& e)
{
    const int tap = tapAt (e.position.x, -1);
    // Moving within the reach of one bar costs no repaint.
    if (tap != hoverTap)
    {
        hoverTap = tap;
        repaint();
    }
}

void RepeatView::mouseExit (const juce::MouseEvent&)
{
    if (hoverTap != -1)
    {
        hoverTap = -1;
        repaint();
    }
}

//==============================================================================
juce::String RepeatView::levelText (float level)
{
    // Levels up to kOffLevel read "off", which also keeps zero and NaN out of the logarithm.
    if (! (level > kOffLevel))
        return "off";
    // Tenths, and never "-0.0": a full bar reads 0.0 dB.
    const double tenths = std::round (200.0 * std::log10 ((double) level));
    // A level of 0.5 gives -60 tenths and reads -6.0 dB; 0.999 rounds to negative zero, which
    // compares equal to 0.0 and is replaced by plain zero.
    return juce::String (tenths == 0.0 ? 0.0 : tenths / 10.0, 1) + " dB";
}

juce::String RepeatView::layoutText (const juce::String& label, const qv::Layout& layout)
{
    // Reads like "L 8 x 375 ms".
    return label + " " + juce::String (layout.repeats) + " x " + juce::String (roundHalfEven (layout.ms)) + " ms";
}

juce::String RepeatView::hoverText (int tap) const
{
    const auto& t = tapOf (tap);
    // Both numbers appear only while steps are being edited with stacking on, where the drawn step
    // and the played pitch can differ. In the other cases the played pitch is shown.
    const juce::String pitch = stacked && pitchMode
                                   ? signedText (stepOnScreen (tap)) + " st (plays " + signedText (t.semitones) + " st)"
                                   : signedText (t.semitones) + " st";
    // The same time format as the axis below, and separators that cannot read as minus signs.
    return juce::String (t.side == 0 ? "L" : "R") + "  repeat " + juce::String (t.index + 1) + kSeparator
           + timeLabelText (tapTimeMs (tap)) + kSeparator + levelText (levelOnScreen (tap)) + kSeparator + pitch;
}

juce::String RepeatView::readoutText() const
{
    // The hovered bar takes precedence over the summary of the whole setup.
    if (isTap (hoverTap))
        return hoverText (hoverTap);
    if (plan.pingPong)
        return "Ping-pong  -  " + juce::String (plan.count) + " repeats";
    if (setup.stereo)
        return layoutText ("L", setup.left) + "    " + layoutText ("R", setup.right);
    return layoutText ({}, setup.left);
}

juce::String RepeatView::bubbleText (int tap) const
{
    const int n = stepOnScreen (tap);
    auto text = signedText (n) + " st";
    const int plays = tapOf (tap).semitones;
    // The played pitch is added only where it differs from the drawn step, as in "+7 st  (+14)".
    if (stacked && plays != n)
        text += "  (" + signedText (plays) + ")";
    return text;
}

std::vector<RepeatView::TimeLabel> RepeatView::timeLabels() const
{
    std::vector<double> times;
    times.reserve ((size_t) plan.count);
    for (int i = 0; i < plan.count; ++i)
        times.push_back (tapTimeMs (i));
    // The plan may mix the repeats of two sides, and the spacing test below needs the times in
    // rising order.
    std::sort (times.begin(), times.end());

    std::vector<TimeLabel> labels;
    float lastX = -1e9f;
    for (const double t : times)
    {
        const float x = timeToX (t);
        // Measured from the last label kept, not from the last time seen. With a minimum of 40
        // pixels, times at x = 50, 70 and 95 keep the labels at 50 and 95.
        if (x - lastX < kMinLabelSpacing)
            continue;
        labels.push_back ({ x, timeLabelText (t) });
        lastX = x;
    }
    return labels;
}

float RepeatView::bubbleTextWidth (const juce::String& text) const
{
    return bubbleFont().getStringWidthFloat (text);
}

//==============================================================================
void RepeatView::paint (juce::Graphics& g)
{
    // Later parts cover earlier ones: the readout's backing has to come after the bars, and the
    // pitch bubble goes on top of everything.
    const auto p = plot();

    g.setColour (ui::panel);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), (float) ui::kViewCornerRadius);
    g.setFont (ui::font (11.0f));

    paintValueGrid (g, p);

    g.setColour (ui::text.withAlpha (kTimeAxisAlpha));
    g.fillRect (juce::Rectangle<float> (kPlotLeft, kPlotTop, 2.0f, p.height));

    paintBars (g, p);
    paintTimeLabels (g, p);
    paintReadout (g, p);

    if (pitchMode && isTap (hoverTap))
        paintPitchBubble (g, p);
}

void RepeatView::paintValueGrid (juce::Graphics& g, const Plot& p) const
{
    auto gridLine = [&] (float y, const juce::String& label, juce::Colour line)
    {
        if (p.width > 0.0f)
        {
            g.setColour (line);
            // Cutting y to a whole pixel keeps the one-pixel line sharp instead of spread over two
            // rows.
            g.fillRect (juce::Rectangle<float> (kPlotLeft, std::trunc (y), p.width, 1.0f));
        }
        g.setColour (ui::dim);
        g.drawText (label, juce::Rectangle<float> (0.0f, y - 7.0f, 38.0f, 14.0f), juce::Justification::centredRight, true);
    };

    if (pitchMode)
    {
        for (const int n : { -24, -12, 0, 12, 24 })
        {
            const float y = p.mid - ((float) n / (float) qv::kMaxSemitones) * p.half;
            gridLine (y, signedText (n) + " st", n == 0 ? ui::dim.withAlpha (kZeroLineAlpha) : ui::grid);
        }
        return;
    }

    // Gains with their labels, since a bar's height is the gain itself on this scale: 0.5011872 is
    // 10^(-6/20), so the -6 dB line lies about halfway up.
    static constexpr std::array<std::pair<float, const char*>, 4> levels { {
        { 1.0f, "0 dB" }, { 0.5011872f, "-6 dB" }, { 0.2511886f, "-12 dB" }, { 0.1258925f, "-18 dB" } } };
    static constexpr std::array<std::pair<float, const char*>, 5> decibelLevels { {
        { 0.0f, "0 dB" }, { -12.0f, "-12 dB" }, { -24.0f, "-24 dB" }, { -36.0f, "-36 dB" }, { -48.0f, "-48 dB" } } };
    // Uses the same formula as levelToHeight(), so a bar of -12 dB ends exactly on the -12 dB
    // line.
    if (decibels)
        for (const auto& [dB, label] : decibelLevels)
            gridLine (p.bottom - (1.0f - dB / kDecibelFloor) * p.height, label, ui::grid);
    else
        for (const auto& [v, label] : levels)
            gridLine (p.bottom - v * p.height, label, ui::grid);

    if (p.width > 0.0f)
    {
        g.setColour (ui::grid);
        g.fillRect (juce::Rectangle<float> (kPlotLeft, std::trunc (p.bottom), p.width, 1.0f));
    }
}

void RepeatView::paintBars (juce::Graphics& g, const Plot& p) const
{
    const float w = barWidth();
    const auto rightColour = accent.interpolatedWith (juce::Colours::white, kRightSideWhiteness);
    std::array<juce::Path, 2> chainLines;

    for (int i = 0; i < plan.count; ++i)
    {
        const auto& t = tapOf (i);
        const float bx = barX (i);
        const auto c = t.side == 0 ? accent : rightColour;
        const auto body = c.withAlpha (i == hoverTap ? kHoverBarAlpha : kBarAlpha);
        juce::Point<float> point;

        if (pitchMode)
        {
            // The body reaches from the zero line to the step, upwards or downwards, which is why
            // its top is the smaller y and its height the absolute difference.
            const float yv = p.mid - ((float) stepOnScreen (i) / (float) qv::kMaxSemitones) * p.half;
            g.setColour (body);
            g.fillRect (juce::Rectangle<float> (bx - w * 0.5f, std::min (yv, p.mid), w, std::abs (yv - p.mid)));
            g.setColour (c);
            g.fillRect (juce::Rectangle<float> (bx - w * 0.5f, yv - 1.0f, w, 2.0f));
            // The line follows what each repeat plays, which differs from the drawn steps when stacking.
            point = { bx, p.mid - ((float) t.semitones / (float) qv::kMaxSemitones) * p.half };
        }
        else
        {
            const float v = levelToHeight (levelOnScreen (i), decibels);
            const float y = p.bottom - v * p.height;
            g.setColour (body);
            g.fillRect (juce::Rectangle<float> (bx - w * 0.5f, y, w, v * p.height));
            g.setColour (c);
            g.fillRect (juce::Rectangle<float> (bx - w * 0.5f, y, w, 2.0f));
            point = { bx, y };
        }

        auto& line = chainLines[(size_t) juce::jlimit (0, 1, t.chain)];
        // Index 0 opens the chain's line and the others extend it, so the plan has to list each
        // chain's repeats in rising order from index 0; otherwise the line would run back and
        // forth.
        if (t.index == 0)
            line.startNewSubPath (point);
        else
            line.lineTo (point);
    }

    const juce::PathStrokeType stroke (kChainLineThickness, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);
    g.setColour (accent.withAlpha (kChainLineAlpha));
    g.strokePath (chainLines[0], stroke);
    g.setColour (rightColour.withAlpha (kChainLineAlpha));
    g.strokePath (chainLines[1], stroke);
}

void RepeatView::paintTimeLabels (juce::Graphics& g, const Plot& p) const
{
    g.setColour (ui::dim);
    g.setFont (ui::font (11.0f));
    for (const auto& label : timeLabels())
        g.drawText (label.text, juce::Rectangle<float> (label.x - 30.0f, p.bottom + 3.0f, 60.0f, 16.0f),
                    juce::Justification::centred, true);
}

std::vector<juce::Rectangle<float>> RepeatView::valueMarks() const
{
    const auto p = plot();
    const float w = barWidth();
    std::vector<juce::Rectangle<float>> marks;
    marks.reserve ((size_t) plan.count + 1);
    for (int i = 0; i < plan.count; ++i)
    {
        // Has to give the same y as paintBars(), as these boxes stand for the bar ends that the
        // readout must not hide. Each box runs from one pixel above the value to three below.
        const float y = pitchMode ? p.mid - ((float) stepOnScreen (i) / (float) qv::kMaxSemitones) * p.half
                                  : p.bottom - levelToHeight (levelOnScreen (i), decibels) * p.height;
        marks.push_back ({ barX (i) - w * 0.5f, y - 1.0f, w, 4.0f });
    }
    if (pitchMode && isTap (hoverTap))
        marks.push_back (pitchBubbleBounds());
    return marks;
}

juce::Rectangle<float> RepeatView::readoutBounds() const
{
    const auto p = plot();
    const auto area = readoutArea (p);
    // Limited to the area, so a long text is cut when drawn instead of pushing the box out to the
    // left.
    const float textWidth = std::min (area.getWidth(), readoutFont().getStringWidthFloat (readoutText()));
    const auto topRight = area.withLeft (area.getRight() - textWidth).expanded (kReadoutPadding, 1.0f);
    const auto topLeft = area.withWidth (textWidth).expanded (kReadoutPadding, 1.0f);
    const float lowY = p.bottom - topRight.getHeight() - 4.0f;

    // The first place that hides no bar's top and not the pitch bubble; else the least crowded.
    const juce::Rectangle<float> places[] { topRight, topLeft, topRight.withY (lowY), topLeft.withY (lowY) };
    const auto marks = valueMarks();
    auto best = places[0];
    // One more than can be covered, so the first place is taken at the start. The strict
    // comparison below lets the earlier place win a tie: with 3, 1, 1 and 2 marks covered, the top
    // left is chosen.
    size_t fewest = marks.size() + 1;
    for (const auto& place : places)
    {
        const auto covered = (size_t) std::count_if (marks.begin(), marks.end(), [&place] (const auto& m) { return m.intersects (place); });
        if (covered < fewest)
        {
            fewest = covered;
            best = place;
        }
        if (covered == 0)
            break;
    }
    return best;
}

void RepeatView::paintReadout (juce::Graphics& g, const Plot&) const
{
    // On a backing of the panel's colour, so that bars near 0 dB cannot swallow the text.
    const auto box = readoutBounds();
    g.setColour (ui::panel);
    g.fillRoundedRectangle (box, kReadoutCorner);
    g.setColour (ui::text);
    g.setFont (readoutFont());
    // Room to the left, so that rounding never turns the last letters into an ellipsis.
    g.drawText (readoutText(), box.reduced (kReadoutPadding, 1.0f).withTrimmedLeft (-kReadoutPadding), juce::Justification::topRight, true);
}

juce::Rectangle<float> RepeatView::pitchBubbleBounds() const
{
    const auto p = plot();
    // hoverTap must be a valid repeat here; the callers check that with isTap() first.
    const int n = stepOnScreen (hoverTap);
    const auto text = bubbleText (hoverTap);
    const float bw = bubbleTextWidth (text) + 16.0f;
    const float W = (float) getWidth();
    const float H = (float) getHeight();

    const float yv = p.mid - ((float) n / (float) qv::kMaxSemitones) * p.half;
    // The bubble goes beyond the bar's end, above it for zero and positive steps and below it for
    // negative ones, so it keeps clear of the bar's body.
    const float centre = n >= 0 ? yv - kBubbleLift : yv + kBubbleLift;
    float y0 = centre - kBubbleHeight * 0.5f;
    float x0 = barX (hoverTap) - bw * 0.5f;

    // Keep the bubble inside the view, two pixels from its edges.
    x0 = std::min (x0, std::max (0.0f, W - 4.0f - bw) + 2.0f);
    // Applied after the right-hand limit, so in a view too narrow for the bubble the left edge
    // wins.
    if (x0 < 2.0f)
        x0 = 2.0f;
    y0 = std::min (y0, std::max (0.0f, H - 4.0f - kBubbleHeight) + 2.0f);
    if (y0 < 2.0f)
        y0 = 2.0f;

    // A view smaller than the bubble shrinks it as well, leaving two pixels free on each side.
    return { x0, y0, std::min (bw, std::max (0.0f, W - 4.0f)), std::min (kBubbleHeight, std::max (0.0f, H - 4.0f)) };
}

void RepeatView::paintPitchBubble (juce::Graphics& g, const Plot&) const
{
    const auto box = pitchBubbleBounds();
    const auto text = bubbleText (hoverTap);
    // Taken from JUCE's own bubble colours, so this bubble follows whatever is set for the value
    // bubbles of the sliders.
    g.setColour (findColour (juce::BubbleComponent::backgroundColourId));
    g.fillRoundedRectangle (box, 4.0f);
    g.setColour (findColour (juce::BubbleComponent::outlineColourId));
    g.drawRoundedRectangle (box, 4.0f, 1.0f);
    g.setColour (ui::text);
    g.setFont (bubbleFont());
    g.drawText (text, box, juce::Justification::centred, true);
}
