// quorvel-snapshot: draws Quorvel's editor on a fresh processor into a PNG, without a host or a
// display.
//   quorvel-snapshot OUT.png [--view level|pitch|pre|post] [--set ID=VALUE ...]
// VALUE is the parameter's own value (for example --set mode=1 --set timeL=250 --set sync=0).

#include "PluginEditor.h"

#include <cstdio>
#include <map>
#include <memory>

namespace
{
int usage()
{
    std::fprintf (stderr, "usage: quorvel-snapshot OUT.png [--view level|pitch|pre|post] [--set ID=VALUE ...]\n");
    return 2;
}

bool setParameter (QuorvelProcessor& processor, const juce::String& assignment)
{
    const auto id = assignment.upToFirstOccurrenceOf ("=", false, false).trim();
    const auto text = assignment.fromFirstOccurrenceOf ("=", false, false).trim();
    auto* param = processor.apvts.getParameter (id);
    if (param == nullptr || text.isEmpty())
        return false;
    param->setValueNotifyingHost (param->convertTo0to1 (text.getFloatValue()));
    return true;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
        return usage();

    juce::ScopedJuceInitialiser_GUI juce;
    const auto out = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);

    const std::map<juce::String, int> views { { "level", QuorvelEditor::levelView }, { "pitch", QuorvelEditor::pitchView },
                                              { "pre", QuorvelEditor::preEqView },   { "post", QuorvelEditor::postEqView } };
    int view = QuorvelEditor::levelView;
    QuorvelProcessor processor;

    for (int i = 2; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        if (i + 1 >= argc)
            return usage();
        const juce::String value (argv[++i]);
        if (arg == "--view" && views.count (value) > 0)
            view = views.at (value);
        else if (arg == "--set" && setParameter (processor, value))
            continue;
        else
        {
            std::fprintf (stderr, "quorvel-snapshot: cannot use %s %s\n", arg.toRawUTF8(), value.toRawUTF8());
            return usage();
        }
    }

    int result = 0;
    {
        auto editor = std::make_unique<QuorvelEditor> (processor);
        editor->showView (view);
        editor->timerCallback();
        const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);

        out.deleteFile();
        juce::FileOutputStream stream (out);
        juce::PNGImageFormat png;
        if (! stream.openedOk() || ! png.writeImageToStream (image, stream))
        {
            std::fprintf (stderr, "quorvel-snapshot: cannot write %s\n", out.getFullPathName().toRawUTF8());
            result = 1;
        }
    }
    return result;
}
