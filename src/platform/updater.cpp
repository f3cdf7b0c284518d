#include "platform/updater.h"

#include "main/json_parse.h"
#include "platform/files.h"
#include "platform/http.h"
#include "platform/owned.h"

#include <archive.h>
#include <archive_entry.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zrt::platform {

namespace {

// ---- versions ------------------------------------------------------------------------------

bool all_digits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

std::optional<std::uint64_t> parse_number(std::string_view text) {
    if (!all_digits(text) || text.size() > 19) return std::nullopt;
    if (text.size() > 1 && text[0] == '0') return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) value = value * 10 + std::uint64_t(c - '0');
    return value;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true) {
        auto end = text.find(separator, start);
        parts.push_back(text.substr(start, end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

// ---- download ----------------------------------------------------------------------------------

// A folder of the download's own, removed with what is in it when the download ends.
struct RemovedAtExit {
    fs::path path;
    ~RemovedAtExit() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

// The download reports every chunk with the announced length and has no overall time limit (a large
// archive on a slow line), only a stall limit: less than one byte a second for a minute.
HttpLimits download_limits() {
    HttpLimits limits;
    limits.total = std::chrono::milliseconds(0);
    limits.stall = std::chrono::seconds(60);
    return limits;
}

bool is_success_status(long status) { return status >= 200 && status <= 299; }

// A usable release document: none when it offers no newer version; a failure when unusable.
Result<std::optional<Release>> read_release_document(std::string_view body, const SemVer& current) {
    auto parsed = parse_json(body);
    if (!parsed) return fail("the answer is not a JSON object: " + parsed.error());
    const Json& doc = *parsed;
    if (!doc.is_object()) return fail("the answer is not a JSON object");
    auto version_it = doc.find("version");
    if (version_it == doc.end() || !version_it->is_string()) return fail("the release has no version");
    auto version_text = version_it->get<std::string>();
    auto version = SemVer::parse(version_text);
    if (!version) return fail("the release version " + version_text + " is not a semantic version");
    if (*version <= current) return std::optional<Release>{};

    auto platforms = doc.find("platforms");
    if (platforms == doc.end() || !platforms->is_object()) return fail("the release has no platforms");
    auto key = updater_platform_key();
    auto entry = platforms->find(key);
    if (entry == platforms->end() || !entry->is_object()) return fail("the release has no entry for " + key);
    auto url = entry->find("url");
    auto signature = entry->find("signature");
    if (url == entry->end() || !url->is_string() || url->get<std::string>().empty())
        return fail("the release entry for " + key + " has no url");
    if (signature == entry->end() || !signature->is_string() || signature->get<std::string>().empty())
        return fail("the release entry for " + key + " has no signature");

    Release release;
    if (version_text.starts_with('v')) version_text.erase(0, 1);
    release.version = version_text;
    if (auto notes = doc.find("notes"); notes != doc.end() && notes->is_string()) release.notes = *notes;
    release.url = *url;
    release.signature = *signature;
    return std::optional<Release>(std::move(release));
}

// ---- archive -------------------------------------------------------------------------------

using ArchiveReader = Owned<archive, archive_read_free>;

// An entry may name only a place inside the archive's own tree.
bool is_safe_entry_path(std::string_view path) {
    if (path.empty() || path.front() == '/') return false;
    for (auto part : split(path, '/'))
        if (part == "..") return false;
    return true;
}

std::string entry_file_name(std::string_view path) {
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The reader's own words, which it does not always have (a gzip stream cut inside its trailer).
std::string archive_failure(archive* a) {
    const char* text = archive_error_string(a);
    return std::string("cannot read the archive: ") + (text ? text : "the archive is damaged");
}

// The bytes of the one regular file named `name` in the archive.
Result<std::string> extract_named_file(std::string_view archive_bytes, const std::string& name) {
    ArchiveReader reader(archive_read_new());
    if (!reader) return fail("could not create an archive reader");
    archive* a = reader.get();
    archive_read_support_filter_gzip(a);
    archive_read_support_format_tar(a);
    archive_read_support_format_zip(a);
    if (archive_read_open_memory(a, archive_bytes.data(), archive_bytes.size()) != ARCHIVE_OK)
        return fail(archive_failure(a));

    std::optional<std::string> found;
    archive_entry* entry = nullptr;
    int status;
    while ((status = archive_read_next_header(a, &entry)) == ARCHIVE_OK || status == ARCHIVE_WARN) {
        const char* raw = archive_entry_pathname_utf8(entry);
        if (!raw) raw = archive_entry_pathname(entry);
        std::string path = raw ? raw : "";
        if (!is_safe_entry_path(path)) return fail("the archive has an unsafe entry: " + path);
        if (entry_file_name(path) != name) {
            archive_read_data_skip(a);
            continue;
        }
        if (archive_entry_filetype(entry) != AE_IFREG || archive_entry_hardlink(entry) ||
            archive_entry_symlink(entry))
            return fail("the archive's " + path + " is not a regular file");
        if (found) return fail("the archive holds more than one " + name);
        std::string bytes;
        char buffer[64 * 1024];
        la_ssize_t n;
        while ((n = archive_read_data(a, buffer, sizeof buffer)) > 0) bytes.append(buffer, size_t(n));
        if (n < 0) return fail(archive_failure(a));
        found = std::move(bytes);
    }
    if (status != ARCHIVE_EOF) return fail(archive_failure(a));
    if (!found) return fail("the archive holds no " + name);
    if (found->empty()) return fail("the archive's " + name + " is empty");
    return std::move(*found);
}

std::string errno_text(int error) { return std::strerror(error); }

// Writes `bytes` to a fresh sibling with the target's mode, then renames it over the target.
Result<void> replace_file(const fs::path& target, std::string_view bytes) {
    std::string pattern = (target.parent_path() / ("." + target.filename().string() + ".update-XXXXXX")).string();
    int fd = ::mkstemp(pattern.data());
    if (fd < 0) return fail("cannot create a file beside " + target.string() + ": " + errno_text(errno));
    auto give_up = [&](std::string what) -> Result<void> {
        int error = errno;
        if (fd >= 0) ::close(fd);
        ::unlink(pattern.c_str());
        return fail(what + ": " + errno_text(error));
    };

    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return give_up("cannot write " + pattern);
        p += n;
        left -= size_t(n);
    }
    struct stat old {};
    mode_t mode = ::stat(target.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0755;
    if (::fchmod(fd, mode) != 0) return give_up("cannot set the mode of " + pattern);
    if (::fsync(fd) != 0) return give_up("cannot write " + pattern);
    int closing = fd;
    fd = -1;
    if (::close(closing) != 0) return give_up("cannot write " + pattern);
    if (::rename(pattern.c_str(), target.c_str()) != 0) return give_up("cannot replace " + target.string());

    // The rename itself reaches the disk with the folder.
    int dir = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return success();
}

std::vector<std::string> own_arguments() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    size_t start = 0;
    while (start < all.size()) {
        auto end = all.find('\0', start);
        if (end == std::string::npos) end = all.size();
        args.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return args;
}

#ifdef ZRT_TEST_HOOKS
std::mutex& hooks_mutex() {
    static std::mutex m;
    return m;
}
std::optional<fs::path>& installed_override() {
    static std::optional<fs::path> path;
    return path;
}
RestartHook& restart_hook() {
    static RestartHook hook;
    return hook;
}
#endif

}  // namespace

// ---- SemVer ---------------------------------------------------------------------------------

std::optional<SemVer> SemVer::parse(std::string_view text) {
    if (text.starts_with('v')) text.remove_prefix(1);
    if (auto plus = text.find('+'); plus != std::string_view::npos) {
        for (auto part : split(text.substr(plus + 1), '.'))
            if (part.empty() || part.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-") !=
                                    std::string_view::npos)
                return std::nullopt;
        text = text.substr(0, plus);
    }
    SemVer version;
    if (auto dash = text.find('-'); dash != std::string_view::npos) {
        for (auto part : split(text.substr(dash + 1), '.')) {
            if (part.empty() || part.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-") !=
                                    std::string_view::npos)
                return std::nullopt;
            if (all_digits(part) && !parse_number(part)) return std::nullopt;
            version.pre_release.emplace_back(part);
        }
        text = text.substr(0, dash);
    }
    auto core = split(text, '.');
    if (core.size() != 3) return std::nullopt;
    auto major = parse_number(core[0]), minor = parse_number(core[1]), patch = parse_number(core[2]);
    if (!major || !minor || !patch) return std::nullopt;
    version.major = *major;
    version.minor = *minor;
    version.patch = *patch;
    return version;
}

std::strong_ordering operator<=>(const SemVer& a, const SemVer& b) {
    if (auto c = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch); c != 0) return c;
    if (a.pre_release.empty() || b.pre_release.empty())
        return a.pre_release.empty() <=> b.pre_release.empty();  // a release outranks its pre-releases
    for (size_t i = 0; i < a.pre_release.size() && i < b.pre_release.size(); ++i) {
        const auto &x = a.pre_release[i], &y = b.pre_release[i];
        bool x_number = all_digits(x), y_number = all_digits(y);
        std::strong_ordering c = std::strong_ordering::equal;
        if (x_number && y_number)
            c = *parse_number(x) <=> *parse_number(y);
        else if (x_number != y_number)
            c = x_number ? std::strong_ordering::less : std::strong_ordering::greater;
        else
            c = x.compare(y) <=> 0;
        if (c != 0) return c;
    }
    return a.pre_release.size() <=> b.pre_release.size();
}

std::string updater_platform_key() {
#if defined(__x86_64__)
    return "linux-x86_64";
#elif defined(__aarch64__)
    return "linux-aarch64";
#elif defined(__i386__)
    return "linux-i686";
#elif defined(__arm__)
    return "linux-armv7";
#else
#error "unknown processor architecture"
#endif
}

// ---- Updater -------------------------------------------------------------------------------

Result<Updater> Updater::create(UpdaterConfig config) {
    // These reach the user as they stand ("Procurar atualização agora"): Portuguese, with any
    // library detail after the colon.
    if (config.endpoints.empty()) return fail("este ZyrnTools não tem endereço de atualizações configurado");
    if (config.pubkey.empty())
        return fail("este ZyrnTools foi compilado sem a chave pública das atualizações, então não procura versões novas");
    auto key = minisign::parse_public_key(config.pubkey);
    if (!key) return fail("a chave pública das atualizações é inválida: " + key.error());
    auto current = SemVer::parse(config.current_version);
    if (!current) return fail("a versão deste ZyrnTools é inválida: " + config.current_version);
    return Updater(std::move(config), *key, std::move(*current));
}

Result<std::optional<Release>> Updater::check() const {
    std::string reasons;
    for (const auto& endpoint : m_config.endpoints) {
        HttpRequest request;
        request.url = endpoint;
        auto answer = build_agent().send(request);
        std::string reason;
        if (!answer) {
            reason = answer.error();
        } else if (answer->status == 204) {
            return std::optional<Release>{};
        } else if (!is_success_status(answer->status)) {
            reason = "status " + std::to_string(answer->status);
        } else if (!answer->body_complete) {
            reason = "the release document arrived incomplete";
        } else {
            auto release = read_release_document(answer->body, m_current);
            if (release) return release;
            reason = release.error();
        }
        reasons += (reasons.empty() ? "" : "; ") + endpoint + ": " + reason;
    }
    return fail("no endpoint gave a usable release document (" + reasons + ")");
}

Result<std::string> Updater::download(const Release& release, const ChunkCallback& on_chunk,
                                      const std::function<void()>& on_finish) const {
    // The archive goes through a private folder of its own: only this call reads or removes it.
    std::error_code ec;
    std::string pattern = (fs::temp_directory_path(ec) / "zyrntools-update-XXXXXX").string();
    if (ec) return fail("cannot find the temporary folder: " + ec.message());
    if (!::mkdtemp(pattern.data())) return fail("cannot create a download folder: " + errno_text(errno));
    const RemovedAtExit folder{pattern};

    HttpRequest request;
    request.url = release.url;
    request.limits = download_limits();
    DownloadOptions options;
    options.on_progress = [&on_chunk](const DownloadProgress& progress) {
        if (on_chunk) on_chunk(progress.chunk, progress.total.value_or(0));
        return true;
    };
    auto done = HttpAgent{}.download(request, folder.path / "archive", options);
    if (!done) return done.failure();
    if (!is_success_status(done->response.status))
        return fail("Download request failed with status: " + std::to_string(done->response.status));
    if (!done->complete) return fail(done->response.interruption.empty() ? "the download arrived incomplete"
                                                                         : done->response.interruption);
    auto bytes = read_file(folder.path / "archive");
    if (!bytes) return bytes.failure();
    if (on_finish) on_finish();
    return std::move(*bytes);
}

Result<void> Updater::verify(std::string_view archive, const Release& release) const {
    auto signature = minisign::parse_signature(release.signature);
    if (!signature) return fail("invalid signature: " + signature.error());
    return minisign::verify(m_key, *signature, archive);
}

Result<fs::path> Updater::install(std::string_view archive) const {
    auto target = installed_executable();
    if (!target) return target.failure();
    auto bytes = extract_named_file(archive, target->filename().string());
    if (!bytes) return bytes.failure();
    ZRT_TRY(replace_file(*target, *bytes));
    return *target;
}

Result<void> restart_as(const fs::path& executable) {
    auto args = own_arguments();
    if (args.empty()) args.push_back(executable.string());
#ifdef ZRT_TEST_HOOKS
    {
        RestartHook hook;
        {
            std::lock_guard lock(hooks_mutex());
            hook = restart_hook();
        }
        if (hook) return hook(executable, args);
    }
#endif
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    // Descriptors opened without close-on-exec (sockets, pipes) must not leak into the new program.
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    ::execv(executable.c_str(), argv.data());
    return fail("cannot restart " + executable.string() + ": " + errno_text(errno));
}

Result<fs::path> installed_executable() {
#ifdef ZRT_TEST_HOOKS
    {
        std::lock_guard lock(hooks_mutex());
        if (installed_override()) return *installed_override();
    }
#endif
    std::error_code ec;
    auto path = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return fail("cannot find the running executable: " + ec.message());
    if (path.string().ends_with(" (deleted)")) return fail("the running executable was removed or replaced");
    return path;
}

#ifdef ZRT_TEST_HOOKS
void set_installed_executable_for_tests(std::optional<fs::path> path) {
    std::lock_guard lock(hooks_mutex());
    installed_override() = std::move(path);
}

void set_restart_for_tests(RestartHook hook) {
    std::lock_guard lock(hooks_mutex());
    restart_hook() = std::move(hook);
}
#endif

}  // namespace zrt::platform
