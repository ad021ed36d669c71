#include "EditorTestSupport.h"

#include <gtest/gtest.h>

// docs/editor.png is the picture the README shows; `make snapshot` draws it afresh. A change to
// the editor's looks that is not followed by a new picture fails here.
TEST (EditorPicture, DocsPictureIsTheDefaultEditorOfToday)
{
    const auto file = juce::File (QUORVEL_DOCS_DIR).getChildFile ("editor.png");
    const auto picture = juce::ImageFileFormat::loadFrom (file);
    ASSERT_TRUE (picture.isValid()) << file.getFullPathName();

    // As quorvel-snapshot draws it: a fresh processor, the level view, one more tick.
    QuorvelProcessor processor;
    QuorvelEditor editor (processor);
    editor.showView (QuorvelEditor::levelView);
    editor.timerCallback();
    const auto fresh = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
    ASSERT_EQ (picture.getBounds(), fresh.getBounds());

    // Small differences in anti-aliasing or font rendering are allowed; a changed control or
    // view is not.
    constexpr int kChannelTolerance = 24;
    constexpr double kDifferingShare = 0.0005;
    int differing = 0;
    for (int y = 0; y < fresh.getHeight(); ++y)
        for (int x = 0; x < fresh.getWidth(); ++x)
        {
            const auto a = picture.getPixelAt (x, y), b = fresh.getPixelAt (x, y);
            const int d = std::max ({ std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                                      std::abs (a.getBlue() - b.getBlue()) });
            differing += d > kChannelTolerance ? 1 : 0;
        }
    const double share = differing / (double) (fresh.getWidth() * fresh.getHeight());
    EXPECT_LE (share, kDifferingShare) << differing << " pixels differ: run `make snapshot` and look at docs/editor.png";
}
