#pragma once

// A share of the process's memory that work must reserve before it allocates: the service has
// 64 workers, and without a bound each of them may hold a large upload or a password hash at
// once. Work that does not fit waits until enough is given back; work larger than the whole
// budget waits until nothing else holds any of it, then runs alone.

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace podservice {

class MemoryBudget {
  public:
    explicit MemoryBudget(std::size_t bytes) : limit_(bytes) {}
    MemoryBudget(const MemoryBudget&) = delete;
    MemoryBudget& operator=(const MemoryBudget&) = delete;

    // Held bytes, given back when it goes.
    class Reservation {
      public:
        Reservation(MemoryBudget& budget, std::size_t bytes) : budget_(&budget), bytes_(bytes) {}
        ~Reservation() {
            if (budget_)
                budget_->Release(bytes_);
        }
        Reservation(Reservation&& other) noexcept : budget_(other.budget_), bytes_(other.bytes_) {
            other.budget_ = nullptr;
        }
        Reservation(const Reservation&) = delete;
        Reservation& operator=(const Reservation&) = delete;
        Reservation& operator=(Reservation&&) = delete;

      private:
        MemoryBudget* budget_;
        std::size_t bytes_;
    };

    // Waits until the bytes fit.
    Reservation Reserve(std::size_t bytes) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return held_ == 0 || held_ + bytes <= limit_; });
        held_ += bytes;
        return Reservation(*this, bytes);
    }

    std::size_t Limit() const { return limit_; }

  private:
    void Release(std::size_t bytes) {
        {
            std::lock_guard lock(mutex_);
            held_ -= bytes;
        }
        changed_.notify_all();
    }

    const std::size_t limit_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t held_ = 0;
};

}  // namespace podservice
