#pragma once

#include <httplib.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zrt::testing {

namespace fs = std::filesystem;

// A loopback HTTP server answering fixed responses by path (404 for any other path).
class FeedServer {
public:
    struct Response {
        int status = 200;
        std::string body;
        bool announce_length = true;  // false: chunked, without Content-Length
    };

    FeedServer();
    ~FeedServer();
    FeedServer(const FeedServer&) = delete;
    FeedServer& operator=(const FeedServer&) = delete;

    void set(const std::string& path, Response response);
    std::string url(const std::string& path) const;
    // How many requests reached `path`.
    int hits(const std::string& path) const;

private:
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::map<std::string, Response> m_responses;
    std::map<std::string, int> m_hits;
};

// A minisign key pair without a password, made by the minisign tool.
struct SigningKey {
    fs::path public_file;
    fs::path secret_file;
    std::string public_base64;  // the public key file in Base64, as the configuration holds it
};
SigningKey make_signing_key(const fs::path& dir, const std::string& name);

enum class SignatureKind { Prehashed, Legacy };
// The minisign signature file of `file`, as text.
std::string sign_file(const SigningKey& key, const fs::path& file, SignatureKind kind = SignatureKind::Prehashed);

// The signature with the key id of `other` in place of its own (and nothing else changed).
std::string with_key_id_of(const std::string& signature, const std::string& other);
// The signature with its trusted comment changed (the global signature no longer covers it).
std::string with_trusted_comment(const std::string& signature, const std::string& comment);
std::string base64(const std::string& bytes);

// Real archives made with tar and zip: `members` are paths relative to `root`.
fs::path make_tar_gz(const fs::path& out, const fs::path& root, const std::vector<std::string>& members);
fs::path make_zip(const fs::path& out, const fs::path& root, const std::vector<std::string>& members);

// `size` bytes that do not compress, so a download arrives in many chunks.
std::string random_bytes(size_t size);

std::string read_bytes(const fs::path& path);
void write_bytes(const fs::path& path, const std::string& bytes);

}  // namespace zrt::testing
