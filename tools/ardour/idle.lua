-- Headless Ardour 7 with $QV_INSTANCES Quorvel VST3 instances on one track, transport stopped and
-- no editor ever opened; it touches $QV_DIR/ready and then idles for $QV_IDLE_S seconds while
-- idle_wakeups.sh counts the wakeups of the plug-in's threads. Run through idle_wakeups.sh.
local dir = os.getenv ("QV_DIR")
local count = tonumber (os.getenv ("QV_INSTANCES") or "4")
AudioEngine:set_backend ("None (Dummy)", "", "")
local s = create_session (dir .. "/sess", "s", 48000)
assert (s)
s:new_audio_track (2, 2, nil, 1, "T", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
local t = s:route_by_name ("T")
for i = 1, count do
  local p = ARDOUR.LuaAPI.new_plugin (s, "ABCDEF019182FAEB5176726C5176646C", ARDOUR.PluginType.VST3, "")
  assert (not p:isnil (), "no plugin")
  t:add_processor_by_index (p, i - 1, nil, true)
end
os.execute ("touch " .. dir .. "/ready")
os.execute ("sleep " .. (os.getenv ("QV_IDLE_S") or "30"))
close_session ()
