/*
 * Finds, downloads, checks and installs a newer build of the running program, then restarts into
 * it. The caller drives the order: check gives a Release, download fetches its archive bytes,
 * verify tests them against the release's signature, install puts the executable from them in
 * place, and restart_as replaces the process. install does not look at the signature, so verify
 * must have succeeded on the same bytes before it. An Updater does not change in these calls; data
 * passes between them as arguments and results. The only state shared across the process is the
 * pair of test hooks, guarded by one mutex.
 */
#include "platform/updater.h"

#include "base/files.h"
#include "base/json.h"
#include "base/json_parse.h"
#include "base/owned.h"
#include "base/self.h"
#include "base/text.h"
#include "platform/http.h"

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

// ---- download ----------------------------------------------------------------------------------

// A folder of the download's own, removed with what is in it when the download ends.
struct RemovedAtExit {
    // Each copy would remove the folder when it ends, so one folder should have one owner.
    fs::path path;
    ~RemovedAtExit() {
        std::error_code ignored;
        // The error_code form keeps a failed removal from throwing out of the destructor.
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
    if (!parsed) return fail("a resposta não é um objeto JSON: " + parsed.error());
    const Json& doc = *parsed;
    if (!doc.is_object()) return fail("a resposta não é um objeto JSON");
    auto version_it = doc.find("version");
    if (version_it == doc.end() || !version_it->is_string()) return fail("a publicação não diz a versão");
    auto version_text = version_it->get<std::string>();
    auto version = SemVer::parse(version_text);
    if (!version) return fail("a versão publicada " + version_text + " não é uma versão semântica");
    // Decided before the platforms are read, so a document that is not newer means "no update"
    // even if it has no entry for this platform.
    if (*version <= current) return std::optional<Release>{};

    auto platforms = doc.find("platforms");
    if (platforms == doc.end() || !platforms->is_object()) return fail("a publicação não tem plataformas");
    auto key = updater_platform_key();
    auto entry = platforms->find(key);
    if (entry == platforms->end() || !entry->is_object()) return fail("a publicação não tem entrada para " + key);
    auto url = entry->find("url");
    auto signature = entry->find("signature");
    // An empty address or signature is refused here, while check can still turn to the next
    // endpoint.
    if (url == entry->end() || !url->is_string() || url->get<std::string>().empty())
        return fail("a entrada " + key + " da publicação não tem endereço");
    if (signature == entry->end() || !signature->is_string() || signature->get<std::string>().empty())
        return fail("a entrada " + key + " da publicação não tem assinatura");

    Release release;
    // Only the stored text loses a leading "v", so "v2.1.0" would be kept as "2.1.0"; the
    // comparison above used the text as published.
    if (version_text.starts_with('v')) version_text.erase(0, 1);
    release.version = version_text;
    release.notes = text_member(doc, "notes");
    release.url = *url;
    release.signature = *signature;
    return std::optional<Release>(std::move(release));
}

// ---- archive -------------------------------------------------------------------------------

using ArchiveReader = Owned<archive, archive_read_free>;

// An entry may name only a place inside the archive's own tree.
bool is_safe_entry_path(std::string_view path) {
    if (path.empty() || path.front() == '/') return false;
    // Parts are compared whole: "a/../b" is refused, "a/..b" is not.
    for (auto part : split(path, '/'))
        if (part == "..") return false;
    return true;
}

// Trailing slashes go first, so a folder entry "bin/app/" gives "app" and meets the regular-file
// test in extract_named_file instead of being skipped as nameless.
std::string entry_file_name(std::string_view path) {
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The reader's own words follow ours; it does not always have any (a gzip stream cut inside its trailer).
std::string archive_failure(archive* a) {
    const char* text = archive_error_string(a);
    return std::string("não consegui ler o pacote da atualização: ") + (text ? text : "o pacote está danificado");
}

// The bytes of the one regular file named `name` in the archive.
Result<std::string> extract_named_file(std::string_view archive_bytes, const std::string& name) {
    ArchiveReader reader(archive_read_new());
    if (!reader) return fail("não consegui abrir o leitor de pacotes");
    archive* a = reader.get();
    archive_read_support_filter_gzip(a);
    archive_read_support_format_tar(a);
    archive_read_support_format_zip(a);
    // libarchive reads this memory in place, so `archive_bytes` must outlive the reader.
    if (archive_read_open_memory(a, archive_bytes.data(), archive_bytes.size()) != ARCHIVE_OK)
        return fail(archive_failure(a));

    std::optional<std::string> found;
    archive_entry* entry = nullptr;
    int status;
    // ARCHIVE_WARN still delivers a usable entry. Any other status ends the loop, and the test
    // after it tells the normal end from a failure.
    while ((status = archive_read_next_header(a, &entry)) == ARCHIVE_OK || status == ARCHIVE_WARN) {
        const char* raw = archive_entry_pathname_utf8(entry);
        // The UTF-8 name can be null when the stored name does not convert; the raw bytes are used
        // then. With neither, the path is empty and is refused below.
        if (!raw) raw = archive_entry_pathname(entry);
        std::string path = raw ? raw : "";
        // Applies to skipped entries too: one bad path refuses the whole archive.
        if (!is_safe_entry_path(path)) return fail("o pacote tem uma entrada fora da própria pasta: " + path);
        if (entry_file_name(path) != name) {
            archive_read_data_skip(a);
            continue;
        }
        // A tar hard link can carry the regular-file type without data of its own, so the type
        // alone is not enough.
        if (archive_entry_filetype(entry) != AE_IFREG || archive_entry_hardlink(entry) ||
            archive_entry_symlink(entry))
            return fail("no pacote, " + path + " não é um arquivo comum");
        // The loop goes on after a match so that it can see this: "bin/app" and "old/app" both
        // match "app", and neither is preferred.
        if (found) return fail("o pacote tem mais de um " + name);
        std::string bytes;
        char buffer[64 * 1024];
        la_ssize_t n;
        while ((n = archive_read_data(a, buffer, sizeof buffer)) > 0) bytes.append(buffer, size_t(n));
        if (n < 0) return fail(archive_failure(a));
        found = std::move(bytes);
    }
    // Comes before the use of `found`, so a file read from an archive that breaks off later is not
    // installed.
    if (status != ARCHIVE_EOF) return fail(archive_failure(a));
    if (!found) return fail("o pacote não tem o " + name);
    if (found->empty()) return fail("no pacote, o " + name + " está vazio");
    return std::move(*found);
}


// Writes `bytes` to a fresh sibling with the target's mode, then renames it over the target.
Result<void> replace_file(const fs::path& target, std::string_view bytes) {
    struct stat old {};
    // The mask drops the file-type bits and keeps permissions, set-id and sticky bits: 0100750
    // becomes 0750. A target that cannot be examined gets 0755.
    unsigned mode = ::stat(target.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0755;
    // "app" gives the base ".app.update". Staying in the target's folder keeps both names on one
    // file system, which an atomic rename needs.
    fs::path base = target.parent_path() / ("." + target.filename().string() + ".update");
    auto written = write_unique_file(base, bytes, mode);
    if (!written) return fail("não consegui gravar ao lado de " + target.string() + ": " + written.error());
    if (auto moved = move_into_place(*written, target); !moved)
        return fail("não consegui substituir " + target.string() + ": " + moved.error());

    // The rename itself reaches the disk with the folder.
    if (UniqueFd dir(::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dir)
        ::fsync(dir.get());
    // The new file is already in place, so a folder that could not be opened or synced does not
    // turn this into a failure.
    return success();
}


#ifdef ZRT_TEST_HOOKS
// Guards both values below; hold it while using the references they return. Function-local statics
// are built on first use, so no initialisation order matters.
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

// Fixed when compiling, not by the machine it runs on: a 32-bit x86 build on a 64-bit system still
// asks for "linux-i686". An unlisted architecture stops the build.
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
    // Key and version are parsed once here, so verify and check start from readable values and a
    // bad configuration shows up before any request.
    auto key = minisign::parse_public_key(config.pubkey);
    if (!key) return fail("a chave pública das atualizações é inválida: " + key.error());
    auto current = SemVer::parse(config.current_version);
    if (!current) return fail("a versão deste ZyrnTools é inválida: " + config.current_version);
    return Updater(std::move(config), *key, std::move(*current));
}

Result<std::optional<Release>> Updater::check() const {
    // Collects one reason per failed endpoint, joined as "A: reason; B: reason", and is reported
    // only if none of them decides.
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
            reason = "o servidor respondeu " + std::to_string(answer->status);
        } else if (!answer->body_complete) {
            reason = "a publicação chegou incompleta";
        } else {
            auto release = read_release_document(answer->body, m_current);
            // Success includes the empty optional: a document that offers nothing newer ends the
            // search as well, and later endpoints are not asked.
            if (release) return release;
            reason = release.error();
        }
        reasons += (reasons.empty() ? "" : "; ") + endpoint + ": " + reason;
    }
    return fail("nenhum endereço deu uma publicação utilizável (" + reasons + ")");
}

Result<std::string> Updater::download(const Release& release, const ChunkCallback& on_chunk,
                                      const std::function<void()>& on_finish) const {
    // The archive goes through a private folder of its own: only this call reads or removes it.
    std::error_code ec;
    std::string pattern = (fs::temp_directory_path(ec) / "zyrntools-update-XXXXXX").string();
    // Tested before mkdtemp, because the pattern has no usable folder in front when the lookup
    // failed.
    if (ec) return fail("não encontrei a pasta temporária: " + ec.message());
    // mkdtemp overwrites the six X in place, so `pattern` then holds the real name; the folder is
    // created with mode 0700.
    if (!::mkdtemp(pattern.data())) return fail("não consegui criar a pasta do download: " + errno_text(errno));
    // Declared before the transfer so that every return below removes the folder.
    const RemovedAtExit folder{pattern};

    HttpRequest request;
    request.url = release.url;
    request.limits = download_limits();
    DownloadOptions options;
    // Holding `on_chunk` by reference is enough because `options` does not outlive this call.
    options.on_progress = [&on_chunk](const DownloadProgress& progress) {
        if (on_chunk) on_chunk(progress.chunk, progress.total.value_or(0));
        return true;
    };
    auto done = ZRT_TRY(HttpAgent{}.download(request, folder.path / "archive", options));
    // The status comes before completeness, so a cut-off error page is reported by its status.
    if (!is_success_status(done.response.status))
        return fail("Download request failed with status: " + std::to_string(done.response.status));
    if (!done.complete)
        return fail(done.response.interruption.empty() ? "o download chegou incompleto" : done.response.interruption);
    auto bytes = ZRT_TRY(read_file(folder.path / "archive"));
    // Runs after the bytes are in memory, so a failed read does not announce a finished download.
    if (on_finish) on_finish();
    return bytes;
}

// `archive` must be exactly the downloaded bytes. An unreadable signature and one that does not
// match fail separately, the first with its own lead.
Result<void> Updater::verify(std::string_view archive, const Release& release) const {
    auto signature = minisign::parse_signature(release.signature);
    if (!signature) return fail("assinatura inválida: " + signature.error());
    return minisign::verify(m_key, *signature, archive);
}

Result<fs::path> Updater::install(std::string_view archive) const {
    auto target = ZRT_TRY(installed_executable());
    // The installed file's own name selects the entry: for ".../bin/app" it looks for "app" in any
    // folder of the archive. An executable renamed after installation therefore finds no match.
    // The disk is untouched until the whole archive has been read.
    auto bytes = ZRT_TRY(extract_named_file(archive, target.filename().string()));
    ZRT_TRY(replace_file(target, bytes));
    // Pass this path to restart_as; asking installed_executable again would fail, since the
    // running file has just been replaced.
    return target;
}

Result<void> restart_as(const fs::path& executable) {
    auto args = own_command_line();
    // The new program expects at least its own name as the first argument.
    if (args.empty()) args.push_back(executable.string());
#ifdef ZRT_TEST_HOOKS
    {
        RestartHook hook;
        {
            std::lock_guard lock(hooks_mutex());
            // Copied under the lock and called after its release, so a hook may itself call the
            // setters without deadlock.
            hook = restart_hook();
        }
        if (hook) return hook(executable, args);
    }
#endif
    std::vector<char*> argv;
    // These pointers lead into the strings of `args`, which must not change until execv; the null
    // pointer marks the end of the list.
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    // Descriptors opened without close-on-exec (sockets, pipes) must not leak into the new program.
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    ::execv(executable.c_str(), argv.data());
    // Reached only when execv failed. This process runs on, and its descriptors from 3 up may
    // already be marked close-on-exec.
    return fail("não consegui reiniciar " + executable.string() + ": " + errno_text());
}

Result<fs::path> installed_executable() {
#ifdef ZRT_TEST_HOOKS
    {
        std::lock_guard lock(hooks_mutex());
        if (installed_override()) return *installed_override();
    }
#endif
    auto path = own_executable_path();
    if (!path) return fail("não encontrei o executável em uso: " + path.error());
    // Linux adds this suffix to the /proc/self/exe link once the running file is unlinked or
    // renamed over, so the text no longer names the executable. A second install from the same
    // process stops here.
    if (path->string().ends_with(" (deleted)")) return fail("o executável em uso foi removido ou substituído");
    return *path;
}

#ifdef ZRT_TEST_HOOKS
// Acts on the whole process until it is set again, so a test should put nullopt back.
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
