// The built LV2's X11 UI hosted as jalv and Ardour host it: embedded in the host's window, asking
// for its size, following a port the host changes without writing it back, and sending an edit
// made in the editor as a port write inside a touch gesture; a drawing reaches the host as
// state:StateChanged. Needs an X display (the CTest entry lv2.ui.window runs it under xvfb-run).
#include "XDisplaySupport.h"

#include <gtest/gtest.h>
#include <lilv/lilv.h>
#include <lv2/atom/util.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/state/state.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <juce_core/juce_core.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <dlfcn.h>

#include <map>
#include <string>
#include <vector>

namespace
{
/** What the UI told its host. */
struct HostRecord
{
    std::vector<std::pair<std::string, float>> writes;  // symbol, value
    std::vector<std::pair<std::string, bool>> touches;  // symbol, grabbed
    int width = 0, height = 0;
    // Must be set before the UI starts, since symbolOf() looks ports up through it.
    const LilvPlugin* plugin = nullptr;

    std::string symbolOf (uint32_t port) const
    {
        return lilv_node_as_string (lilv_port_get_symbol (plugin, lilv_plugin_get_port_by_index (plugin, port)));
    }
};

// Gives a new URI the map's size before insertion plus one, so the first gets 1 and the second 2;
// 0 stays free because LV2 reserves it. For a known URI emplace() inserts nothing and the existing
// id comes back. Plugin, UI and test share one map, so their ids agree.
LV2_URID mapUri (LV2_URID_Map_Handle handle, const char* uri)
{
    auto& ids = *static_cast<std::map<std::string, LV2_URID>*> (handle);
    return ids.emplace (uri, (LV2_URID) ids.size() + 1).first->second;
}
} // namespace

TEST (Lv2Ui, EmbedsTheEditorAndWritesItsEditsAsPorts)
{
    if (! openableDisplayWithWindowStateAtom())
        GTEST_SKIP() << "needs an X display";

    Display* display = XOpenDisplay (nullptr);
    ASSERT_NE (display, nullptr);
    // Asked for at the root window's origin, so the root coordinates given to XTest further down
    // are also coordinates inside this window.
    const Window parent = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 1000, 800, 0, 0, 0);
    XMapWindow (display, parent);
    // Waits until the server has created and mapped the window. Requests from different X
    // connections have no fixed order, so a UI with its own connection could otherwise try to
    // embed in a window that does not exist yet.
    XSync (display, False);

    LilvWorld* world = lilv_world_new();
    const auto bundlePath = juce::File (QUORVEL_LV2_BUNDLE).getFullPathName() + "/";
    LilvNode* bundle = lilv_new_file_uri (world, nullptr, bundlePath.toRawUTF8());
    lilv_world_load_bundle (world, bundle);
    lilv_node_free (bundle);
    LilvNode* uri = lilv_new_uri (world, JucePlugin_LV2URI);
    HostRecord record;
    record.plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
    lilv_node_free (uri);
    ASSERT_NE (record.plugin, nullptr);

    std::map<std::string, LV2_URID> ids;
    LV2_URID_Map map { &ids, mapUri };
    LV2_Feature mapFeature { LV2_URID__map, &map };
    const LV2_Feature* pluginFeatures[] { &mapFeature, nullptr };
    LilvInstance* instance = lilv_plugin_instantiate (record.plugin, 48000.0, pluginFeatures);
    ASSERT_NE (instance, nullptr);
    const auto ports = lilv_plugin_get_num_ports (record.plugin);
    // The defaults land straight in controls, which the plugin then reads through the connected
    // pointers. The vector must not be resized after that, or those pointers would dangle.
    std::vector<float> controls (ports), minimum (ports), maximum (ports);
    lilv_plugin_get_port_ranges_float (record.plugin, minimum.data(), maximum.data(), controls.data());
    std::map<std::string, uint32_t> portOf;
    LilvNode* controlClass = lilv_new_uri (world, LILV_URI_CONTROL_PORT);
    for (uint32_t i = 0; i < ports; ++i)
    {
        portOf[record.symbolOf (i)] = i;
        if (lilv_port_is_a (record.plugin, lilv_plugin_get_port_by_index (record.plugin, i), controlClass))
            lilv_instance_connect_port (instance, i, &controls[i]);
    }
    lilv_node_free (controlClass);
    std::vector<float> audio (512, 0.0f);
    // The first four ports share one buffer, as nothing here checks the sound. Its 512 floats
    // match the 512 frames of each run.
    for (uint32_t c = 0; c < 4; ++c)
        lilv_instance_connect_port (instance, c, audio.data());
    // Elements of uint64_t give the sequence the 8-byte alignment that LV2 atoms need.
    std::vector<uint64_t> notices (512);
    auto* noticeSequence = reinterpret_cast<LV2_Atom_Sequence*> (notices.data());
    lilv_instance_connect_port (instance, portOf.at ("notify"), noticeSequence);
    const auto stateChanged = mapUri (&ids, LV2_STATE__StateChanged);
    bool stateChangedSeen = false;
    lilv_instance_activate (instance);

    // RTLD_NOW resolves all symbols at load time, so a missing one fails here with a dlerror()
    // text and not in the middle of a later call.
    void* library = dlopen ((bundlePath + "libQuorvel.so").toRawUTF8(), RTLD_NOW);
    ASSERT_NE (library, nullptr) << dlerror();
    using UiEntry = const LV2UI_Descriptor* (*) (uint32_t);
    const auto* ui = reinterpret_cast<UiEntry> (dlsym (library, "lv2ui_descriptor")) (0);
    ASSERT_NE (ui, nullptr);

    // A lambda without captures converts to the plain function pointer LV2 wants, so the record
    // travels as the feature's handle. Returning 0 tells the UI that the resize was accepted.
    LV2UI_Resize resize { &record, [] (LV2UI_Feature_Handle h, int width, int height)
                          {
                              static_cast<HostRecord*> (h)->width = width;
                              static_cast<HostRecord*> (h)->height = height;
                              return 0;
                          } };
    LV2UI_Touch touch { &record, [] (LV2UI_Feature_Handle h, uint32_t port, bool grabbed)
                        {
                            auto& r = *static_cast<HostRecord*> (h);
                            r.touches.emplace_back (r.symbolOf (port), grabbed);
                        } };
    // LV2 passes the window id itself in the data pointer, not the address of a variable holding
    // it.
    LV2_Feature features[] { { LV2_UI__parent, (void*) parent },
                             { LV2_INSTANCE_ACCESS_URI, lilv_instance_get_handle (instance) },
                             { LV2_UI__resize, &resize },
                             { LV2_UI__touch, &touch } };
    // The UI reads this list up to the null pointer, so a feature added to features[] also needs
    // its address here.
    const LV2_Feature* uiFeatures[] { &features[0], &features[1], &features[2], &features[3], &mapFeature, nullptr };
    // Format 0 marks a plain float for a control port. Writes in other formats, such as atoms, are
    // not recorded, so the checks of record.writes cover control values only.
    const auto write = [] (LV2UI_Controller c, uint32_t port, uint32_t size, uint32_t format, const void* buffer)
    {
        auto& r = *static_cast<HostRecord*> (c);
        if (format == 0 && size == sizeof (float))
            r.writes.emplace_back (r.symbolOf (port), *static_cast<const float*> (buffer));
    };
    LV2UI_Widget widget = nullptr;
    LV2UI_Handle handle = ui->instantiate (ui, JucePlugin_LV2URI, bundlePath.toRawUTF8(), write, &record, &widget, uiFeatures);
    ASSERT_NE (handle, nullptr);
    ASSERT_NE (widget, nullptr);
    const auto* idle = static_cast<const LV2UI_Idle_Interface*> (ui->extension_data (LV2_UI__idleInterface));
    ASSERT_NE (idle, nullptr);

    // Plays the host's audio and UI threads in turn: one run, a look through its notifications,
    // one idle call. X events reach the editor asynchronously, so the test waits here after
    // sending them.
    const auto idleFor = [&] (int milliseconds)
    {
        for (const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds; juce::Time::getMillisecondCounter() < end;)
        {
            // The size tells the plugin how much room it has, and the plugin overwrites it with
            // what it used, so it is set again before each run: 512 * 8 - 8 = 4088 bytes.
            noticeSequence->atom.size = (uint32_t) (notices.size() * sizeof (uint64_t) - sizeof (LV2_Atom));
            lilv_instance_run (instance, 512);
            LV2_ATOM_SEQUENCE_FOREACH (noticeSequence, event)
                if (event->body.type == mapUri (&ids, LV2_ATOM__Object)
                    && reinterpret_cast<const LV2_Atom_Object*> (&event->body)->body.otype == stateChanged)
                    stateChangedSeen = true;
            idle->idle (handle);
            // 512 frames last 10.7 ms at 48 kHz, so with this pause the plugin runs at roughly
            // real time.
            juce::Thread::sleep (10);
        }
    };
    idleFor (500);

    // The host is asked for the editor's whole size.
    Window root;
    int x, y;
    unsigned width, height, border, depth;
    // The widget pointer carries the editor's X window id. Asking the server for its size compares
    // the request with the window that really exists.
    XGetGeometry (display, (Window) (uintptr_t) widget, &root, &x, &y, &width, &height, &border, &depth);
    EXPECT_EQ (record.width, (int) width);
    EXPECT_EQ (record.height, (int) height);
    EXPECT_GE (record.height, 700) << "the editor is cut off";

    // A value the host sets is shown, not written back.
    const float mix = 80.0f;
    // A host change has two halves: the value the instance reads at its next run, and the
    // port_event() that tells the UI.
    controls[portOf.at ("mix")] = mix;
    ui->port_event (handle, portOf.at ("mix"), sizeof (float), 0, &mix);
    idleFor (300);
    EXPECT_TRUE (record.writes.empty());

    // A click on the Digital button (top right of the editor) is a write of mode 2, touched.
    XTestFakeMotionEvent (display, -1, 861, 26, 0);
    XTestFakeButtonEvent (display, 1, True, 0);
    XTestFakeButtonEvent (display, 1, False, 0);
    // XTest requests wait in Xlib's buffer, and idleFor() makes no call on this connection, so
    // without the flush the click would not be sent before the wait.
    XFlush (display);
    idleFor (1000);
    const std::vector<std::pair<std::string, float>> expectedWrites { { "mode", 2.0f } };
    // Whole vectors are compared and the record is not cleared in between, so a double write or a
    // write to another port fails too.
    EXPECT_EQ (record.writes, expectedWrites);
    const std::vector<std::pair<std::string, bool>> expectedTouches { { "mode", true }, { "mode", false } };
    EXPECT_EQ (record.touches, expectedTouches);

    // Drawing on the repeat levels changes no parameter: the host hears state:StateChanged.
    EXPECT_FALSE (stateChangedSeen);
    XTestFakeMotionEvent (display, -1, 300, 120, 0);
    XTestFakeButtonEvent (display, 1, True, 0);
    XFlush (display);
    idleFor (100);
    for (int step = 1; step <= 10; ++step)
    {
        // Ten steps lead from (300, 120) to (500, 220). The flush and wait after each let the
        // editor see a path and not a single jump.
        XTestFakeMotionEvent (display, -1, 300 + 20 * step, 120 + 10 * step, 0);
        XFlush (display);
        idleFor (30);
    }
    XTestFakeButtonEvent (display, 1, False, 0);
    XFlush (display);
    idleFor (800);
    EXPECT_TRUE (stateChangedSeen);
    EXPECT_EQ (record.writes, expectedWrites) << "a drawing wrote a port";

    // The UI goes first because it holds the instance's handle and sits in the parent window. The
    // instance goes before the world that owns its plugin data.
    ui->cleanup (handle);
    // One more run shows that the plugin carries on once its editor is gone.
    lilv_instance_run (instance, 512);
    lilv_instance_deactivate (instance);
    lilv_instance_free (instance);
    lilv_world_free (world);
    XDestroyWindow (display, parent);
    XCloseDisplay (display);
}
