// The built LV2 binary run through lilv as a host runs it, beside BM_ProcessorDefaults (the
// processor called directly with the same blocks and input): the difference is what the LV2
// entry points cost per block (control ports read, pieces, latency report).
#include <benchmark/benchmark.h>
#include <lilv/lilv.h>
#include <lv2/urid/urid.h>

#include <juce_core/juce_core.h>

#include <map>
#include <string>
#include <vector>

namespace
{
class Lv2Instance
{
public:
    explicit Lv2Instance (int block)
    {
        LilvNode* bundle = lilv_new_file_uri (world, nullptr, QUORVEL_LV2_BUNDLE "/");
        lilv_world_load_bundle (world, bundle);
        lilv_node_free (bundle);
        LilvNode* uri = lilv_new_uri (world, JucePlugin_LV2URI);
        plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
        lilv_node_free (uri);
        if (plugin == nullptr)
            return;
        const LV2_Feature* features[] { &mapFeature, nullptr };
        instance = lilv_plugin_instantiate (plugin, 48000.0, features);
        if (instance == nullptr)
            return;

        const auto ports = lilv_plugin_get_num_ports (plugin);
        controls.resize (ports);
        std::vector<float> minimum (ports), maximum (ports);
        lilv_plugin_get_port_ranges_float (plugin, minimum.data(), maximum.data(), controls.data());
        LilvNode* controlClass = lilv_new_uri (world, LILV_URI_CONTROL_PORT);
        for (uint32_t i = 0; i < ports; ++i)
            if (lilv_port_is_a (plugin, lilv_plugin_get_port_by_index (plugin, i), controlClass))
                lilv_instance_connect_port (instance, i, &controls[i]);
        lilv_node_free (controlClass);
        for (int c = 0; c < 2; ++c)
        {
            audio[c].assign ((size_t) block, 0.0f);
            lilv_instance_connect_port (instance, (uint32_t) c, audio[c].data());
            lilv_instance_connect_port (instance, (uint32_t) c + 2, audio[c].data());
        }
        lilv_instance_activate (instance);
    }

    ~Lv2Instance()
    {
        if (instance != nullptr)
        {
            lilv_instance_deactivate (instance);
            lilv_instance_free (instance);
        }
        lilv_world_free (world);
    }

    LilvWorld* world = lilv_world_new();
    const LilvPlugin* plugin = nullptr;
    LilvInstance* instance = nullptr;
    std::vector<float> audio[2];

private:
    static LV2_URID map (LV2_URID_Map_Handle handle, const char* uri)
    {
        auto& ids = *static_cast<std::map<std::string, LV2_URID>*> (handle);
        return ids.emplace (uri, (LV2_URID) ids.size() + 1).first->second;
    }

    std::map<std::string, LV2_URID> ids;
    LV2_URID_Map mapHandle { &ids, map };
    LV2_Feature mapFeature { LV2_URID__map, &mapHandle };
    std::vector<float> controls;
};

void BM_Lv2Defaults (benchmark::State& state)
{
    const int block = (int) state.range (0);
    Lv2Instance lv2 (block);
    if (lv2.instance == nullptr)
    {
        state.SkipWithError ("the LV2 bundle is not built");
        return;
    }
    juce::Random random (1);
    for (auto _ : state)
    {
        for (auto& channel : lv2.audio)
            for (auto& sample : channel)
                sample = 0.25f * (random.nextFloat() - 0.5f);
        lilv_instance_run (lv2.instance, (uint32_t) block);
    }
    state.counters["realtime_x"] = benchmark::Counter ((double) block / 48000.0, benchmark::Counter::kIsIterationInvariantRate);
}
} // namespace

BENCHMARK (BM_Lv2Defaults)->Arg (512)->Arg (32);
