#include "editor/ScopeView.h"

#include <algorithm>

namespace
{
constexpr float kPlotLeft = 44.0f;
constexpr float kPlotRightMargin = 14.0f;
constexpr float kPlotTop = 6.0f;
constexpr float kPlotVerticalMargin = 12.0f;

juce::Colour withAlphaByte (juce::Colour c, int alpha) { return c.withAlpha ((juce::uint8) alpha); }

/** The span of a level bar from level `high` down to level `low`, levels limited to the plot's ±1;
    empty when the bar has no height. */
ScopeView::Bar levelBar (float mid, float half, float high, float low)
{
    const float top = mid - juce::jlimit (-1.0f, 1.0f, high) * half;
    const float bottom = mid - juce::jlimit (-1.0f, 1.0f, low) * half + 1.0f;
    return { top, bottom };
}
} // namespace

ScopeView::ScopeView (QuorvelProcessor& processor) : proc (processor)
{
    setOpaque (true);
    tapTimes.reserve ((size_t) qv::kMaxTaps);  // refilled on every tick without allocating
}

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
    p.height = std::max ((float) getHeight() - kPlotVerticalMargin, 0.0f);
    p.half = p.height / 2.0f;
    p.mid = kPlotTop + p.half;
    return p;
}

void ScopeView::paint (juce::Graphics& g)
{
    const auto p = plot();

    ui::fillPanelOnWindow (g, getLocalBounds());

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

void ScopeView::paintColumns (juce::Graphics& g, const Plot& p)
{
    const int pixels = std::min ((int) p.width, (int) dryBars.size());
    const int count = std::min (columnCount, (int) columns.size());

    // Pixels behind the playhead (or all of them once the sweep is held) show this sweep's columns.
    int brightEnd = 0;
    for (int x = 0; x < pixels; ++x)
    {
        const auto range = columnsForPixel (x, pixels, count);
        if (range.last <= range.first)
        {
            dryBars[(size_t) x] = wetBars[(size_t) x] = {};
            continue;
        }

        float dryLow = 1.0f, dryHigh = -1.0f, wetLow = 1.0f, wetHigh = -1.0f;
        for (int i = range.first; i < range.last; ++i)
        {
            const auto& c = columns[(size_t) i];
            dryLow = std::min (dryLow, c.dryMin);
            dryHigh = std::max (dryHigh, c.dryMax);
            wetLow = std::min (wetLow, c.wetMin);
            wetHigh = std::max (wetHigh, c.wetMax);
        }
        dryBars[(size_t) x] = levelBar (p.mid, p.half, dryHigh, dryLow);
        wetBars[(size_t) x] = levelBar (p.mid, p.half, wetHigh, wetLow);
        if (range.first < writePos)
            brightEnd = x + 1;
    }

    // Bars are one pixel wide at whole-pixel x, so bars of different pixels never overlap: all dry
    // bars can go first, then all wet ones, and neighbours of one extent merge into one rectangle.
    fillBarRuns (g, p, dryBars, 0, brightEnd, withAlphaByte (ui::text, 0x4c));
    fillBarRuns (g, p, dryBars, brightEnd, pixels, withAlphaByte (ui::text, 0x1f));
    fillBarRuns (g, p, wetBars, 0, brightEnd, withAlphaByte (accent, 0xe6));
    fillBarRuns (g, p, wetBars, brightEnd, pixels, withAlphaByte (accent, 0x4c));
}

void ScopeView::fillBarRuns (juce::Graphics& g, const Plot& p, const std::vector<Bar>& bars, int from, int to, juce::Colour colour)
{
    g.setColour (colour);
    for (int x = from; x < to;)
    {
        const auto bar = bars[(size_t) x];
        int end = x + 1;
        while (end < to && bars[(size_t) end].top == bar.top && bars[(size_t) end].bottom == bar.bottom)
            ++end;
        if (bar.bottom > bar.top)
            g.fillRect (juce::Rectangle<float> (p.left + (float) x, bar.top, (float) (end - x), bar.bottom - bar.top));
        x = end;
    }
}

void ScopeView::paintPlayhead (juce::Graphics& g, const Plot& p) const
{
    if (sweepComplete() || p.height <= 0.0f)
        return;
    const auto x = (int) (p.left + p.width * (float) writePos / (float) columnCount);
    g.setColour (withAlphaByte (ui::text, 0x80));
    g.fillRect (juce::Rectangle<float> ((float) x, p.top, 1.0f, p.height));
}
