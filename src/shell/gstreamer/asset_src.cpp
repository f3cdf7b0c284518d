// The media player's source for `asset://localhost/` addresses. The web engine hands a media
// element's address straight to GStreamer in its web process, where the window's `asset` scheme
// handler is out of reach; this element reads the file itself, under the same scope rules, with
// the folders that the window's process put in the environment before the web process started.
// Built without sanitizers: it is loaded into the web engine's process.

#include "shell/file_scope.h"

// The plugin's registration names its package through this macro.
#define PACKAGE "zyrntools"
#include <gst/base/gstbasesrc.h>
#include <gst/gst.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <unistd.h>

// Static to this module and set up in plugin_init. As GST_CAT_DEFAULT it also receives the log
// lines that GST_ELEMENT_ERROR writes.
GST_DEBUG_CATEGORY_STATIC(zrt_asset_debug);
#define GST_CAT_DEFAULT zrt_asset_debug

// The parent instance must stay the first member, since GObject and self_of cast between the two.
// GObject allocates this memory without running C++ constructors, so a member with a constructor
// needs the same manual treatment as `file`. The address handler fills `uri` and `path`, start
// turns the path into `file` and `size`, and fill reads from those.
struct ZrtAssetSrc {
    GstBaseSrc parent;
    gchar* uri;    // under the object lock
    gchar* path;   // the decoded file path, under the object lock
    zrt::UniqueFd file;  // between start and stop; made in init, ended in finalize
    // Taken once when the file is opened; a file that grows during playback is still read only up
    // to this size.
    guint64 size;
};

struct ZrtAssetSrcClass {
    GstBaseSrcClass parent_class;
};

static void zrt_asset_src_uri_handler_init(gpointer iface, gpointer data);

// Generates zrt_asset_src_get_type and zrt_asset_src_parent_class, and expects functions named
// zrt_asset_src_class_init and zrt_asset_src_init further down.
G_DEFINE_TYPE_WITH_CODE(ZrtAssetSrc, zrt_asset_src, GST_TYPE_BASE_SRC,
                        G_IMPLEMENT_INTERFACE(GST_TYPE_URI_HANDLER, zrt_asset_src_uri_handler_init))

namespace {

ZrtAssetSrc* self_of(gpointer object) { return reinterpret_cast<ZrtAssetSrc*>(object); }

GstStaticPadTemplate src_template = GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS_ANY);

void finalize(GObject* object) {
    ZrtAssetSrc* self = self_of(object);
    g_free(self->uri);
    g_free(self->path);
    // Counterpart of the placement new in zrt_asset_src_init, because GObject frees the memory
    // without running destructors. The parent's finalize comes last, as the instance must not be
    // touched after it.
    self->file.~UniqueFd();
    G_OBJECT_CLASS(zrt_asset_src_parent_class)->finalize(object);
}

gboolean start(GstBaseSrc* base) {
    ZrtAssetSrc* self = self_of(base);
    // The path is copied so that the lock is free again before any file access or error report.
    // Posting an element error takes the object lock itself and would deadlock if it were still
    // held.
    GST_OBJECT_LOCK(self);
    std::string path = self->path ? self->path : "";
    GST_OBJECT_UNLOCK(self);
    if (path.empty()) {
        GST_ELEMENT_ERROR(self, RESOURCE, NOT_FOUND, ("No asset address given."), (nullptr));
        return FALSE;
    }
    // Without the variable the root list is empty, no root matches, and every path ends in the 403
    // branch.
    const char* scope = g_getenv(zrt::shell::scope_variable);
    zrt::shell::OpenedFile file = zrt::shell::open_in_scope(zrt::shell::decode_scope(scope ? scope : ""), path);
    if (file.status != 200) {
        if (file.status == 404)
            GST_ELEMENT_ERROR(self, RESOURCE, NOT_FOUND, ("File not found."), ("%s", path.c_str()));
        else
            GST_ELEMENT_ERROR(self, RESOURCE, OPEN_READ, ("File outside the allowed folders."), ("%s", path.c_str()));
        return FALSE;
    }
    self->size = file.size;
    self->file = std::move(file.fd);
    return TRUE;
}

// Keeps `uri` and `path`, so a later start opens the same address again and checks it against the
// scope anew.
gboolean stop(GstBaseSrc* base) {
    ZrtAssetSrc* self = self_of(base);
    self->file.reset();
    self->size = 0;
    return TRUE;
}

gboolean get_size(GstBaseSrc* base, guint64* size) {
    ZrtAssetSrc* self = self_of(base);
    // With no file open the size is unknown, which FALSE tells the base class.
    if (!self->file) return FALSE;
    *size = self->size;
    return TRUE;
}

gboolean is_seekable(GstBaseSrc*) { return TRUE; }

// Fills one buffer from a byte offset chosen by the base class. A seek needs no code here, since
// each read names its own position and the descriptor's is never used.
GstFlowReturn fill(GstBaseSrc* base, guint64 offset, guint length, GstBuffer* buffer) {
    ZrtAssetSrc* self = self_of(base);
    if (offset >= self->size) return GST_FLOW_EOS;
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_WRITE)) {
        GST_ELEMENT_ERROR(self, RESOURCE, FAILED, ("Could not map the buffer."), (nullptr));
        return GST_FLOW_ERROR;
    }
    gsize done = 0;
    while (done < length) {
        ssize_t got = pread(self->file.get(), map.data + done, length - done, static_cast<off_t>(offset + done));
        // A signal interrupted the read before any byte arrived, so the same position is tried
        // again.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            gst_buffer_unmap(buffer, &map);
            GST_ELEMENT_ERROR(self, RESOURCE, READ, (nullptr), ("read: %s", std::strerror(errno)));
            return GST_FLOW_ERROR;
        }
        if (got == 0) break;
        done += static_cast<gsize>(got);
    }
    gst_buffer_unmap(buffer, &map);
    // Reached when the file has shrunk below `offset` since it was opened; this ends the stream
    // rather than pushing an empty buffer.
    if (done == 0) return GST_FLOW_EOS;
    // Cuts off the part that was not written. With a size of 10000, offset 8192 and length 4096,
    // the first read can give 1808 bytes and the next gives 0, so the buffer shrinks to 1808 and
    // its end offset becomes 10000.
    gst_buffer_resize(buffer, 0, static_cast<gssize>(done));
    GST_BUFFER_OFFSET(buffer) = offset;
    GST_BUFFER_OFFSET_END(buffer) = offset + done;
    return GST_FLOW_OK;
}

GstURIType uri_type(GType) { return GST_URI_SRC; }

const gchar* const* uri_protocols(GType) {
    static const gchar* const protocols[] = {"asset", nullptr};
    return protocols;
}

gchar* get_uri(GstURIHandler* handler) {
    ZrtAssetSrc* self = self_of(handler);
    GST_OBJECT_LOCK(self);
    // The caller gets its own copy to free, or null while no address is set.
    gchar* uri = g_strdup(self->uri);
    GST_OBJECT_UNLOCK(self);
    return uri;
}

gboolean set_uri(GstURIHandler* handler, const gchar* uri, GError** error) {
    ZrtAssetSrc* self = self_of(handler);
    GstState state;
    GST_OBJECT_LOCK(self);
    state = GST_STATE(self);
    GST_OBJECT_UNLOCK(self);
    if (state != GST_STATE_READY && state != GST_STATE_NULL) {
        g_set_error(error, GST_URI_ERROR, GST_URI_ERROR_BAD_STATE, "The address cannot change while playing.");
        return FALSE;
    }
    auto path = zrt::shell::path_of_file_url(uri ? uri : "");
    if (!path) {
        g_set_error(error, GST_URI_ERROR, GST_URI_ERROR_BAD_URI, "Not an asset://localhost/ address: %s", uri);
        return FALSE;
    }
    // Both strings change under one hold of the lock, so the address and its decoded path always
    // belong together. They are replaced only after decoding succeeded; a refused address leaves
    // the old pair in place.
    GST_OBJECT_LOCK(self);
    g_free(self->uri);
    g_free(self->path);
    self->uri = g_strdup(uri);
    self->path = g_strdup(path->c_str());
    GST_OBJECT_UNLOCK(self);
    return TRUE;
}

gboolean plugin_init(GstPlugin* plugin) {
    GST_DEBUG_CATEGORY_INIT(zrt_asset_debug, "zrtassetsrc", 0, "asset:// source");
    // The rank takes effect when GStreamer picks an element by itself for an "asset" address.
    return gst_element_register(plugin, "zrtassetsrc", GST_RANK_PRIMARY, zrt_asset_src_get_type());
}

}  // namespace

static void zrt_asset_src_class_init(ZrtAssetSrcClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = finalize;
    GstElementClass* element = GST_ELEMENT_CLASS(klass);
    gst_element_class_set_static_metadata(element, "Local-file scope source", "Source/File",
                                          "Reads asset://localhost/ files inside the allowed folders",
                                          "ZyrnTools");
    gst_element_class_add_static_pad_template(element, &src_template);
    GstBaseSrcClass* base = GST_BASE_SRC_CLASS(klass);
    base->start = start;
    base->stop = stop;
    base->get_size = get_size;
    base->is_seekable = is_seekable;
    base->fill = fill;
}

static void zrt_asset_src_init(ZrtAssetSrc* self) {
    // GObject zero-fills instances; the holder is built in place and ended in finalize.
    new (&self->file) zrt::UniqueFd();
    // Offsets and sizes exchanged with the base class then count bytes, which is what pread and
    // get_size work in.
    gst_base_src_set_format(GST_BASE_SRC(self), GST_FORMAT_BYTES);
}

static void zrt_asset_src_uri_handler_init(gpointer iface, gpointer) {
    auto* handler = static_cast<GstURIHandlerInterface*>(iface);
    handler->get_type = uri_type;
    handler->get_protocols = uri_protocols;
    handler->get_uri = get_uri;
    handler->set_uri = set_uri;
}

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, zrtasset, "Local-file scope source for the web view's media",
                  plugin_init, ZRT_VERSION, "Proprietary", "ZyrnTools", "zrt://localhost/")
