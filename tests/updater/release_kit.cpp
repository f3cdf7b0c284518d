/*
 * Provides what the updater tests need to act as a release publisher: a loopback HTTP server with
 * canned answers, minisign keys and signatures, and tar.gz and zip archives. Keys, signatures and
 * archives are made by running the command line tools, which must be installed, and a failing tool
 * throws. The signature helpers take a signature file apart into lines, change one and join them
 * again. The server's answers and hit counts are shared between the test and the server's threads
 * under one mutex.
 */
#include "release_kit.h"

#include "platform/process.h"

#include <sodium.h>

#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>

namespace zrt::testing {

namespace {

// The server writes bodies in pieces of this size, so downloads arrive in many chunks.
constexpr size_t piece = 8 * 1024;

// Throws both when the program cannot start and when it ends badly, adding the end of its error
// output to the second message. An empty `cwd` leaves the working folder unset.
void run_tool(const std::string& program, const std::vector<std::string>& args, const fs::path& cwd = {}) {
    platform::SpawnOptions options;
    options.stdout_mode = platform::StdoutMode::Discard;
    if (!cwd.empty()) options.cwd = cwd;
    auto child = platform::ChildProcess::spawn(program, args, options);
    if (!child) throw std::runtime_error(program + ": " + child.error());
    auto status = (*child)->wait();
    if (!status.success()) throw std::runtime_error(program + " failed: " + (*child)->stderr_tail());
}

std::string decode64(const std::string& text) {
    // Decoded bytes take less room than their Base64 text, so the text's size is enough; the
    // surplus is cut off below.
    std::string out(text.size(), '\0');
    size_t length = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                          &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
        throw std::runtime_error("bad base64 in a signature");
    out.resize(length);
    return out;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& line : lines) out += line + "\n";
    return out;
}

}  // namespace

FeedServer::FeedServer() {
    // One handler serves all GET paths. The hit is counted before the lookup, so requests answered
    // with 404 count as well.
    m_server.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
        Response response;
        {
            std::lock_guard lock(m_mutex);
            ++m_hits[req.path];
            auto it = m_responses.find(req.path);
            if (it == m_responses.end()) {
                res.status = 404;
                return;
            }
            // Copied so that the lock is not held during the transfer and set() can replace the
            // entry meanwhile.
            response = it->second;
        }
        res.status = response.status;
        if (response.status == 204 || response.body.empty()) return;
        // The providers run after this handler has returned, so they share ownership of the body.
        auto body = std::make_shared<std::string>(std::move(response.body));
        if (response.announce_length) {
            res.set_content_provider(body->size(), "application/octet-stream",
                                     [body](size_t offset, size_t length, httplib::DataSink& sink) {
                                         // Writes one piece at most; the library calls again with
                                         // a higher offset until the announced length is sent.
                                         sink.write(body->data() + offset, std::min(length, piece));
                                         return true;
                                     });
        } else {
            res.set_chunked_content_provider("application/octet-stream",
                                             [body](size_t offset, httplib::DataSink& sink) {
                                                 // Without a length the end must be signalled: 20,000
                                                 // bytes go out as 8192, 8192 and 3616, then done().
                                                 size_t n = std::min(body->size() - offset, piece);
                                                 sink.write(body->data() + offset, n);
                                                 if (offset + n == body->size()) sink.done();
                                                 return true;
                                             });
        }
    });
    m_port = m_server.bind_to_any_port("127.0.0.1");
    if (m_port <= 0) throw std::runtime_error("cannot bind a loopback port");
    // Listening blocks, so it gets its own thread. The constructor waits until the server runs, so
    // a test can send requests at once.
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    while (!m_server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FeedServer::~FeedServer() {
    // Must come before join(), which would otherwise wait forever on the listening thread.
    m_server.stop();
    m_thread.join();
}

void FeedServer::set(const std::string& path, Response response) {
    std::lock_guard lock(m_mutex);
    m_responses[path] = std::move(response);
}

std::string FeedServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

int FeedServer::hits(const std::string& path) const {
    std::lock_guard lock(m_mutex);
    auto it = m_hits.find(path);
    return it == m_hits.end() ? 0 : it->second;
}

SigningKey make_signing_key(const fs::path& dir, const std::string& name) {
    fs::create_directories(dir);
    SigningKey key{dir / (name + ".pub"), dir / (name + ".key"), {}};
    // -W makes a key without a password, so that signing does not stop at a prompt.
    run_tool("minisign", {"-G", "-W", "-p", key.public_file.string(), "-s", key.secret_file.string()});
    // The whole public key file is encoded, its comment line included.
    key.public_base64 = base64(read_bytes(key.public_file));
    return key;
}

std::string sign_file(const SigningKey& key, const fs::path& file, SignatureKind kind) {
    auto sig = file.string() + ".minisig";
    std::vector<std::string> args = {"-S", "-s", key.secret_file.string(), "-m", file.string(), "-x", sig,
                                     "-t", "zyrntools release"};
    // Inserted right after -S, ahead of the options that take values.
    if (kind == SignatureKind::Legacy) args.insert(args.begin() + 1, "-l");
    run_tool("minisign", args);
    return read_bytes(sig);
}

std::string with_key_id_of(const std::string& signature, const std::string& other) {
    auto mine = lines(signature), theirs = lines(other);
    // The second line decodes to 2 bytes of algorithm, 8 of key id and 64 of signature. Only bytes
    // 2 to 9 are exchanged.
    auto bytes = decode64(mine.at(1));
    auto other_bytes = decode64(theirs.at(1));
    bytes.replace(2, 8, other_bytes.substr(2, 8));
    mine[1] = base64(bytes);
    return joined(mine);
}

std::string with_trusted_comment(const std::string& signature, const std::string& comment) {
    auto mine = lines(signature);
    // The last line, which signs the trusted comment, stays as it was and so no longer matches.
    mine.at(2) = "trusted comment: " + comment;
    return joined(mine);
}

std::string base64(const std::string& bytes) {
    // The length includes a NUL: 3 bytes need 5 here, and 4 remain after the cut.
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating NUL
    return out;
}

fs::path make_tar_gz(const fs::path& out, const fs::path& root, const std::vector<std::string>& members) {
    std::vector<std::string> args = {"-czf", out.string(), "-C", root.string()};
    args.insert(args.end(), members.begin(), members.end());
    run_tool("tar", args);
    return out;
}

fs::path make_zip(const fs::path& out, const fs::path& root, const std::vector<std::string>& members) {
    std::vector<std::string> args = {"-q", "-r", out.string()};
    args.insert(args.end(), members.begin(), members.end());
    // Runs inside `root` so that members are stored relative to it; a relative `out` would
    // therefore also land there.
    run_tool("zip", args, root);
    return out;
}

std::string random_bytes(size_t size) {
    // The fixed seed gives the same bytes in each run.
    std::mt19937_64 engine(7);
    std::string out(size, '\0');
    for (auto& c : out) c = char(engine() & 0xff);
    return out;
}

std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Throws on a missing file, which could otherwise pass for an empty one in a comparison.
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_bytes(const fs::path& path, const std::string& bytes) {
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

}  // namespace zrt::testing
