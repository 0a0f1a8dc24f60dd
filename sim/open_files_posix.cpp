#include "sim/open_files_posix.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <vector>

namespace sim::open_files {

namespace {

// Two files a device; a test process may go through many folders, each with its own devices.
constexpr std::size_t kRoom = 16;

struct Kept {
    std::string path;
    int fd;
    std::uint64_t used;
};

struct Store {
    std::mutex mutex;
    std::vector<Kept> kept;
    std::uint64_t uses = 0;
    ~Store();
};

// Set once the store is torn down, when the library is unloaded or the process ends; a plain
// static, so still readable after: a lock released by a static torn down later opens and
// closes its files as before, instead of touching a store that is gone.
bool storeGone = false;

// Unloading the library closes what it kept, so that neither its descriptors nor their
// records outlive it.
Store::~Store() {
    for (const Kept& entry : kept)
        static_cast<void>(::close(entry.fd));
    storeGone = true;
}

Store* TheStore() {
    static Store store;
    return storeGone ? nullptr : &store;
}

}  // namespace

int Take(const std::string& path) {
    Store* const alive = TheStore();
    if (alive == nullptr)
        return -1;
    Store& store = *alive;
    std::lock_guard<std::mutex> guard(store.mutex);
    auto it = std::find_if(store.kept.begin(), store.kept.end(),
                           [&](const Kept& kept) { return kept.path == path; });
    if (it == store.kept.end())
        return -1;
    const int fd = it->fd;
    store.kept.erase(it);
    return fd;
}

void GiveBack(const std::string& path, int fd) {
    int closing = fd;
    if (Store* const alive = TheStore(); alive != nullptr) {
        Store& store = *alive;
        std::lock_guard<std::mutex> guard(store.mutex);
        const bool held = std::any_of(store.kept.begin(), store.kept.end(),
                                      [&](const Kept& kept) { return kept.path == path; });
        if (!held) {
            closing = -1;
            if (store.kept.size() >= kRoom) {
                auto oldest =
                    std::min_element(store.kept.begin(), store.kept.end(),
                                     [](const Kept& a, const Kept& b) { return a.used < b.used; });
                closing = oldest->fd;
                store.kept.erase(oldest);
            }
            store.kept.push_back(Kept{path, fd, ++store.uses});
        }
    }
    // Its writes were checked when they were made.
    if (closing >= 0)
        static_cast<void>(::close(closing));
}

bool Unlinked(int fd) {
    struct stat info {};
    return ::fstat(fd, &info) != 0 || info.st_nlink == 0;
}

}  // namespace sim::open_files
