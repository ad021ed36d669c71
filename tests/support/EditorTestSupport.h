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
        auto* p = processor.parameters().getParameter (id);
        p->beginChangeGesture();
        p->setValueNotifyingHost (p->convertTo0to1 (value));
        p->endChangeGesture();
    }

    /** As the host's controls or automation set a parameter: no gesture, so no undo step. */
    void hostSet (const char* id, float value)
    {
        auto* p = processor.parameters().getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    float value (const char* id) const { return processor.parameters().getRawParameterValue (id)->load(); }

    /** One message-thread tick: the session's link rules, then the editor's timer. */
    void tick()
    {
        processor.followLinks();
        editor->timerCallback();
    }

    bool key (int code, int mods) { return editor->keyPressed (juce::KeyPress (code, juce::ModifierKeys (mods), 0)); }
    static constexpr int ctrl = juce::ModifierKeys::commandModifier;

    juce::Image snapshot() { return editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f); }
};
