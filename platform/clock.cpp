#include "platform/clock.h"

#include <ctime>

namespace platform {

namespace {

class SystemClock final : public Clock {
  public:
    LocalDateTime Now() const override {
        std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                local.tm_hour,        local.tm_min,     local.tm_sec};
    }
};

const SystemClock kSystemClock;
const Clock* gClock = &kSystemClock;

}  // namespace

const Clock& CurrentClock() {
    return *gClock;
}

const Clock* InstallClock(const Clock* clock) {
    const Clock* previous = gClock;
    gClock = clock ? clock : &kSystemClock;
    return previous == &kSystemClock ? nullptr : previous;
}

}  // namespace platform
