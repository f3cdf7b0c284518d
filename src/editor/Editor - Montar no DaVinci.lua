-- Editor - Montar no DaVinci
-- Assembles the last package made by the Editor (ZyrnTools) in the open DaVinci Resolve project:
-- a new bin with the timeline, each clip's colour LUT, the mix on a new audio track and the
-- subtitles. Nothing the project already had is changed; every run adds new items.
-- Run it from Workspace > Scripts > Edit > Editor - Montar no DaVinci.

local function say(message)
    print("[Editor] " .. message)
end

local function home_dir()
    local home = os.getenv("HOME")
    if home == nil or home == "" then return "." end
    return home
end

-- The folder the Editor writes its hand-over files into.
local function handover_dir()
    local appdata = os.getenv("APPDATA")
    if appdata ~= nil then return appdata .. "\\Halvenor\\Editor\\" end
    return home_dir() .. "/Library/Application Support/Halvenor/Editor/"
end

-- Where DaVinci Resolve looks for LUTs, and the Editor's own folder in it.
local function lut_root()
    local programdata = os.getenv("PROGRAMDATA")
    if programdata ~= nil then
        return programdata .. "\\Blackmagic Design\\DaVinci Resolve\\Support\\LUT\\Halvenor Editor\\", "\\"
    end
    return home_dir() .. "/Library/Application Support/Blackmagic Design/DaVinci Resolve/LUT/Halvenor Editor/", "/"
end

-- A folder name keeping ASCII letters, digits, "-", "_" and space; every other byte becomes "_".
local function safe_folder_name(name)
    return (string.gsub(name, "[^%w%-_ ]", "_"))
end

-- The file name at the end of a path, or "look.cube".
local function file_name_of(path)
    local name = string.match(path, "([^/\\]+)$")
    if name == nil or name == "" then return "look.cube" end
    return name
end

local function copy_file(from, to)
    local input = io.open(from, "rb")
    if input == nil then return false end
    local bytes = input:read("*a")
    input:close()
    local output = io.open(to, "wb")
    if output == nil then return false end
    local ok = output:write(bytes)
    output:close()
    return ok ~= nil and ok ~= false
end

local function resolve_app()
    if Resolve ~= nil then return Resolve() end
    if bmd ~= nil and bmd.scriptapp ~= nil then return bmd.scriptapp("Resolve") end
    return nil
end

local function run()
    local resolve = resolve_app()
    if resolve == nil then
        say("abra pelo DaVinci Resolve (Workspace > Scripts)")
        return
    end

    local manifest_path = os.getenv("HVQ_MANIFEST")
    if manifest_path == nil then
        local ok, found = pcall(dofile, handover_dir() .. "ultima_montagem.lua")
        if not ok or type(found) ~= "string" then
            say("nenhum pacote do Editor encontrado: gere um no ZyrnTools (Editor > Enviar ao DaVinci)")
            return
        end
        manifest_path = found
    end

    local ok, manifest = pcall(dofile, manifest_path)
    if not ok or type(manifest) ~= "table" then
        say("não consegui ler " .. tostring(manifest_path))
        return
    end

    local project = resolve:GetProjectManager():GetCurrentProject()
    if project == nil then
        say("abra um projeto antes")
        return
    end
    local pool = project:GetMediaPool()
    local root = pool:GetRootFolder()

    -- A new bin, named after the edit; a number keeps it apart from earlier assemblies.
    local base = "Editor - " .. tostring(manifest.name)
    local taken = {}
    for _, folder in ipairs(root:GetSubFolderList() or {}) do taken[folder:GetName()] = true end
    local bin_name = base
    local n = 2
    while taken[bin_name] do
        bin_name = base .. " " .. n
        n = n + 1
    end
    local bin = pool:AddSubFolder(root, bin_name)
    if bin ~= nil then pool:SetCurrentFolder(bin) end

    local timeline = pool:ImportTimelineFromFile(manifest.xml, { timelineName = bin_name, importSourceClips = true })
    if timeline == nil then
        say("o Resolve não aceitou a timeline (" .. tostring(manifest.xml) .. ")")
        return
    end
    project:SetCurrentTimeline(timeline)

    -- LUTs: Resolve applies only LUTs that lie in its LUT folder, so each is copied there first.
    local luts_dir, separator = lut_root()
    local target_dir = luts_dir .. safe_folder_name(bin_name)
    if bmd ~= nil and bmd.createdir ~= nil then
        bmd.createdir(target_dir)
    end
    local copied = {}
    for source_name, lut_path in pairs(manifest.luts or {}) do
        local target = target_dir .. separator .. file_name_of(lut_path)
        if copy_file(lut_path, target) then copied[source_name] = target end
    end
    project:RefreshLUTList()

    local clips, with_lut = 0, 0
    for track = 1, timeline:GetTrackCount("video") do
        for _, item in ipairs(timeline:GetItemListInTrack("video", track) or {}) do
            clips = clips + 1
            local clip = item:GetMediaPoolItem()
            local name = clip and clip:GetClipProperty("File Name")
            local lut = name and copied[name]
            if lut and item:SetLUT(1, lut) then with_lut = with_lut + 1 end
        end
    end

    local start = timeline:GetStartFrame()

    -- The mix on a new track; the tracks that were there stay, switched off.
    local mix_done = false
    local old_tracks = timeline:GetTrackCount("audio")
    local mix = manifest.wav and pool:ImportMedia({ manifest.wav })
    if mix ~= nil and mix ~= false and mix[1] ~= nil and timeline:AddTrack("audio", "stereo") then
        local placed = pool:AppendToTimeline({
            { mediaPoolItem = mix[1], trackIndex = old_tracks + 1, recordFrame = start, mediaType = 2 },
        })
        if placed ~= nil and #placed > 0 then
            for track = 1, old_tracks do timeline:SetTrackEnable("audio", track, false) end
            timeline:SetTrackName("audio", old_tracks + 1, "Editor - mixagem")
            mix_done = true
        end
    end

    -- Subtitles at the timeline's start (with a track index Resolve would put them at its end).
    local subs_done = false
    local subs = manifest.srt and pool:ImportMedia({ manifest.srt })
    if subs ~= nil and subs ~= false and subs[1] ~= nil then
        if timeline:GetTrackCount("subtitle") == 0 then timeline:AddTrack("subtitle") end
        local placed = pool:AppendToTimeline({ { mediaPoolItem = subs[1], recordFrame = start } })
        subs_done = placed ~= nil and #placed > 0
    end

    local timeline_name = timeline:GetName()
    say("timeline \"" .. timeline_name .. "\": " .. clips .. " clipes, " .. with_lut .. " com LUT de cor, mixagem "
        .. (mix_done and "ok" or "não entrou") .. ", legendas " .. (subs_done and "ok" or "não entraram"))
    print("RESULT clips=" .. clips .. " luts=" .. with_lut .. " mix=" .. tostring(mix_done) .. " subs="
        .. tostring(subs_done) .. " timeline=" .. timeline_name)
end

run()
