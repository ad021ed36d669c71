#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The editor's content at its design size. The editor scales it as one piece with an affine
    transform, so that every size draws its vectors and fonts afresh (nothing is a stretched
    bitmap); its background is painted by the owner's `onPaint`. */
class EditorCanvas : public juce::Component
{
public:
    EditorCanvas() = default;

    void paint (juce::Graphics& g) override
    {
        if (onPaint)
            onPaint (g);
    }

    std::function<void (juce::Graphics&)> onPaint;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EditorCanvas)
};
