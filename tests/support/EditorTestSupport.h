#pragma once

#include "editor/PluginEditor.h"

#include <memory>

// A processor with an open editor, as a host would have them, for the editor's tests.
struct EditorFixtureBase
{
    QuorvelProcessor processor;
    std::unique_ptr<QuorvelEditor> editor { new QuorvelEditor (processor) };

    void set (const char* id, float value)
    {
        auto* p = processor.apvts.getParameter (id);
        p->beginChangeGesture();
        p->setValueNotifyingHost (p->convertTo0to1 (value));
        p->endChangeGesture();
    }

    float value (const char* id) const { return processor.apvts.getRawParameterValue (id)->load(); }

    void tick() { editor->timerCallback(); }

    juce::Image snapshot() { return editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f); }
};
