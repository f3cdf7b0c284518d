// The stored login session and backend.json as the program reads them: byte 0 picks which. The
// session goes into the secret store's item and is loaded as a new process would; backend.json
// goes into the data folder and is read as every backend call reads it.

#include "account/account.h"
#include "account/internal.h"
#include "fuzz_support.h"
#include "platform/http.h"
#include "platform/paths.h"
#include "platform/secret_store.h"

using namespace zrt;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::confine_process();
    account::set_builtin_backend_for_tests(account::Backend{"https://padrao.example", "chave-padrao"});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto [which, text] = fuzz::take_byte(fuzz::as_text(data, size));
    if (which % 2 == 0) {
        std::string location = account::session_location();
        platform::memory_secret_store().clear();
        account::reset_session_cache_for_tests();
        (void)platform::memory_secret_store().write(std::string(account::session_service), location, std::string(text));
        auto session = account::load_session(location);
        if (session) {
            auto stored = account::session_to_text(*session);
            auto again = account::session_from_text(stored);
            fuzz::require(again && *again == *session, "a stored session does not read back as itself");
        }
    } else {
        fuzz::write_bytes(platform::data_dir() / "backend.json", text);
        auto backend = account::load_backend_config();
        fuzz::require(backend.has_value(), "no backend although a default is set");
        // The emptiness test comes before the trailing "/" go, so a url of slashes alone ends empty.
        fuzz::require(!backend->anon_key.empty(), "an empty backend key");
        fuzz::require(!backend->url.ends_with('/'), "a backend url with a trailing slash");
        fuzz::require(platform::fits_in_header(backend->url) && platform::fits_in_header(backend->anon_key),
                      "a backend setting that cannot go into a request");
    }
    return 0;
}
