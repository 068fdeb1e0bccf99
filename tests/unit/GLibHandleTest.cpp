#include "core/GLibHandle.h"

#include <gtest/gtest.h>

#include <vector>

using namespace orvant;

namespace {

std::vector<int> freed;
void freeCounted(int* value) {
    freed.push_back(*value);
}
using Counted = Handle<int*, freeCounted>;

} // namespace

TEST(GLibHandle, EveryValueIsFreedOnceWhateverPathItTakes) {
    int a = 1, b = 2, c = 3, d = 4;
    freed.clear();
    {
        Counted first(&a);
        Counted second(std::move(first)); // moved: only the new holder frees
        Counted third(&b);
        third = std::move(second); // b freed, a now held by third
        *third.out() = &c;         // a freed before the place is handed out
        Counted released(&d);
        EXPECT_EQ(released.release(), &d); // given up: never freed here
    }
    EXPECT_EQ(freed, (std::vector<int>{2, 1, 3}));
}

TEST(GLibHandle, AReferenceIsDroppedByEachHolderThatTookOne) {
    GObject* object = G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr));
    bool gone = false;
    g_object_weak_ref(
        object, [](gpointer flag, GObject*) { *static_cast<bool*>(flag) = true; }, &gone);
    {
        auto adopted = GObjectRef<GObject>::adopt(object); // takes over the creation reference
        auto shared = GObjectRef<GObject>::share(object);  // a reference of its own
        GObjectRef<GObject> copy = shared;
        GObjectRef<GObject> moved = std::move(copy);
        EXPECT_EQ(object->ref_count, 3u);
        EXPECT_FALSE(copy);
    }
    EXPECT_TRUE(gone);
}
