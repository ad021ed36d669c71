-- One headless Ardour 7 session around the Quorvel VST3, exported once (Ardour 7.3 can abort on a
-- second export in one process). A stereo track plays QvTone (tone.lua) into Quorvel with Sync
-- off, 375 ms, Mix 100 % and Tape; QV_CASE adds a stepped (Discrete) automation lane:
--   none   no automation
--   mode   Mode Tape -> Digital at 4.0 s
--   delay  Delay L 375 -> 500 ms at 4.0 s and back at 6.0 s (Link Delay on, so both lines)
--   imager Imager off -> on at 4.0 s, Width 200 %
-- The 8 s export goes to $QV_DIR/out/$QV_CASE.wav (32-bit float). Run through export.sh.
local case = os.getenv ("QV_CASE")
local dir = os.getenv ("QV_DIR")
AudioEngine:set_backend ("None (Dummy)", "", "")
local s = create_session (dir, "s", 48000)
assert (s)
s:new_audio_track (2, 2, nil, 1, "T", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
local t = s:route_by_name ("T")
local tone = ARDOUR.LuaAPI.new_luaproc (s, "QvTone")
assert (not tone:isnil (), "no tone")
t:add_processor_by_index (tone, 0, nil, true)
local p = ARDOUR.LuaAPI.new_plugin (s, "ABCDEF019182FAEB5176726C5176646C", ARDOUR.PluginType.VST3, "")
assert (not p:isnil (), "no plugin")
t:add_processor_by_index (p, 1, nil, true)
local pi = p:to_plugininsert ()
local plug = pi:plugin (0)
local function control (name)
  for i = 0, plug:parameter_count () - 1 do
    if plug:parameter_label (i) == name then
      return pi:to_automatable ():automation_control (Evoral.Parameter (ARDOUR.AutomationType.PluginAutomation, 0, i), false)
    end
  end
  assert (false, name)
end
local function set (name, v) control (name):set_value (v, PBD.GroupControlDisposition.NoGroup) end
local function step (name, points)
  local ac = control (name)
  local al = ac:alist ()
  assert (al:set_interpolation (Evoral.InterpolationStyle.Discrete), "discrete")
  for _, pt in ipairs (points) do al:add (Temporal.timepos_t (pt[1]), pt[2], false, false) end
  ac:set_automation_state (ARDOUR.AutoState.Play)
end
-- Ardour drives VST3 parameters normalised; Delay runs 1 ... 2000 ms with a skew of 0.4.
local ms375 = (374 / 1999) ^ 0.4
local ms500 = (499 / 1999) ^ 0.4
set ("Sync", 0)
set ("Mix", 1)
set ("Mode", 0)
set ("Delay L", ms375)
if case == "mode" then
  step ("Mode", { { 0, 0 }, { 192000, 1 } })
elseif case == "imager" then
  set ("Width", 1)
  step ("Imager", { { 0, 0 }, { 192000, 1 } })
elseif case == "delay" then
  step ("Delay L", { { 0, ms375 }, { 192000, ms500 }, { 288000, ms375 } })
end
s:save_state ("", false, false, false, false, false)
local e = s:simple_export ()
assert (e:set_preset ("5d0e6b8a-26a2-4c3e-9a4e-1f3a2b6c7d01"), "preset")
e:set_range (0, 8 * 48000)
e:set_folder (dir .. "/out")
e:set_name (case)
assert (e:run_export (), "export")
close_session ()
