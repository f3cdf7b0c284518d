-- Ravorizirud: tidies the open DaVinci Resolve project in one run.
-- Clips go into root bins by type and get a colour by type, clips on the timelines take the
-- colour of their media, media that nothing uses is set apart, empty bins are deleted and,
-- when asked, the project's name is put in front of the timelines. Nothing is deleted from
-- the disk nor from the timelines.
-- Workspace > Scripts > Ravorizirud

local VERSION = "1.0.0"
local UNUSED = "99 Não usados"

local CATS = {
    timelines = { bin = "01 Timelines", color = "Purple", word = "timelines" },
    compounds = { bin = "02 Compostos", color = "Violet", word = "compostos" },
    video = { bin = "03 Vídeo", color = "Blue", word = "vídeos" },
    audio = { bin = "04 Áudio", color = "Teal", word = "áudios" },
    images = { bin = "05 Imagens", color = "Apricot", word = "imagens" },
    sequences = { bin = "06 Sequências", color = "Navy", word = "sequências" },
    graphics = { bin = "07 Gráficos", color = "Orange", word = "gráficos" },
    generated = { bin = "08 Geradores e títulos", color = "Beige", word = "geradores/títulos" },
    missing = { bin = "09 Faltando", color = "Pink", word = "faltando" },
}

local ORDER = {
    "timelines", "compounds", "video", "audio", "images", "sequences", "graphics", "generated", "missing",
}

local function set_of(list)
    local set = {}
    for _, v in ipairs(list) do set[v] = true end
    return set
end

local IMAGE_EXT = set_of({
    "png", "jpg", "jpeg", "tif", "tiff", "tga", "exr", "dpx", "bmp", "gif", "webp", "hdr", "cin", "heic",
    "avif", "dng",
})
local GRAPHIC_EXT = set_of({ "psd", "psb", "ai", "eps", "svg", "pdf" })

local OPTIONS = {
    { id = "folders", label = "Separar em bins por tipo", default = true },
    { id = "colors", label = "Cores por tipo no Media Pool", default = true },
    { id = "itemColors", label = "Cores nos clipes das timelines", default = true },
    { id = "unused", label = 'Mídia sem uso em "' .. UNUSED .. '"', default = true },
    { id = "removeEmpty", label = "Apagar bins vazios", default = true },
    { id = "prefix", label = "Nome do projeto nas timelines", default = false },
}

local DATA_PREFIX = "Ravorizirud."

-- Resolve hands lists back as tables keyed 1..n; take the values in key order whatever the keys.
local function list_of(t)
    if type(t) ~= "table" then return {} end
    local keys = {}
    for k in pairs(t) do
        if type(k) == "number" then keys[#keys + 1] = k end
    end
    table.sort(keys)
    local out = {}
    for i, k in ipairs(keys) do out[i] = t[k] end
    return out
end

-- A clip property as text: an error or a value that is not text counts as empty.
local function prop(clip, key)
    local ok, value = pcall(function() return clip:GetClipProperty(key) end)
    if ok and type(value) == "string" then return value end
    return ""
end

local function readable(path)
    local f = io.open(path, "rb")
    if not f then return false end
    f:close()
    return true
end

local function category_of(clip)
    local kind = prop(clip, "Type")
    if kind == "Timeline" then return "timelines" end
    if kind == "Compound" or kind:find("Fusion", 1, true) or kind == "Multicam" then return "compounds" end
    if kind == "Generator" or kind == "Subtitle" or kind:find("Title", 1, true) then return "generated" end
    local path = prop(clip, "File Path")
    if path == "" then return "generated" end
    -- A frame range such as [0001-0240] stands for a numbered image sequence.
    local sequence = path:find("%[%d+%-%d+%]") ~= nil
    local plain = path:gsub("%[[^%]]*%]", "0")
    local ext = (plain:match("%.(%w+)$") or ""):lower()
    if not sequence and not readable(path) then return "missing" end
    if GRAPHIC_EXT[ext] then return "graphics" end
    if sequence then return "sequences" end
    if kind == "Audio" then return "audio" end
    if kind == "Still" or IMAGE_EXT[ext] then return "images" end
    return "video"
end

-- Every bin (root first, then depth first) and every clip with its bin and that bin's depth.
local function walk(root)
    local bins, clips = {}, {}
    local function visit(folder, depth)
        local subs = list_of(folder:GetSubFolderList())
        local own = list_of(folder:GetClipList())
        bins[#bins + 1] = { folder = folder, depth = depth, empty = #own == 0 and #subs == 0 }
        for _, clip in ipairs(own) do
            clips[#clips + 1] = { clip = clip, bin = folder, depth = depth }
        end
        for _, sub in ipairs(subs) do visit(sub, depth + 1) end
    end
    visit(root, 0)
    return bins, clips
end

local function root_bin(pool, root, name)
    for _, sub in ipairs(list_of(root:GetSubFolderList())) do
        if sub:GetName() == name then return sub end
    end
    return pool:AddSubFolder(root, name)
end

local function new_report()
    local report = { moved = 0, colored = 0, items = 0, unused = 0, removed = 0, renamed = 0, missing = 0, counts = {} }
    for _, cat in ipairs(ORDER) do report.counts[cat] = 0 end
    return report
end

local function summary(report)
    local lines = { "Projeto organizado." }
    local parts = {}
    for _, cat in ipairs(ORDER) do
        local n = report.counts[cat]
        if n > 0 then parts[#parts + 1] = n .. " " .. CATS[cat].word end
    end
    if #parts > 0 then lines[#lines + 1] = table.concat(parts, ", ") .. "." end
    lines[#lines + 1] = report.moved .. " clipes movidos, " .. report.colored .. " com cor nova no Media Pool e "
        .. report.items .. " nas timelines."
    if report.unused > 0 then
        lines[#lines + 1] = report.unused .. ' sem uso foram para "' .. UNUSED .. '" (nada foi apagado).'
    end
    if report.missing > 0 then
        lines[#lines + 1] = report.missing .. ' arquivos faltando estão em "' .. CATS.missing.bin .. '".'
    end
    if report.renamed > 0 then lines[#lines + 1] = report.renamed .. " timelines com o nome do projeto." end
    if report.removed > 0 then lines[#lines + 1] = report.removed .. " bins vazios apagados." end
    return table.concat(lines, "\n")
end

local function color_timelines(project, opts, cat_by_id, report)
    local name = project:GetName() or ""
    local lead = name .. " - "
    for i = 1, project:GetTimelineCount() or 0 do
        local timeline = project:GetTimelineByIndex(i)
        if timeline then
            if opts.itemColors then
                for _, track_type in ipairs({ "video", "audio" }) do
                    for track = 1, timeline:GetTrackCount(track_type) or 0 do
                        for _, item in ipairs(list_of(timeline:GetItemListInTrack(track_type, track))) do
                            local clip = item:GetMediaPoolItem()
                            local cat = clip and cat_by_id[clip:GetUniqueId()] or "generated"
                            local color = CATS[cat].color
                            if item:GetClipColor() ~= color and item:SetClipColor(color) ~= false then
                                report.items = report.items + 1
                            end
                        end
                    end
                end
            end
            if opts.prefix and name ~= "" then
                local old = timeline:GetName() or ""
                if old:sub(1, #lead) ~= lead and timeline:SetName(lead .. old) then
                    report.renamed = report.renamed + 1
                end
            end
        end
    end
end

-- Deletes bins that hold nothing, again and again, so that nested emptied bins go too.
local function remove_empty_bins(pool, root, report)
    while true do
        local bins = walk(root)
        local empty = {}
        for i = #bins, 1, -1 do
            if bins[i].depth > 0 and bins[i].empty then empty[#empty + 1] = bins[i].folder end
        end
        if #empty == 0 or not pool:DeleteFolders(empty) then return end
        report.removed = report.removed + #empty
    end
end

-- One run over the current project. Gives the summary, or nil and the reason it did not run.
local function organize(resolve, opts)
    local manager = resolve:GetProjectManager()
    local project = manager and manager:GetCurrentProject()
    if not project then return nil, "nenhum projeto aberto" end
    local pool = project:GetMediaPool()
    local root = pool:GetRootFolder()
    local report = new_report()
    local cat_by_id = {}
    local pending = {}

    local _, clips = walk(root)
    for _, entry in ipairs(clips) do
        local clip = entry.clip
        local cat = category_of(clip)
        cat_by_id[clip:GetUniqueId()] = cat
        report.counts[cat] = report.counts[cat] + 1
        if cat == "missing" then report.missing = report.missing + 1 end
        local idle = opts.unused and cat ~= "timelines" and cat ~= "missing" and prop(clip, "Usage") == "0"
        if idle then report.unused = report.unused + 1 end
        if opts.colors and prop(clip, "Clip Color") ~= CATS[cat].color then
            if clip:SetClipColor(CATS[cat].color) ~= false then report.colored = report.colored + 1 end
        end
        if opts.folders then
            local dest = idle and UNUSED or CATS[cat].bin
            if not (entry.depth == 1 and entry.bin:GetName() == dest) then
                pending[dest] = pending[dest] or {}
                table.insert(pending[dest], clip)
            end
        end
    end

    if opts.folders then
        local dests = {}
        for _, cat in ipairs(ORDER) do dests[#dests + 1] = CATS[cat].bin end
        dests[#dests + 1] = UNUSED
        for _, dest in ipairs(dests) do
            local list = pending[dest]
            if list then
                local bin = root_bin(pool, root, dest)
                if bin and pool:MoveClips(list, bin) then report.moved = report.moved + #list end
            end
        end
    end

    color_timelines(project, opts, cat_by_id, report)

    if opts.removeEmpty then remove_empty_bins(pool, root, report) end
    return summary(report)
end

local function default_options()
    local opts = {}
    for _, opt in ipairs(OPTIONS) do opts[opt.id] = opt.default end
    return opts
end

local function stored_option(fusion, opt)
    local ok, value = pcall(function() return fusion:GetData(DATA_PREFIX .. opt.id) end)
    if not ok or value == nil then return opt.default end
    return value == true or value == 1 or value == "1"
end

local function find_resolve()
    local ok, app = pcall(function() return Resolve() end)
    if ok and app then return app end
    ok, app = pcall(function() return bmd.scriptapp("Resolve") end)
    if ok and app then return app end
    return nil
end

local function find_fusion(resolve)
    if fu then return fu end
    local ok, fusion = pcall(function() return resolve:Fusion() end)
    if ok then return fusion end
    return nil
end

-- Runs organize guarded; gives the text to show.
local function run_guarded(resolve, opts, crash_lead)
    local ok, text, reason = pcall(organize, resolve, opts)
    if not ok then return crash_lead .. tostring(text) end
    if not text then return "Ravorizirud: " .. tostring(reason) end
    return text
end

local function main()
    local resolve = find_resolve()
    if not resolve then
        print("Ravorizirud: abra pelo DaVinci Resolve (Workspace > Scripts).")
        return
    end
    local fusion = find_fusion(resolve)
    local ui = fusion and fusion.UIManager
    local disp = ui and bmd and bmd.UIDispatcher and bmd.UIDispatcher(ui)
    if not disp then
        print(run_guarded(resolve, default_options(), "Ravorizirud: "))
        return
    end

    local group = { Spacing = 6 }
    for _, opt in ipairs(OPTIONS) do
        group[#group + 1] = ui:CheckBox({ ID = opt.id, Text = opt.label, Checked = stored_option(fusion, opt) })
    end
    group[#group + 1] = ui:VGap(6)
    group[#group + 1] = ui:Button({ ID = "run", Text = "Organizar projeto" })
    group[#group + 1] = ui:Label({
        ID = "status", Text = "Nada é apagado do disco nem das timelines · v" .. VERSION, WordWrap = true,
    })
    local win = disp:AddWindow({
        ID = "Ravorizirud", WindowTitle = "Ravorizirud", Geometry = { 200, 200, 380, 300 }, ui:VGroup(group),
    })
    local items = win:GetItems()

    win.On.run.Clicked = function()
        local opts = {}
        for _, opt in ipairs(OPTIONS) do
            opts[opt.id] = items[opt.id].Checked and true or false
            pcall(function() fusion:SetData(DATA_PREFIX .. opt.id, opts[opt.id] and "1" or "0") end)
        end
        items.status.Text = "Organizando…"
        items.status.Text = run_guarded(resolve, opts, "Não consegui organizar: ")
    end
    win.On.Ravorizirud.Close = function() disp:ExitLoop() end

    win:Show()
    disp:RunLoop()
    win:Hide()
end

main()
