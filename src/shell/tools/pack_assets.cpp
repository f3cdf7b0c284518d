// Build-time packer of the interface files: compresses every file with brotli, shares one stream
// between files with equal bytes, and writes the C++ table that maps a path to its stream (the
// streams themselves are pulled in with `.incbin`), plus the script hash sources of the page's
// content-security policy.
//
//   zrt_pack_assets <manifest> <output folder>
// The manifest holds one file per line: "<path served>\t<file on disk>", or one folder per line:
// "<path prefix>/\t<folder>/[\t<stamp>]", whose files (names beginning with "." left out) are
// listed here, when packing, so that a folder produced by an earlier build step is taken as it
// is then. The stamp is for the build's dependencies only.
#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Entry {
    std::string path;
    std::string mime;
    size_t stream = 0;
    size_t size = 0;
};

std::string read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + file.string());
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_if_changed(const fs::path& file, const std::string& bytes) {
    std::error_code ec;
    if (fs::exists(file, ec) && read_file(file) == bytes) return;
    auto tmp = file;
    tmp += ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) throw std::runtime_error("cannot write " + tmp.string());
    }
    fs::rename(tmp, file);
}

std::string brotli(const std::string& bytes) {
    size_t size = BrotliEncoderMaxCompressedSize(bytes.size());
    if (size == 0) size = bytes.size() + 1024;
    std::string out(size, '\0');
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                               reinterpret_cast<const uint8_t*>(bytes.data()), &size,
                               reinterpret_cast<uint8_t*>(out.data())))
        throw std::runtime_error("brotli compression failed");
    out.resize(size);
    return out;
}

std::string sha256_base64(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    unsigned char text[4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1];
    int written = EVP_EncodeBlock(text, digest, static_cast<int>(length));
    return std::string(reinterpret_cast<char*>(text), static_cast<size_t>(written));
}

std::string mime_of(const std::string& path) {
    static const std::map<std::string, std::string> types = {
        {".html", "text/html; charset=utf-8"}, {".css", "text/css; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"}, {".mjs", "text/javascript; charset=utf-8"},
        {".json", "application/json"}, {".txt", "text/plain; charset=utf-8"},
        {".png", "image/png"}, {".webp", "image/webp"}, {".jpg", "image/jpeg"}, {".jpeg", "image/jpeg"},
        {".gif", "image/gif"}, {".svg", "image/svg+xml"}, {".ico", "image/x-icon"},
        {".woff2", "font/woff2"}, {".woff", "font/woff"}, {".ttf", "font/ttf"},
        {".glb", "model/gltf-binary"}, {".gltf", "model/gltf+json"}, {".wasm", "application/wasm"},
        {".mp4", "video/mp4"}, {".webm", "video/webm"},
    };
    auto ext = fs::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    auto found = types.find(ext);
    return found == types.end() ? "application/octet-stream" : found->second;
}

std::string cxx_string(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

int pack(const fs::path& manifest, const fs::path& out_dir) {
    fs::create_directories(out_dir / "streams");
    std::ifstream in(manifest);
    if (!in) throw std::runtime_error("cannot read " + manifest.string());

    std::vector<Entry> entries;
    std::map<std::string, size_t> stream_of_digest;  // equal bytes share one stream
    std::vector<size_t> stream_sizes;
    std::vector<std::string> script_hashes;
    std::vector<std::pair<std::string, fs::path>> files;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        auto tab = line.find('\t');
        if (tab == std::string::npos || line[0] != '/') throw std::runtime_error("bad manifest line: " + line);
        std::string served = line.substr(0, tab);
        std::string source = line.substr(tab + 1);
        source = source.substr(0, source.find('\t'));
        if (served.back() != '/') {
            files.emplace_back(served, source);
            continue;
        }
        if (source.empty() || source.back() != '/' || !fs::is_directory(source))
            throw std::runtime_error("not a folder: " + source);
        std::vector<std::pair<std::string, fs::path>> found;
        for (auto it = fs::recursive_directory_iterator(source); it != fs::recursive_directory_iterator(); ++it) {
            if (it->path().filename().string().starts_with(".")) {
                if (it->is_directory()) it.disable_recursion_pending();
                continue;
            }
            if (!it->is_regular_file()) continue;
            found.emplace_back(served + fs::relative(it->path(), source).generic_string(), it->path());
        }
        std::sort(found.begin(), found.end());
        files.insert(files.end(), found.begin(), found.end());
    }
    for (const auto& [served, source] : files) {
        Entry entry{served, mime_of(served)};
        std::string bytes = read_file(source);
        entry.size = bytes.size();
        std::string digest = sha256_base64(bytes);
        if (fs::path(entry.path).extension() == ".js") script_hashes.push_back("'sha256-" + digest + "'");
        auto [found, fresh] = stream_of_digest.emplace(digest, stream_sizes.size());
        if (fresh) {
            std::string stream = brotli(bytes);
            write_if_changed(out_dir / "streams" / (std::to_string(found->second) + ".br"), stream);
            stream_sizes.push_back(stream.size());
        }
        entry.stream = found->second;
        entries.push_back(std::move(entry));
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.path < b.path; });
    for (size_t i = 1; i < entries.size(); ++i)
        if (entries[i].path == entries[i - 1].path) throw std::runtime_error("path listed twice: " + entries[i].path);
    std::sort(script_hashes.begin(), script_hashes.end());
    script_hashes.erase(std::unique(script_hashes.begin(), script_hashes.end()), script_hashes.end());

    std::ostringstream src;
    src << "// Generated by zrt_pack_assets; do not edit.\n#include \"shell/assets.h\"\n\n";
    src << "__asm__(\n    \".pushsection .rodata.zrt_assets, \\\"a\\\"\\n\"\n";
    for (size_t i = 0; i < stream_sizes.size(); ++i) {
        auto file = fs::absolute(out_dir / "streams" / (std::to_string(i) + ".br")).string();
        if (file.find_first_of("\"\\\n") != std::string::npos) throw std::runtime_error("unusable build path: " + file);
        src << "    \".balign 16\\n zrt_asset_stream_" << i << ":\\n .incbin \\\"" << file << "\\\"\\n\"\n";
    }
    src << "    \".popsection\\n\");\n\n";
    for (size_t i = 0; i < stream_sizes.size(); ++i)
        src << "extern \"C\" const unsigned char zrt_asset_stream_" << i << "[] __asm__(\"zrt_asset_stream_" << i << "\");\n";
    src << "\nnamespace zrt::shell::detail {\n\nextern const Asset embedded_asset_table[] = {\n";
    for (const auto& e : entries)
        src << "    {" << cxx_string(e.path) << ", " << cxx_string(e.mime) << ", zrt_asset_stream_" << e.stream << ", "
            << stream_sizes[e.stream] << "u, " << e.size << "u},\n";
    if (entries.empty()) src << "    {},\n";
    src << "};\nextern const size_t embedded_asset_count = " << entries.size() << ";\n\n";
    src << "extern const std::string_view embedded_script_hash_table[] = {\n";
    for (const auto& h : script_hashes) src << "    " << cxx_string(h) << ",\n";
    if (script_hashes.empty()) src << "    {},\n";
    src << "};\nextern const size_t embedded_script_hash_count = " << script_hashes.size() << ";\n\n}  // namespace zrt::shell::detail\n";
    write_if_changed(out_dir / "assets_table.cpp", src.str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: zrt_pack_assets <manifest> <output folder>\n";
        return 2;
    }
    try {
        return pack(argv[1], argv[2]);
    } catch (const std::exception& e) {
        std::cerr << "zrt_pack_assets: " << e.what() << "\n";
        return 1;
    }
}
