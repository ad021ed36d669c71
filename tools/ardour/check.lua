-- Loads the saved session and prints what Ardour made of the region and the Mix lane.
AudioEngine:set_backend("None (Dummy)", "", "")
local s = load_session(os.getenv("QV_WORK") .. "/sess", "sess")
assert(s)
for r0 in s:get_tracks():iter() do local t = r0:to_track()
  print(t:name(), "regions", t:playlist():region_list():size())
  for r in t:playlist():region_list():iter() do print(r:name(), r:position():samples(), r:length():samples(), r:to_audioregion():n_channels()) end
  local p = t:nth_plugin(0)
  local ac = p:to_automatable():automation_control(Evoral.Parameter(ARDOUR.AutomationType.PluginAutomation, 0, 98), false)
  print("state", ac:automation_state())
  for ev in ac:alist():events():iter() do print(ev.when:samples(), ev.value) end
  print("latency", p:signal_latency(), t:signal_latency())
end
print("range", s:current_start_sample(), s:current_end_sample())
close_session()
