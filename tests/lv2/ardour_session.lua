-- Run by ardour_session_test.sh in Ardour's Lua session tool (ardour7-lua):
--   ardour7-lua ardour_session.lua create|reload DIR NAME FORMAT PLUGIN...
-- where FORMAT is LV2 or VST3 and each PLUGIN is the words
--   @ID TRACK CHANNELS symbol/Label=value...
-- ID being the plug-in's URI (LV2) or its name (VST3).
-- `create` makes the session with one track of CHANNELS inputs per plug-in,
-- sets the controls, bypasses each plug-in the way Ardour's processor box
-- does, and saves. `reload` opens it in this fresh process, checks what came
-- back, rolls the transport over the dummy backend's sine with the plug-ins
-- bypassed and then enabled, and reads their meters.
-- Every check prints "ok: ..." or "FAIL: ..."; any failure ends in a Lua
-- error, which makes ardour7-lua exit non-zero.

local mode, dir, name, format = arg[1], arg[2], arg[3], arg[4]
assert(mode == "create" or mode == "reload", "usage: create|reload DIR NAME LV2|VST3 PLUGIN...")

-- How each format shows Ardour's bypass: LV2's enable port is 1 while the
-- plug-in processes, VST3's bypass parameter 1 while it is bypassed.
local formats = {
  LV2 = { type = ARDOUR.PluginType.LV2, bypass = "Enabled", when_bypassed = 0 },
  VST3 = { type = ARDOUR.PluginType.VST3, bypass = "Bypass", when_bypassed = 1 },
}
local fmt = assert(formats[format], "format: LV2 or VST3, not " .. tostring(format))

local plugins = {}
for i = 5, #arg do
  local a = arg[i]
  if a:sub(1, 1) == "@" then
    plugins[#plugins + 1] = { id = a:sub(2), settings = {} }
  else
    local p = assert(plugins[#plugins], "a setting before any @URI: " .. a)
    if not p.track then
      p.track = a
    elseif not p.channels then
      p.channels = assert(tonumber(a), "channels: " .. a)
    else
      local symbol, label, value = a:match("^([%w_]+)/(.+)=(.+)$")
      assert(symbol and tonumber(value), "not symbol/Label=value: " .. a)
      p.settings[#p.settings + 1] = { symbol = symbol, label = label, value = tonumber(value) }
    end
  end
end
assert(#plugins > 0, "no plug-in given")

local failures = 0
local function check(ok, what)
  if ok then
    print("ok: " .. what)
  else
    print("FAIL: " .. what)
    failures = failures + 1
  end
  return ok
end
local function same(a, b)
  return a ~= nil and math.abs(a - b) <= 1e-6 * math.max(1, math.abs(b))
end
local function finish()
  if failures > 0 then error(failures .. " check(s) failed", 0) end
end

-- The rest of the session over the dummy backend; its sine (rather than its
-- default silence) is what the tracks hear while rolling in `reload`.
local backend = AudioEngine:set_backend("None (Dummy)", "", "")
assert(not backend:isnil(), "Ardour has no dummy backend")
assert(backend:set_device_name("Sine Wave") == 0, "the dummy backend has no sine device")

-- Ardour numbers a plug-in's controls, inputs and meters alike, by the
-- order of its control ports; the audio ports after them are not controls.
-- Labels are what Ardour shows for each.
local function controls_of(insert)
  local plugin = insert:plugin(0)
  local by_label = {}
  for n = 0, plugin:parameter_count() - 1 do
    local id, refs = plugin:nth_parameter(n, false)
    if refs[2] then
      by_label[plugin:parameter_label(id)] = {
        n = n, id = id, input = plugin:parameter_is_input(id) }
    end
  end
  return by_label
end

-- What the plug-in's port holds (Ardour hands its run() this value) and what
-- Ardour's control for it says, the one its generic editor shows.
local function port_value(p, label)
  local c = p.controls[label]
  if not c then return nil end
  return (ARDOUR.LuaAPI.get_plugin_insert_param(p.insert, c.n, false))
end
local function control_value(p, label)
  local c = p.controls[label]
  if not c or not c.input then return nil end
  local param = Evoral.Parameter(ARDOUR.AutomationType.PluginAutomation, 0, c.id)
  local ac = p.proc:to_automatable():automation_control(param, false)
  if ac:isnil() then return nil end
  return ac:get_value()
end

local function check_settings(p, when)
  for _, s in ipairs(p.settings) do
    local v = port_value(p, s.label)
    check(same(v, s.value), string.format("%s %s: %s's port holds %s, set %s",
      when, p.track, s.symbol, tostring(v), s.value))
    local c = control_value(p, s.label)
    check(same(c, s.value), string.format("%s %s: Ardour's control %s reads %s, set %s",
      when, p.track, s.symbol, tostring(c), s.value))
  end
end

-- Bypassed as Ardour's processor box shows it: the insert is not enabled but
-- stays active, and the plug-in's own enable (or bypass) control is
-- switched, so that the plug-in keeps running and switches itself over.
local function check_enable(p, when, want)
  local state = want and "enabled" or "bypassed"
  check(p.insert:enabled() == want, string.format("%s %s: Ardour shows the plug-in %s",
    when, p.track, p.insert:enabled() and "enabled" or "bypassed"))
  check(p.proc:active(), string.format("%s %s: the processor stays active while %s",
    when, p.track, state))
  local e, on = port_value(p, fmt.bypass), want and 1 - fmt.when_bypassed or fmt.when_bypassed
  check(same(e, on), string.format("%s %s: the plug-in's %s holds %s when %s, not %s",
    when, p.track, fmt.bypass, tostring(e), state, on))
end

local function find_insert(track, id)
  local n = 0
  while true do
    local proc = track:nth_plugin(n)
    if proc:isnil() then return nil end
    local insert = proc:to_insert()
    if not insert:isnil() and (insert:plugin(0):unique_id() == id or insert:plugin(0):name() == id) then
      return proc, insert
    end
    n = n + 1
  end
end

if mode == "create" then
  assert(create_session(dir, name, 48000), "Ardour could not create the session in " .. dir)
  -- Ardour's plug-in lists, which new_plugin() searches, are filled (from
  -- the scan caches alone) by the first listing.
  ARDOUR.LuaAPI.list_plugins()
  for _, p in ipairs(plugins) do
    local tracks = Session:new_audio_track(p.channels, 2, nil, 1, p.track,
      ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false)
    assert(tracks:size() == 1, "Ardour could not add the track " .. p.track)
    local track = tracks:front()
    -- By URI or name, as the plug-in manager lists it: this also fails if
    -- Ardour's scan did not find the bundle (on LV2_PATH, in its VST3 cache).
    local proc = ARDOUR.LuaAPI.new_plugin(Session, p.id, fmt.type, "")
    if not check(not proc:isnil(), "Ardour instantiates <" .. p.id .. ">") then finish() end
    check(track:add_processor_by_index(proc, 0, nil, true) == 0,
      "Ardour adds <" .. p.id .. "> to " .. p.track)
    p.proc, p.insert = proc, proc:to_insert()
    p.controls = controls_of(p.insert)
    for _, s in ipairs(p.settings) do
      local c = p.controls[s.label]
      if check(c and c.input, p.track .. ": Ardour lists the control '" .. s.label .. "'") then
        -- A value equal to the default would not tell a restore from a reset.
        local before = port_value(p, s.label)
        check(not same(before, s.value), string.format("%s: %s starts at %s, not at the value to set",
          p.track, s.symbol, tostring(before)))
        check(ARDOUR.LuaAPI.set_plugin_insert_param(p.insert, c.n, s.value),
          string.format("%s: Ardour accepts %s = %s", p.track, s.symbol, s.value))
      end
    end
    check_settings(p, "before saving")
    check_enable(p, "before bypass", true)
    p.insert:enable(false)
    check_enable(p, "before saving", false)
  end
  finish()
  -- A VST3 plug-in's saved state is what its processor last received, and
  -- Ardour hands it parameter changes in the next cycles (which run while
  -- stopped too): a save right after setting would keep the defaults, and
  -- on loading that state would override Ardour's own record of the values.
  -- So the engine runs a while first, as it does for a user between a knob
  -- and a save.
  ARDOUR.LuaAPI.usleep(300000)
  assert(Session:save_state("", false, false, false, false, false) == 0, "Ardour could not save")
  close_session()
  return
end

assert(load_session(dir, name), "Ardour could not load the session in " .. dir)
for _, p in ipairs(plugins) do
  local route = Session:route_by_name(p.track)
  if not check(not route:isnil(), "the session has the track " .. p.track) then finish() end
  local track = route:to_track()
  p.proc, p.insert = find_insert(track, p.id)
  if not check(p.proc ~= nil, p.track .. " has <" .. p.id .. "> again (not a placeholder)") then
    finish()
  end
  p.controls = controls_of(p.insert)
  check_settings(p, "reloaded")
  check_enable(p, "reloaded", false)
  -- A track that is not recording plays its (empty) playlist while rolling;
  -- monitoring its input gives the plug-in the dummy backend's sine.
  track:monitoring_control():set_value(ARDOUR.MonitorChoice.MonitorInput,
    PBD.GroupControlDisposition.NoGroup)
end

local function meter(p, label)
  local v = port_value(p, label)
  assert(v, p.track .. " has no meter " .. label)
  return v
end

local function roll_for(seconds, what)
  ARDOUR.LuaAPI.usleep(math.floor(seconds * 1e6))
  check(Session:transport_rolling(), "the transport is still rolling " .. what)
end

Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
for _ = 1, 40 do
  if Session:transport_rolling() then break end
  ARDOUR.LuaAPI.usleep(50000)
end
if not check(Session:transport_rolling(), "the transport rolls") then finish() end

-- The meters speak of the last run(): while bypassed, the input bit for bit
-- and no reduction shown; enabled, the reduction the restored controls ask
-- of the sine (the defaults hold it to under 1 dB).
roll_for(0.3, "with the plug-ins bypassed")
for _, p in ipairs(plugins) do
  local i, o, gr = meter(p, "Input peak"), meter(p, "Output peak"), meter(p, "Gain reduction")
  check(i > -100, string.format("bypassed %s: the plug-in hears the input (peak %.2f dB)", p.track, i))
  check(math.abs(o - i) < 0.05, string.format("bypassed %s: output peak %.2f dB is the input's %.2f dB",
    p.track, o, i))
  check(gr == 0, string.format("bypassed %s: no reduction shown (%.2f dB)", p.track, gr))
end
for _, p in ipairs(plugins) do
  p.insert:enable(true)
  check_enable(p, "re-enabled", true)
end
roll_for(0.4, "with the plug-ins enabled")
for _, p in ipairs(plugins) do
  local i, gr = meter(p, "Input peak"), meter(p, "Gain reduction")
  check(i > -100, string.format("enabled %s: the plug-in hears the input (peak %.2f dB)", p.track, i))
  check(gr > 2, string.format("enabled %s: it reduces the sine by %.2f dB", p.track, gr))
end

Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
for _ = 1, 40 do
  if not Session:transport_rolling() then break end
  ARDOUR.LuaAPI.usleep(50000)
end
check(not Session:transport_rolling(), "the transport stops")
check(Session:transport_sample() > 0, "the playhead moved (" .. Session:transport_sample() .. " samples)")
finish()
close_session()
