#include "rmdll/hid/hidraw_paths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using rmdll::hid::CollectionPaths;
using rmdll::hid::SplitCollectionPath;
using Paths = std::vector<std::string>;

// A node with one collection keeps the path it always had; several get a suffix each, and
// every path made names its own collection again.
TEST(HidrawPaths, EveryCollectionOfANodeHasAPathOfItsOwn) {
    EXPECT_EQ(CollectionPaths("/dev/hidraw3", 0), Paths{"/dev/hidraw3"});
    EXPECT_EQ(CollectionPaths("/dev/hidraw3", 1), Paths{"/dev/hidraw3"});
    EXPECT_EQ(CollectionPaths("/dev/hidraw3", 2),
              (Paths{"/dev/hidraw3&col01", "/dev/hidraw3&col02"}));
    const Paths many = CollectionPaths("/dev/hidraw12", 120);
    EXPECT_EQ(many[9], "/dev/hidraw12&col10");
    EXPECT_EQ(many[119], "/dev/hidraw12&col120");
    for (std::size_t i = 0; i < many.size(); ++i) {
        const auto named = SplitCollectionPath(many[i]);
        ASSERT_TRUE(named) << many[i];
        EXPECT_EQ(named->node, "/dev/hidraw12");
        EXPECT_EQ(named->index, i);
        EXPECT_TRUE(named->suffixed);
    }
    const auto plain = SplitCollectionPath("/dev/hidraw3");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->node, "/dev/hidraw3");
    EXPECT_EQ(plain->index, 0u);
    EXPECT_FALSE(plain->suffixed);
}

TEST(HidrawPaths, SuffixesOfAnotherFormNameNoInterface) {
    for (const char* path :
         {"/dev/hidraw3&col00", "/dev/hidraw3&col1", "/dev/hidraw3&col001", "/dev/hidraw3&col",
          "/dev/hidraw3&col+1", "/dev/hidraw3&col-1", "/dev/hidraw3&col01x", "/dev/hidraw3&col 1",
          "/dev/hidraw3&col99999999999999999999999"}) {
        EXPECT_FALSE(SplitCollectionPath(path)) << path;
    }
}

}  // namespace
