-- A small stand-in for DaVinci Resolve's scripting objects and Fusion's window kit, enough for
-- the organizing script: media pool with bins and clips, timelines with tracks and items, the
-- Fusion data store, and a dispatcher whose run loop hands the window to the test.

local M = {}

local function copy_list(t)
    local out = {}
    for i, v in ipairs(t) do out[i] = v end
    return out
end

local function remove_value(list, value)
    for i, v in ipairs(list) do
        if v == value then
            table.remove(list, i)
            return true
        end
    end
    return false
end

-- Calls that change the project, in order, so a test can tell that a run changed nothing.
M.changes = {}
local function changed(what) M.changes[#M.changes + 1] = what end

local Folder = {}
Folder.__index = Folder

function M.folder(name)
    return setmetatable({ name = name, clips = {}, subs = {} }, Folder)
end
function Folder:GetName() return self.name end
function Folder:GetClipList() return copy_list(self.clips) end
function Folder:GetSubFolderList() return copy_list(self.subs) end
function Folder:add_folder(name)
    local sub = M.folder(name)
    sub.parent = self
    self.subs[#self.subs + 1] = sub
    return sub
end
function Folder:add_clip(clip)
    clip.folder = self
    self.clips[#self.clips + 1] = clip
    return clip
end
function Folder:path()
    if not self.parent then return "" end
    local up = self.parent:path()
    return up == "" and self.name or up .. "/" .. self.name
end

local Clip = {}
Clip.__index = Clip
local next_id = 0

-- props: Type, File Path, Usage, Clip Color (as Resolve names them).
function M.clip(name, props)
    next_id = next_id + 1
    local p = { ["Clip Name"] = name, Type = "Video", ["File Path"] = "", Usage = "1", ["Clip Color"] = "" }
    for k, v in pairs(props or {}) do p[k] = v end
    return setmetatable({ name = name, props = p, id = "clip-" .. next_id }, Clip)
end
function Clip:GetName() return self.name end
function Clip:GetUniqueId() return self.id end
function Clip:GetClipProperty(key)
    if self.broken then error("property read failed") end
    return self.props[key]
end
function Clip:SetClipColor(color)
    changed("SetClipColor " .. self.name)
    self.props["Clip Color"] = color
    return true
end

local Pool = {}
Pool.__index = Pool

function M.pool()
    return setmetatable({ root = M.folder("Master") }, Pool)
end
function Pool:GetRootFolder()
    if self.broken then error("media pool unavailable") end
    return self.root
end
function Pool:AddSubFolder(parent, name)
    changed("AddSubFolder " .. name)
    return parent:add_folder(name)
end
function Pool:MoveClips(clips, target)
    changed("MoveClips " .. target.name)
    for _, clip in ipairs(clips) do
        remove_value(clip.folder.clips, clip)
        target:add_clip(clip)
    end
    return true
end
function Pool:DeleteFolders(folders)
    changed("DeleteFolders")
    if self.refuse_delete then return false end
    for _, f in ipairs(folders) do
        assert(#f.clips == 0 and #f.subs == 0, "deleting a bin that is not empty: " .. f.name)
        assert(f.parent, "deleting the root bin")
        remove_value(f.parent.subs, f)
    end
    return true
end

local Item = {}
Item.__index = Item

function M.item(clip, color)
    return setmetatable({ clip = clip, color = color or "" }, Item)
end
function Item:GetMediaPoolItem() return self.clip end
function Item:GetClipColor() return self.color end
function Item:SetClipColor(color)
    changed("item SetClipColor")
    self.color = color
    return true
end

local Timeline = {}
Timeline.__index = Timeline

-- tracks = { video = { {items...}, ... }, audio = { ... } }
function M.timeline(name, tracks)
    return setmetatable({ name = name, tracks = tracks or {} }, Timeline)
end
function Timeline:GetName() return self.name end
function Timeline:SetName(name)
    changed("SetName " .. name)
    self.name = name
    return true
end
function Timeline:GetTrackCount(kind) return #(self.tracks[kind] or {}) end
function Timeline:GetItemListInTrack(kind, index)
    return copy_list(((self.tracks[kind] or {})[index]) or {})
end

local Project = {}
Project.__index = Project

function M.project(name)
    return setmetatable({ name = name, pool = M.pool(), timelines = {} }, Project)
end
function Project:GetName() return self.name end
function Project:GetMediaPool() return self.pool end
function Project:GetTimelineCount() return #self.timelines end
function Project:GetTimelineByIndex(i) return self.timelines[i] end

-- The window kit: controls are their property tables; a window collects them by ID.
local function control(kind)
    return function(_, props)
        props = props or {}
        props.kind = kind
        return props
    end
end

function M.ui_manager()
    return {
        CheckBox = control("CheckBox"),
        Button = control("Button"),
        Label = control("Label"),
        VGroup = control("VGroup"),
        HGroup = control("HGroup"),
        VGap = function(_, size) return { kind = "VGap", size = size } end,
    }
end

local Window = {}
Window.__index = Window

local function collect(node, items, order)
    if type(node) ~= "table" then return end
    if node.ID then
        items[node.ID] = node
        order[#order + 1] = node
    elseif node.kind then
        order[#order + 1] = node
    end
    for _, child in ipairs(node) do collect(child, items, order) end
end

function Window:GetItems() return self.items end
function Window:Show() self.visible = true end
function Window:Hide() self.visible = false end
function Window:click(id)
    local handler = self.On[id] and self.On[id].Clicked
    assert(handler, "no click handler for " .. id)
    handler({ who = id })
end
function Window:close()
    local handler = self.On[self.props.ID] and self.On[self.props.ID].Close
    assert(handler, "no close handler")
    handler({ who = self.props.ID })
end

-- plan(win) runs inside RunLoop, as the user would act while the window is open.
function M.dispatcher(ui, plan)
    local disp = { windows = {} }
    function disp:AddWindow(props, child)
        local win = setmetatable({ props = props, items = {}, order = {}, visible = false }, Window)
        win.On = setmetatable({}, {
            __index = function(t, id)
                local slot = {}
                rawset(t, id, slot)
                return slot
            end,
        })
        collect(child, win.items, win.order)
        for _, c in ipairs(props) do collect(c, win.items, win.order) end
        self.windows[#self.windows + 1] = win
        return win
    end
    function disp:RunLoop()
        self.looping = true
        plan(self.windows[#self.windows])
        assert(not self.looping, "the run loop was not ended")
    end
    function disp:ExitLoop() self.looping = false end
    return disp
end

function M.fusion(ui, data)
    local fusion = { UIManager = ui, data = data or {} }
    function fusion:GetData(key) return self.data[key] end
    function fusion:SetData(key, value) self.data[key] = value end
    return fusion
end

-- Sets the globals that Resolve gives a utility script. opts: project (or nil), ui (bool), plan,
-- data, via ("Resolve" or "scriptapp").
function M.install(opts)
    local resolve = {
        GetProjectManager = function()
            return { GetCurrentProject = function() return opts.project end }
        end,
    }
    local fusion
    local ui = M.ui_manager()
    if opts.ui ~= false then
        fusion = M.fusion(ui, opts.data)
    end
    resolve.Fusion = function() return fusion end
    local disp
    _G.Resolve = nil
    _G.fu = fusion
    _G.bmd = {
        scriptapp = function(name)
            if name == "Resolve" and opts.via == "scriptapp" then return resolve end
            return nil
        end,
    }
    if opts.ui ~= false then
        _G.bmd.UIDispatcher = function(manager)
            disp = M.dispatcher(manager, opts.plan or function(win) win:close() end)
            return disp
        end
    end
    if opts.via ~= "scriptapp" and opts.via ~= "none" then
        _G.Resolve = function() return resolve end
    end
    return {
        fusion = fusion,
        window = function() return disp and disp.windows[#disp.windows] end,
    }
end

return M
