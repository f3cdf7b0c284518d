// The media player's `asset://` source element, loaded from the build the way the web engine's
// process loads it, read in pull mode as demuxers read it.
#include "shell/file_scope.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gst/gst.h>

using namespace zrt::shell;
namespace fs = std::filesystem;

namespace {

// Fills the file with bytes that depend on their offset. i * 7 alone would repeat every 256 bytes;
// adding i / 251 shifts it, so byte 0 is 0 and byte 256 is 1792 + 1, which is 1 after the mask. A
// read from a wrong offset therefore shows up as wrong bytes.
std::string pattern(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
    return bytes;
}

// Builds a tree in which `cache` is the allowed folder and everything else lies outside it, then
// opens addresses into that tree with the element alone, without a pipeline. A refusal can surface
// in two places: in last_error when no element is made for the address, or on `bus` when the
// element fails to start.
class AssetSourceTest : public ::testing::Test {
protected:
    // The variables must be set before gst_init, which reads them while it looks for plugins. The
    // folder is static because the registry is used for as long as the process runs.
    static void SetUpTestSuite() {
        // Only the program's plugin, with a registry of its own: nothing read from or written to $HOME.
        static zrt::testing::TempDir gst_dir;
        fs::create_directories(gst_dir / "system");
        g_setenv("GST_PLUGIN_SYSTEM_PATH", (gst_dir / "system").c_str(), TRUE);
        g_setenv("GST_PLUGIN_PATH", (zrt::testing::binary_dir() / "gstreamer").c_str(), TRUE);
        g_setenv("GST_REGISTRY", (gst_dir / "registry.bin").c_str(), TRUE);
        gst_init(nullptr, nullptr);
    }

    void SetUp() override {
        zrt::testing::write_text(dir / "cache/clip.webm", clip);
        zrt::testing::write_text(dir / "cache/sub/deep.webm", "deep");
        zrt::testing::write_text(dir / "outside/secret.webm", "secret");
        // Its path begins with the same characters as "cache", so comparing the paths as plain
        // text would take it for a file inside.
        zrt::testing::write_text(dir / "cache-twin/clip.webm", "twin");
        fs::create_symlink(dir / "outside/secret.webm", dir / "cache/link-out.webm");
        fs::create_symlink(dir / "outside", dir / "cache/dir-out");
        fs::create_symlink(dir / "cache/clip.webm", dir / "cache/link-in.webm");
        // A link can be made to a file that does not exist, which lets the test combine "missing"
        // with "outside".
        fs::create_symlink(dir / "outside/missing.webm", dir / "cache/link-out-missing.webm");
        fs::create_directories(dir / "cache/folder.webm");
        // The temporary folder may itself be reached through a link. Using the resolved path keeps
        // that link out of both the scope and the addresses.
        root = fs::canonical(dir.path()).string();
    }

    // The scope reaches the element through an environment variable, so it has to be set before a
    // source is opened. A second call replaces the first.
    void allow(const std::vector<ScopeRoot>& roots) { scope.emplace(scope_variable, encode_scope(roots).c_str()); }

    // A started source for the address, pulled like a demuxer pulls; null when it refused. Errors
    // it posted are left on `bus`.
    GstElement* open_source(const std::string& url) {
        GError* error = nullptr;
        GstElement* source = gst_element_make_from_uri(GST_URI_SRC, url.c_str(), nullptr, &error);
        if (!source) {
            last_error = error ? error->message : "no element";
            g_clear_error(&error);
            return nullptr;
        }
        // A new element has a floating reference. Sinking it makes the reference ours, and
        // close_source gives it back.
        gst_object_ref_sink(source);
        // The bus is attached before the start, because an element without one drops the errors it
        // posts.
        gst_element_set_bus(source, bus);
        GstPad* pad = gst_element_get_static_pad(source, "src");
        // Nothing here streams on its own: the pad is activated in pull mode while the element is
        // only READY. If the state change fails, the pad is not touched.
        bool started = gst_element_set_state(source, GST_STATE_READY) == GST_STATE_CHANGE_SUCCESS &&
                       gst_pad_activate_mode(pad, GST_PAD_MODE_PULL, TRUE);
        gst_object_unref(pad);
        if (!started) {
            // A refused source is released here, so callers close only what they were given. Its
            // errors stay on the bus, which belongs to the fixture.
            close_source(source);
            return nullptr;
        }
        return source;
    }

    void close_source(GstElement* source) {
        GstPad* pad = gst_element_get_static_pad(source, "src");
        gst_pad_activate_mode(pad, GST_PAD_MODE_PULL, FALSE);
        gst_object_unref(pad);
        // An element has to be in the NULL state before its last reference is dropped.
        gst_element_set_state(source, GST_STATE_NULL);
        gst_element_set_bus(source, nullptr);
        gst_object_unref(source);
    }

    // The bytes a pull at `offset` gives, or the flow's name.
    static std::string pull(GstElement* source, uint64_t offset, unsigned length) {
        GstPad* pad = gst_element_get_static_pad(source, "src");
        GstBuffer* buffer = nullptr;
        GstFlowReturn flow = gst_pad_get_range(pad, offset, length, &buffer);
        gst_object_unref(pad);
        // A buffer is handed over only when the flow is OK, so there is nothing to release on this
        // path. At the end of the file the result is "flow eos".
        if (flow != GST_FLOW_OK) return std::string("flow ") + gst_flow_get_name(flow);
        GstMapInfo map;
        gst_buffer_map(buffer, &map, GST_MAP_READ);
        std::string bytes(reinterpret_cast<const char*>(map.data), map.size);
        gst_buffer_unmap(buffer, &map);
        gst_buffer_unref(buffer);
        return bytes;
    }

    // The resource error the source posted, as "not-found" or "open-read"; empty when none.
    std::string posted_error() {
        std::string kind;
        // Empties the bus, so the next case starts without old errors. Messages of other types are
        // discarded on the way, and of several errors the last one is returned.
        while (GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)) {
            GError* error = nullptr;
            gst_message_parse_error(message, &error, nullptr);
            if (error && error->domain == GST_RESOURCE_ERROR)
                kind = error->code == GST_RESOURCE_ERROR_NOT_FOUND ? "not-found"
                       : error->code == GST_RESOURCE_ERROR_OPEN_READ ? "open-read" : "other";
            g_clear_error(&error);
            gst_message_unref(message);
        }
        return kind;
    }

    void TearDown() override { gst_object_unref(bus); }

    zrt::testing::TempDir dir;
    std::string root;
    std::string clip = pattern(300000);
    std::optional<zrt::testing::ScopedEnv> scope;
    // gst_init must have run before this. It has, since SetUpTestSuite comes before the first
    // fixture is constructed.
    GstBus* bus = gst_bus_new();
    std::string last_error;
};

}  // namespace

TEST_F(AssetSourceTest, ReadsAnyRangeOfAFileInsideTheScopeWithItsSize) {
    allow({{root + "/cache", true}});
    GstElement* source = open_source(file_url(root + "/cache/clip.webm"));
    ASSERT_NE(source, nullptr) << posted_error();
    gint64 size = 0;
    EXPECT_TRUE(gst_element_query_duration(source, GST_FORMAT_BYTES, &size));
    EXPECT_EQ(size, static_cast<gint64>(clip.size()));
    // Asks whether the source can seek in bytes, on which reading in pull mode at free offsets
    // depends.
    GstQuery* seeking = gst_query_new_seeking(GST_FORMAT_BYTES);
    gboolean seekable = FALSE;
    ASSERT_TRUE(gst_element_query(source, seeking));
    gst_query_parse_seeking(seeking, nullptr, &seekable, nullptr, nullptr);
    gst_query_unref(seeking);
    EXPECT_TRUE(seekable);

    // The offsets go back as well as forward. At 299990 only 10 of the 4096 bytes asked for
    // remain, so the read comes back short; at 300000, the file's size, there are none and the
    // flow ends.
    const struct { uint64_t offset; unsigned length; std::string bytes; } reads[] = {
        {250000, 4096, clip.substr(250000, 4096)},
        {0, 65536, clip.substr(0, 65536)},
        {299990, 4096, clip.substr(299990)},
        {300000, 4096, "flow eos"},
    };
    for (const auto& r : reads) {
        SCOPED_TRACE(r.offset);
        EXPECT_EQ(pull(source, r.offset, r.length), r.bytes);
    }
    close_source(source);
    EXPECT_EQ(posted_error(), "");
}

TEST_F(AssetSourceTest, RefusesWhatTheWindowsSchemeHandlerRefuses) {
    allow({{root + "/cache", true}});
    // "not-found" appears only for paths inside the scope. Outside it, a missing file gets the
    // same "open-read" as an existing one, so the answer does not tell whether it exists. Links
    // are judged by where they lead: link-in.webm opens and link-out.webm does not.
    const struct { const char* what; std::string url; const char* error; } cases[] = {
        {"below, recursive", file_url(root + "/cache/sub/deep.webm"), ""},
        {"link that stays inside", file_url(root + "/cache/link-in.webm"), ""},
        {"outside", file_url(root + "/outside/secret.webm"), "open-read"},
        {"climbing with ..", file_url(root + "/cache/../outside/secret.webm"), "open-read"},
        {"raw dots in the address", "asset://localhost/" + root + "/cache/%2e%2e/outside/secret.webm", "open-read"},
        {"link leaving the folder", file_url(root + "/cache/link-out.webm"), "open-read"},
        {"folder link leaving the folder", file_url(root + "/cache/dir-out/secret.webm"), "open-read"},
        {"a sibling sharing the name's start", file_url(root + "/cache-twin/clip.webm"), "open-read"},
        {"missing inside", file_url(root + "/cache/missing.webm"), "not-found"},
        {"missing outside", file_url(root + "/outside/missing.webm"), "open-read"},
        {"link to a missing file outside", file_url(root + "/cache/link-out-missing.webm"), "open-read"},
        {"folder link to a missing file outside", file_url(root + "/cache/dir-out/missing.webm"), "open-read"},
        {"a folder inside", file_url(root + "/cache/folder.webm"), "not-found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GstElement* source = open_source(c.url);
        // An empty error column means that the source must open.
        EXPECT_EQ(source != nullptr, std::string(c.error).empty());
        if (source) close_source(source);
        EXPECT_EQ(posted_error(), c.error);
    }
}

TEST_F(AssetSourceTest, AFolderWithoutRecursionOrAnEmptyScopeGivesNothingBeyondIt) {
    // Without recursion the folder covers the files directly in it, but not those in `sub`.
    allow({{root + "/cache", false}});
    GstElement* inside = open_source(file_url(root + "/cache/clip.webm"));
    EXPECT_NE(inside, nullptr);
    if (inside) close_source(inside);
    EXPECT_EQ(open_source(file_url(root + "/cache/sub/deep.webm")), nullptr);

    // Ends the variable set by `allow` before `unset` takes it over, so the two do not overlap.
    scope.reset();
    zrt::testing::ScopedEnv unset(scope_variable, nullptr);
    EXPECT_EQ(open_source(file_url(root + "/cache/clip.webm")), nullptr);
    // Two refusals are on the bus by now, the deep file's and this one's; the later one is
    // reported.
    EXPECT_EQ(posted_error(), "open-read");
}

TEST_F(AssetSourceTest, TakesOnlyLocalHostAddresses) {
    allow({{root + "/cache", true}});
    EXPECT_EQ(open_source("asset://example.com/" + file_url(root + "/cache/clip.webm").substr(18)), nullptr);
    EXPECT_THAT(last_error, ::testing::HasSubstr("asset://localhost/"));
}
