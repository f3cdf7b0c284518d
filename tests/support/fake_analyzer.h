#pragma once

// The footage logger's analyzer played by the fake tool (fake_tool.cpp): scenarios for its
// `analyze` and `frame` subcommands, and a tiny H.264 video for its proxies.

#include "support/temp_dir.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace zrt::testing::fake_analyzer {

using Json = nlohmann::json;

// A clip analyzed in full: record, poster, thumbnails of 10 samples, and `proxy` copied as its
// proxy when given. `before` steps run first (progress lines, marks, waits).
inline Json analyzes(const std::string& proxy = {}, Json before = Json::array()) {
    Json steps = std::move(before);
    steps.push_back({{"analysis", Json::object()}});
    steps.push_back({{"poster", true}});
    steps.push_back({{"thumbs", 10}});
    if (!proxy.empty()) steps.push_back({{"proxy", proxy}});
    return {{"analyze", {{"steps", steps}}}};
}

// Each clip costs the same CPU time (`millions` of arithmetic rounds), then is analyzed in full.
inline Json works(long millions) { return analyzes({}, Json::array({{{"cpu_work", millions}}})); }

// Begins the analysis file, says it runs (`running.<pid>`), then waits for `go` (60 s at most).
inline Json hangs_while_writing() {
    return {{"analyze", {{"steps", Json::array({{{"write_out", "{\"frames\": 4"}},
                                                 {{"touch", "running.{pid}"}},
                                                 {{"wait_for", "go"}},
                                                 {{"analysis", Json::object()}}})}}}};
}

// Stills: says it runs (`frame.<pid>`), waits for `go-frames`, then writes the frame number as the still.
inline Json stills_on_release() {
    return {{"frame", {{"steps", Json::array({{{"touch", "frame.{pid}"}}, {{"wait_for", "go-frames"}},
                                               {{"write_out_arg", "--frame"}}})}}}};
}

// A two-second 160 x 120 H.264 MP4, made once per test process.
inline const std::filesystem::path& proxy_video() {
    static TempDir folder;
    static const std::filesystem::path video = [] {
        auto file = folder / "proxy.mp4";
        std::string command = "gst-launch-1.0 -q videotestsrc num-buffers=60 ! video/x-raw,width=160,height=120,framerate=30/1"
                              " ! openh264enc ! h264parse ! mp4mux ! filesink location='" + file.string() + "' >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0 || !std::filesystem::exists(file))
            throw std::runtime_error("gst-launch-1.0 could not make the proxy video");
        return file;
    }();
    return video;
}

}  // namespace zrt::testing::fake_analyzer
