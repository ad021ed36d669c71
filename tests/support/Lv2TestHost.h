// A small LV2 host around the built bundle, through lilv: the tests and the benchmarks run the
// plug-in as jalv, Ardour or Audacity would (options, control ports, time port, state).
#pragma once

#include <juce_core/juce_core.h>
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/presets/presets.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace lv2test
{
constexpr double kRate = 48000.0;

/** urid:map and unmap for one host. */
class UridMap
{
public:
    LV2_URID map (const char* uri)
    {
        const auto [it, added] = ids.emplace (uri, (LV2_URID) ids.size() + 1);
        if (added)
            uris.push_back (it->first);
        return it->second;
    }
    const char* unmap (LV2_URID id) const { return id >= 1 && id <= uris.size() ? uris[id - 1].c_str() : nullptr; }

    LV2_URID_Map mapFeature { this, [] (LV2_URID_Map_Handle h, const char* uri) { return static_cast<UridMap*> (h)->map (uri); } };
    LV2_URID_Unmap unmapFeature { this, [] (LV2_URID_Unmap_Handle h, LV2_URID id) { return static_cast<UridMap*> (h)->unmap (id); } };

private:
    std::map<std::string, LV2_URID> ids;
    std::vector<std::string> uris;
};

/** How a host passes its block lengths. */
enum class Options
{
    none,         // no features at all, as lv2apply
    int4,         // atom:Int of four bytes, as lilv's tools and jalv
    int8,         // atom:Int of eight bytes, as Audacity 3.2
    long8,        // atom:Long
    odd           // a size and a type no host should send
};

/** A host: the built bundle, one instance with every port connected to its own buffer. */
class Host
{
public:
    explicit Host (Options options, int maxBlock = 512) : block (maxBlock)
    {
        const auto path = juce::File (QUORVEL_LV2_BUNDLE).getFullPathName() + "/";
        LilvNode* bundle = lilv_new_file_uri (world, nullptr, path.toRawUTF8());
        lilv_world_load_bundle (world, bundle);
        lilv_node_free (bundle);
        LilvNode* uri = lilv_new_uri (world, JucePlugin_LV2URI);
        plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
        lilv_node_free (uri);
        if (plugin == nullptr)
            return;

        block8 = block;
        const auto atomInt = urids.map (LV2_ATOM__Int);
        const auto type = options == Options::long8 ? urids.map (LV2_ATOM__Long) : options == Options::odd ? urids.map (LV2_ATOM__Float) : atomInt;
        const uint32_t size = options == Options::int4 ? 4u : options == Options::odd ? 3u : 8u;
        const void* value = options == Options::int4 ? (const void*) &block : (const void*) &block8;
        for (const auto* key : { LV2_BUF_SIZE__minBlockLength, LV2_BUF_SIZE__maxBlockLength, LV2_BUF_SIZE__nominalBlockLength })
            optionList.push_back ({ LV2_OPTIONS_INSTANCE, 0, urids.map (key), size, type, value });
        optionList.push_back ({ LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_PARAMETERS__sampleRate), 4, urids.map (LV2_ATOM__Float), &rate });
        optionList.push_back ({ LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr });

        optionsFeature.data = optionList.data();
        if (options != Options::none)
            features = { &mapFeature, &unmapFeature, &optionsFeature, nullptr };
        instance = lilv_plugin_instantiate (plugin, kRate, features.data());
        if (instance == nullptr)
            return;

        const auto ports = lilv_plugin_get_num_ports (plugin);
        controls.resize (ports, 0.0f);
        std::vector<float> defaults (ports), minimum (ports), maximum (ports);
        lilv_plugin_get_port_ranges_float (plugin, minimum.data(), maximum.data(), defaults.data());
        for (uint32_t i = 0; i < ports; ++i)
        {
            const auto* port = lilv_plugin_get_port_by_index (plugin, i);
            symbols[lilv_node_as_string (lilv_port_get_symbol (plugin, port))] = i;
            if (! std::isnan (defaults[i]))
                controls[i] = defaults[i];
            if (isA (port, LV2_CORE__ControlPort))
                lilv_instance_connect_port (instance, i, &controls[i]);
        }
        for (int c = 0; c < 2; ++c)
        {
            audio[c].assign ((size_t) kLongestRun, 0.0f);
            lilv_instance_connect_port (instance, (uint32_t) c, audio[c].data());      // in
            lilv_instance_connect_port (instance, (uint32_t) c + 2, audio[c].data());  // out, in place
        }
        lilv_instance_activate (instance);
    }

    ~Host()
    {
        if (instance != nullptr)
        {
            lilv_instance_deactivate (instance);
            lilv_instance_free (instance);
        }
        lilv_world_free (world);
    }

    bool isA (const LilvPort* port, const char* cls)
    {
        LilvNode* node = lilv_new_uri (world, cls);
        const bool is = lilv_port_is_a (plugin, port, node);
        lilv_node_free (node);
        return is;
    }

    float& control (const char* symbol) { return controls.at (symbols.at (symbol)); }

    /** Connects a sequence holding one time:Position (tempo, playing) to the time port. */
    void sendPosition (float bpm, float speed)
    {
        struct Position
        {
            LV2_Atom_Sequence sequence;
            LV2_Atom_Event event;
            LV2_Atom_Object_Body object;
            LV2_Atom_Property_Body tempoKey;
            float tempo;
            float pad0;
            LV2_Atom_Property_Body speedKey;
            float speedValue;
            float pad1;
        };
        static_assert (sizeof (Position) % 8 == 0);
        timeBuffer.assign (sizeof (Position) / 8 + 1, 0);
        auto* p = reinterpret_cast<Position*> (timeBuffer.data());
        p->sequence.atom = { (uint32_t) (sizeof (Position) - sizeof (LV2_Atom)), urids.map (LV2_ATOM__Sequence) };
        p->event.time.frames = 0;
        p->event.body = { (uint32_t) (sizeof (Position) - offsetof (Position, object)), urids.map (LV2_ATOM__Object) };
        p->object = { 0, urids.map ("http://lv2plug.in/ns/ext/time#Position") };
        p->tempoKey = { urids.map ("http://lv2plug.in/ns/ext/time#beatsPerMinute"), 0, { sizeof (float), urids.map (LV2_ATOM__Float) } };
        p->tempo = bpm;
        p->speedKey = { urids.map ("http://lv2plug.in/ns/ext/time#speed"), 0, { sizeof (float), urids.map (LV2_ATOM__Float) } };
        p->speedValue = speed;
        lilv_instance_connect_port (instance, symbols.at ("time"), timeBuffer.data());
    }

    /** Runs `length` samples of `in` (both channels) in runs of `runLength`; returns the left output. */
    std::vector<float> process (const std::vector<float>& in, int runLength)
    {
        std::vector<float> out;
        for (size_t done = 0; done < in.size();)
        {
            const auto n = std::min ((size_t) runLength, in.size() - done);
            for (auto& channel : audio)
                std::copy (in.begin() + (long) done, in.begin() + (long) (done + n), channel.begin());
            lilv_instance_run (instance, (uint32_t) n);
            out.insert (out.end(), audio[0].begin(), audio[0].begin() + (long) n);
            done += n;
        }
        return out;
    }

    /** The host's buffer for channel `c` (input and output, in place), kLongestRun samples long. */
    std::vector<float>& channel (int c) { return audio[c]; }

    /** Runs `n` samples of what the channels hold, in place. */
    void run (int n) { lilv_instance_run (instance, (uint32_t) n); }

    /** The state as the plug-in saves it, decoded as it decodes it. */
    juce::MemoryBlock savedState()
    {
        struct Sink
        {
            LV2_URID key;
            juce::MemoryBlock bytes;
        } sink { urids.map (JucePlugin_LV2URI ":StateString"), {} };
        const auto store = [] (LV2_State_Handle h, uint32_t key, const void* value, size_t size, uint32_t, uint32_t)
        {
            auto& s = *static_cast<Sink*> (h);
            if (key == s.key)
                s.bytes.fromBase64Encoding (juce::String::fromUTF8 (static_cast<const char*> (value),
                                                                     (int) strnlen (static_cast<const char*> (value), size)));
            return LV2_STATE_SUCCESS;
        };
        const auto* state = static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (instance, LV2_STATE__interface));
        if (state != nullptr)
            state->save (lilv_instance_get_handle (instance), store, &sink, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features.data());
        return sink.bytes;
    }

    /** Restores a state file into the instance, with no port values (set_value null). */
    bool restoreFile (const juce::File& file)
    {
        LilvState* state = lilv_state_new_from_file (world, &urids.mapFeature, nullptr, file.getFullPathName().toRawUTF8());
        if (state == nullptr)
            return false;
        lilv_state_restore (state, instance, nullptr, nullptr, 0, features.data());
        lilv_state_free (state);
        return true;
    }

    /** The presets the bundle lists for the plug-in, as a host's preset menu shows them:
        URI and label. */
    std::vector<std::pair<std::string, std::string>> presets()
    {
        std::vector<std::pair<std::string, std::string>> found;
        LilvNode* presetClass = lilv_new_uri (world, LV2_PRESETS__Preset);
        LilvNode* label = lilv_new_uri (world, LILV_NS_RDFS "label");
        LilvNodes* related = lilv_plugin_get_related (plugin, presetClass);
        LILV_FOREACH (nodes, i, related)
        {
            const LilvNode* preset = lilv_nodes_get (related, i);
            lilv_world_load_resource (world, preset);
            LilvNodes* labels = lilv_world_find_nodes (world, preset, label, nullptr);
            found.emplace_back (lilv_node_as_uri (preset),
                                labels != nullptr && lilv_nodes_size (labels) > 0 ? lilv_node_as_string (lilv_nodes_get_first (labels)) : "");
            lilv_nodes_free (labels);
        }
        lilv_nodes_free (related);
        lilv_node_free (label);
        lilv_node_free (presetClass);
        return found;
    }

    /** Applies a preset as jalv does: its port values to the control ports, then its state.
        Returns the number of port values it set, or -1 when lilv cannot read the preset. */
    int applyPreset (const std::string& uri)
    {
        LilvNode* node = lilv_new_uri (world, uri.c_str());
        lilv_world_load_resource (world, node);
        LilvState* state = lilv_state_new_from_world (world, &urids.mapFeature, node);
        lilv_node_free (node);
        if (state == nullptr)
            return -1;
        struct Ports
        {
            Host& host;
            int set = 0;
        } ports { *this };
        const auto setValue = [] (const char* symbol, void* data, const void* value, uint32_t size, uint32_t)
        {
            auto& p = *static_cast<Ports*> (data);
            if (size == sizeof (float) && p.host.symbols.count (symbol) > 0)
            {
                std::memcpy (&p.host.controls[p.host.symbols.at (symbol)], value, sizeof (float));
                ++p.set;
            }
        };
        lilv_state_restore (state, instance, setValue, &ports, 0, features.data());
        lilv_state_free (state);
        return ports.set;
    }

    const LilvPlugin* plugin = nullptr;
    LilvInstance* instance = nullptr;
    static constexpr int kLongestRun = 8192;

private:
    LilvWorld* world = lilv_world_new();
    UridMap urids;
    int32_t block;
    int64_t block8 = 0;
    float rate = (float) kRate;
    std::vector<LV2_Options_Option> optionList;
    LV2_Feature mapFeature { LV2_URID__map, &urids.mapFeature };
    LV2_Feature unmapFeature { LV2_URID__unmap, &urids.unmapFeature };
    LV2_Feature optionsFeature { LV2_OPTIONS__options, nullptr };
    std::vector<const LV2_Feature*> features { nullptr };
    std::vector<float> controls;
    std::map<std::string, uint32_t> symbols;
    std::vector<float> audio[2];
    std::vector<uint64_t> timeBuffer;
};
} // namespace lv2test
