-- Runs "Editor - Montar no DaVinci.lua" against a mock DaVinci Resolve (built on the organizing
-- script's mock) that prints the RESULT line as the host's console would show it.
-- usage: lua5.1 davinci_script_test.lua <script> <folder of resolve_mock.lua>

local script_path, mocks = arg[1], arg[2]
package.path = mocks .. "/?.lua;" .. package.path
local mock = require("resolve_mock")

local failures, current = 0, ""
local function check(cond, what)
    if not cond then
        failures = failures + 1
        io.stderr:write("FAIL [" .. current .. "] " .. what .. "\n")
    end
end
local function eq(got, want, what)
    check(got == want, what .. "\n  got:  " .. tostring(got) .. "\n  want: " .. tostring(want))
end

-- A scratch folder for manifests, LUTs and the fake home.
local scratch = os.tmpname()
os.remove(scratch)
assert(os.execute("mkdir -p '" .. scratch .. "'") == 0)
local function write(path, text)
    local f = assert(io.open(path, "wb"))
    f:write(text)
    f:close()
end
local function read(path)
    local f = io.open(path, "rb")
    if not f then return nil end
    local text = f:read("*a")
    f:close()
    return text
end

-- The Resolve side the script uses, on top of the organizing script's bins and clips.
local function editor_project(opts)
    opts = opts or {}
    local project = mock.project("Meu projeto")
    local pool = project.pool
    project.luts_refreshed = 0
    function project:SetCurrentTimeline(tl) self.current = tl return true end
    function project:RefreshLUTList() self.luts_refreshed = self.luts_refreshed + 1 return true end
    function pool:SetCurrentFolder(folder) self.current = folder return true end
    function pool:ImportTimelineFromFile(path, options)
        if opts.refuse_xml then return nil end
        local tl = mock.timeline(options.timelineName, { video = { {} }, audio = { {}, {} }, subtitle = {} })
        tl.xml = path
        tl.enabled = { audio = { true, true } }
        tl.track_names = { audio = {} }
        tl.appended = {}
        -- One item per source file named in the edit.
        for _, file in ipairs(opts.clips or {}) do
            local clip = mock.clip(file, { ["File Name"] = file })
            local item = mock.item(clip)
            function item:SetLUT(node, lut)
                if opts.refuse_lut then return false end
                self.lut = { node = node, path = lut }
                return true
            end
            table.insert(tl.tracks.video[1], item)
        end
        function tl:GetStartFrame() return 86400 end
        function tl:AddTrack(kind, sub)
            self.tracks[kind] = self.tracks[kind] or {}
            table.insert(self.tracks[kind], {})
            if kind == "audio" then self.enabled.audio[#self.tracks.audio] = true end
            self.added = (self.added or "") .. kind .. ":" .. tostring(sub) .. ";"
            return true
        end
        function tl:SetTrackEnable(kind, index, on) self.enabled[kind][index] = on return true end
        function tl:SetTrackName(kind, index, name) self.track_names[kind][index] = name return true end
        project.timelines[#project.timelines + 1] = tl
        return tl
    end
    function pool:ImportMedia(paths)
        if opts.refuse_media then return {} end
        local clips = {}
        for _, p in ipairs(paths) do clips[#clips + 1] = mock.clip(p) end
        return clips
    end
    function pool:AppendToTimeline(infos)
        local tl = project.current
        for _, info in ipairs(infos) do tl.appended[#tl.appended + 1] = info end
        return infos
    end
    return project
end

local printed
local env = {}
local real_getenv = os.getenv
local function run_script(project, via)
    printed = {}
    mock.install({ project = project, ui = false, via = via })
    _G.bmd.createdir = function(path) return os.execute("mkdir -p '" .. path .. "'") == 0 end
    local real_print = print
    print = function(...)
        local parts = {}
        for i = 1, select("#", ...) do parts[#parts + 1] = tostring(select(i, ...)) end
        printed[#printed + 1] = table.concat(parts, "\t")
    end
    os.getenv = function(name)
        if env[name] ~= nil then return env[name] or nil end
        if name == "HOME" then return scratch .. "/home" end
        if name == "APPDATA" or name == "PROGRAMDATA" or name == "HVQ_MANIFEST" then return nil end
        return real_getenv(name)
    end
    local ok, err = pcall(dofile, script_path)
    print = real_print
    os.getenv = real_getenv
    assert(ok, err)
    return printed
end

local function test(name, fn)
    current = name
    env = {}
    local ok, err = pcall(fn)
    if not ok then
        failures = failures + 1
        io.stderr:write("ERROR [" .. name .. "] " .. tostring(err) .. "\n")
    else
        print("ok - " .. name)
    end
end

-- A package: its Resolve manifest, two LUTs (one under a name Resolve does not report).
local lut_a = scratch .. "/a.cube"
write(lut_a, "LUT_3D_SIZE 2\n")
local lut_b = scratch .. "/luts/b.cube"
os.execute("mkdir -p '" .. scratch .. "/luts'")
write(lut_b, "LUT_3D_SIZE 3\n")
local manifest = scratch .. "/demo.lua"
write(manifest, string.format([[return {
  name = "Demo", xml = %q, wav = %q, srt = %q,
  luts = { ["a.mp4"] = %q, ["ghost.mov"] = %q },
}]], scratch .. "/demo.xml", scratch .. "/mix.wav", scratch .. "/demo.srt", lut_a, lut_b))

test("a package is assembled into a new bin", function()
    local project = editor_project({ clips = { "a.mp4", "b.mov", "a.mp4" } })
    env.HVQ_MANIFEST = manifest
    local out = run_script(project)
    eq(out[#out], "RESULT clips=3 luts=2 mix=true subs=true timeline=Editor - Demo", "the RESULT line")
    eq(out[1], "[Editor] timeline \"Editor - Demo\": 3 clipes, 2 com LUT de cor, mixagem ok, legendas ok", "the message")
    local tl = project.timelines[1]
    eq(tl.xml, scratch .. "/demo.xml", "the timeline's XML")
    eq(project.current, tl, "the new timeline is current")
    eq(project.pool.current.name, "Editor - Demo", "the new bin is current")
    local copied = scratch .. "/home/Library/Application Support/Blackmagic Design/DaVinci Resolve/LUT/Halvenor Editor/Editor - Demo/a.cube"
    eq(read(copied), "LUT_3D_SIZE 2\n", "the LUT copied byte for byte")
    eq(tl.tracks.video[1][1].lut.path, copied, "the clip's LUT is the copy")
    eq(tl.tracks.video[1][1].lut.node, 1, "on node 1")
    eq(tl.tracks.video[1][2].lut, nil, "a clip without LUT")
    eq(project.luts_refreshed, 1, "the LUT list is refreshed")
    -- The mix on a third audio track, the two before switched off.
    eq(tl.enabled.audio[1], false, "first old track off")
    eq(tl.enabled.audio[2], false, "second old track off")
    eq(tl.track_names.audio[3], "Editor - mixagem", "the mix track's name")
    eq(tl.appended[1].trackIndex, 3, "the mix goes on the new track")
    eq(tl.appended[1].recordFrame, 86400, "at the timeline's start")
    eq(tl.appended[1].mediaType, 2, "as audio")
    eq(tl.appended[2].trackIndex, nil, "subtitles without a track index")
    eq(tl.added, "audio:stereo;subtitle:nil;", "tracks added")
end)

test("assembling Demo twice more numbers the bins", function()
    local project = editor_project({ clips = { "a.mp4" } })
    env.HVQ_MANIFEST = manifest
    run_script(project)
    local second = run_script(project)
    local third = run_script(project)
    eq(second[#second], "RESULT clips=1 luts=1 mix=true subs=true timeline=Editor - Demo 2", "second")
    eq(third[#third], "RESULT clips=1 luts=1 mix=true subs=true timeline=Editor - Demo 3", "third")
    local names = {}
    for _, f in ipairs(project.pool.root.subs) do names[#names + 1] = f.name end
    eq(table.concat(names, "|"), "Editor - Demo|Editor - Demo 2|Editor - Demo 3", "bins")
end)

test("what is skipped shows in the counts and words", function()
    local project = editor_project({ clips = { "a.mp4" }, refuse_lut = true, refuse_media = true })
    env.HVQ_MANIFEST = manifest
    local out = run_script(project)
    eq(out[1], "[Editor] timeline \"Editor - Demo\": 1 clipes, 0 com LUT de cor, mixagem não entrou, legendas não entraram", "message")
    eq(out[2], "RESULT clips=1 luts=0 mix=false subs=false timeline=Editor - Demo", "RESULT")
end)

test("the failures", function()
    local out = run_script(editor_project(), "none")
    eq(out[1], "[Editor] abra pelo DaVinci Resolve (Workspace > Scripts)", "outside Resolve")

    env.HVQ_MANIFEST = false  -- unset: the hand-over file is looked for under HOME
    out = run_script(editor_project())
    eq(out[1], "[Editor] nenhum pacote do Editor encontrado: gere um no ZyrnTools (Editor > Enviar ao DaVinci)", "no hand-over")

    os.execute("mkdir -p '" .. scratch .. "/home/Library/Application Support/Halvenor/Editor'")
    write(scratch .. "/home/Library/Application Support/Halvenor/Editor/ultima_montagem.lua", string.format("return %q", manifest))
    local project = editor_project({ clips = { "a.mp4" } })
    out = run_script(project, "scriptapp")
    eq(out[#out], "RESULT clips=1 luts=1 mix=true subs=true timeline=Editor - Demo", "through the hand-over file")

    env.HVQ_MANIFEST = scratch .. "/nada.lua"
    out = run_script(editor_project())
    eq(out[1], "[Editor] não consegui ler " .. scratch .. "/nada.lua", "unreadable manifest")

    env.HVQ_MANIFEST = manifest
    out = run_script(nil)
    eq(out[1], "[Editor] abra um projeto antes", "no project")

    project = editor_project({ refuse_xml = true })
    out = run_script(project)
    eq(out[1], "[Editor] o Resolve não aceitou a timeline (" .. scratch .. "/demo.xml)", "timeline refused")
    eq(project.pool.root.subs[1].name, "Editor - Demo", "the new bin stays")
end)

test("bin names become LUT folder names byte by byte", function()
    local accented = scratch .. "/acc.lua"
    write(accented, string.format("return { name = %q, xml = 'x', luts = { ['a.mp4'] = %q } }", "Edição/1", lut_a))
    env.HVQ_MANIFEST = accented
    run_script(editor_project({ clips = { "a.mp4" } }))
    local copied = scratch .. "/home/Library/Application Support/Blackmagic Design/DaVinci Resolve/LUT/Halvenor Editor/Editor - Edi____o_1/a.cube"
    eq(read(copied), "LUT_3D_SIZE 2\n", "accented letters become two underscores")
end)

os.execute("rm -rf '" .. scratch .. "'")
if failures > 0 then
    io.stderr:write(failures .. " failure(s)\n")
    os.exit(1)
end
