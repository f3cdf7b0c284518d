-- Runs the Resolve organizing script against the mock host.
-- usage: lua5.1 ravorizirud_lua_test.lua <script> <folder of this file>

local script_path, here = arg[1], arg[2]
package.path = here .. "/?.lua;" .. package.path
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
local function test(name, fn)
    current = name
    mock.changes = {}
    local ok, err = pcall(fn)
    if not ok then
        failures = failures + 1
        io.stderr:write("ERROR [" .. name .. "] " .. tostring(err) .. "\n")
    else
        print("ok - " .. name)
    end
end

-- Real files for the media that exists; removed at the end.
local made = {}
local function media(ext)
    local base = os.tmpname()
    local path = base .. "." .. ext
    assert(os.rename(base, path))
    made[#made + 1] = path
    return path
end

local printed
local function run_script()
    printed = {}
    local real_print = print
    print = function(...)
        local parts = {}
        for i = 1, select("#", ...) do parts[#parts + 1] = tostring(select(i, ...)) end
        printed[#printed + 1] = table.concat(parts, "\t")
    end
    local ok, err = pcall(dofile, script_path)
    print = real_print
    assert(ok, err)
end

local function bin_of(clip) return clip.folder:path() end

-- Presses "Organizar projeto" once and gives the status text it leaves.
local function status_after_run(project)
    local status
    mock.install({ project = project, plan = function(win)
        win:click("run")
        status = win.items.status.Text
        win:close()
    end })
    run_script()
    return status
end

local function names_of(folder)
    local out = {}
    for _, sub in ipairs(folder.subs) do out[#out + 1] = sub.name end
    return table.concat(out, "|")
end

-- The window after one press of "Organizar projeto" and a close.
local function press_run(env)
    local statuses = {}
    env.plan = function(win)
        -- Record every status text the click shows, in order.
        local status = win.items.status
        local real = status.Text
        status.Text = nil
        setmetatable(status, {
            __index = function(_, k) if k == "Text" then return real end end,
            __newindex = function(t, k, v)
                if k == "Text" then real = v; statuses[#statuses + 1] = v else rawset(t, k, v) end
            end,
        })
        win:click("run")
        win:close()
    end
    return statuses
end

-- A project with one of everything, some of it out of place.
local function sample_project()
    local p = mock.project("Filme")
    local root = p.pool.root
    local c = {}
    c.edit = root:add_clip(mock.clip("Edit", { Type = "Timeline", Usage = "0" }))
    c.compound = root:add_clip(mock.clip("Compound 1", { Type = "Compound" }))
    local day1 = root:add_folder("Footage"):add_folder("Day 1")
    c.video = day1:add_clip(mock.clip("a.mov", { Type = "Video", ["File Path"] = media("mov") }))
    c.audio = root:add_clip(mock.clip("b.wav", { Type = "Audio", ["File Path"] = media("wav") }))
    c.still = root:add_clip(mock.clip("c.png", { Type = "Still", ["File Path"] = media("png") }))
    c.seq = root:add_clip(mock.clip("shot", { Type = "Video", ["File Path"] = "/nowhere/shot_[0001-0240].exr" }))
    c.psd = root:add_clip(mock.clip("d.psd", { Type = "Still", ["File Path"] = media("psd") }))
    c.gen = root:add_clip(mock.clip("Solid", { Type = "Generator" }))
    c.gone = root:add_clip(mock.clip("gone.mov", { Type = "Video", ["File Path"] = "/nowhere/gone.mov", Usage = "0" }))
    c.idle = root:add_clip(mock.clip("e.mov", { Type = "Video", ["File Path"] = media("mov"), Usage = "0" }))
    -- Already in place at the root; the same bin name deeper down does not count.
    c.placed = root:add_folder("03 Vídeo"):add_clip(mock.clip("f.mov", { Type = "Video", ["File Path"] = media("mov"), ["Clip Color"] = "Blue" }))
    c.nested = root:add_folder("Other"):add_folder("03 Vídeo"):add_clip(mock.clip("g.mov", { Type = "Video", ["File Path"] = media("mov") }))
    local stray = mock.clip("not in pool", { Type = "Video" })
    p.items = {
        video = mock.item(c.video, "Orange"),
        compound = mock.item(c.compound),
        gen = mock.item(nil),
        stray = mock.item(stray),
        audio = mock.item(c.audio, "Teal"),
    }
    p.timelines[1] = mock.timeline("Edit", {
        video = { { p.items.video, p.items.compound }, { p.items.gen, p.items.stray } },
        audio = { { p.items.audio } },
    })
    p.timelines[2] = mock.timeline("Filme - Trailer", {})
    return p, c
end

local SUMMARY = table.concat({
    "Projeto organizado.",
    "1 timelines, 1 compostos, 4 vídeos, 1 áudios, 1 imagens, 1 sequências, 1 gráficos, 1 geradores/títulos, 1 faltando.",
    "11 clipes movidos, 11 com cor nova no Media Pool e 4 nas timelines.",
    '1 sem uso foram para "99 Não usados" (nada foi apagado).',
    '1 arquivos faltando estão em "09 Faltando".',
    "4 bins vazios apagados.",
}, "\n")

test("sorts a project into typed, coloured root bins with the summary", function()
    local p, c = sample_project()
    local env = { project = p }
    local statuses = press_run(env)
    local host = mock.install(env)
    run_script()
    eq(statuses[1], "Organizando…", "status while running")
    eq(statuses[2], SUMMARY, "summary")
    local want = {
        { c.edit, "01 Timelines", "Purple" }, { c.compound, "02 Compostos", "Violet" },
        { c.video, "03 Vídeo", "Blue" }, { c.audio, "04 Áudio", "Teal" }, { c.still, "05 Imagens", "Apricot" },
        { c.seq, "06 Sequências", "Navy" }, { c.psd, "07 Gráficos", "Orange" },
        { c.gen, "08 Geradores e títulos", "Beige" }, { c.gone, "09 Faltando", "Pink" },
        -- Idle media takes its category's colour but lands in the idle bin.
        { c.idle, "99 Não usados", "Blue" }, { c.placed, "03 Vídeo", "Blue" }, { c.nested, "03 Vídeo", "Blue" },
    }
    for _, w in ipairs(want) do
        eq(bin_of(w[1]), w[2], w[1].name .. " bin")
        eq(w[1].props["Clip Color"], w[3], w[1].name .. " colour")
    end
    -- The user bins emptied by the moves are gone, nested ones included.
    eq(names_of(p.pool.root),
        "03 Vídeo|01 Timelines|02 Compostos|04 Áudio|05 Imagens|06 Sequências|07 Gráficos|08 Geradores e títulos|09 Faltando|99 Não usados",
        "root bins")
    eq(p.items.video.color, "Blue", "timeline item of a video")
    eq(p.items.compound.color, "Violet", "timeline item of a compound")
    eq(p.items.gen.color, "Beige", "timeline item without media")
    eq(p.items.stray.color, "Beige", "timeline item whose clip the walk did not see")
    eq(p.items.audio.color, "Teal", "audio item already right")
    eq(p.timelines[1].name, "Edit", "no prefix by default")
    eq(host.window().visible, false, "closing ends the loop and hides the window")
end)

test("a second run changes nothing and still counts the categories", function()
    local p = sample_project()
    mock.install({ project = p, plan = function(win) win:click("run"); win:close() end })
    run_script()
    mock.changes = {}
    local env = { project = p }
    local statuses = press_run(env)
    mock.install(env)
    run_script()
    eq(#mock.changes, 0, "changing calls on the second run: " .. table.concat(mock.changes, ", "))
    eq(statuses[2], table.concat({
        "Projeto organizado.",
        "1 timelines, 1 compostos, 4 vídeos, 1 áudios, 1 imagens, 1 sequências, 1 gráficos, 1 geradores/títulos, 1 faltando.",
        "0 clipes movidos, 0 com cor nova no Media Pool e 0 nas timelines.",
        '1 sem uso foram para "99 Não usados" (nada foi apagado).',
        '1 arquivos faltando estão em "09 Faltando".',
    }, "\n"), "second summary")
end)

test("classifies clips by type, path and extension", function()
    local p = mock.project("P")
    local root = p.pool.root
    local cases = {
        { "timeline", { Type = "Timeline" }, "01 Timelines" },
        { "compound", { Type = "Compound" }, "02 Compostos" },
        { "fusion comp", { Type = "Fusion Composition" }, "02 Compostos" },
        { "multicam", { Type = "Multicam", ["File Path"] = media("mov") }, "02 Compostos" },
        { "generator", { Type = "Generator" }, "08 Geradores e títulos" },
        { "subtitle", { Type = "Subtitle", ["File Path"] = media("srt") }, "08 Geradores e títulos" },
        { "title", { Type = "Text Title" }, "08 Geradores e títulos" },
        { "no file path", { Type = "Video" }, "08 Geradores e títulos" },
        { "missing single file", { Type = "Video", ["File Path"] = "/nowhere/x.mov" }, "09 Faltando" },
        { "missing still", { Type = "Still", ["File Path"] = "/nowhere/x.png" }, "09 Faltando" },
        { "sequence, no such file", { Type = "Video", ["File Path"] = "/nowhere/r_[001-100].DPX" }, "06 Sequências" },
        { "sequence of psd", { Type = "Video", ["File Path"] = "/nowhere/p.[1-9].psd" }, "07 Gráficos" },
        { "brackets, not a range", { Type = "Video", ["File Path"] = "/nowhere/[take].png" }, "09 Faltando" },
        { "graphic", { Type = "Still", ["File Path"] = media("AI") }, "07 Gráficos" },
        { "audio", { Type = "Audio", ["File Path"] = media("wav") }, "04 Áudio" },
        { "still type", { Type = "Still", ["File Path"] = media("raw") }, "05 Imagens" },
        { "image ext, upper case", { Type = "Video", ["File Path"] = media("PNG") }, "05 Imagens" },
        { "dng", { Type = "Video", ["File Path"] = media("dng") }, "05 Imagens" },
        { "video", { Type = "Video + Audio", ["File Path"] = media("mp4") }, "03 Vídeo" },
        { "no extension", { Type = "Video", ["File Path"] = media("") }, "03 Vídeo" },
    }
    for _, case in ipairs(cases) do case.clip = root:add_clip(mock.clip(case[1], case[2])) end
    local broken = root:add_clip(mock.clip("unreadable properties"))
    broken.broken = true
    mock.install({ project = p, plan = function(win) win:click("run"); win:close() end })
    run_script()
    for _, case in ipairs(cases) do eq(bin_of(case.clip), case[3], case[1]) end
    eq(bin_of(broken), "08 Geradores e títulos", "properties that cannot be read count as empty")
end)

test("stored options set the checkboxes, and a run stores them as text", function()
    local p = mock.project("Filme")
    local clip = p.pool.root:add_folder("Mine"):add_clip(mock.clip("a.mov", { Type = "Video", ["File Path"] = media("mov") }))
    p.timelines = { mock.timeline("Edit"), mock.timeline("Filme - Cut") }
    local seen
    local host = mock.install({
        project = p,
        data = { ["Ravorizirud.folders"] = "0", ["Ravorizirud.prefix"] = 1, ["Ravorizirud.unused"] = "yes",
            ["Ravorizirud.removeEmpty"] = true },
        plan = function(win)
            seen = {}
            for _, id in ipairs({ "folders", "colors", "itemColors", "unused", "removeEmpty", "prefix" }) do
                seen[id] = win.items[id].Checked
            end
            win:click("run")
            seen.status = win.items.status.Text
            win:close()
        end,
    })
    run_script()
    eq(seen.folders, false, "stored \"0\" is off")
    eq(seen.colors, true, "nothing stored gives the default")
    eq(seen.unused, false, "another stored value is off")
    eq(seen.removeEmpty, true, "stored true is on")
    eq(seen.prefix, true, "stored 1 is on")
    eq(host.fusion.data["Ravorizirud.folders"], "0", "stored folders")
    eq(host.fusion.data["Ravorizirud.prefix"], "1", "stored prefix")
    eq(host.fusion.data["Ravorizirud.unused"], "0", "stored unused")
    eq(bin_of(clip), "Mine", "folders off leaves clips where they are")
    eq(p.timelines[1].name, "Filme - Edit", "prefixed timeline")
    eq(p.timelines[2].name, "Filme - Cut", "a timeline already prefixed keeps its name")
    check(seen.status:find("1 timelines com o nome do projeto.", 1, true), "renamed line in " .. seen.status)
    check(not seen.status:find("sem uso", 1, true), "no idle media with the option off")
end)

test("the window shows its title, options, button and status", function()
    local env = { project = mock.project("P") }
    local layout
    env.plan = function(win)
        layout = win
        win:close()
    end
    mock.install(env)
    run_script()
    eq(layout.props.WindowTitle, "Ravorizirud", "title")
    eq(layout.props.ID, "Ravorizirud", "window id")
    eq(table.concat(layout.props.Geometry, ","), "200,200,380,300", "geometry")
    local texts = {}
    for _, node in ipairs(layout.order) do
        if node.kind == "VGroup" then texts[#texts + 1] = "VGroup spacing " .. tostring(node.Spacing)
        elseif node.kind == "VGap" then texts[#texts + 1] = "VGap " .. tostring(node.size)
        else texts[#texts + 1] = node.kind .. " " .. tostring(node.Text) end
    end
    eq(table.concat(texts, "\n"), table.concat({
        "VGroup spacing 6",
        "CheckBox Separar em bins por tipo",
        "CheckBox Cores por tipo no Media Pool",
        "CheckBox Cores nos clipes das timelines",
        'CheckBox Mídia sem uso em "99 Não usados"',
        "CheckBox Apagar bins vazios",
        "CheckBox Nome do projeto nas timelines",
        "VGap 6",
        "Button Organizar projeto",
        "Label Nada é apagado do disco nem das timelines · v1.0.0",
    }, "\n"), "controls")
    eq(layout.items.run.kind, "Button", "button id")
    eq(layout.items.status.WordWrap, true, "status wraps")
    eq(layout.items.prefix.Checked, false, "prefix defaults off")
    eq(layout.items.folders.Checked, true, "folders defaults on")
end)

test("without an open project the status names the reason", function()
    local status = status_after_run(nil)
    eq(status, "Ravorizirud: nenhum projeto aberto", "status")
end)

test("an error during the run is shown, not thrown", function()
    local p = mock.project("P")
    p.pool.broken = true
    local status = status_after_run(p)
    check(status:find("^Não consegui organizar: .*media pool unavailable") ~= nil, "status: " .. status)
end)

test("a bin deletion that fails stops the empty-bin passes", function()
    local p = mock.project("P")
    p.pool.root:add_folder("A"):add_folder("B")
    p.pool.refuse_delete = true
    local status = status_after_run(p)
    eq(#mock.changes, 1, "one deletion attempt")
    check(not status:find("apagados", 1, true), "no removal counted: " .. status)
end)

test("without Resolve the script says where to start it", function()
    mock.install({ project = mock.project("P"), via = "none" })
    run_script()
    eq(printed[1], "Ravorizirud: abra pelo DaVinci Resolve (Workspace > Scripts).", "message")
    eq(#printed, 1, "one line")
end)

test("without the window kit one run with the defaults prints its summary", function()
    local p = mock.project("P")
    local clip = p.pool.root:add_clip(mock.clip("a.wav", { Type = "Audio", ["File Path"] = media("wav") }))
    mock.install({ project = p, ui = false, via = "scriptapp" })
    run_script()
    eq(printed[1], table.concat({
        "Projeto organizado.",
        "1 áudios.",
        "1 clipes movidos, 1 com cor nova no Media Pool e 0 nas timelines.",
    }, "\n"), "printed summary")
    eq(bin_of(clip), "04 Áudio", "moved")

    mock.install({ project = nil, ui = false })
    run_script()
    eq(printed[1], "Ravorizirud: nenhum projeto aberto", "printed reason")
end)

for _, path in ipairs(made) do os.remove(path) end
if failures > 0 then
    io.stderr:write(failures .. " failure(s)\n")
    os.exit(1)
end
print("all passed")
