/*
 * Drives the editor window through the menu's sizes, sizes set from outside and out-of-range
 * requests, and checks that the shown controls stay inside the window without overlapping. The
 * chosen scale is then followed to the two places that outlive an editor: the processor, which
 * carries it in the session state, and the user's settings file, which sets the size of a new
 * instance. HOME must point to a temporary folder before a processor or editor is built, so the
 * fixture does that first.
 */
#include "EditorTestSupport.h"

#include "editor/UserSettings.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
/** A home folder of the test's own, so that the user's settings file is the test's. */
struct ScopedHome
{
    juce::TemporaryFile folder;
    // Initialised before the constructor body runs, so it holds the HOME from before the test; the
    // null check turns an unset variable into empty text.
    juce::String previous { std::getenv ("HOME") != nullptr ? std::getenv ("HOME") : "" };

    ScopedHome()
    {
        folder.getFile().createDirectory();
        ::setenv ("HOME", folder.getFile().getFullPathName().toRawUTF8(), 1);
    }
    ~ScopedHome()
    {
        ::setenv ("HOME", previous.toRawUTF8(), 1);
        folder.getFile().deleteRecursively();
    }
    juce::File settings() const { return UserSettings::defaultFile(); }
};

/** What the window shows of every visible control and label, in window coordinates. */
std::vector<std::pair<juce::Component*, juce::Rectangle<float>>> shownControls (QuorvelEditor& e)
{
    std::vector<std::pair<juce::Component*, juce::Rectangle<float>>> shown;
    // Canvas children have their bounds in unscaled design units; the canvas transform carries
    // both the scale and the centring, so applying it gives window pixels. A tooltip window may
    // lie over other controls and is left out.
    for (auto* child : e.canvas.getChildren())
        if (child->isVisible() && dynamic_cast<juce::TooltipWindow*> (child) == nullptr)
            shown.emplace_back (child, child->getBounds().toFloat().transformedBy (e.canvas.getTransform()));
    for (auto* child : e.getChildren())  // the resize corner
        if (child != &e.canvas && child->isVisible())
            shown.emplace_back (child, child->getBounds().toFloat());
    return shown;
}

void expectIntactLayout (QuorvelEditor& e, const juce::String& where)
{
    const auto window = e.getLocalBounds().toFloat();
    const auto shown = shownControls (e);
    // Keeps the loops from passing on a nearly empty list. A failed ASSERT leaves this function
    // only; the calling test goes on.
    ASSERT_GT (shown.size(), 30u);
    for (size_t i = 0; i < shown.size(); ++i)
    {
        const auto& [a, ra] = shown[i];
        EXPECT_TRUE (window.contains (ra.reduced (0.01f))) << where << ": " << a->getName() << " " << ra.toString();
        for (size_t j = i + 1; j < shown.size(); ++j)
        {
            const auto& [b, rb] = shown[j];
            // Labels may touch each other (their texts are centred well apart); nothing else may.
            if (dynamic_cast<juce::Label*> (a) != nullptr && dynamic_cast<juce::Label*> (b) != nullptr)
                continue;
            // The intersection is empty when the two are apart, which makes the area zero; the
            // small limit lets neighbours that share an edge pass despite rounding.
            const auto overlap = ra.getIntersection (rb);
            EXPECT_LT (overlap.getWidth() * overlap.getHeight(), 0.01f)
                << where << ": " << ra.toString() << " and " << rb.toString() << " (" << a->getName() << "/" << b->getName() << ")";
        }
    }
}

// Member order matters: home redirects HOME before the processor and editor are built, and
// destruction runs backwards, so the editor goes before the processor it refers to and HOME is
// restored last.
struct EditorScale : public ::testing::Test
{
    ScopedHome home;
    QuorvelProcessor processor;
    std::unique_ptr<QuorvelEditor> editor { new QuorvelEditor (processor) };
};
} // namespace

TEST_F (EditorScale, EverySizeAndAnyWindowKeepTheLayout)
{
    auto& e = *editor;
    for (const float scale : QuorvelEditor::kScales)
    {
        e.setScale (scale);
        EXPECT_EQ (e.getWidth(), juce::roundToInt (920 * scale));
        EXPECT_EQ (e.getHeight(), juce::roundToInt (750 * scale));
        EXPECT_NEAR (e.getScale(), scale, 0.001f);
        EXPECT_NEAR (processor.editorScale(), scale, 0.001f);
        for (const int view : { QuorvelEditor::levelView, QuorvelEditor::pitchView, QuorvelEditor::preEqView, QuorvelEditor::postEqView })
        {
            e.showView (view);
            expectIntactLayout (e, juce::String (scale) + " view " + juce::String (view));
        }
    }

    // Sizes a window manager may impose: the canvas is scaled to fit and centred.
    const std::pair<int, int> imposed[] { { 760, 620 }, { 1300, 1000 }, { 600, 900 }, { 2400, 700 } };
    for (const auto& [w, h] : imposed)
    {
        e.setSize (w, h);
        // The tighter side decides: 2400 x 700 gives min (2.609, 0.933) = 0.933, so the canvas is
        // about 859 pixels wide and some 771 stay free on either side.
        const float fit = juce::jmin (w / 920.0f, h / 750.0f);
        EXPECT_NEAR (e.getScale(), fit, 0.001f);
        expectIntactLayout (e, juce::String (w) + "x" + juce::String (h));
        const auto canvas = e.canvas.getLocalBounds().toFloat().transformedBy (e.canvas.getTransform());
        EXPECT_NEAR (canvas.getCentreX(), w * 0.5f, 0.5f);
        EXPECT_NEAR (canvas.getCentreY(), h * 0.5f, 0.5f);
    }

    e.setScale (5.0f);  // beyond the menu's range
    // Requests are held to 0.75 to 2.0: 5.0 becomes 2.0 and 1840 pixels, 0.1 becomes 0.75 and 690.
    EXPECT_EQ (e.getWidth(), 1840);
    e.setScale (0.1f);
    EXPECT_EQ (e.getWidth(), 690);
}

TEST_F (EditorScale, HostScaleFactorMultipliesTheChosenSize)
{
    // A VST3 host's content scale arrives as setScaleFactor; the window shows both scales.
    juce::Component hostWindow;
    hostWindow.addAndMakeVisible (*editor);
    editor->setScale (1.5f);
    editor->setScaleFactor (2.0f);

    // Measured from the parent, so that the editor's own transform counts as well: 1.5 x 2.0 = 3
    // turns the slider's design width 96 into 288 and its x 788 into 2364.
    const auto mix = hostWindow.getLocalArea (&editor->mixSlider, editor->mixSlider.getLocalBounds().toFloat());
    EXPECT_NEAR (mix.getWidth(), 96.0f * 3.0f, 0.5f);
    EXPECT_NEAR (mix.getX(), 788.0f * 3.0f, 0.5f);
    EXPECT_NEAR (editor->getScale(), 1.5f, 0.001f);
    EXPECT_NEAR (processor.editorScale(), 1.5f, 0.001f);  // the session keeps the user's choice only
    // hostWindow is destroyed at the end of this body while the fixture's editor lives on, so the
    // editor is detached first.
    hostWindow.removeChildComponent (editor.get());
}

TEST_F (EditorScale, SessionKeepsTheSizeAndOlderOrDamagedStatesOpenAtTheDefault)
{
    editor->setScale (1.5f);
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);

    const auto reopened = [] (const juce::MemoryBlock& state)
    {
        QuorvelProcessor p;
        p.setStateInformation (state.getData(), (int) state.getSize());
        QuorvelEditor e (p);
        return std::make_pair (e.getWidth(), e.getHeight());
    };
    EXPECT_EQ (reopened (saved), std::make_pair (1380, 1125));

    // Unpacks the saved block to XML, changes the one attribute or, for null, removes it, and
    // packs it again, so that the rest of the state stays valid.
    const auto withScale = [&saved] (const char* text)
    {
        auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
        if (text == nullptr)
            xml->removeAttribute ("editorScale");
        else
            xml->setAttribute ("editorScale", text);
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (*xml, block);
        return block;
    };
    // Text that gives no usable positive number falls back to the default width 920, as does
    // 1e300, which is beyond the range of a float. Usable numbers are clamped: 7 becomes 2.0, or
    // 1840 pixels, and 0.2 becomes 0.75, or 690.
    const std::pair<const char*, int> cases[] {
        { nullptr, 920 },  // an older version's state: the user's default (none here: 100 %)
        { "1.25", 1150 }, { "abc", 920 }, { "nan", 920 }, { "-2", 920 }, { "0", 920 }, { "1e300", 920 }, { "7", 1840 }, { "0.2", 690 },
    };
    for (const auto& [text, width] : cases)
        EXPECT_EQ (reopened (withScale (text)).first, width) << (text != nullptr ? text : "(none)");

    // The attribute stays out of the parameter tree, so it is written once, by the session.
    QuorvelProcessor p;
    p.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_FALSE (p.parameters().state.hasProperty ("editorScale"));
}

TEST_F (EditorScale, MenuChoiceBecomesTheUserDefaultAndABadFileIsNoError)
{
    // Builds the menu anew on each call, so the tick, shown here as an asterisk, reflects the
    // scale at that moment.
    const auto menuItems = [this]
    {
        juce::StringArray texts;
        const auto menu = editor->makeSizeMenu();
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (! it.getItem().isSectionHeader)
                texts.add (it.getItem().text + (it.getItem().isTicked ? " *" : ""));
        return texts;
    };
    EXPECT_EQ (menuItems(), juce::StringArray ({ "75 %", "100 % *", "125 %", "150 %", "200 %" }));

    // Unlike setScale, which the session test uses without changing the default, chooseScale also
    // stores the size in the settings file.
    editor->chooseScale (1.25f);
    EXPECT_EQ (editor->getWidth(), 1150);
    EXPECT_TRUE (menuItems().contains ("125 % *"));
    EXPECT_NEAR (UserSettings::readEditorScale (home.settings()), 1.25f, 1e-6f);
    {
        QuorvelProcessor fresh;  // a new instance opens at the user's size
        QuorvelEditor e (fresh);
        EXPECT_EQ (e.getWidth(), 1150);
    }
    {
        QuorvelProcessor loaded;  // a session's own size wins
        // The settings file says 1.25 at this point, so a width of 690 has to come from the
        // processor's scale.
        loaded.setEditorScale (0.75f);
        QuorvelEditor e (loaded);
        EXPECT_EQ (e.getWidth(), 690);
    }

    // A size dragged at the corner becomes the default when the drag ends.
    ASSERT_NE (editor->resizableCorner, nullptr);
    editor->setSize (1380, 1125);
    {
        auto* corner = editor->resizableCorner.get();
        const auto now = juce::Time::getCurrentTime();
        editor->mouseUp ({ juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, corner, corner, now, {},
                           now, 1, true });
    }
    EXPECT_NEAR (UserSettings::readEditorScale (home.settings()), 1.5f, 1e-6f);

    const auto freshWidth = []
    {
        QuorvelProcessor fresh;
        QuorvelEditor e (fresh);
        return e.getWidth();
    };
    // An empty file, bytes that are no XML, sound XML whose value is no number, and XML cut off in
    // the middle. The 1.5 stored before is gone with the old text, so 920 is expected each time
    // and not 1380.
    const char* const damaged[] { "", "\x01\x02 not xml at all", "<PROPERTIES><VALUE name=\"editorScale\" val=\"huge\"/></PROPERTIES>",
                                  "<PROPERTIES><VALUE name=\"editorScale\" val=\"1.5\"" };
    for (const auto* text : damaged)
    {
        ASSERT_TRUE (home.settings().replaceWithText (text));
        EXPECT_EQ (freshWidth(), 920) << text;
    }

    // A settings file that cannot be written: the size still changes, nothing else happens.
    home.settings().getParentDirectory().deleteRecursively();
    // A plain file now has the folder's name, so neither the folder nor a settings file in it can
    // be created.
    ASSERT_TRUE (home.settings().getParentDirectory().replaceWithText ("a file where the folder should be"));
    editor->chooseScale (2.0f);
    EXPECT_EQ (editor->getWidth(), 1840);
    EXPECT_FALSE (UserSettings::writeEditorScale (home.settings(), 2.0f));
    EXPECT_EQ (freshWidth(), 920);
}
