/*
 * Draws the dry and wet level history as vertical bars, one pixel wide, across a plot. Each paint
 * derives the plot's geometry from the current size, then layers the panel, the grid with its
 * repeat markers, the bars and last the playhead, so later layers cover earlier ones. Painting
 * only reads the level columns, writePos, tapTimes and spanMs; bars that start at or beyond
 * writePos are dimmer.
 */
#include "ScopeView.h"

#include <algorithm>

namespace
{
constexpr float kPlotLeft = 44.0f;
constexpr float kPlotRightMargin = 14.0f;
constexpr float kPlotTop = 6.0f;
constexpr float kPlotVerticalMargin = 12.0f;

juce::Colour withAlphaByte (juce::Colour c, int alpha) { return c.withAlpha ((juce::uint8) alpha); }

/** A vertical bar from level `high` down to level `low`, levels limited to the plot's ±1. */
void fillLevelBar (juce::Graphics& g, float x, float mid, float half, float high, float low)
{
    const float top = mid - juce::jlimit (-1.0f, 1.0f, high) * half;
    // The extra pixel keeps a bar visible when high equals low: with mid 56 and half 50, a level
    // of 0 gives top 56 and bottom 57.
    const float bottom = mid - juce::jlimit (-1.0f, 1.0f, low) * half + 1.0f;
    if (bottom > top)
        g.fillRect (juce::Rectangle<float> (x, top, 1.0f, bottom - top));
}
} // namespace

ScopeView::ScopeView (QuorvelProcessor& processor) : proc (processor)
{
    tapTimes.reserve ((size_t) qv::kMaxTaps);  // refilled on every tick without allocating
}

// Scales pixel x, which must be below `pixels`, to a half-open range at least one column wide. 10
// columns over 4 pixels give pixel 1 columns 2 to 4; 3 columns over 6 pixels give pixels 0 and 1
// both column 0.
ScopeView::ColumnRange ScopeView::columnsForPixel (int x, int pixels, int count)
{
    if (pixels <= 0 || count <= 0)
        return {};
    // 64-bit products, so that no view width can make them wrap.
    const auto first = (int) ((juce::int64) x * count / pixels);
    auto last = (int) ((juce::int64) (x + 1) * count / pixels);
    last = std::min (std::max (last, first + 1), count);
    return { first, last };
}

ScopeView::Plot ScopeView::plot() const
{
    Plot p;
    p.width = std::max (std::max ((float) getWidth() - kPlotLeft, 0.0f) - kPlotRightMargin, 0.0f);
    // A view 112 high leaves 100 for the plot, so half is 50, mid is 56, and levels +1 and -1 land
    // at 6 and 106.
    p.height = std::max ((float) getHeight() - kPlotVerticalMargin, 0.0f);
    p.half = p.height / 2.0f;
    p.mid = kPlotTop + p.half;
    return p;
}

void ScopeView::paint (juce::Graphics& g)
{
    const auto p = plot();

    g.setColour (ui::panel);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 6.0f);

    paintGrid (g, p);
    paintColumns (g, p);
    paintPlayhead (g, p);
}

void ScopeView::paintGrid (juce::Graphics& g, const Plot& p) const
{
    g.setColour (ui::grid);
    if (p.width > 0.0f)
        g.fillRect (juce::Rectangle<float> (p.left, (float) (int) p.mid, p.width, 1.0f));
    if (p.height > 0.0f)
    {
        g.fillRect (juce::Rectangle<float> (p.left, p.top, 1.0f, p.height));
        for (const float t : tapTimes)
        {
            const auto x = (int) (p.left + p.width * t / spanMs);
            g.fillRect (juce::Rectangle<float> ((float) x, p.top, 1.0f, p.height));
        }
    }

    g.setColour (ui::dim);
    g.setFont (ui::font (11.0f));
    g.drawText ("scope", juce::Rectangle<float> (0.0f, p.mid - 7.0f, 38.0f, 14.0f),
                juce::Justification::centredRight, false);
}

void ScopeView::paintColumns (juce::Graphics& g, const Plot& p) const
{
    const int pixels = (int) p.width;
    // Keeps the index inside the vector should columnCount exceed its size.
    const int count = std::min (columnCount, (int) columns.size());
    const auto dryBright = withAlphaByte (ui::text, 0x4c);
    const auto dryDim = withAlphaByte (ui::text, 0x1f);
    const auto wetBright = withAlphaByte (accent, 0xe6);
    const auto wetDim = withAlphaByte (accent, 0x4c);

    for (int x = 0; x < pixels; ++x)
    {
        const auto range = columnsForPixel (x, pixels, count);
        if (range.last <= range.first)
            continue;

        // Started inverted, so levels within ±1 replace them; taking extremes over the range keeps
        // short peaks visible when several columns share a pixel.
        float dryLow = 1.0f, dryHigh = -1.0f, wetLow = 1.0f, wetHigh = -1.0f;
        for (int i = range.first; i < range.last; ++i)
        {
            const auto& c = columns[(size_t) i];
            dryLow = std::min (dryLow, c.dryMin);
            dryHigh = std::max (dryHigh, c.dryMax);
            wetLow = std::min (wetLow, c.wetMin);
            wetHigh = std::max (wetHigh, c.wetMax);
        }

        // Columns behind the playhead (or all of them once the sweep is held) are this sweep's.
        const bool bright = range.first < writePos;
        const float px = p.left + (float) x;
        g.setColour (bright ? dryBright : dryDim);
        fillLevelBar (g, px, p.mid, p.half, dryHigh, dryLow);
        g.setColour (bright ? wetBright : wetDim);
        fillLevelBar (g, px, p.mid, p.half, wetHigh, wetLow);
    }
}

void ScopeView::paintPlayhead (juce::Graphics& g, const Plot& p) const
{
    // A finished sweep has no position to mark, and returning here keeps kComplete out of the x
    // calculation.
    if (sweepComplete() || p.height <= 0.0f)
        return;
    const auto x = (int) (p.left + p.width * (float) writePos / (float) columnCount);
    g.setColour (withAlphaByte (ui::text, 0x80));
    g.fillRect (juce::Rectangle<float> ((float) x, p.top, 1.0f, p.height));
}
