#include "EditorTestSupport.h"
#include "editor/ScopeView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{
const juce::Colour panel { 0xff1a1d22 };
const juce::Colour grid { 0xff2a2e36 };
const juce::Colour text { 0xffd6dae1 };
const juce::Colour tape { 0xfff2a23a };

// The editor lays the scope out at 888 x 130: the plot is x 44..874, y 6..124, centre row 65.
constexpr int kWidth = 888, kHeight = 130;
constexpr int kPlotLeft = 44, kPlotWidth = 830, kPlotTop = 6, kPlotHeight = 118, kMidRow = 65;

bool near (juce::Colour a, juce::Colour b, int tolerance = 2)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
        && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

juce::Colour over (juce::Colour c, int alpha) { return panel.overlaidWith (c.withAlpha ((juce::uint8) alpha)); }

juce::Image renderScope (ScopeView& view)
{
    juce::Image image (juce::Image::ARGB, kWidth, kHeight, true);
    juce::Graphics g (image);
    view.paint (g);
    return image;
}

/** x of the playhead if one is drawn: the plot column in `text` at alpha 0x80 near the top. */
int playheadX (const juce::Image& image)
{
    for (int x = kPlotLeft; x <= kPlotLeft + kPlotWidth; ++x)
        if (near (image.getPixelAt (x, kPlotTop + 2), over (text, 0x80)))
            return x;
    return -1;
}

struct ScopeFixture : ::testing::Test
{
    QuorvelProcessor proc;
    ScopeView view { proc };

    ScopeFixture() { view.setSize (kWidth, kHeight); }

    juce::Image render() { return renderScope (view); }

    static ScopeEntry wet (float low, float high, int transport = 1) { return { 0.0f, 0.0f, low, high, transport }; }
};
} // namespace

TEST_F (ScopeFixture, NewViewIsHeldAndDrawsEveryColumnAsABrightCentreLine)
{
    EXPECT_GE (view.writePos, view.columnCount);
    const auto image = render();
    EXPECT_EQ (playheadX (image), -1);

    // Silent columns: dry and wet bars one pixel high on the centre row, bright.
    const auto brightCentre = grid.overlaidWith (text.withAlpha ((juce::uint8) 0x4c))
                                  .overlaidWith (tape.withAlpha ((juce::uint8) 0xe6));
    for (int x : { kPlotLeft + 1, kPlotLeft + 300, kPlotLeft + kPlotWidth - 1 })
    {
        SCOPED_TRACE (x);
        EXPECT_TRUE (near (image.getPixelAt (x, kMidRow), brightCentre));
        EXPECT_TRUE (near (image.getPixelAt (x, kMidRow - 1), panel));
        EXPECT_TRUE (near (image.getPixelAt (x, kMidRow + 1), panel));
    }
}

TEST (ScopeColumns, EveryPixelShowsAtLeastOneColumnAndAllColumnsAreShown)
{
    struct Case { int pixels, count; };
    for (const auto c : { Case { 830, 10 }, Case { 830, 829 }, Case { 830, 830 }, Case { 830, 5625 }, Case { 830, 63000 }, Case { 3, 1 } })
    {
        SCOPED_TRACE (testing::Message() << c.count << " columns on " << c.pixels << " pixels");
        int expectedFirst = 0;
        int covered = 0;
        for (int x = 0; x < c.pixels; ++x)
        {
            const auto r = ScopeView::columnsForPixel (x, c.pixels, c.count);
            ASSERT_GE (r.last, r.first + 1);
            ASSERT_LE (r.last, c.count);
            // Neighbouring pixels either share a column (stretched span) or continue where the last stopped.
            ASSERT_TRUE (r.first == expectedFirst || r.first == expectedFirst - 1) << "x " << x;
            covered = std::max (covered, r.last);
            expectedFirst = r.last;
        }
        EXPECT_EQ (covered, c.count);
    }
}

TEST_F (ScopeFixture, FewColumnsStretchOverSeveralPixels)
{
    view.columnCount = 10;
    view.columns[3] = wet (-0.5f, 0.5f);

    // Column 3 of 10 spans pixels 249..331 (83 pixels): x * 10 / 830 == 3.
    const auto image = render();
    const int row = kMidRow - 20;  // inside the loud column's wet bar only
    for (int x = 240; x < 340; ++x)
    {
        const bool loud = x >= 249 && x < 332;
        EXPECT_EQ (! near (image.getPixelAt (kPlotLeft + x, row), panel), loud) << "pixel " << x;
    }
}

TEST_F (ScopeFixture, LevelsBeyondFullScaleStopAtThePlotEdges)
{
    view.columnCount = 1;
    view.columns[0] = wet (-4.0f, 2.5f);
    const auto image = render();
    const auto wetBright = over (tape, 0xe6);
    const int x = kPlotLeft + 100;

    EXPECT_TRUE (near (image.getPixelAt (x, kPlotTop), wetBright));
    EXPECT_TRUE (near (image.getPixelAt (x, kPlotTop + kPlotHeight), wetBright));
    EXPECT_TRUE (near (image.getPixelAt (x, kPlotTop - 1), panel));
    EXPECT_TRUE (near (image.getPixelAt (x, kPlotTop + kPlotHeight + 2), panel));
}

TEST_F (ScopeFixture, RepeatMarkersFromTheLeftAxisToTheRightEnd)
{
    view.spanMs = 500.0;
    view.tapTimes = { 0.0f, 250.0f, 500.0f };
    const auto image = render();

    std::vector<int> gridColumns;
    for (int x = 0; x < kWidth; ++x)
        if (near (image.getPixelAt (x, kPlotTop + 10), grid, 0))
            gridColumns.push_back (x);

    // 0 ms falls on the left axis itself; 500 ms (= spanMs) on the plot's right end.
    EXPECT_EQ (gridColumns, (std::vector<int> { kPlotLeft, kPlotLeft + kPlotWidth / 2, kPlotLeft + kPlotWidth }));
}

TEST_F (ScopeFixture, ColumnsAheadOfThePlayheadAreDim)
{
    view.columnCount = 10;
    view.writePos = 5;
    view.columns[2] = wet (-0.5f, 0.5f);
    view.columns[7] = wet (-0.5f, 0.5f);
    const auto image = render();

    EXPECT_EQ (playheadX (image), kPlotLeft + kPlotWidth / 2);
    EXPECT_TRUE (near (image.getPixelAt (kPlotLeft + 2 * 83 + 10, kMidRow - 20), over (tape, 0xe6)));
    EXPECT_TRUE (near (image.getPixelAt (kPlotLeft + 7 * 83 + 10, kMidRow - 20), over (tape, 0x4c)));
}

//==============================================================================
namespace
{
/** The scope as the open editor feeds it: records published as the audio thread does, then a tick. */
struct ScopeInEditor : EditorFixtureBase, ::testing::Test
{
    ScopeView& scope = editor->scopeView;

    void publish (int count, int transport, float dry = 0.01f)
    {
        for (int i = 0; i < count; ++i)
            processor.scope().push ({ -dry, dry, -0.5f, 0.5f, transport });
        tick();
    }

    int expectedPlayheadX() const { return (int) (kPlotLeft + (float) kPlotWidth * (float) scope.writePos / (float) scope.columnCount); }
    int pixelOfColumn (int column) const { return kPlotLeft + (int) ((double) column * kPlotWidth / scope.columnCount) + 1; }
};
} // namespace

TEST_F (ScopeInEditor, SweepRunsWhileTheHostPlaysAndHoldsWhileItIsStopped)
{
    ASSERT_GT (scope.columnCount, 1000);  // the default train: about 2100 columns at 48 kHz
    std::fill_n (scope.columns.begin(), scope.columnCount, ScopeEntry { 0.0f, 0.0f, -0.9f, 0.9f, 1 });  // an old sweep

    publish (300, 1);  // playback starts: the old sweep is blanked
    auto image = renderScope (scope);
    EXPECT_EQ (playheadX (image), expectedPlayheadX());
    EXPECT_TRUE (near (image.getPixelAt (pixelOfColumn (100), kMidRow - 20), over (tape, 0xe6)));  // new, bright
    EXPECT_TRUE (near (image.getPixelAt (pixelOfColumn (1500), kMidRow - 20), panel));            // blanked

    publish (400, 1);
    image = renderScope (scope);
    EXPECT_EQ (scope.writePos, 700);
    EXPECT_EQ (playheadX (image), expectedPlayheadX());

    publish (200, 0);  // stopped: nothing moves
    const auto held = renderScope (scope);
    for (int x = 0; x < kWidth; x += 7)
        for (int y = 0; y < kHeight; y += 5)
            ASSERT_EQ (held.getPixelAt (x, y), image.getPixelAt (x, y)) << x << ", " << y;
}

TEST_F (ScopeInEditor, DryHitRestartsACompletedSweepFromTheLeft)
{
    publish (scope.columnCount + 50, 2);  // quiet, no host position: the sweep stays held
    EXPECT_EQ (playheadX (renderScope (scope)), -1);

    publish (3, 2, 0.7f);
    EXPECT_EQ (scope.writePos, 3);
    EXPECT_EQ (playheadX (renderScope (scope)), expectedPlayheadX());
}
