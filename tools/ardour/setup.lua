-- Creates the Plucks track with the LV2 and a Mix lane in Play; session_patch.py sets its points.
AudioEngine:set_backend("None (Dummy)", "", "")
local s = load_session(os.getenv("QV_WORK") .. "/sess", "sess")
assert(s)
local tl = s:new_audio_track(2, 2, nil, 1, "Plucks", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false)
local t = tl:front()
local p = ARDOUR.LuaAPI.new_plugin(s, "https://quorvel.org/plugins/quorvel", ARDOUR.PluginType.LV2, "")
assert(not p:isnil(), "no plugin")
assert(t:add_processor_by_index(p, 0, nil, true) == 0)
local plug = p:to_insert():plugin(0)
local n = 0
local mixIndex = -1
for j = 0, plug:parameter_count() - 1 do
  if plug:parameter_is_input(j) and plug:parameter_is_control(j) then
    if plug:parameter_label(j) == "Mix" then mixIndex = n end
    n = n + 1
  end
end
print("mix nth input parameter", mixIndex)
local al, cl, pd = ARDOUR.LuaAPI.plugin_automation(p, mixIndex)
print("range", pd.lower, pd.upper, pd.normal)
cl:clear_list()
local function pt(sample, v) cl:add(Temporal.timepos_t(sample), v, false, false) end
pt(0, 100)
pt(23999, 100) pt(24000, 30)
pt(47999, 30)  pt(48000, 70)
pt(72000, 70)  pt(144000, 0)
pt(167999, 0)  pt(168000, 100)
pt(288000, 100)
local port = plug:nth_parameter(mixIndex, false)
print("mix port", port)
local ac = p:to_automatable():automation_control(Evoral.Parameter(ARDOUR.AutomationType.PluginAutomation, 0, port), false)
assert(not ac:isnil(), "no control")
ac:set_automation_state(ARDOUR.AutoState.Play)
print("state", ac:automation_state())
for ev in cl:events():iter() do print(ev.when:samples(), ev.value) end
print("latency", p:signal_latency())
s:save_state("", false, false, false, false, false)
close_session()
