// The factory bank as LV2 presets: the bundle lists every program as a pset:Preset that lilv reads
// back, and applying one in a host gives the same state as loading the program in the processor.
#include "Lv2TestHost.h"
#include "plugin/PluginProcessor.h"
#include "presets/FactoryBank.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
juce::MemoryBlock stateAfterLoading (const Preset& preset)
{
    QuorvelProcessor p;
    EXPECT_TRUE (p.loadPreset (preset).wasOk());
    juce::MemoryBlock state;
    p.getStateInformation (state);
    return state;
}

/** The saved state as XML, for comparing what two states say rather than their bytes (the
    LV2 instance's window scale may differ). */
std::unique_ptr<juce::XmlElement> xmlOf (const juce::MemoryBlock& state)
{
    return juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
}
} // namespace

TEST (Lv2Presets, TheBundleListsEveryFactoryPresetWithItsLabel)
{
    lv2test::Host host (lv2test::Options::int4);
    ASSERT_NE (host.plugin, nullptr);
    std::set<std::string> labels;
    for (const auto& [uri, label] : host.presets())
        labels.insert (label);
    const auto& bank = FactoryBank::presets();
    EXPECT_EQ (labels.size(), bank.size());
    for (const auto& preset : bank)
        EXPECT_EQ (labels.count (preset.name.toStdString()), 1u) << preset.name;
}

TEST (Lv2Presets, ApplyingOneInAHostGivesTheStateOfLoadingIt)
{
    lv2test::Host host (lv2test::Options::int4);
    ASSERT_NE (host.instance, nullptr);
    const auto listed = host.presets();
    ASSERT_FALSE (listed.empty());
    const int parameters = (int) QuorvelProcessor().getParameters().size();

    for (const auto& [uri, label] : listed)
    {
        SCOPED_TRACE (label);
        const int index = FactoryBank::indexOf (juce::String (label));
        ASSERT_GE (index, 0);
        EXPECT_EQ (host.applyPreset (uri), parameters) << "every parameter port has its value";
        host.run (256);

        const auto expected = xmlOf (stateAfterLoading (FactoryBank::presets()[(size_t) index]));
        const auto applied = xmlOf (host.savedState());
        ASSERT_NE (applied, nullptr);
        ASSERT_NE (expected, nullptr);
        EXPECT_TRUE (applied->isEquivalentTo (expected.get(), false));
    }
}
