#pragma once

#include "base/result.h"

#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace zrt::platform {

// The desktop's store of secret items, each one found by its service and account.
class SecretStore {
public:
    virtual ~SecretStore() = default;

    // The item's data; none when there is no such item or the store cannot be read.
    virtual std::optional<std::string> read(const std::string& service, const std::string& account) = 0;

    // Creates the item or replaces its data. Fails with the store's description of the failure.
    virtual Result<void> write(const std::string& service, const std::string& account, const std::string& data) = 0;

    // Deletes the item; a missing item or a refusal is not reported.
    virtual void remove(const std::string& service, const std::string& account) = 0;
};

// The Secret Service (GNOME Keyring, KWallet...) over D-Bus through libsecret.
SecretStore& libsecret_store();

// The store the program uses: libsecret in the run build; the in-memory store in test builds, so
// no test ever touches the user's keyring unless it asks for `libsecret_store()`.
SecretStore& secret_store();

#ifdef ZRT_TEST_HOOKS
// Items in memory, with counters of the calls that reached it.
class MemorySecretStore : public SecretStore {
public:
    std::optional<std::string> read(const std::string& service, const std::string& account) override;
    Result<void> write(const std::string& service, const std::string& account, const std::string& data) override;
    void remove(const std::string& service, const std::string& account) override;

    size_t reads() const;
    size_t writes() const;
    size_t removals() const;
    // Makes every following write fail with this text (empty: writes succeed again).
    void fail_writes_with(std::string text);
    void clear();

private:
    mutable std::mutex m_mutex;
    std::map<std::pair<std::string, std::string>, std::string> m_items;
    size_t m_reads = 0, m_writes = 0, m_removals = 0;
    std::string m_write_failure;
};

MemorySecretStore& memory_secret_store();
// Replaces the store that `secret_store()` answers; nullptr restores the in-memory one.
void set_secret_store_for_tests(SecretStore* store);
#endif

}  // namespace zrt::platform
