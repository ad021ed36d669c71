-- Lists the presets Ardour offers for Quorvel in the plug-in's preset menu, as "preset <label>"
-- lines, and loads the last one. QV_WORK holds the session; QV_TYPE is LV2 or VST3 (default LV2).
AudioEngine:set_backend("None (Dummy)", "", "")
local s = load_session(os.getenv("QV_WORK") .. "/sess", "sess")
assert(s)
local kind = os.getenv("QV_TYPE") == "VST3" and ARDOUR.PluginType.VST3 or ARDOUR.PluginType.LV2
local id = kind == ARDOUR.PluginType.VST3 and "ABCDEF019182FAEB5176726C5176646C" or "https://quorvel.org/plugins/quorvel"
local tl = s:new_audio_track(2, 2, nil, 1, "Presets", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false)
local t = tl:front()
local p = ARDOUR.LuaAPI.new_plugin(s, id, kind, "")
assert(not p:isnil(), "no plugin")
assert(t:add_processor_by_index(p, 0, nil, true) == 0)
local plug = p:to_insert():plugin(0)
print("plugin " .. plug:name() .. ", " .. plug:get_info():get_presets(false):size() .. " presets")
local last = nil
for rec in plug:get_info():get_presets(false):iter() do
  print("preset " .. rec.label .. " (" .. rec.uri .. ")")
  last = rec
end
-- Ardour's list without an instance holds only preset files; an instance finds its programs.
if not last then
  local rec = plug:preset_by_label("Dub Throw")
  if rec then
    print("preset " .. rec.label .. " (" .. rec.uri .. ")")
    last = rec
  end
end
if last then
  local rec = plug:preset_by_label(last.label)
  print("load " .. last.label .. ": " .. tostring(plug:load_preset(rec)))
  print("current " .. plug:last_preset().label)
end
close_session()
