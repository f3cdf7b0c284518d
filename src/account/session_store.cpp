/*
 * Turns a Session into JSON text and back, and keeps that text in the platform's secret store
 * under one service name. load_session and save_session join the two halves: the text passes
 * through keychain_read and keychain_write, which look at a one-entry cache before they ask the
 * store. The location they are given serves as the account name; no file is opened here. Account
 * names go through valid_utf8 first, so the cache and the store are asked with the same key.
 */
#include "account/account.h"

#include "account/internal.h"
#include "base/guarded.h"
#include "base/text.h"
#include "platform/paths.h"
#include "platform/secret_store.h"

namespace zrt::account {

namespace {

// The last item read or written: repeated reads of the same account do not ask the store again.
struct CacheEntry {
    std::string account;
    std::optional<std::string> value;
    bool filled = false;
};

Guarded<CacheEntry>& session_cache() {
    static Guarded<CacheEntry> cache;
    return cache;
}

const std::string& service_name() {
    static const std::string name(session_service);
    return name;
}

// The JSON library holds a parsed whole number as unsigned unless it is negative; the second test
// also admits a signed value of 0 or more. A fraction such as 1.5 fails both, so it is refused
// rather than cut to 1 by the later get.
bool fits_expiry(const Json& value) {
    if (value.is_number_unsigned()) return true;
    return value.is_number_integer() && value.get<std::int64_t>() >= 0;
}

}  // namespace

std::string session_to_text(const Session& session) {
    Json stored = {
        {"access_token", session.access_token}, {"refresh_token", session.refresh_token},
        {"expires_at", session.expires_at},     {"email", session.email},
        {"user_id", session.user_id},
    };
    // Invalid UTF-8 in a field becomes the replacement character; the library's default handler
    // would throw here instead.
    return stored.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<Session> session_from_text(std::string_view text) {
    auto value = parse_strict_json(text);
    if (!value) return std::nullopt;
    static constexpr const char* names[] = {"access_token", "refresh_token", "expires_at", "email", "user_id"};
    // Both accepted shapes fill this table in the order of names: an object by key, with extra
    // keys ignored, an array by position. Index 2 is therefore the expiry in either shape.
    const Json* members[5] = {};
    if (value->is_object()) {
        for (size_t i = 0; i < 5; ++i) {
            auto it = value->find(names[i]);
            if (it == value->end()) return std::nullopt;
            members[i] = &*it;
        }
    } else if (value->is_array() && value->size() == 5) {
        for (size_t i = 0; i < 5; ++i) members[i] = &(*value)[i];
    } else {
        return std::nullopt;
    }
    for (size_t i : {0, 1, 3, 4})
        if (!members[i]->is_string()) return std::nullopt;
    if (!fits_expiry(*members[2])) return std::nullopt;
    return Session{members[0]->get<std::string>(), members[1]->get<std::string>(), members[2]->get<std::uint64_t>(),
                   members[3]->get<std::string>(), members[4]->get<std::string>()};
}

std::string session_location() { return valid_utf8((platform::data_dir() / "session.bin").string()); }

std::optional<std::string> keychain_read(const std::string& account_name) {
    std::string account = valid_utf8(account_name);
    // The store is asked under the lock on purpose: reads and writes of the item never overlap.
    return session_cache().with_lock([&](CacheEntry& entry) {
        if (entry.filled && entry.account == account) return entry.value;
        auto value = platform::secret_store().read(service_name(), account);
        // An empty answer is kept too, so asking again for an account without an item does not
        // reach the store.
        entry = CacheEntry{account, value, true};
        return value;
    });
}

Result<void> keychain_write(const std::string& account_name, const std::string& data) {
    std::string account = valid_utf8(account_name);
    return session_cache().with_lock([&](CacheEntry& entry) -> Result<void> {
        // A cached empty value never equals data, so the first save after an empty read is still
        // written.
        if (entry.filled && entry.account == account && entry.value == data) return success();
        auto written = platform::secret_store().write(service_name(), account, data);
        if (!written) return fail("não foi possível guardar a sessão nas Chaves do macOS: " + written.error());
        // Reached only once the store has accepted the write; after a failure the entry stays as
        // it was.
        entry = CacheEntry{account, data, true};
        return success();
    });
}

void keychain_delete(const std::string& account_name) {
    std::string account = valid_utf8(account_name);
    platform::secret_store().remove(service_name(), account);
    session_cache().with_lock([&](CacheEntry& entry) { entry = CacheEntry{account, std::nullopt, true}; });
}

std::optional<Session> load_session(const std::string& location) {
    auto data = keychain_read(location);
    if (!data) return std::nullopt;
    return session_from_text(*data);
}

Result<void> save_session(const std::string& location, const Session& session) {
    return keychain_write(location, session_to_text(session));
}

#ifdef ZRT_TEST_HOOKS
void reset_session_cache_for_tests() {
    session_cache().with_lock([](CacheEntry& entry) { entry = CacheEntry{}; });
}
#endif

}  // namespace zrt::account
