#pragma once

#include "plugin/PluginProcessor.h"

/** Sets a parameter by its plain (unnormalised) value, as automation would. */
inline void set (QuorvelProcessor& p, const juce::String& id, float value)
{
    auto* param = p.parameters().getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}
