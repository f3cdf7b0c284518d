// The launcher's update feed as the updater reads it. Byte 0 picks: a release document served by
// a loopback endpoint (byte 1 picks the status) and checked by the updater, its signature then
// verified against a fixed archive; a minisign signature read and verified; a public key read as
// the updater's set-up reads it. The key in key.pub was made with the minisign tool, which also
// signed the archive text below for the seeds.

#include "base/version.h"
#include "fuzz_support.h"
#include "platform/minisign.h"
#include "platform/updater.h"
#include "support/fake_backend.h"

#include <array>

using namespace zrt;
using testing::FakeBackend;
using testing::Reply;

namespace {

constexpr std::string_view archive = "zyrntools fuzz archive\n";
constexpr std::array<int, 6> statuses = {200, 204, 301, 404, 500, 203};

FakeBackend& fake() {
    static FakeBackend* backend = new FakeBackend();
    return *backend;
}

const std::string& public_key() {
    static const std::string key = fuzz::read_bytes(fuzz::fs::path(ZRT_FUZZ_DIR) / "update_feed" / "key.pub");
    return key;
}

const platform::Updater& updater() {
    static const platform::Updater instance = [] {
        auto made = platform::Updater::create({{fake().url() + "/release.json"}, public_key(), "0.24.1"});
        fuzz::require(made.ok(), "the harness's updater cannot be set up");
        return *made;
    }();
    return instance;
}

void feed(unsigned status_pick, std::string_view body) {
    Reply answer;
    answer.status = statuses[status_pick % statuses.size()];
    answer.body = std::string(body);
    fake().clear_requests();
    fake().reply("GET", "/release.json", answer);
    auto release = updater().check();
    if (!release || !*release) return;
    fuzz::require(!(*release)->url.empty() && !(*release)->signature.empty(), "a release without url or signature");
    auto offered = SemVer::parse((*release)->version);
    fuzz::require(offered && *offered > *SemVer::parse("0.24.1"), "a release that is not newer was offered");
    (void)updater().verify(archive, **release);
}

void signature(std::string_view text) {
    static const auto key = platform::minisign::parse_public_key(public_key());
    fuzz::require(key.ok(), "the harness's key does not read");
    auto parsed = platform::minisign::parse_signature(text);
    if (!parsed) return;
    (void)platform::minisign::verify(*key, *parsed, archive);
    (void)platform::minisign::key_id_text(parsed->key_id);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::confine_process();
    (void)updater();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto [which, rest] = fuzz::take_byte(fuzz::as_text(data, size));
    switch (which % 3) {
    case 0: {
        auto [status_pick, body] = fuzz::take_byte(rest);
        feed(status_pick, body);
        break;
    }
    case 1: signature(rest); break;
    case 2: (void)platform::Updater::create({{"https://atualizacoes.example/release.json"}, std::string(rest), "0.24.1"}); break;
    }
    return 0;
}
