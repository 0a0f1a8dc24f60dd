#pragma once

#include <chrono>

namespace platform {

// Local calendar time broken down, as the user's regional settings see it.
struct LocalDateTime {
    int year = 0;
    int month = 0;  // 1..12
    int day = 0;    // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;
    friend bool operator==(const LocalDateTime&, const LocalDateTime&) = default;
};

// The calendar day of a local time.
inline std::chrono::year_month_day CalendarDay(const LocalDateTime& Time) {
    return {std::chrono::year(Time.year), std::chrono::month(static_cast<unsigned>(Time.month)),
            std::chrono::day(static_cast<unsigned>(Time.day))};
}

class Clock {
  public:
    virtual ~Clock() = default;
    virtual LocalDateTime Now() const = 0;
};

// The system's local time now, from the file of its platform (clock_posix.cpp,
// clock_windows.cpp): what the default clock answers.
LocalDateTime SystemLocalTime();

// The clock every caller asks; the system's local time unless a test installed another.
const Clock& CurrentClock();

// Test seam: installs `clock` (not owned) and returns the previous one; nullptr restores the
// system clock.
const Clock* InstallClock(const Clock* clock);

// A clock that always answers the same time.
class FixedClock final : public Clock {
  public:
    explicit FixedClock(LocalDateTime at) : at_(at) {}
    LocalDateTime Now() const override { return at_; }
    void Set(LocalDateTime at) { at_ = at; }

  private:
    LocalDateTime at_;
};

}  // namespace platform
