#pragma once
// A value that is only reachable while its own lock is held.
#include <mutex>
#include <utility>

namespace velkarin::desktop {

template <typename T>
class Locked {
  public:
    class Guard {
      public:
        explicit Guard(Locked& owner) : lock_(owner.mutex_), value_(owner.value_) {}
        T& operator*() { return value_; }
        T* operator->() { return &value_; }

      private:
        std::unique_lock<std::mutex> lock_;
        T& value_;
    };

    Locked() = default;
    explicit Locked(T value) : value_(std::move(value)) {}

    //! Holds the lock until the guard goes away.
    Guard lock() { return Guard(*this); }
    //! A copy taken under the lock.
    T get() {
        std::lock_guard<std::mutex> hold(mutex_);
        return value_;
    }
    void set(T value) {
        std::lock_guard<std::mutex> hold(mutex_);
        value_ = std::move(value);
    }

  private:
    std::mutex mutex_;
    T value_{};
};

}  // namespace velkarin::desktop
