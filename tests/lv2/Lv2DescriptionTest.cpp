// The built LV2 bundle read through lilv, as a host reads it: every parameter is a control port,
// in the parameter table's order, whose symbol, name, range, default, unit, integer, toggle and
// enumeration properties and scale points agree with the processor's own parameter; and the
// plug-in's own ports and description are those a host needs.
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>
#include <lilv/lilv.h>

#include <map>

namespace
{
constexpr auto kLv2Core = "http://lv2plug.in/ns/lv2core#";
constexpr auto kUnits = "http://lv2plug.in/ns/extensions/units#";

/** A lilv world that has loaded the built bundle alone. */
class BundleWorld
{
public:
    BundleWorld()
    {
        // LV2's core vocabulary, installed with the headers, gives the plug-in classes
        // (lv2:DelayPlugin) their meaning; no other installed bundle is loaded, so that an
        // installed Quorvel cannot answer.
        for (const auto& path : { juce::String ("/usr/lib/lv2/core.lv2/"), juce::File (QUORVEL_LV2_BUNDLE).getFullPathName() + "/" })
        {
            LilvNode* bundle = lilv_new_file_uri (world, nullptr, path.toRawUTF8());
            lilv_world_load_bundle (world, bundle);
            lilv_node_free (bundle);
        }
        lilv_world_load_resource (world, node ("http://lv2plug.in/ns/lv2core").get());
        lilv_world_load_plugin_classes (world);
        plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), node (JucePlugin_LV2URI).get());
    }

    ~BundleWorld() { lilv_world_free (world); }

    using Node = std::unique_ptr<LilvNode, decltype (&lilv_node_free)>;

    Node node (const juce::String& uri) const { return { lilv_new_uri (world, uri.toRawUTF8()), &lilv_node_free }; }
    Node lv2 (const char* term) const { return node (juce::String (kLv2Core) + term); }

    const LilvPort* port (uint32_t index) const { return lilv_plugin_get_port_by_index (plugin, index); }
    bool has (const LilvPort* p, const char* property) const { return lilv_port_has_property (plugin, p, lv2 (property).get()); }
    bool is (const LilvPort* p, const char* cls) const { return lilv_port_is_a (plugin, p, lv2 (cls).get()); }

    juce::String unit (const LilvPort* p) const
    {
        LilvNodes* units = lilv_port_get_value (plugin, p, node (juce::String (kUnits) + "unit").get());
        const juce::String uri = units != nullptr && lilv_nodes_size (units) > 0 ? lilv_node_as_uri (lilv_nodes_get_first (units)) : "";
        lilv_nodes_free (units);
        return uri;
    }

    std::map<float, juce::String> scalePoints (const LilvPort* p) const
    {
        std::map<float, juce::String> points;
        LilvScalePoints* found = lilv_port_get_scale_points (plugin, p);
        LILV_FOREACH (scale_points, i, found)
        {
            const auto* point = lilv_scale_points_get (found, i);
            points[lilv_node_as_float (lilv_scale_point_get_value (point))] = lilv_node_as_string (lilv_scale_point_get_label (point));
        }
        lilv_scale_points_free (found);
        return points;
    }

    /** The port whose lv2:designation is `designation`, or null. */
    const LilvPort* designated (const char* designation) const
    {
        for (uint32_t i = 0; i < lilv_plugin_get_num_ports (plugin); ++i)
            for (const auto* cls : { "InputPort", "OutputPort" })
                if (const auto* p = lilv_plugin_get_port_by_designation (plugin, lv2 (cls).get(), lv2 (designation).get()))
                    return p;
        return nullptr;
    }

    LilvWorld* world = lilv_world_new();
    const LilvPlugin* plugin = nullptr;
};

juce::String unitFor (const juce::String& label)
{
    const std::map<juce::String, juce::String> units { { "ms", "ms" }, { "%", "pc" }, { "dB", "db" }, { "Hz", "hz" } };
    const auto unit = units.find (label);
    return unit != units.end() ? kUnits + unit->second : juce::String();
}
} // namespace

TEST (Lv2Description, EveryParameterIsAControlPortAsTheProcessorDefinesIt)
{
    BundleWorld lv2;
    ASSERT_NE (lv2.plugin, nullptr) << "no " << JucePlugin_LV2URI << " in " << QUORVEL_LV2_BUNDLE << " (build Quorvel_LV2)";

    QuorvelProcessor processor;
    const auto& parameters = processor.getParameters();
    constexpr uint32_t kFirstParameterPort = 4;  // after stereo audio in and out
    ASSERT_GE (lilv_plugin_get_num_ports (lv2.plugin), kFirstParameterPort + (uint32_t) parameters.size());

    std::vector<float> minimum (lilv_plugin_get_num_ports (lv2.plugin)), maximum (minimum.size()), defaults (minimum.size());
    lilv_plugin_get_port_ranges_float (lv2.plugin, minimum.data(), maximum.data(), defaults.data());

    for (int i = 0; i < parameters.size(); ++i)
    {
        const auto& param = dynamic_cast<const juce::RangedAudioParameter&> (*parameters[i]);
        const auto id = param.getParameterID();
        const auto index = kFirstParameterPort + (uint32_t) i;
        const auto* port = lv2.port (index);
        SCOPED_TRACE (id.toStdString());

        EXPECT_TRUE (lv2.is (port, "ControlPort") && lv2.is (port, "InputPort"));
        EXPECT_EQ (juce::String (lilv_node_as_string (lilv_port_get_symbol (lv2.plugin, port))), id);
        BundleWorld::Node name (lilv_port_get_name (lv2.plugin, port), &lilv_node_free);
        EXPECT_EQ (juce::String (lilv_node_as_string (name.get())), param.getName (1024));

        const auto& range = param.getNormalisableRange();
        EXPECT_FLOAT_EQ (minimum[index], range.start);
        EXPECT_FLOAT_EQ (maximum[index], range.end);
        EXPECT_NEAR (defaults[index], range.convertFrom0to1 (param.getDefaultValue()), 1.0e-4 * std::max (1.0f, std::abs (range.end)));
        EXPECT_EQ (lv2.unit (port), unitFor (param.getLabel()));

        const bool choice = dynamic_cast<const juce::AudioParameterChoice*> (&param) != nullptr;
        EXPECT_EQ (lv2.has (port, "toggled"), param.isBoolean());
        EXPECT_EQ (lv2.has (port, "enumeration"), choice);
        EXPECT_EQ (lv2.has (port, "integer"), choice || param.isBoolean() || range.interval == 1.0f);

        std::map<float, juce::String> expectedPoints;
        if (choice)
            for (int k = 0, n = param.getNumSteps(); k < n; ++k)
                expectedPoints[(float) k] = param.getText ((float) k / (float) (n - 1), 1024);
        if (! param.isBoolean())
            EXPECT_EQ (lv2.scalePoints (port), expectedPoints);
    }

    // The case hosts got wrong with JUCE's description: Mode's choices on its own 0-2 range.
    const auto* mode = lilv_plugin_get_port_by_symbol (lv2.plugin, BundleWorld::Node (lilv_new_string (lv2.world, pid::mode), &lilv_node_free).get());
    ASSERT_NE (mode, nullptr);
    EXPECT_EQ (lv2.scalePoints (mode), (std::map<float, juce::String> { { 0.0f, "Tape" }, { 1.0f, "Analog" }, { 2.0f, "Digital" } }));
}

TEST (Lv2Description, PluginPortsAndDescription)
{
    BundleWorld lv2;
    ASSERT_NE (lv2.plugin, nullptr);

    BundleWorld::Node cls (lilv_new_uri (lv2.world, (juce::String (kLv2Core) + "DelayPlugin").toRawUTF8()), &lilv_node_free);
    const auto* pluginClass = lilv_plugin_class_get_uri (lilv_plugin_get_class (lv2.plugin));
    EXPECT_TRUE (lilv_node_equals (pluginClass, cls.get())) << lilv_node_as_uri (pluginClass);
    BundleWorld::Node name (lilv_plugin_get_name (lv2.plugin), &lilv_node_free);
    EXPECT_STREQ (lilv_node_as_string (name.get()), "Quorvel");
    BundleWorld::Node author (lilv_plugin_get_author_name (lv2.plugin), &lilv_node_free);
    ASSERT_NE (author, nullptr);
    EXPECT_STREQ (lilv_node_as_string (author.get()), JucePlugin_Manufacturer);

    // No feature is required: lv2apply and other plain hosts offer none.
    LilvNodes* required = lilv_plugin_get_required_features (lv2.plugin);
    EXPECT_EQ (lilv_nodes_size (required), 0u);
    lilv_nodes_free (required);

    // The homepage and author fields are real or absent, never a file in the bundle.
    for (const auto* predicate : { "http://usefulinc.com/ns/doap#homepage", "http://xmlns.com/foaf/0.1/mbox" })
    {
        LilvNodes* values = lilv_plugin_get_value (lv2.plugin, lv2.node (predicate).get());
        LILV_FOREACH (nodes, i, values)
            EXPECT_FALSE (juce::String (lilv_node_as_string (lilv_nodes_get (values, i))).startsWith ("file:")) << predicate;
        lilv_nodes_free (values);
    }

    const auto* enabled = lv2.designated ("enabled");
    ASSERT_NE (enabled, nullptr);
    EXPECT_TRUE (lv2.has (enabled, "toggled"));
    EXPECT_NE (lv2.designated ("freeWheeling"), nullptr);
    const auto* latency = lv2.designated ("latency");
    ASSERT_NE (latency, nullptr);
    EXPECT_TRUE (lv2.is (latency, "OutputPort") && lv2.has (latency, "reportsLatency"));

    // Every port that is neither audio nor control may stay unconnected.
    for (uint32_t i = 0; i < lilv_plugin_get_num_ports (lv2.plugin); ++i)
        if (! lv2.is (lv2.port (i), "AudioPort") && ! lv2.is (lv2.port (i), "ControlPort"))
            EXPECT_TRUE (lv2.has (lv2.port (i), "connectionOptional")) << i;

    // The presets are the factory bank's; Lv2PresetTest reads them back with their labels.
    LilvNodes* presets = lilv_plugin_get_related (lv2.plugin, lv2.node ("http://lv2plug.in/ns/ext/presets#Preset").get());
    EXPECT_EQ (presets != nullptr ? (int) lilv_nodes_size (presets) : 0, QuorvelProcessor().getNumPrograms());
    lilv_nodes_free (presets);
}
