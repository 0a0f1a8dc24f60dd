#pragma once

// The interface paths of hidraw nodes. A node carries all top-level collections of one HID
// device, where Windows makes each an interface of its own ("...&col01", "...&col02"), so a node
// with more than one shows each under the node's path with such a suffix; a node with one keeps
// its plain path.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace rmdll::hid {

// "/dev/hidraw3" for one collection (or none known); "/dev/hidraw3&col01", "...&col02", ... for
// more.
std::vector<std::string> CollectionPaths(const std::string& node, std::size_t collections);

struct CollectionPath {
    std::string node;
    std::size_t index = 0;  // of the collection, from 0
    bool suffixed = false;  // named by "&colNN" rather than the plain node path
};

// The node and collection an interface path names; the plain node path names its first
// collection. std::nullopt for a suffix of another form than CollectionPaths makes.
std::optional<CollectionPath> SplitCollectionPath(const std::string& path);

}  // namespace rmdll::hid
