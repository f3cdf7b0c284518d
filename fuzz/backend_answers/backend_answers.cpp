// The hosted backend's answers as the program reads them: a loopback fake answers one call with
// the input's status and body, and the program's own command or call reads it (sign-in, refresh,
// `me` and the account state, the community lists and posts, the `download` manifest with the
// files it names). Byte 0 picks the call, byte 1 the status, the rest is the body; in a manifest
// "http://fake" stands for the fake's address, where two files are served.

#include "account/account.h"
#include "account/download.h"
#include "account/internal.h"
#include "community/community.h"
#include "fuzz_support.h"
#include "platform/paths.h"
#include "platform/secret_store.h"
#include "support/fake_backend.h"

#include <array>
#include <memory>

using namespace zrt;
using testing::FakeBackend;
using testing::Reply;

namespace {

constexpr std::array<int, 12> statuses = {200, 201, 204, 400, 401, 403, 404, 409, 422, 429, 500, 503};

// A small zip made with `zip`, holding the folder "pacote": the download unpacks it when the
// manifest lists it.
const std::string& package_zip() {
    static const std::string bytes = fuzz::read_bytes(fuzz::fs::path(ZRT_FUZZ_DIR) / "backend_answers" / "pacote.zip");
    return bytes;
}

FakeBackend& fake() {
    static FakeBackend* backend = [] {
        auto* b = new FakeBackend();
        return b;
    }();
    return *backend;
}

account::Backend backend() { return {fake().url(), FakeBackend::anon_key}; }

std::string replace_all(std::string text, std::string_view from, const std::string& to) {
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
    return text;
}

bool session_stored() {
    return platform::memory_secret_store().read(std::string(account::session_service), account::session_location()).has_value();
}

void store_session(std::uint64_t expires_at) {
    account::Session session{"access-1", "refresh-1", expires_at, "ana@example.com", "user-ana"};
    (void)account::save_session(account::session_location(), session);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::confine_process();
    account::set_builtin_backend_for_tests(backend());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto [call, rest] = fuzz::take_byte(fuzz::as_text(data, size));
    auto [status_pick, body] = fuzz::take_byte(rest);
    Reply answer;
    answer.status = statuses[status_pick % statuses.size()];
    answer.body = std::string(body);

    auto& server = fake();
    server.clear_routes();
    server.clear_requests();
    platform::memory_secret_store().clear();
    account::reset_session_cache_for_tests();
    account::set_unix_now_for_tests(std::nullopt);

    switch (call % 9) {
    case 0: {
        server.reply("POST", "/auth/v1/token", answer);
        auto login = account::account_login("ana@example.com", "segredo1");
        fuzz::require(login.ok() == session_stored(), "a sign-in answer and the stored session disagree");
        break;
    }
    case 1:
        server.reply("POST", "/auth/v1/signup", answer);
        (void)account::account_signup("ana@example.com", "segredo1");
        break;
    case 2:
        store_session(0);  // due: the next call refreshes it
        server.reply("POST", "/auth/v1/token", answer);
        {
            auto session = account::valid_session(backend(), account::session_location());
            bool refused = answer.status == 400 || answer.status == 401;
            fuzz::require(session_stored() == !refused, "a refused refresh kept the session, or another failure lost it");
            if (refused) fuzz::require(session.error() == "sua sessão expirou; entre de novo", "a refused refresh without its text");
        }
        break;
    case 3:
        store_session(account::unix_now() + 3600);
        server.reply("POST", "/functions/v1/api/me", answer);
        (void)account::account_state();
        break;
    case 4:
        server.reply("GET", "/rest/v1/products_public", answer);
        (void)community::community_products();
        break;
    case 5:
        store_session(account::unix_now() + 3600);
        for (const char* path : {"/rest/v1/reviews_public", "/rest/v1/review_stats", "/rest/v1/reviews"})
            server.reply("GET", path, answer);
        (void)community::community_reviews("zyrncamera");
        break;
    case 6:
        store_session(account::unix_now() + 3600);
        server.reply("GET", "/rest/v1/suggestions", answer);
        (void)community::community_my_suggestions();
        break;
    case 7:
        store_session(account::unix_now() + 3600);
        server.reply("POST", "/rest/v1/suggestions", answer);
        (void)community::community_suggest("ideia", "uma sugestão boa");
        break;
    case 8: {
        store_session(account::unix_now() + 3600);
        answer.body = replace_all(std::move(answer.body), "http://fake", server.url());
        server.reply("POST", "/functions/v1/api/download", answer);
        server.serve_file("/files/pacote.zip", package_zip());
        server.serve_file("/files/LEIAME.txt", "Leia-me do pacote.\n", "text/plain");
        auto package = account::download_product(backend(), account::session_location(), "zyrncamera");
        std::error_code ec;
        // Only a whole, verified package takes a version's name. (A staging folder may stay after
        // a failure: the next download of that version removes it.)
        for (const auto& entry : fuzz::fs::directory_iterator(platform::data_dir() / "downloads" / "zyrncamera", ec))
            fuzz::require(package.ok() || entry.path().extension() == ".partial", "a failed download left a version folder");
        fuzz::reset_folder(platform::data_dir() / "downloads");
        break;
    }
    }
    return 0;
}
