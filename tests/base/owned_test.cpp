/*
 * Checks that the owning wrappers release what they hold exactly when they should. The resource is
 * observed from outside the wrapper: through the descriptor number, a weak pointer or a counter.
 */
#include "base/owned.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace zrt::testing {
namespace {

// F_GETFD changes nothing and fails on a closed descriptor.
bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(Owned, AUniqueFdClosesOnceWhenItsLastHolderGoes) {
    int raw = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(raw, 0);
    {
        UniqueFd first(raw);
        // Were the moved-from holder not emptied, both destructors would close the same number.
        UniqueFd second(std::move(first));
        EXPECT_FALSE(first);
        EXPECT_EQ(second.get(), raw);
        EXPECT_TRUE(is_open(raw));
    }
    EXPECT_FALSE(is_open(raw));

    UniqueFd closing(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    // Remembered beforehand, because close() leaves the holder empty.
    int held = closing.get();
    EXPECT_EQ(closing.close(), 0);
    EXPECT_FALSE(is_open(held));
    EXPECT_FALSE(closing);
}

TEST(Owned, AGObjectPtrDropsTheReferenceItAdopted) {
    GObject* object = static_cast<GObject*>(g_object_new(G_TYPE_OBJECT, nullptr));
    gpointer watch = object;
    // GObject sets watch to null when the object goes away.
    g_object_add_weak_pointer(object, &watch);
    {
        GObjectPtr<GObject> owner(object);
        EXPECT_NE(watch, nullptr);
    }
    EXPECT_EQ(watch, nullptr);
}

TEST(Owned, AScopeGuardRunsOnEveryExitUnlessDismissed) {
    int runs = 0;
    auto leave_early = [&](bool early) {
        ScopeGuard count([&] { ++runs; });
        if (early) return;
    };
    leave_early(true);
    leave_early(false);
    EXPECT_EQ(runs, 2);
    {
        ScopeGuard count([&] { ++runs; });
        count.dismiss();
    }
    EXPECT_EQ(runs, 2);
}

}  // namespace
}  // namespace zrt::testing
