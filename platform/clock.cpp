/*
 * Keeps one clock pointer for the whole process, starting at the system clock.
 */
#include "platform/clock.h"

namespace platform {

namespace {

class SystemClock final : public Clock {
  public:
    LocalDateTime Now() const override { return SystemLocalTime(); }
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
    // The system clock is reported as nullptr, so handing the result back to InstallClock restores
    // it.
    return previous == &kSystemClock ? nullptr : previous;
}

}  // namespace platform
