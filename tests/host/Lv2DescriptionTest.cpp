// The built LV2 bundle read through lilv, as a host reads it: every enumeration, toggle and unit
// agrees with the processor's own parameters, and every preset has a name.
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>
#include <lilv/lilv.h>

#include <map>

namespace
{
// Both prefixes end in '#', so appending a bare name gives a full URI: kLv2Core + "scalePoint",
// kUnits + "pc".
constexpr auto kLv2Core = "http://lv2plug.in/ns/lv2core#";
constexpr auto kUnits = "http://lv2plug.in/ns/extensions/units#";

/** A lilv world that has loaded the built bundle alone, with its plug-in's data. */
class BundleWorld
{
public:
    // The world already exists when this body runs, because its member initialiser comes first.
    // The bundle has to be loaded before the plug-in can be looked up in it; if the lookup finds
    // nothing, plugin stays null and each test asserts on that before going on.
    BundleWorld()
    {
        // The trailing slash matters: lilv takes a bundle's URI as a directory and resolves the
        // files in it against that.
        const auto path = juce::File (QUORVEL_LV2_BUNDLE).getFullPathName() + "/";
        LilvNode* bundle = lilv_new_file_uri (world, nullptr, path.toRawUTF8());
        lilv_world_load_bundle (world, bundle);
        lilv_node_free (bundle);
        plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), node (JucePlugin_LV2URI).get());
        if (plugin != nullptr)
            lilv_world_load_resource (world, lilv_plugin_get_uri (plugin));
    }

    // The plug-in belongs to the world and goes with it. Nodes must be freed before their world,
    // so a test declares its BundleWorld ahead of any Node it holds.
    ~BundleWorld() { lilv_world_free (world); }

    using Node = std::unique_ptr<LilvNode, decltype (&lilv_node_free)>;

    Node node (const juce::String& uri) const { return { lilv_new_uri (world, uri.toRawUTF8()), &lilv_node_free }; }
    // The null object is a wildcard. The result is null if no statement matches, so callers test
    // it before reading it.
    Node get (const LilvNode* subject, const juce::String& predicate) const
    {
        return { lilv_world_get (world, subject, node (predicate).get(), nullptr), &lilv_node_free };
    }

    /** Each scale point of a parameter as value -> label. */
    std::map<double, juce::String> scalePoints (const LilvNode* parameter) const
    {
        // Keyed by value, so the order of points in the bundle does not matter, and a repeated
        // value keeps only the label read last. A point without a value or a label is left out and
        // then shows up as a difference from the expected map.
        std::map<double, juce::String> points;
        LilvNodes* found = lilv_world_find_nodes (world, parameter, node (juce::String (kLv2Core) + "scalePoint").get(), nullptr);
        LILV_FOREACH (nodes, i, found)
        {
            const LilvNode* point = lilv_nodes_get (found, i);
            const auto value = get (point, "http://www.w3.org/1999/02/22-rdf-syntax-ns#value");
            const auto label = get (point, "http://www.w3.org/2000/01/rdf-schema#label");
            if (value != nullptr && label != nullptr)
                points[lilv_node_as_float (value.get())] = lilv_node_as_string (label.get());
        }
        lilv_nodes_free (found);
        return points;
    }

    bool hasProperty (const LilvNode* parameter, const juce::String& property) const
    {
        return lilv_world_ask (world, parameter, node (juce::String (kLv2Core) + "portProperty").get(),
                               node (juce::String (kLv2Core) + property).get());
    }

    LilvWorld* world = lilv_world_new();
    const LilvPlugin* plugin = nullptr;
};

/** What a host must be told of a parameter: its scale points (plain value -> text) and unit. */
struct Expected
{
    std::map<double, juce::String> points;
    juce::String unit;
};

// Steps are spread evenly over 0..1 and mapped back to plain values: with three steps on a 0-2
// range, i = 1 gives 0.5 and so the key 1.0. A parameter that is not discrete keeps an empty map.
Expected expectedFor (const juce::RangedAudioParameter& p)
{
    Expected e;
    if (p.isDiscrete())
        for (int i = 0, n = p.getNumSteps(); i < n; ++i)
            e.points[p.convertFrom0to1 ((float) i / (float) (n - 1))] = p.getText ((float) i / (float) (n - 1), 1024);

    // A label not listed here leaves the unit empty, which the test reads as "the bundle must
    // state no unit".
    const std::map<juce::String, juce::String> units { { "ms", "ms" }, { "%", "pc" }, { "dB", "db" }, { "Hz", "hz" } };
    if (const auto unit = units.find (p.getLabel()); unit != units.end())
        e.unit = kUnits + unit->second;
    return e;
}
} // namespace

TEST (Lv2Description, EveryParameterReadsAsTheProcessorDefinesIt)
{
    BundleWorld lv2;
    ASSERT_NE (lv2.plugin, nullptr) << "no " << JucePlugin_LV2URI << " in " << QUORVEL_LV2_BUNDLE << " (build Quorvel_LV2)";

    QuorvelProcessor processor;
    int enumerations = 0;
    for (auto* p : processor.getParameters())
    {
        // The cast is to a reference, so a parameter of another kind throws instead of being
        // passed over.
        const auto& param = dynamic_cast<const juce::RangedAudioParameter&> (*p);
        const auto id = param.getParameterID();
        const auto subject = lv2.node (juce::String (JucePlugin_LV2URI) + ":" + id);
        const auto expected = expectedFor (param);

        EXPECT_EQ (lv2.scalePoints (subject.get()), expected.points) << id;
        EXPECT_EQ (lv2.hasProperty (subject.get(), "enumeration"), ! expected.points.empty()) << id;
        EXPECT_EQ (lv2.hasProperty (subject.get(), "toggled"), param.isBoolean()) << id;
        const auto unit = lv2.get (subject.get(), juce::String (kUnits) + "unit");
        // A missing unit is turned into an empty string, so one comparison catches a wrong unit, a
        // missing one and one too many.
        EXPECT_EQ (unit != nullptr ? juce::String (lilv_node_as_uri (unit.get())) : juce::String(), expected.unit) << id;

        // Every point lies on the parameter's own range, which a host sends its values in.
        const auto min = lv2.get (subject.get(), juce::String (kLv2Core) + "minimum");
        const auto max = lv2.get (subject.get(), juce::String (kLv2Core) + "maximum");
        // Fatal, because the loop below reads both nodes.
        ASSERT_TRUE (min != nullptr && max != nullptr) << id;
        for (const auto& [value, label] : lv2.scalePoints (subject.get()))
            EXPECT_TRUE (lilv_node_as_float (min.get()) <= value && value <= lilv_node_as_float (max.get())) << id << " " << label;
        enumerations += expected.points.empty() ? 0 : 1;
    }
    // Without this, the comparisons above could all pass on empty maps.
    EXPECT_GT (enumerations, 0);

    // The case a host got wrong before: Mode's texts on its 0-2 range.
    const auto mode = lv2.scalePoints (lv2.node (juce::String (JucePlugin_LV2URI) + ":" + pid::mode).get());
    // Written out by hand, so it also fails if the processor's own texts or range change, which
    // expectedFor would simply follow.
    EXPECT_EQ (mode, (std::map<double, juce::String> { { 0.0, "Tape" }, { 1.0, "Analog" }, { 2.0, "Digital" } }));
}

TEST (Lv2Description, EveryPresetHasAName)
{
    BundleWorld lv2;
    ASSERT_NE (lv2.plugin, nullptr);
    LilvNodes* presets = lilv_plugin_get_related (lv2.plugin, lv2.node ("http://lv2plug.in/ns/ext/presets#Preset").get());
    LILV_FOREACH (nodes, i, presets)
    {
        const LilvNode* preset = lilv_nodes_get (presets, i);
        // A preset's own data is loaded separately from the plug-in's, and this has to happen
        // before its label is looked up.
        lilv_world_load_resource (lv2.world, preset);
        const auto label = lv2.get (preset, "http://www.w3.org/2000/01/rdf-schema#label");
        EXPECT_TRUE (label != nullptr && juce::String (lilv_node_as_string (label.get())).trim().isNotEmpty())
            << lilv_node_as_uri (preset);
    }
    lilv_nodes_free (presets);
}
