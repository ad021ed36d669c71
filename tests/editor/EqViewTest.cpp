/*
 * Feeds an EqView made-up mouse, wheel, key and menu input and checks the parameters it writes,
 * the gestures the host sees, the readout texts, the drawn curves and the spectrum. Parameters go
 * in through the fixture's set and band; refresh then brings them into the view and empties the
 * analysers' queues, as the editor's tick would. HostLog is attached after the setup of a test, so
 * that its events are those of the gesture under test. Expected responses come from analog
 * formulas written out here, and repeated paints are compared with those of a new view.
 */
#include "editor/EqView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>

namespace
{
/** Records what the host would see of each parameter: gesture begins, value sets and ends. */
struct HostLog : juce::AudioProcessorListener
{
    std::vector<juce::String> events;

    static juce::String idOf (juce::AudioProcessor* p, int index)
    {
        return dynamic_cast<juce::AudioProcessorParameterWithID*> (p->getParameters()[index])->paramID;
    }
    void audioProcessorParameterChanged (juce::AudioProcessor* p, int index, float) override { events.push_back ("set " + idOf (p, index)); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor* p, int index) override { events.push_back ("begin " + idOf (p, index)); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor* p, int index) override { events.push_back ("end " + idOf (p, index)); }

    // Collects the IDs of gestures that come as begin, set and end in three successive events. A
    // drag with two sets, or gestures of two parameters woven together, are therefore not listed.
    // The 6 skips "begin "; comparing i + 2 with the size keeps the unsigned arithmetic right for
    // a log of fewer than three events.
    std::vector<juce::String> completeGestures() const
    {
        std::vector<juce::String> ids;
        for (size_t i = 0; i + 2 < events.size(); ++i)
            if (events[i].startsWith ("begin ") && events[i + 1] == "set " + events[i].substring (6) && events[i + 2] == "end " + events[i].substring (6))
                ids.push_back (events[i].substring (6));
        return ids;
    }
    int count (const juce::String& event) const { return (int) std::count (events.begin(), events.end(), event); }
};

struct EqViewFixture : ::testing::Test
{
    QuorvelProcessor proc;
    EqView view { proc };
    HostLog host;

    EqViewFixture()
    {
        view.setSize (888, 240);  // the editor's layout: plot 830 x 208 from (44, 10)
        view.setVisible (true);
        view.refresh();
    }
    // Members are destroyed in reverse order, host first, so the processor has to let go of it
    // before that.
    ~EqViewFixture() override { proc.removeListener (&host); }

    void listen() { proc.addListener (&host); }

    // Takes the value in the parameter's own unit, such as Hz or dB, and converts it to the 0 to 1
    // that the host call expects.
    void set (const juce::String& id, float value)
    {
        auto* p = proc.parameters().getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }
    // Bands are counted from 0 here and in the view, but from 1 in the parameter IDs: band 1 of
    // the pre stage has "pre2Freq".
    float value (int band, const char* suffix) const
    {
        return proc.parameters().getRawParameterValue (QuorvelProcessor::eqParamId (view.stage, band, suffix))->load();
    }
    // Writes the five settings before the band is switched on, for the stage that the view shows,
    // and refreshes so that the view's own copy of the bands is up to date.
    void band (int k, int type, float freq, float gain, float q = 1.0f, int slope = 2)
    {
        const int stage = view.stage;
        set (QuorvelProcessor::eqParamId (stage, k, "Type"), (float) type);
        set (QuorvelProcessor::eqParamId (stage, k, "Freq"), freq);
        set (QuorvelProcessor::eqParamId (stage, k, "Gain"), gain);
        set (QuorvelProcessor::eqParamId (stage, k, "Q"), q);
        set (QuorvelProcessor::eqParamId (stage, k, "Slope"), (float) slope);
        set (QuorvelProcessor::eqParamId (stage, k, "On"), 1.0f);
        view.refresh();
    }

    juce::MouseEvent mouse (juce::Point<float> at, juce::ModifierKeys mods = {}, juce::Point<float> downAt = {}) 
    {
        const auto now = juce::Time::getCurrentTime();
        return { juce::Desktop::getInstance().getMainMouseSource(), at, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                 &view, &view, now, downAt, now, 1, false };
    }
    // Moves in two steps, to half the way and then to the end, so a drag writes each moved value
    // twice.
    void drag (juce::Point<float> from, juce::Point<float> by, juce::ModifierKeys mods = {})
    {
        view.mouseDown (mouse (from, mods, from));
        view.mouseDrag (mouse (from + by * 0.5f, mods, from));
        view.mouseDrag (mouse (from + by, mods, from));
        view.mouseUp (mouse (from + by, mods, from));
    }
    void wheel (juce::Point<float> at, float deltaY, juce::ModifierKeys mods = {})
    {
        juce::MouseWheelDetails details {};
        details.deltaY = deltaY;
        view.mouseWheelMove (mouse (at, mods), details);
    }
    juce::Point<float> at (double freq, double gain) const { return { view.freqToX (freq), view.gainToY (gain) }; }

    const juce::ModifierKeys shift { juce::ModifierKeys::shiftModifier };
};

} // namespace

//==============================================================================
TEST_F (EqViewFixture, NodeAtReachesElevenPixelsAndPrefersTheLowerBand)
{
    band (2, qv::kEqBell, 1000.0f, 6.0f);
    const auto node = at (1000.0, 6.0);
    EXPECT_EQ (view.nodeAt (node + juce::Point<float> (10.9f, 0.0f)), 2);
    // The reach is just under 11 pixels: 10.9 hits, 11.0 does not. The result is a band index, or
    // -1 for none.
    EXPECT_EQ (view.nodeAt (node + juce::Point<float> (0.0f, -11.0f)), -1);

    band (4, qv::kEqBell, 1000.0f, 6.0f);  // exactly on top of band 3
    EXPECT_EQ (view.nodeAt (node), 2);
    set ("pre3On", 0.0f);
    view.refresh();
    EXPECT_EQ (view.nodeAt (node), 4);  // bands that are off are not hit

    listen();
    view.mouseDown (mouse (node + juce::Point<float> (0.0f, 12.0f)));
    EXPECT_EQ (view.selected, -1);
    EXPECT_EQ (view.dragging, -1);
    EXPECT_TRUE (host.events.empty());
}

TEST_F (EqViewFixture, DoubleClickOnEmptySpaceAddsTheBandThatFitsThePlace)
{
    // The place picks the type: near either end of the axis a point above 0 dB makes a shelf and
    // one below a cut, while the middle makes a bell. Cuts have no use for a gain and get 0;
    // 0.7071 is 1 / sqrt (2), the Q of a flat Butterworth response.
    struct Case { double freq, gain; int type; float gainSet, q; };
    const Case cases[] {
        { 30.0, 6.0, qv::kEqLowShelf, 6.0f, 0.7071f },
        { 30.0, -6.0, qv::kEqLowCut, 0.0f, 0.7071f },
        { 1000.0, 4.0, qv::kEqBell, 4.0f, 1.0f },
        { 15000.0, 6.0, qv::kEqHighShelf, 6.0f, 0.7071f },
        { 15000.0, -6.0, qv::kEqHighCut, 0.0f, 0.7071f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.freq) + " Hz, " + juce::String (c.gain) + " dB");
        // Clears the band added in the previous round and makes the second slot the first free
        // one.
        for (int k = 0; k < 6; ++k)
            set (QuorvelProcessor::eqParamId (0, k, "On"), k == 0 ? 1.0f : 0.0f);  // slot 1 taken
        view.refresh();
        proc.addListener (&host);
        host.events.clear();

        view.mouseDoubleClick (mouse (at (c.freq, c.gain)));
        proc.removeListener (&host);

        EXPECT_EQ (host.completeGestures(), (std::vector<juce::String> { "pre2Type", "pre2Freq", "pre2Gain", "pre2Q", "pre2Slope", "pre2On" }));
        // Six parameters with begin, set and end each make 18 events, so nothing else was written.
        // On comes last, after the band's other values.
        EXPECT_EQ (host.events.size(), 18u);
        EXPECT_EQ ((int) value (1, "Type"), c.type);
        EXPECT_NEAR (value (1, "Freq"), c.freq, c.freq * 1e-4);
        EXPECT_NEAR (value (1, "Gain"), c.gainSet, 0.006);
        EXPECT_NEAR (value (1, "Q"), c.q, 1e-4);
        EXPECT_EQ ((int) value (1, "Slope"), 2);
        EXPECT_GT (value (1, "On"), 0.5f);
        EXPECT_EQ (view.selected, 1);
    }
}

TEST_F (EqViewFixture, DoubleClickWithAllSixBandsOnChangesNothing)
{
    for (int k = 0; k < 6; ++k)
        band (k, qv::kEqBell, 100.0f * (float) (k + 1), 0.0f);
    listen();
    // The six nodes lie at 100 to 600 Hz on the 0 dB line, far from this point, so the click
    // cannot be taken for the removal of one.
    view.mouseDoubleClick (mouse (at (5000.0, 12.0)));
    EXPECT_TRUE (host.events.empty());
}

TEST_F (EqViewFixture, DoubleClickOrAltClickOnANodeRemovesItAsOneGesture)
{
    band (0, qv::kEqBell, 500.0f, 3.0f);
    band (1, qv::kEqBell, 4000.0f, -3.0f);
    listen();

    view.mouseDoubleClick (mouse (at (500.0, 3.0)));
    view.mouseDown (mouse (at (4000.0, -3.0), juce::ModifierKeys::altModifier));

    EXPECT_EQ (host.completeGestures(), (std::vector<juce::String> { "pre1On", "pre2On" }));
    // Two gestures of three events: removal writes the On switch and leaves the band's other
    // settings as they were.
    EXPECT_EQ (host.events.size(), 6u);
    EXPECT_LT (value (0, "On"), 0.5f);
    EXPECT_LT (value (1, "On"), 0.5f);
    EXPECT_EQ (view.selected, -1);
    EXPECT_EQ (view.hover, -1);
}

TEST_F (EqViewFixture, PlainGesturesRemoveABandWithoutAlt)
{
    // Window managers keep Alt-click; Ctrl/Cmd-click and Delete or Backspace on the selected node
    // remove a band as one gesture, and a key with nothing selected, or held with a modifier, does not.
    const auto ctrl = juce::ModifierKeys (juce::ModifierKeys::commandModifier);
    // Each entry plays one gesture and returns whether it was taken. mouseDown returns nothing, so
    // the ctrl-click entry reports true itself; the key entries first click the node to select it.
    const std::vector<std::pair<const char*, std::function<bool (EqViewFixture&)>>> gestures {
        { "ctrl-click", [ctrl] (EqViewFixture& f) { f.view.mouseDown (f.mouse (f.at (500.0, 3.0), ctrl)); return true; } },
        { "delete", [] (EqViewFixture& f)
          {
              f.view.mouseDown (f.mouse (f.at (500.0, 3.0)));
              f.view.mouseUp (f.mouse (f.at (500.0, 3.0)));
              return f.view.keyPressed (juce::KeyPress (juce::KeyPress::deleteKey));
          } },
        { "backspace", [] (EqViewFixture& f)
          {
              f.view.mouseDown (f.mouse (f.at (500.0, 3.0)));
              f.view.mouseUp (f.mouse (f.at (500.0, 3.0)));
              return f.view.keyPressed (juce::KeyPress (juce::KeyPress::backspaceKey));
          } },
    };
    for (const auto& [name, gesture] : gestures)
    {
        // Switches the band on again after the round before, ahead of listen so that the log holds
        // the gesture alone.
        band (0, qv::kEqBell, 500.0f, 3.0f);
        host.events.clear();
        listen();
        EXPECT_TRUE (gesture (*this)) << name;
        proc.removeListener (&host);
        EXPECT_LT (value (0, "On"), 0.5f) << name;
        // The click that selects the node may open gestures of its own, so the log is searched for
        // pre1On and not compared as a whole.
        EXPECT_EQ (host.count ("begin pre1On"), 1) << name;
        EXPECT_EQ (host.count ("end pre1On"), 1) << name;
    }

    band (0, qv::kEqBell, 500.0f, 3.0f);
    view.selected = -1;
    EXPECT_FALSE (view.keyPressed (juce::KeyPress (juce::KeyPress::deleteKey)));
    view.selected = 0;
    EXPECT_FALSE (view.keyPressed (juce::KeyPress (juce::KeyPress::deleteKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_FALSE (view.keyPressed (juce::KeyPress ('z', juce::ModifierKeys::commandModifier, 0)));  // undo is the editor's
    EXPECT_GT (value (0, "On"), 0.5f);
}

TEST_F (EqViewFixture, DragMovesFrequencyAndGainInsideOneGesture)
{
    band (0, qv::kEqBell, 1000.0f, 0.0f);
    listen();
    drag (at (1000.0, 0.0), { 83.0f, -26.0f });

    // 83 pixels are a tenth of the 3-decade axis; 26 pixels an eighth of the 48 dB span.
    EXPECT_NEAR (value (0, "Freq"), 1000.0 * std::pow (1000.0, 0.1), 0.01);
    // 1000 Hz x 1000^0.1 is about 1995 Hz, and 48 / 8 = 6 dB. Screen y grows downwards, so the
    // negative offset raises the gain.
    EXPECT_NEAR (value (0, "Gain"), 6.0f, 0.006);
    EXPECT_EQ (host.events.front(), "begin pre1Freq");
    EXPECT_EQ (host.events[1], "begin pre1Gain");
    // Two mouse moves give two sets between one begin and one end, so a host can record the drag
    // as one edit.
    EXPECT_EQ (host.count ("set pre1Freq"), 2);
    EXPECT_EQ (host.count ("end pre1Freq"), 1);
    EXPECT_EQ (host.count ("end pre1Gain"), 1);
    EXPECT_EQ (host.events.back(), "end pre1Gain");
    EXPECT_EQ (view.dragging, -1);
}

TEST_F (EqViewFixture, ShiftDragMovesFifteenHundredthsAsFar)
{
    band (0, qv::kEqBell, 1000.0f, 0.0f);
    drag (at (1000.0, 0.0), { 200.0f, -104.0f }, shift);
    // Shift scales the movement by 0.15: 200 pixels count as 30 of the plot's 830, and 104, half
    // its height or 24 dB, as 3.6 dB.
    EXPECT_NEAR (value (0, "Freq"), 1000.0 * std::pow (1000.0, 30.0 / 830.0), 0.01);
    EXPECT_NEAR (value (0, "Gain"), 0.15 * 24.0, 0.006);
}

TEST_F (EqViewFixture, DragStopsAtThirtyKilohertzAndThirtyDecibels)
{
    band (0, qv::kEqBell, 8000.0f, 20.0f);
    const auto node = view.nodePosition (0);
    drag (node, { 2000.0f, -2000.0f });
    EXPECT_FLOAT_EQ (value (0, "Freq"), 30000.0f);
    EXPECT_FLOAT_EQ (value (0, "Gain"), 30.0f);

    // The node is drawn no higher than +24 dB, but a further drag starts from the stored +30 dB.
    EXPECT_FLOAT_EQ (view.nodePosition (0).y, view.gainToY (24.0));
    drag (view.nodePosition (0), { 0.0f, 26.0f });
    // 26 pixels down are 6 dB: from the stored 30 that leads to 24, while a start at the drawn 24
    // would end at 18.
    EXPECT_NEAR (value (0, "Gain"), 24.0f, 0.006);
}

TEST_F (EqViewFixture, DraggingANotchChangesOnlyItsFrequency)
{
    band (0, qv::kEqNotch, 2000.0f, 5.0f);
    listen();
    // A notch has no gain to show, so its node lies on the 0 dB line although 5 dB are stored; the
    // vertical part of the drag must not reach that value.
    drag (at (2000.0, 0.0), { -83.0f, 50.0f });
    EXPECT_NEAR (value (0, "Freq"), 2000.0 / std::pow (1000.0, 0.1), 0.01);
    EXPECT_FLOAT_EQ (value (0, "Gain"), 5.0f);
    EXPECT_EQ (host.count ("set pre1Gain"), 0);
}

// The factor is 4 to the power of the wheel movement, or of a quarter of it with shift: 4^0.25 =
// 1.414. The -2 step divides by 4^2 = 16, and the +20 step stops at the upper limit of 40.
TEST_F (EqViewFixture, WheelScalesQByFourOrRootTwoWithShift)
{
    band (0, qv::kEqBell, 1000.0f, 0.0f, 1.0f);
    const auto node = at (1000.0, 0.0);
    listen();

    wheel (node, 1.0f);
    EXPECT_NEAR (value (0, "Q"), 4.0f, 1e-4);
    wheel (node, 1.0f, shift);
    EXPECT_NEAR (value (0, "Q"), 4.0f * std::sqrt (2.0f), 1e-3);
    wheel (at (100.0, 12.0), -2.0f);  // off the node: acts on the selected band
    EXPECT_NEAR (value (0, "Q"), 4.0f * std::sqrt (2.0f) / 16.0f, 1e-4);
    wheel (node, 20.0f);
    EXPECT_FLOAT_EQ (value (0, "Q"), 40.0f);
    EXPECT_EQ (host.completeGestures(), (std::vector<juce::String> (4, "pre1Q")));
}

TEST (EqReadout, TextsOfTheBandTypes)
{
    struct Case { qv::EqBand band; const char* text; };
    auto make = [] (int type, float freq, float gain, float q, int slope)
    {
        qv::EqBand b;
        b.on = true; b.type = type; b.freq = freq; b.gain = gain; b.q = q; b.slope = slope;
        return b;
    };
    // The type decides the parts: shelves and bells show gain and Q, a notch drops the gain, and a
    // cut shows its slope instead, with slope index 0 as 6 dB/oct and 3 as 48, and no Q at 6
    // dB/oct. Frequencies are rounded to three figures before the unit is chosen, so 999.6 becomes
    // 1.00 kHz and 9995 becomes 10.0 kHz.
    const Case cases[] {
        { make (qv::kEqBell, 250.0f, -2.0f, 0.7071f, 2), "Bell  250 Hz  -2.0 dB  Q 0.71" },
        { make (qv::kEqLowCut, 80.0f, 0.0f, 0.7071f, 0), "Low Cut  80.0 Hz  6 dB/oct" },
        { make (qv::kEqHighCut, 12500.0f, 0.0f, 2.0f, 3), "High Cut  12.5 kHz  48 dB/oct  Q 2.00" },
        { make (qv::kEqHighShelf, 1500.0f, 3.5f, 1.0f, 2), "High Shelf  1.50 kHz  +3.5 dB  Q 1.00" },
        { make (qv::kEqTiltShelf, 999.4f, 0.0f, 0.5f, 2), "Tilt Shelf  999 Hz  0.0 dB  Q 0.50" },
        // The unit follows the rounded value.
        { make (qv::kEqTiltShelf, 999.6f, 0.0f, 0.5f, 2), "Tilt Shelf  1.00 kHz  0.0 dB  Q 0.50" },
        { make (qv::kEqBell, 9994.0f, 1.0f, 1.0f, 2), "Bell  9.99 kHz  +1.0 dB  Q 1.00" },
        { make (qv::kEqBell, 9995.0f, 1.0f, 1.0f, 2), "Bell  10.0 kHz  +1.0 dB  Q 1.00" },
        { make (qv::kEqBell, 9999.0f, 1.0f, 1.0f, 2), "Bell  10.0 kHz  +1.0 dB  Q 1.00" },
        { make (qv::kEqHighCut, 30000.0f, 0.0f, 1.0f, 0), "High Cut  30.0 kHz  6 dB/oct" },
        { make (qv::kEqNotch, 60.0f, 6.0f, 8.0f, 2), "Notch  60.0 Hz  Q 8.00" },
        // Three figures below 100 Hz too, as the host shows the parameter.
        { make (qv::kEqBell, 45.34f, 2.0f, 1.0f, 2), "Bell  45.3 Hz  +2.0 dB  Q 1.00" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (EqView::readoutText (c.band), juce::String (c.text));
}

//==============================================================================
namespace
{
// Independent references: the analog prototypes that the bilinear designs map onto, evaluated at
// the prewarped frequency.
double warped (double f, double corner, double fs) { return std::tan (juce::MathConstants<double>::pi * f / fs) / std::tan (juce::MathConstants<double>::pi * corner / fs); }

// Here s is j times the warped frequency, so the corner lies at 1. Low down the quotient tends to
// A^2, the full gain, high up to 1, or 0 dB, and at the corner its size is A, half the gain in dB:
// 4.5 of 9 dB.
double lowShelfDb (double f, double corner, double gainDb, double q, double fs)
{
    const double A = std::pow (10.0, gainDb / 40.0);
    const std::complex<double> s (0.0, warped (f, corner, fs));
    const auto h = A * (s * s + std::sqrt (A) / q * s + A) / (A * s * s + std::sqrt (A) / q * s + 1.0);
    return 20.0 * std::log10 (std::abs (h));
}

// The squared magnitude is 1 / (1 + w^(2 order)), hence the factor 10 and not 20. At the corner
// that is -3.01 dB for every order.
double butterworthLowPassDb (double f, double corner, int order, double fs)
{
    return -10.0 * std::log10 (1.0 + std::pow (warped (f, corner, fs), 2.0 * order));
}
} // namespace

TEST_F (EqViewFixture, TotalResponseMatchesTheAnalogPrototypes)
{
    band (0, qv::kEqLowShelf, 150.0f, 9.0f, 0.7071f);
    band (3, qv::kEqHighCut, 3000.0f, 0.0f, 0.7071f, 3);  // 48 dB/oct: Butterworth of order 8
    const double fs = proc.preparedSampleRate();

    for (const double f : { 30.0, 150.0, 600.0, 2000.0, 3000.0, 4500.0, 6000.0 })
    {
        SCOPED_TRACE (f);
        // The bands are in series, so their magnitudes multiply and their decibel values add.
        const double expected = lowShelfDb (f, 150.0, 9.0, 0.7071, fs) + butterworthLowPassDb (f, 3000.0, 8, fs);
        EXPECT_NEAR (20.0 * std::log10 (view.totalMagnitude (f)), expected, 0.03);
    }
}

TEST_F (EqViewFixture, DrawnTotalCurveSitsAtTheResponse)
{
    band (0, qv::kEqLowShelf, 150.0f, 9.0f, 0.7071f);
    band (3, qv::kEqHighCut, 3000.0f, 0.0f, 0.7071f, 3);
    juce::Image image (juce::Image::ARGB, 888, 240, true);
    {
        // Graphics goes out of scope before the pixels are read, so its drawing is finished by
        // then.
        juce::Graphics g (image);
        view.paint (g);
    }
    const auto stroke = view.accent.brighter (0.3f);
    for (const double f : { 40.0, 150.0, 400.0, 2500.0, 3000.0 })
    {
        SCOPED_TRACE (f);
        const int x = juce::roundToInt (view.freqToX (f));
        // The centre of the bright stroke in this pixel column.
        double sum = 0.0, weight = 0.0;
        // Rows 10 to 217 are the plot's 208; the mean of those whose colour is close to the stroke
        // gives the centre of the line even where it is smoothed over several rows.
        for (int y = 10; y < 218; ++y)
        {
            const auto c = image.getPixelAt (x, y);
            const int d = std::abs (c.getRed() - stroke.getRed()) + std::abs (c.getGreen() - stroke.getGreen()) + std::abs (c.getBlue() - stroke.getBlue());
            if (d < 60)
            {
                sum += y;
                weight += 1.0;
            }
        }
        ASSERT_GT (weight, 0.0);
        // x was rounded to a whole pixel, so the response is taken at that column's frequency and
        // not at f, which matters where the curve is steep.
        const double expectedY = view.gainToY (20.0 * std::log10 (view.totalMagnitude (view.xToFreq ((float) x))));
        // A pixel's centre lies half a pixel below its index, hence the 0.5.
        EXPECT_NEAR (sum / weight + 0.5, expectedY, 1.5);
    }
}

//==============================================================================
TEST_F (EqViewFixture, SineShowsItsPeakInItsBinAndTheDisplayFallsSlowly)
{
    // 1500 Hz at 48 kHz lies exactly on bin 256 of 8192 points.
    const double fs = 48000.0;
    ASSERT_EQ (proc.preparedSampleRate(), fs);
    std::vector<float> sine (8192), silence (8192, 0.0f);
    for (size_t i = 0; i < sine.size(); ++i)
        sine[i] = 0.25f * (float) std::sin (juce::MathConstants<double>::twoPi * 1500.0 * (double) i / fs);
    const float* sineChannel[] { sine.data() };
    const float* silentChannel[] { silence.data() };

    proc.preAnalyzer().push (sineChannel, 1, 8192);
    proc.postAnalyzer().push (silentChannel, 1, 8192);
    view.refresh();

    const auto peak = std::max_element (view.spectrum.begin() + 1, view.spectrum.end()) - view.spectrum.begin();
    EXPECT_EQ (peak, 256);
    // A Hann window normalised to unit mean: a sine of amplitude a reads 20 log10 (2 a).
    EXPECT_NEAR (view.spectrum[256], 20.0 * std::log10 (0.5), 0.05);
    EXPECT_EQ (proc.postAnalyzer().fifo.getNumReady(), 0);  // the hidden stage's queue is emptied too

    const float top = view.spectrum[256];
    proc.preAnalyzer().push (silentChannel, 1, 8192);
    view.refresh();
    // The display falls by a third of a decibel per refresh, however much quieter the new input
    // is.
    EXPECT_NEAR (view.spectrum[256], top - 1.0f / 3.0f, 1e-4);
    view.refresh();
    // No new samples came in, yet the fall goes on, so it is driven by the refresh and not by the
    // data.
    EXPECT_NEAR (view.spectrum[256], top - 2.0f / 3.0f, 1e-4);

    // While hidden the queues are drained but the display stands still.
    view.setVisible (false);
    proc.preAnalyzer().push (sineChannel, 1, 8192);
    view.refresh();
    EXPECT_NEAR (view.spectrum[256], top - 2.0f / 3.0f, 1e-4);
    EXPECT_EQ (proc.preAnalyzer().fifo.getNumReady(), 0);
}

TEST_F (EqViewFixture, EditsRedrawTheCurvesButOnlyTheTickMovesTheSpectrum)
{
    band (1, qv::kEqBell, 1000.0f, 3.0f);
    std::vector<float> sine (8192), silence (8192, 0.0f);
    for (size_t i = 0; i < sine.size(); ++i)
        sine[i] = 0.25f * (float) std::sin (juce::MathConstants<double>::twoPi * 1500.0 * (double) i / 48000.0);
    const float* sineChannel[] { sine.data() };
    const float* silentChannel[] { silence.data() };
    proc.preAnalyzer().push (sineChannel, 1, 8192);
    view.refresh();
    const float top = view.spectrum[256];
    // This silence stays in the queue during the edits below; an edit that read it would lower the
    // bin.
    proc.preAnalyzer().push (silentChannel, 1, 8192);

    // A drag of many movements and a few wheel steps, all between two ticks.
    const auto node = view.nodePosition (1);
    view.mouseDown (mouse (node, {}, node));
    for (int i = 1; i <= 20; ++i)
        view.mouseDrag (mouse (node + juce::Point<float> ((float) i, (float) -i), {}, node));
    view.mouseUp (mouse (node + juce::Point<float> (20.0f, -20.0f), {}, node));
    for (int i = 0; i < 3; ++i)
        wheel (view.nodePosition (1), 0.25f);

    EXPECT_EQ (view.spectrum[256], top) << "edits do not advance the spectrum";
    // 20 pixels up are 20 x 48 / 208 = 4.6 dB on top of the 3 dB set at the start.
    EXPECT_GT (view.bands[1].gain, 3.5f) << "but the view follows the edit at once";
    EXPECT_EQ (proc.preAnalyzer().fifo.getNumReady(), 8192) << "and leaves the queue to the tick";

    view.refresh();
    EXPECT_NEAR (view.spectrum[256], top - 1.0f / 3.0f, 1e-4);
}

TEST_F (EqViewFixture, PostStageShowsOnlyThePostAnalyser)
{
    view.stage = 1;
    std::vector<float> sine (8192);
    for (size_t i = 0; i < sine.size(); ++i)
        sine[i] = 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 3000.0 * (double) i / 48000.0);
    const float* channel[] { sine.data() };
    proc.preAnalyzer().push (channel, 1, 8192);
    view.refresh();
    // The sine went into the pre stage's queue, which has no part in the picture while the post
    // stage is shown.
    EXPECT_LT (*std::max_element (view.spectrum.begin() + 1, view.spectrum.end()), -100.0f);

    proc.postAnalyzer().push (channel, 1, 8192);
    view.refresh();
    // 3000 Hz x 8192 / 48000 = bin 512.
    EXPECT_EQ (std::max_element (view.spectrum.begin() + 1, view.spectrum.end()) - view.spectrum.begin(), 512);
}

//==============================================================================
namespace
{
// Looks through submenus as well and returns the first item with this text, or null. The pointer
// leads into menu, which has to outlive it.
juce::PopupMenu::Item* findItem (juce::PopupMenu& menu, const juce::String& text)
{
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (it.getItem().text == text)
            return &it.getItem();
    return nullptr;
}
} // namespace

TEST_F (EqViewFixture, MenuTicksTheBandAndWritesCompleteGestures)
{
    band (0, qv::kEqLowCut, 80.0f, 0.0f, 0.7071f, 1);
    view.hover = 0;
    auto menu = view.makeMenu (0);

    ASSERT_NE (findItem (menu, "Low Cut"), nullptr);
    EXPECT_TRUE (findItem (menu, "Low Cut")->isTicked);
    EXPECT_FALSE (findItem (menu, "Bell")->isTicked);
    EXPECT_TRUE (findItem (menu, "12 dB/oct")->isTicked);
    EXPECT_TRUE (findItem (menu, "Slope")->isEnabled);

    listen();
    findItem (menu, "48 dB/oct")->action();
    findItem (menu, "Reset gain and Q")->action();
    EXPECT_EQ ((int) value (0, "Slope"), 3);
    EXPECT_NEAR (value (0, "Q"), 1.0f, 1e-5);
    findItem (menu, "Delete band")->action();
    EXPECT_EQ (host.completeGestures(), (std::vector<juce::String> { "pre1Slope", "pre1Gain", "pre1Q", "pre1On" }));
    // hover was set to 0 above; deleting the band clears it, since it would otherwise point at a
    // band that is off.
    EXPECT_EQ (view.hover, -1);
    EXPECT_EQ (view.selected, -1);

    band (1, qv::kEqBell, 500.0f, 0.0f);
    auto bellMenu = view.makeMenu (1);
    EXPECT_FALSE (findItem (bellMenu, "Slope")->isEnabled);
}

//==============================================================================
// The response curves are kept between paints; whatever changed since, the picture must be the
// one a view that never painted before draws in the same state.
namespace
{
juce::Image paintOf (EqView& view)
{
    juce::Image image (juce::Image::ARGB, view.getWidth(), view.getHeight(), true);
    juce::Graphics g (image);
    view.paint (g);
    return image;
}

int pixelsDiffering (const juce::Image& a, const juce::Image& b)
{
    // Images of different size count as wholly different; a pixel loop over both would leave the
    // smaller one.
    if (a.getBounds() != b.getBounds())
        return std::max (a.getWidth() * a.getHeight(), b.getWidth() * b.getHeight());
    int count = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            count += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
    return count;
}
} // namespace

TEST_F (EqViewFixture, KeptCurvesFollowEveryChangeThatShowsInThem)
{
    band (0, qv::kEqBell, 300.0f, 6.0f);
    band (1, qv::kEqHighShelf, 5000.0f, -4.0f, 0.7071f);

    struct Change
    {
        const char* what;
        std::function<void (EqViewFixture&)> apply;
    };
    // The changes add up: each starts from the state that the ones before it left. A new entry
    // therefore has to alter something still visible at its place in the list, or the first check
    // below fails.
    const std::vector<Change> changes {
        { "a band's gain", [] (EqViewFixture& f) { f.set (QuorvelProcessor::eqParamId (0, 0, "Gain"), -9.0f); } },
        { "a band's type", [] (EqViewFixture& f) { f.set (QuorvelProcessor::eqParamId (0, 1, "Type"), (float) qv::kEqLowCut); } },
        { "a band turned off", [] (EqViewFixture& f) { f.set (QuorvelProcessor::eqParamId (0, 0, "On"), 0.0f); } },
        { "the hovered band", [] (EqViewFixture& f) { f.view.hover = 1; } },
        { "the selected band", [] (EqViewFixture& f) { f.view.hover = -1; f.view.selected = 0; } },
        { "the size", [] (EqViewFixture& f) { f.view.setSize (600, 200); } },
        { "the sample rate", [] (EqViewFixture& f) { f.proc.prepareToPlay (16000.0, 512); } },
        { "the switch", [] (EqViewFixture& f) { f.set (pid::preOn, 0.0f); } },
    };

    for (const auto& change : changes)
    {
        SCOPED_TRACE (change.what);
        const auto before = paintOf (view);
        change.apply (*this);
        view.refresh();
        const auto after = paintOf (view);

        EqView fresh { proc };
        fresh.setSize (view.getWidth(), view.getHeight());
        fresh.setVisible (true);
        fresh.refresh();
        // refresh does not bring these over: hover and selection belong to the view, and the
        // spectrum depends on what earlier refreshes read and how far it has fallen.
        fresh.hover = view.hover;
        fresh.selected = view.selected;
        fresh.spectrum = view.spectrum;
        // First the change must show at all, since otherwise the exact match below would prove
        // nothing about the kept curves.
        EXPECT_GT (pixelsDiffering (before, after), 0);
        EXPECT_EQ (pixelsDiffering (after, paintOf (fresh)), 0);
    }
}
