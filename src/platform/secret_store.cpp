/*
 * Keeps secret items under a service and account pair, either in the desktop's keyring through
 * libsecret or, in test builds, in a map in memory. Callers go through one accessor that picks the
 * store, so they work the same with both. The stores are function-local statics, created on first
 * use. The libsecret calls are synchronous and block the calling thread until they are answered.
 */
#include "platform/secret_store.h"

#include "base/owned.h"

#include <libsecret/secret.h>

#include <atomic>

namespace zrt::platform {

namespace {

using GErrorPtr = Owned<GError, g_error_free>;

// Names the two attributes that identify an item; the null entry ends the list. With
// DONT_MATCH_NAME a lookup compares the attributes alone, so items stored under another schema
// name are found as well.
const SecretSchema* item_schema() {
    static const SecretSchema schema = {
        "com.halvenor.zyrntools.Item",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &schema;
}

class LibsecretStore final : public SecretStore {
public:
    std::optional<std::string> read(const std::string& service, const std::string& account) override {
        GError* raw_error = nullptr;
        gchar* found = secret_password_lookup_sync(item_schema(), nullptr, &raw_error, "service", service.c_str(),
                                                   "account", account.c_str(), nullptr);
        // Takes ownership only after the call, which is what fills in raw_error. It is freed on
        // every return path.
        GErrorPtr error(raw_error);
        if (error || !found) return std::nullopt;
        // Copied first, because the text belongs to libsecret and must go back through its own
        // free function, which also wipes it.
        std::string data(found);
        secret_password_free(found);
        return data;
    }

    Result<void> write(const std::string& service, const std::string& account, const std::string& data) override {
        GError* raw_error = nullptr;
        // The label is what keyring programs show to the user, for example "mail (ana)". It plays
        // no part in finding the item.
        std::string label = service + " (" + account + ")";
        // An item with the same attributes is replaced, so this both adds and updates.
        gboolean stored = secret_password_store_sync(item_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                     data.c_str(), nullptr, &raw_error, "service", service.c_str(),
                                                     "account", account.c_str(), nullptr);
        GErrorPtr error(raw_error);
        // A false result may come without an error object, so there is a fixed text for that case.
        if (!stored) return fail(error ? std::string(error->message) : std::string("falha desconhecida"));
        return success();
    }

    void remove(const std::string& service, const std::string& account) override {
        GError* raw_error = nullptr;
        secret_password_clear_sync(item_schema(), nullptr, &raw_error, "service", service.c_str(), "account",
                                   account.c_str(), nullptr);
        // Held only so that the error is freed; its content is dropped.
        GErrorPtr error(raw_error);
    }
};

#ifdef ZRT_TEST_HOOKS
// Atomic, so a test may swap the store while other threads ask for it. It does not own the store.
std::atomic<SecretStore*> test_store{nullptr};
#endif

}  // namespace

SecretStore& libsecret_store() {
    static LibsecretStore store;
    return store;
}

// In test builds a store set by the test comes first, then the one in memory.
SecretStore& secret_store() {
#ifdef ZRT_TEST_HOOKS
    if (SecretStore* store = test_store.load()) return *store;
    return memory_secret_store();
#else
    return libsecret_store();
#endif
}

#ifdef ZRT_TEST_HOOKS
std::optional<std::string> MemorySecretStore::read(const std::string& service, const std::string& account) {
    std::lock_guard lock(m_mutex);
    // Calls are counted whatever their outcome: here a missing item, in write() a forced failure.
    ++m_reads;
    auto it = m_items.find({service, account});
    if (it == m_items.end()) return std::nullopt;
    return it->second;
}

Result<void> MemorySecretStore::write(const std::string& service, const std::string& account, const std::string& data) {
    std::lock_guard lock(m_mutex);
    ++m_writes;
    // A forced failure returns before the map is touched, so an existing item keeps its old data.
    if (!m_write_failure.empty()) return fail(m_write_failure);
    m_items[{service, account}] = data;
    return success();
}

void MemorySecretStore::remove(const std::string& service, const std::string& account) {
    std::lock_guard lock(m_mutex);
    ++m_removals;
    m_items.erase({service, account});
}

size_t MemorySecretStore::reads() const { std::lock_guard lock(m_mutex); return m_reads; }
size_t MemorySecretStore::writes() const { std::lock_guard lock(m_mutex); return m_writes; }
size_t MemorySecretStore::removals() const { std::lock_guard lock(m_mutex); return m_removals; }

void MemorySecretStore::fail_writes_with(std::string text) {
    std::lock_guard lock(m_mutex);
    m_write_failure = std::move(text);
}

// Also lifts a forced write failure, so one call brings the shared store back to its initial state
// between tests.
void MemorySecretStore::clear() {
    std::lock_guard lock(m_mutex);
    m_items.clear();
    m_reads = m_writes = m_removals = 0;
    m_write_failure.clear();
}

MemorySecretStore& memory_secret_store() {
    static MemorySecretStore store;
    return store;
}

// The caller keeps ownership, so the store must stay alive until it is replaced or reset with
// nullptr.
void set_secret_store_for_tests(SecretStore* store) { test_store = store; }
#endif

}  // namespace zrt::platform
