#pragma once

#include "plugin/PluginProcessor.h"

/** Makes the parameter gestures made during its lifetime one undo step with the given name
    (adding an EQ band writes six parameters; the user made one edit). Message thread. */
class EditScope
{
public:
    EditScope (QuorvelProcessor& processorToEdit, const juce::String& editName) : processor (processorToEdit)
    {
        processor.beginEdit (editName);
    }
    ~EditScope() { processor.endEdit(); }

private:
    QuorvelProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE (EditScope)
};
