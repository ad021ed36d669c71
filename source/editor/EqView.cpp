/*
 * Draws an equaliser stage as an editable graph: the spectrum of its audio, the bands' response
 * and a draggable node per active band. refresh copies the bands from the processor, empties the
 * analyzer queues and, while the view is visible, transforms the latest samples; paint then draws
 * from those copies. Pointer, wheel, key and menu edits leave the copies alone: they write
 * parameters and call showEdit, which reads the values back. The response paths are cached under a
 * key and rebuilt when a band, the highlight, the size or the sample rate changes.
 */
#include "editor/EqView.h"

#include "plugin/EqTexts.h"

#include <algorithm>
#include <cmath>

namespace
{
// Indexed by a band's type number, and the menu writes that index back as the Type value, so the
// order has to match the type constants.
const char* const kTypeNames[] { "Bell", "Low Shelf", "High Shelf", "Low Cut", "High Cut", "Notch", "Band Pass", "Tilt Shelf" };
const char* const kSlopeNames[] { "6 dB/oct", "12 dB/oct", "24 dB/oct", "48 dB/oct" };
constexpr int kBandCount = qv::kEqBandCount;

// Plot frame inside the view, in pixels.
constexpr float kPlotLeft = 44.0f;
constexpr float kPlotRightMargin = 14.0f;
constexpr float kPlotTop = 10.0f;
constexpr float kPlotBottomMargin = 22.0f;

// Axes: 20 Hz .. 20 kHz logarithmic, ±24 dB linear.
constexpr double kLowestFreq = 20.0;
constexpr double kLnFreqSpan = 6.907755278982137;  // ln (20000 / 20)
constexpr double kGainSpanDb = 48.0;
constexpr float kNodeGainLimitDb = 24.0f;

// What an edit may write: the ranges of the band parameters (Q is limited as the EQ limits it).
constexpr float kMinFreq = 10.0f, kMaxFreq = 30000.0f;
// Wider than the ±24 dB axis, so a band can hold more gain than its node can show.
constexpr float kMinGain = -30.0f, kMaxGain = 30.0f;

// Pointer handling.
constexpr float kNodeHitRadius = 11.0f;
constexpr float kFineDragScale = 0.15f;
constexpr double kWheelOctavesPerStep = 2.0, kFineWheelOctavesPerStep = 0.5;
constexpr float kEdgeQ = 0.7071f, kMiddleQ = 1.0f;  // Q of a band added below 50 Hz / above 10 kHz, or between
constexpr double kLowEdgeFreq = 50.0, kHighEdgeFreq = 10000.0;
constexpr int kAddedSlope = 2;  // 24 dB/oct

// Spectrum display.
constexpr float kSpectrumScale = 2048.0f;        // a half-scale sine on a bin centre reads 0 dB
constexpr float kSpectrumFallDb = 1.0f / 3.0f;   // per refresh
constexpr float kBinFloorDb = -120.0f;
constexpr float kSpectrumRangeDb = 90.0f;        // -90 dB at the bottom edge, 0 dB at the top
constexpr float kTiltDbPerOctave = 4.5f;         // about how fast music falls with frequency; 0 at 1 kHz
constexpr float kSpectrumStepPx = 2.0f;
constexpr float kDbPerLog2 = 6.020599913f;       // 20 log10 (2)
constexpr float kResponseStepPx = 1.5f;

bool isGainType (int type) { return type == qv::kEqBell || type == qv::kEqLowShelf || type == qv::kEqHighShelf || type == qv::kEqTiltShelf; }
bool isCutType (int type) { return type == qv::kEqLowCut || type == qv::kEqHighCut; }
int clampedSlope (int slope) { return juce::jlimit (0, 3, slope); }
juce::Colour withAlphaByte (juce::Colour c, int alpha) { return c.withAlpha ((juce::uint8) alpha); }

using Sections = std::array<qv::Sos, qv::kEqMaxSections>;

/** A band's sections, with identity sections past the ones its design uses. */
int designBand (const qv::EqBand& band, double sampleRate, Sections& sections)
{
    sections.fill (qv::Sos { 1.0, 0.0, 0.0, 0.0, 0.0 });
    return qv::eqSections (band, sampleRate, sections);
}

using UnitCircle = EqView::UnitCircle;

// Multiplies the gains of cascaded sections at one frequency. Numerator and denominator are each
// evaluated as real and imaginary parts, with the leading denominator coefficient taken as 1. A
// count of 0 gives 1, which is 0 dB.
double sectionsMagnitude (const Sections& sections, int count, const UnitCircle& z)
{
    double magnitude = 1.0;
    for (int i = 0; i < count; ++i)
    {
        const auto& s = sections[(size_t) i];
        const double bRe = s.b0 + s.b1 * z.c1 + s.b2 * z.c2, bIm = -(s.b1 * z.s1 + s.b2 * z.s2);
        const double aRe = 1.0 + s.a1 * z.c1 + s.a2 * z.c2, aIm = -(s.a1 * z.s1 + s.a2 * z.s2);
        magnitude *= std::sqrt ((bRe * bRe + bIm * bIm) / (aRe * aRe + aIm * aIm));
    }
    return magnitude;
}
} // namespace

EqView::EqView (QuorvelProcessor& processor) : proc (processor)
{
    // JUCE skips drawing what lies behind an opaque component, so paint has to cover the whole
    // bounds.
    setOpaque (true);
    setWantsKeyboardFocus (true);
    spectrumPoints.reserve (1024);
    for (auto* path : { &spectrumOutline, &spectrumArea })
        path->preallocateSpace (8 * 1024);  // a quadratic per point, each 5 floats
    responseGrid.reserve (2048);

    // Factors W^k = exp (-2πik / 8192) for unpacking the half-size transform; k = 2048 gives -i.
    unpackTwiddles.resize ((size_t) kBins);
    for (int k = 0; k < kBins; ++k)
        unpackTwiddles[(size_t) k] = std::polar (1.0f, (float) (-juce::MathConstants<double>::twoPi * k / kFftSize));
}

//==============================================================================
// Geometry

EqView::Plot EqView::plot() const
{
    // Each subtraction is floored at 0, so a view smaller than its margins yields an empty plot
    // rather than negative sizes. A view of 658 by 224 gives a plot 600 wide and 192 high, with
    // bottom 202 and mid 106.
    Plot p;
    p.width = std::max (std::max ((float) getWidth() - kPlotLeft, 0.0f) - kPlotRightMargin, 0.0f);
    p.height = std::max (std::max ((float) getHeight() - kPlotTop, 0.0f) - kPlotBottomMargin, 0.0f);
    p.bottom = kPlotTop + p.height;
    p.mid = kPlotTop + p.height / 2.0f;
    return p;
}

// In a plot 600 pixels wide each decade takes 200: 20 Hz maps to x = 44, 200 Hz to 244 and 20 kHz
// to 644. The frequency must be above 0.
float EqView::freqToX (double freq) const
{
    return kPlotLeft + (float) (plot().width * std::log (freq / kLowestFreq) / kLnFreqSpan);
}

// Inverse of freqToX. It divides by the plot width, so that must be above 0; paint, mouseDrag and
// mouseDoubleClick test it first.
double EqView::xToFreq (float x) const
{
    return kLowestFreq * std::pow (1000.0, (x - kPlotLeft) / plot().width);
}

// 0 dB falls on the middle and ±24 dB on the edges. In a plot 192 pixels high 1 dB is 4 pixels, so
// +6 dB lies at y = 106 - 24 = 82.
float EqView::gainToY (double gainDb) const
{
    return kPlotTop + (float) (plot().height * (0.5 - gainDb / kGainSpanDb));
}

double EqView::yToGain (float y) const
{
    const auto p = plot();
    return (p.mid - y) / (p.height / 2.0f) * (kGainSpanDb / 2.0);
}

// Types without a gain sit on the 0 dB line, and gains beyond the axis are held at its edge, so a
// node never leaves the plot vertically.
juce::Point<float> EqView::nodePosition (int band) const
{
    const auto& b = bands[(size_t) band];
    const float shownGain = isGainType (b.type) ? juce::jlimit (-kNodeGainLimitDb, kNodeGainLimitDb, b.gain) : 0.0f;
    return { freqToX (b.freq), gainToY (shownGain) };
}

// Returns the nearest active band whose node is less than 11 pixels from the point, or -1. It
// measures from the displayed position, so a band at +30 dB is picked up at the +24 dB line.
int EqView::nodeAt (juce::Point<float> p) const
{
    int best = -1;
    float bestDistance = kNodeHitRadius;
    for (int k = 0; k < kBandCount; ++k)
    {
        if (! bands[(size_t) k].on)
            continue;
        const float d = nodePosition (k).getDistanceFrom (p);
        if (d < bestDistance)  // strict: an equally near later band does not win
        {
            best = k;
            bestDistance = d;
        }
    }
    return best;
}

double EqView::sampleRate() const { return proc.preparedSampleRate(); }

// Also accepts -1, which hover, selected and dragging hold for no band, so callers need no range
// check of their own.
bool EqView::isBandOn (int band) const { return band >= 0 && band < kBandCount && bands[(size_t) band].on; }

juce::Colour EqView::bandColour (int band)
{
    static const juce::uint32 table[] { 0xfff2a23a, 0xff9ad04a, 0xff3fc6e0, 0xff5b8cff, 0xffb36bff, 0xffff6fae };
    // The double modulo keeps a negative index inside the table: -1 % 6 is -1 in C++, and (-1 + 6)
    // % 6 gives 5.
    return juce::Colour (table[((band % 6) + 6) % 6]);
}

//==============================================================================
// Responses and texts

double EqView::bandMagnitude (const qv::EqBand& band, double freq, double sampleRate)
{
    Sections sections;
    const int n = designBand (band, sampleRate, sections);
    return sectionsMagnitude (sections, n, UnitCircle::at (juce::MathConstants<double>::twoPi * freq / sampleRate));
}

double EqView::totalMagnitude (double freq) const
{
    double magnitude = 1.0;
    for (const auto& band : bands)
        if (band.on)
            magnitude *= bandMagnitude (band, freq, sampleRate());
    return magnitude;
}

juce::String EqView::readoutText (const qv::EqBand& band)
{
    const int type = juce::jlimit (0, 7, band.type);
    const int slope = clampedSlope (band.slope);
    juce::String s = juce::String (kTypeNames[type]) + "  " + eqtext::frequency (band.freq);
    if (isGainType (type))
        s << "  " << (band.gain > 0.0f ? "+" : "") << juce::String (band.gain, 1) << " dB";
    if (isCutType (type))
        s << "  " << qv::kEqSlopes[(size_t) slope] << " dB/oct";
    if (! (isCutType (type) && slope == 0))  // a 6 dB/oct cut has no Q
        s << "  Q " << eqtext::q (band.q);
    return s;
}

//==============================================================================
// Refresh and spectrum

void EqView::refresh()
{
    readBands();
    // Runs before the visibility test, so the history stays current while the view is hidden; only
    // the transform and the repaint are skipped.
    drainAnalyzers();
    if (! isVisible())
        return;
    updateSpectrum();
    repaint();
}

void EqView::readBands()
{
    bands = proc.eqSettings (stage);
    const char* switchId = stage == 0 ? pid::preOn : pid::postOn;
    eqOn = proc.parameters().getRawParameterValue (switchId)->load() > 0.5f;
}

// Reads the values back at once instead of waiting for the next refresh. The wheel handler depends
// on this: it multiplies the copied Q, so a stale copy would lose quick successive steps.
void EqView::showEdit()
{
    readBands();
    repaint();
}

void EqView::drainAnalyzers()
{
    // Both queues are emptied every tick; only the shown stage's samples are kept.
    auto keep = [this] (const float* samples, int count)
    {
        for (int i = 0; i < count; ++i)
        {
            // After each write historyPos names the oldest sample, the next to be overwritten, and
            // wraps from 8191 to 0. updateSpectrum relies on this to unroll the ring.
            history[(size_t) historyPos] = samples[i];
            historyPos = (historyPos + 1) % kFftSize;
        }
    };
    auto discard = [] (const float*, int) {};

    if (stage == 0)
        proc.preAnalyzer().drain (keep);
    else
        proc.preAnalyzer().drain (discard);
    if (stage == 1)
        proc.postAnalyzer().drain (keep);
    else
        proc.postAnalyzer().drain (discard);
}

void EqView::updateSpectrum()
{
    // Oldest sample first, so the window is centred on the last 8192 samples in time order.
    const auto newest = history.begin() + historyPos;
    // The iterator called newest in fact points at the oldest sample. With historyPos = 3, slots 3
    // to 8191 are copied first and slots 0 to 2 after them.
    std::copy (newest, history.end(), fftData.begin());
    std::copy (history.begin(), newest, fftData.begin() + (history.end() - newest));

    window.multiplyWithWindowingTable (fftData.data(), (size_t) kFftSize);
    // The windowed samples, read as interleaved pairs, are the packed input; the packed bins land
    // in the second half of the buffer and their magnitudes go back into the first.
    auto* packedIn = reinterpret_cast<std::complex<float>*> (fftData.data());
    // The input fills 4096 complex values, or 8192 floats, so the output starts right after it and
    // fftData must hold at least 16384 floats. The magnitudes can overwrite the input because the
    // transform has finished with it.
    auto* packedOut = packedIn + kBins;
    fft.perform (packedIn, packedOut, false);
    spectrumFromPackedTransform (packedOut, fftData.data());

    // Bin 0 is left out, as spectrumAt never reads it. The added 1e-9 keeps log2 away from 0;
    // silence comes out at about -180 dB.
    for (int i = 1; i < kBins; ++i)
    {
        // 20 log10 as a multiple of log2, which the C library computes several times faster.
        const float level = kDbPerLog2 * std::log2 (fftData[(size_t) i] / kSpectrumScale + 1.0e-9f);
        // Rises show at once, while falls are limited to a third of a dB: a 30 dB drop takes 90
        // refreshes.
        spectrum[(size_t) i] = std::max (spectrum[(size_t) i] - kSpectrumFallDb, level);
    }
}

void EqView::spectrumFromPackedTransform (const std::complex<float>* packed, float* magnitudes) const
{
    // With z[n] = x[2n] + j x[2n+1] and Z its 4096-point transform, the 8192-point transform of x
    // is X[k] = E[k] + W^k O[k], where E and O (the transforms of the even and odd samples) are
    // the conjugate-symmetric and -antisymmetric parts of Z.
    // Plain arithmetic rather than std::complex products, which check for infinities on every bin.
    for (int k = 1; k < kBins; ++k)
    {
        // Bin k needs its mirror bin 4096 - k. For k = 0 that would lie past the last packed bin,
        // hence the loop starts at 1. The even part is (Z[k] + conj Z[4096 - k]) / 2 and the odd
        // part (Z[k] - conj Z[4096 - k]) / 2i, written out by components.
        const auto zk = packed[k], zm = packed[kBins - k];
        const float evenRe = 0.5f * (zk.real() + zm.real()), evenIm = 0.5f * (zk.imag() - zm.imag());
        const float oddRe = 0.5f * (zk.imag() + zm.imag()), oddIm = -0.5f * (zk.real() - zm.real());
        const auto w = unpackTwiddles[(size_t) k];
        const float re = evenRe + w.real() * oddRe - w.imag() * oddIm;
        const float im = evenIm + w.real() * oddIm + w.imag() * oddRe;
        magnitudes[k] = std::sqrt (re * re + im * im);
    }
    // At k = 0 the factor W is 1, and the real and imaginary parts of Z[0] are the sums of the
    // even and odd samples, so adding them gives X[0].
    magnitudes[0] = std::abs (packed[0].real() + packed[0].imag());
}

// Returns the level in dB for a pixel column, choosing its method by how many bins lie between the
// pixels on either side. At 48 kHz the bins are 5.86 Hz apart, so a plot 600 pixels wide
// interpolates below about 509 Hz and takes the loudest bin above that.
float EqView::spectrumAt (float x) const
{
    const double binWidth = sampleRate() / kFftSize;
    // Clamping the index lets lookups run past either end: they repeat bin 1 or bin 4095.
    auto bin = [this] (int i) { return std::max (spectrum[(size_t) juce::jlimit (1, kBins - 1, i)], kBinFloorDb); };

    const double below = xToFreq (x - 1.0f) / binWidth;
    const double above = xToFreq (x + 1.0f) / binWidth;
    if (above - below < 2.0)
    {
        // Fewer than two bins under the two pixels: Catmull-Rom between the neighbouring bins.
        const double pos = xToFreq (x) / binWidth;
        const int i = (int) std::floor (pos);
        const float t = (float) (pos - i);
        const float sm1 = bin (i - 1), s0 = bin (i), s1 = bin (i + 1), s2 = bin (i + 2);
        return s0 + t / 2.0f * ((s1 - sm1) + t * (2.0f * sm1 - 5.0f * s0 + 4.0f * s1 - s2) + t * t * (3.0f * (s0 - s1) + s2 - sm1));
    }

    // Many bins per pixel pair: show the loudest, so narrow peaks do not vanish.
    float loudest = kBinFloorDb;
    for (int i = (int) std::floor (below), last = (int) std::ceil (above); i <= last; ++i)
        loudest = std::max (loudest, bin (i));
    return loudest;
}

//==============================================================================
// Painting

void EqView::paint (juce::Graphics& g)
{
    const auto p = plot();

    ui::fillPanelOnWindow (g, getLocalBounds());

    paintGrid (g, p);
    // An empty plot is skipped because the spectrum and the response grid call xToFreq, which
    // divides by the width.
    if (p.width > 0.0f && p.height > 0.0f)
    {
        paintSpectrum (g, p);
        updateResponsePaths (p);
        // The clip covers the response curves, whose coordinates may run past the plot (see
        // responseY). It ends with this block, so a node on the ±24 dB edge is drawn whole.
        juce::Graphics::ScopedSaveState clip (g);
        g.reduceClipRegion (juce::Rectangle<float> (p.left, p.top, p.width, p.height).toNearestInt());
        paintBandHighlight (g, p);
        paintTotalResponse (g, p);
    }
    paintNodes (g);
    paintTitle (g, p);
    paintReadout (g, p);
}

void EqView::paintGrid (juce::Graphics& g, const Plot& p) const
{
    g.setFont (ui::font (11.0f));
    for (const int f : { 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000 })
    {
        const float x = freqToX (f);
        if (p.height > 0.0f)
        {
            g.setColour (ui::grid);
            g.fillRect (juce::Rectangle<float> ((float) (int) x, p.top, 1.0f, p.height));
        }
        g.setColour (ui::dim);
        const auto label = f < 1000 ? juce::String (f) : juce::String (f / 1000) + "k";
        g.drawText (label, juce::Rectangle<float> (x - 20.0f, p.bottom + 3.0f, 40.0f, 16.0f), juce::Justification::centred, false);
    }

    for (const int gain : { -18, -12, -6, 0, 6, 12, 18 })
    {
        const float y = gainToY (gain);
        if (p.width > 0.0f)
        {
            g.setColour (gain == 0 ? withAlphaByte (ui::dim, 0x99) : ui::grid);
            g.fillRect (juce::Rectangle<float> (p.left, (float) (int) y, p.width, 1.0f));
        }
        g.setColour (ui::dim);
        const auto label = (gain > 0 ? "+" : "") + juce::String (gain) + " dB";
        g.drawText (label, juce::Rectangle<float> (0.0f, y - 7.0f, 38.0f, 14.0f), juce::Justification::centredRight, false);
    }
}

void EqView::paintSpectrum (juce::Graphics& g, const Plot& p)
{
    spectrumPoints.clear();
    for (float x = p.left; x <= p.left + p.width + 0.5f; x += kSpectrumStepPx)
    {
        // The tilt pivots at 1 kHz: 2 kHz gains 4.5 dB and 100 Hz loses about 15 dB. The next line
        // maps -90 dB to the bottom, -45 dB to the middle and 0 dB to the top.
        const float level = spectrumAt (x) + kTiltDbPerOctave * (float) std::log2 (xToFreq (x) / 1000.0);
        const float y = p.bottom - p.height * (std::max (level, -kSpectrumRangeDb) + kSpectrumRangeDb) / kSpectrumRangeDb;
        spectrumPoints.push_back ({ x, y });
    }

    const auto n = spectrumPoints.size();
    // The first and last points keep their values. Testing k + 1 < n rather than k < n - 1 keeps
    // the unsigned count from wrapping when there are no points.
    for (int pass = 0; pass < 2; ++pass)
        for (size_t k = 1; k + 1 < n; ++k)
            spectrumPoints[k].y = 0.25f * spectrumPoints[k - 1].y + 0.5f * spectrumPoints[k].y + 0.25f * spectrumPoints[k + 1].y;
    // Clamped only after smoothing, so a level above 0 dB still shapes its neighbours before it is
    // cut to the plot's top.
    for (auto& pt : spectrumPoints)
        pt.y = juce::jlimit (p.top, p.bottom, pt.y);
    if (n < 2)
        return;

    // The outline and the filled area are built side by side in paths that keep their storage
    // from one paint to the next.
    spectrumOutline.clear();
    spectrumArea.clear();
    for (auto* path : { &spectrumOutline, &spectrumArea })
        path->startNewSubPath (spectrumPoints[0]);
    // Each piece ends halfway between two points and uses the earlier one as its control, so
    // neighbouring pieces share a tangent and meet without a corner. The straight line after the
    // loop reaches the last point itself.
    for (size_t k = 1; k + 1 < n; ++k)
    {
        const auto& control = spectrumPoints[k - 1];
        const auto end = (control + spectrumPoints[k]) * 0.5f;
        spectrumOutline.quadraticTo (control, end);
        spectrumArea.quadraticTo (control, end);
    }
    for (auto* path : { &spectrumOutline, &spectrumArea })
        path->lineTo (spectrumPoints[n - 1]);

    // Only the area is closed along the bottom; the outline stays open so that its stroke draws no
    // line there.
    spectrumArea.lineTo (p.left + p.width, p.bottom);
    spectrumArea.lineTo (p.left, p.bottom);
    spectrumArea.closeSubPath();
    g.setColour (withAlphaByte (ui::text, 0x14));
    g.fillPath (spectrumArea);

    // Stroked as Graphics::strokePath would, at the context's pixel scale, but into a kept path
    // so that the stroke allocates nothing once the path has grown.
    juce::PathStrokeType (1.0f, juce::PathStrokeType::curved)
        .createStrokedPath (spectrumStroke, spectrumOutline, {}, g.getInternalContext().getPhysicalPixelScaleFactor());
    g.setColour (withAlphaByte (ui::text, 0x33));
    g.fillPath (spectrumStroke);
}

// Turns a gain factor into a y coordinate. The floor of 1e-12 (-240 dB) avoids the logarithm of 0,
// as at a notch's centre. The limits keep coordinates bounded yet 60 pixels outside the plot,
// where the clip hides the flattened part together with its 5 pixel glow.
float EqView::responseY (double magnitude, const Plot& p) const
{
    const float y = gainToY (20.0 * std::log10 (std::max (magnitude, 1.0e-12)));
    return juce::jlimit (-50.0f, p.bottom + 60.0f, y);
}

// Compares what the cached paths depend on, so a new input to the curves has to be added here and
// in updateResponsePaths. Exact float comparison works because both sides hold copies of the
// settings. eqOn is absent because it changes only the colours.
bool EqView::ResponseKey::operator== (const ResponseKey& other) const
{
    auto sameBand = [] (const qv::EqBand& a, const qv::EqBand& b)
    {
        return a.on == b.on && a.type == b.type && a.freq == b.freq && a.gain == b.gain && a.q == b.q && a.slope == b.slope;
    };
    return std::equal (bands.begin(), bands.end(), other.bands.begin(), sameBand) && highlight == other.highlight
           && width == other.width && height == other.height && sampleRate == other.sampleRate;
}

void EqView::updateResponsePaths (const Plot& p)
{
    ResponseKey key;
    key.bands = bands;
    key.highlight = hover >= 0 ? hover : selected;
    key.width = p.width;
    key.height = p.height;
    key.sampleRate = sampleRate();
    if (responseValid && key == responseKey)
        return;

    // Both builders walk the grid, so it must be rebuilt first; a grid from another width would no
    // longer match their x steps.
    prepareResponseGrid (p);
    buildBandHighlight (p, key.highlight);
    buildTotalResponse (p);
    responseKey = key;
    responseValid = true;
}

void EqView::buildBandHighlight (const Plot& p, int band)
{
    highlightShape.clear();
    // A selected band may have been switched off since, for instance by host automation; then
    // nothing is highlighted.
    highlightBand = isBandOn (band) ? band : -1;
    if (highlightBand < 0)
        return;

    Sections sections;
    const int n = designBand (bands[(size_t) band], sampleRate(), sections);

    float x = p.left;
    for (const auto& z : responseGrid)
    {
        const juce::Point<float> pt { x, responseY (sectionsMagnitude (sections, n, z), p) };
        if (x == p.left)
            highlightShape.startNewSubPath (pt);
        else
            highlightShape.lineTo (pt);
        // Must advance just as prepareResponseGrid does, since x is counted here and not read from
        // the grid.
        x += kResponseStepPx;
    }
    // Returns along the 0 dB line, so the filled shape is the area between the band's curve and 0
    // dB, for boosts and cuts alike.
    highlightShape.lineTo (p.left + p.width, p.mid);
    highlightShape.lineTo (p.left, p.mid);
    highlightShape.closeSubPath();
}

void EqView::buildTotalResponse (const Plot& p)
{
    // Designs each active band once, then multiplies the gains at every grid point, which adds
    // them in dB: two bells of +6 dB at the same frequency peak at +12 dB. A count of 0 marks a
    // band that is off, whose sections were not designed and must not be read.
    std::array<Sections, kBandCount> designs;
    std::array<int, kBandCount> counts {};
    for (int k = 0; k < kBandCount; ++k)
        counts[(size_t) k] = bands[(size_t) k].on ? designBand (bands[(size_t) k], sampleRate(), designs[(size_t) k]) : 0;

    juce::Path curve;
    float x = p.left;
    for (const auto& z : responseGrid)
    {
        double magnitude = 1.0;
        for (int k = 0; k < kBandCount; ++k)
            if (counts[(size_t) k] > 0)
                magnitude *= sectionsMagnitude (designs[(size_t) k], counts[(size_t) k], z);
        const juce::Point<float> pt { x, responseY (magnitude, p) };
        if (x == p.left)
            curve.startNewSubPath (pt);
        else
            curve.lineTo (pt);
        x += kResponseStepPx;
    }

    // Stroked here once, as Graphics::strokePath would on every paint.
    totalGlow.clear();
    totalLine.clear();
    juce::PathStrokeType (5.0f).createStrokedPath (totalGlow, curve);
    juce::PathStrokeType (1.8f).createStrokedPath (totalLine, curve);
}

void EqView::paintBandHighlight (juce::Graphics& g, const Plot&) const
{
    if (highlightBand < 0)
        return;
    g.setColour (withAlphaByte (bandColour (highlightBand), 0x2e));
    g.fillPath (highlightShape);
}

void EqView::paintTotalResponse (juce::Graphics& g, const Plot&) const
{
    g.setColour (withAlphaByte (eqOn ? accent : ui::dim, 0x40));
    g.fillPath (totalGlow);
    g.setColour (eqOn ? accent.brighter (0.3f) : ui::dim);
    g.fillPath (totalLine);
}

void EqView::prepareResponseGrid (const Plot& p)
{
    // The curves are sampled every 1.5 pixels; each sample's phasors serve all bands.
    responseGrid.clear();
    // Converts Hz to radians per sample: 1 kHz at 48 kHz is about 0.131. A plot 600 pixels wide
    // yields 401 grid points.
    const double radiansPerHz = juce::MathConstants<double>::twoPi / sampleRate();
    for (float x = p.left; x <= p.left + p.width; x += kResponseStepPx)
        responseGrid.push_back (UnitCircle::at (radiansPerHz * xToFreq (x)));
}

void EqView::paintNodes (juce::Graphics& g) const
{
    g.setFont (ui::font (10.0f, juce::Font::bold));
    for (int k = 0; k < kBandCount; ++k)
    {
        if (! bands[(size_t) k].on)
            continue;
        const auto centre = nodePosition (k);
        // Hovered and selected nodes grow by a pixel; their halo is then 2 * 8 + 6 = 22 pixels
        // across, which matches the 11 pixel hit radius.
        const float r = (k == hover || k == selected) ? 8.0f : 7.0f;
        const auto colour = bandColour (k);

        g.setColour (withAlphaByte (colour, k == selected ? 0x59 : 0x2e));
        g.fillEllipse (juce::Rectangle<float> (2.0f * r + 6.0f, 2.0f * r + 6.0f).withCentre (centre));
        const auto disc = juce::Rectangle<float> (2.0f * r, 2.0f * r).withCentre (centre);
        g.setColour (colour);
        g.fillEllipse (disc);
        g.setColour (ui::bg);
        g.drawText (juce::String (k + 1), disc, juce::Justification::centred, false);
    }
}

void EqView::paintTitle (juce::Graphics& g, const Plot& p) const
{
    juce::String title = stage == 0 ? "PRE EQ  -  into the repeats" : "POST EQ  -  on the repeats";
    if (! eqOn)
        title << "  (off)";
    g.setColour (ui::text);
    g.setFont (ui::font (12.0f));
    g.drawText (title, juce::Rectangle<float> (52.0f, 14.0f, std::max (p.width - 16.0f, 0.0f), 16.0f),
                juce::Justification::topRight, false);
}

void EqView::paintReadout (juce::Graphics& g, const Plot& p) const
{
    // The held band wins over the hovered one, so its readout stays up even when the pointer has
    // left the node, as in a fine drag.
    const int band = dragging >= 0 ? dragging : hover;
    if (! isBandOn (band))
        return;

    const auto text = readoutText (bands[(size_t) band]);
    const auto font = ui::font (13.0f, juce::Font::bold);
    const float boxWidth = font.getStringWidthFloat (text) + 16.0f;
    const auto W = (float) getWidth(), H = (float) getHeight();
    const auto node = nodePosition (band);

    // Beside the node, on the side away from the nearer edge, and never outside the view.
    const float left = juce::jlimit (2.0f, std::max (W - 4.0f - boxWidth, 0.0f) + 2.0f, node.x - boxWidth / 2.0f);
    // A node in the upper half gets the box 13 pixels below its centre; in the lower half the 22
    // pixel box starts 35 above, which leaves the same gap. The upper limit never drops below 2,
    // since jlimit needs its bounds in order even in a tiny view.
    const float top = juce::jlimit (2.0f, std::max (H - 26.0f, 0.0f) + 2.0f,
                                    node.y <= p.mid ? node.y - 11.0f + 24.0f : node.y - 11.0f - 24.0f);
    const juce::Rectangle<float> box (left, top, std::min (boxWidth, std::max (W - 4.0f, 0.0f)), std::min (22.0f, std::max (H - 4.0f, 0.0f)));

    g.setColour (findColour (juce::BubbleComponent::backgroundColourId));
    g.fillRoundedRectangle (box, 4.0f);
    g.setColour (findColour (juce::BubbleComponent::outlineColourId));
    g.drawRoundedRectangle (box, 4.0f, 1.0f);
    g.setColour (ui::text);
    g.setFont (font);
    g.drawText (text, box, juce::Justification::centred, false);
}

//==============================================================================
// Parameter writes

juce::RangedAudioParameter& EqView::parameter (int band, const char* suffix) const
{
    // The suffix has to belong to a registered parameter: getParameter returns null for an unknown
    // id, and the result is dereferenced here.
    return *proc.parameters().getParameter (QuorvelProcessor::eqParamId (stage, band, suffix));
}

// Writes without a gesture, for use between the begin and end calls of a drag. The host takes
// normalised values, hence the conversion from real units.
void EqView::setValue (int band, const char* suffix, float value) const
{
    auto& p = parameter (band, suffix);
    p.setValueNotifyingHost (p.convertTo0to1 (value));
}

// Wraps a single write in its own gesture, so the host sees it as one complete change. Not for
// Freq or Gain during a drag, whose gestures are already open and must not nest.
void EqView::setAsGesture (int band, const char* suffix, float value) const
{
    auto& p = parameter (band, suffix);
    p.beginChangeGesture();
    p.setValueNotifyingHost (p.convertTo0to1 (value));
    p.endChangeGesture();
}

juce::String EqView::editName (int band, const char* what) const
{
    return juce::String (stage == 0 ? "Pre EQ band " : "Post EQ band ") + juce::String (band + 1) + " " + what;
}

// Clears only the On value; the other settings stay in the slot until addBandAt overwrites them.
// Hover is reset too, as the node under the pointer is gone.
void EqView::removeBand (int band)
{
    const EditScope edit (proc, editName (band, "remove"));
    setAsGesture (band, "On", 0.0f);
    selected = -1;
    hover = -1;
    showEdit();
}

void EqView::addBandAt (juce::Point<float> position)
{
    // Takes the first slot that is off; with all bands in use the click does nothing.
    int slot = 0;
    while (slot < kBandCount && bands[(size_t) slot].on)
        ++slot;
    if (slot == kBandCount)
        return;

    const auto freq = (float) juce::jlimit ((double) kMinFreq, (double) kMaxFreq, xToFreq (position.x));
    const auto gain = (float) juce::jlimit ((double) kMinGain, (double) kMaxGain, yToGain (position.y));
    // At the ends of the range a shelf boosts; a click below 0 dB there asks for a cut instead.
    int type = qv::kEqBell;
    // At 30 Hz a click at +5 dB adds a low shelf and one at -5 dB a low cut; at 1 kHz both add a
    // bell. Exactly 50 Hz or 10 kHz still counts as the middle.
    if (freq < kLowEdgeFreq)
        type = gain < 0.0f ? qv::kEqLowCut : qv::kEqLowShelf;
    else if (freq > kHighEdgeFreq)
        type = gain < 0.0f ? qv::kEqHighCut : qv::kEqHighShelf;
    const bool atEdge = freq < kLowEdgeFreq || freq > kHighEdgeFreq;

    const EditScope edit (proc, editName (slot, "add"));
    setAsGesture (slot, "Type", (float) type);
    setAsGesture (slot, "Freq", freq);
    setAsGesture (slot, "Gain", isCutType (type) ? 0.0f : gain);
    setAsGesture (slot, "Q", atEdge ? kEdgeQ : kMiddleQ);
    setAsGesture (slot, "Slope", (float) kAddedSlope);
    // Switched on last, so that the band does not run with the slot's previous values while the
    // others are being written.
    setAsGesture (slot, "On", 1.0f);
    selected = slot;
    showEdit();
}

//==============================================================================
// Pointer

void EqView::mouseMove (const juce::MouseEvent& e)
{
    const int node = nodeAt (e.position);
    if (node != hover)
    {
        hover = node;
        repaint();
    }
}

void EqView::mouseExit (const juce::MouseEvent&)
{
    hover = -1;
    repaint();
}

void EqView::mouseDown (const juce::MouseEvent& e)
{
    if (isShowing())
        grabKeyboardFocus();  // so that Delete reaches the band selected here
    selected = nodeAt (e.position);
    if (selected < 0)
    {
        repaint();
        return;
    }

    if (e.mods.isPopupMenu())
    {
        showMenu (selected);
    }
    else if (e.mods.isAltDown() || e.mods.isCommandDown())
    {
        // Alt-click is a shortcut many window managers keep for themselves; Ctrl/Cmd-click is the
        // form that always arrives.
        removeBand (selected);
    }
    else
    {
        // Position and values are kept from the press, so each move is computed from them and
        // rounding does not build up. Both gestures open whatever the band's type, because mouseUp
        // closes both.
        dragging = selected;
        dragStart = e.position;
        dragStartFreq = bands[(size_t) dragging].freq;
        dragStartGain = bands[(size_t) dragging].gain;
        proc.beginEdit (editName (dragging, "move"));
        parameter (dragging, "Freq").beginChangeGesture();
        parameter (dragging, "Gain").beginChangeGesture();
    }
}

void EqView::mouseDrag (const juce::MouseEvent& e)
{
    if (dragging < 0 || plot().width <= 0.0f || plot().height <= 0.0f)
        return;

    const float scale = e.mods.isShiftDown() ? kFineDragScale : 1.0f;
    const auto offset = (e.position - dragStart) * scale;

    // Equal distances are equal ratios on the log axis: in a plot 600 pixels wide, 100 pixels to
    // the right takes 200 Hz to about 632 Hz.
    const double freq = xToFreq (freqToX (dragStartFreq) + offset.x);
    setValue (dragging, "Freq", (float) juce::jlimit ((double) kMinFreq, (double) kMaxFreq, freq));
    if (isGainType (bands[(size_t) dragging].type))
    {
        // From the stored gain, not the node's clamped position, so a drag past ±24 dB keeps going.
        const double gain = yToGain (gainToY (dragStartGain) + offset.y);
        // At 4 pixels per dB, a drag 40 pixels up from +3 dB gives +13 dB, while from +25 dB it
        // stops at the +30 dB limit.
        setValue (dragging, "Gain", (float) juce::jlimit ((double) kMinGain, (double) kMaxGain, gain));
    }
    showEdit();
}

void EqView::mouseUp (const juce::MouseEvent&)
{
    // Presses that opened the menu, removed a band or hit empty space started no drag, so there is
    // nothing to close.
    if (dragging < 0)
        return;
    parameter (dragging, "Freq").endChangeGesture();
    parameter (dragging, "Gain").endChangeGesture();
    proc.endEdit();
    dragging = -1;
    repaint();
}

void EqView::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (plot().width <= 0.0f || plot().height <= 0.0f)
        return;

    const int node = nodeAt (e.position);
    if (node < 0)
    {
        addBandAt (e.position);
        return;
    }

    // The second press of the double-click opened a drag; close it before the band goes away.
    if (dragging >= 0)
        mouseUp (e);
    removeBand (node);
}

bool EqView::keyPressed (const juce::KeyPress& key)
{
    const bool removeKey = key.isKeyCode (juce::KeyPress::deleteKey) || key.isKeyCode (juce::KeyPress::backspaceKey);
    // Returning false leaves the key to be handled elsewhere, such as by a parent component.
    if (! removeKey || key.getModifiers().isAnyModifierKeyDown() || ! isBandOn (selected))
        return false;
    if (dragging >= 0)
        return true;  // the band stays while it is held
    removeBand (selected);
    return true;
}

void EqView::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // Falls back on the selected band when no node is under the pointer, so the wheel also works
    // over empty space.
    int band = nodeAt (e.position);
    if (band < 0)
        band = selected;
    if (! isBandOn (band))
        return;

    // Q changes by ratio: a deltaY of 0.25 is half an octave, taking Q from 1 to about 1.41; with
    // Shift it is an eighth, giving about 1.09.
    const double octaves = wheel.deltaY * (e.mods.isShiftDown() ? kFineWheelOctavesPerStep : kWheelOctavesPerStep);
    const double q = bands[(size_t) band].q * std::pow (2.0, octaves);
    setAsGesture (band, "Q", (float) juce::jlimit (qv::kEqMinQ, qv::kEqMaxQ, q));
    selected = band;
    showEdit();
}

//==============================================================================
// Menu

juce::PopupMenu EqView::makeMenu (int band)
{
    const auto current = bands[(size_t) band];
    // The menu runs asynchronously and the view may be deleted while it is open, so the actions
    // hold a SafePointer and test it before use.
    juce::Component::SafePointer<EqView> safe (this);
    auto write = [safe, band] (const char* suffix, float value)
    {
        return [safe, band, suffix, value]
        {
            if (safe == nullptr)
                return;
            safe->setAsGesture (band, suffix, value);
            safe->showEdit();
        };
    };

    juce::PopupMenu menu;
    for (int type = 0; type < 8; ++type)
        menu.addItem (juce::PopupMenu::Item (kTypeNames[type]).setTicked (current.type == type).setAction (write ("Type", (float) type)));

    juce::PopupMenu slopes;
    for (int slope = 0; slope < 4; ++slope)
        slopes.addItem (juce::PopupMenu::Item (kSlopeNames[slope]).setTicked (current.slope == slope).setAction (write ("Slope", (float) slope)));
    // Enabled for cut types only, judged by the type the band had when the menu was built.
    menu.addSubMenu ("Slope", slopes, isCutType (current.type));

    menu.addSeparator();
    menu.addItem (juce::PopupMenu::Item ("Reset gain and Q").setAction ([safe, band]
    {
        if (safe == nullptr)
            return;
        // Keeps both writes inside one named edit.
        const EditScope edit (safe->proc, safe->editName (band, "reset"));
        safe->setAsGesture (band, "Gain", 0.0f);
        safe->setAsGesture (band, "Q", 1.0f);
        safe->showEdit();
    }));
    menu.addItem (juce::PopupMenu::Item ("Delete band").setAction ([safe, band]
    {
        if (safe != nullptr)
            safe->removeBand (band);
    }));
    return menu;
}

void EqView::showMenu (int band)
{
    // makeMenu indexes the band copies without a check, so the range is tested here.
    if (band < 0 || band >= kBandCount)
        return;
    makeMenu (band).showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this).withMousePosition());
}
