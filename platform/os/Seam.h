// A process-wide service object that tests may replace: the platform's own until one is set.
#pragma once

#include <memory>
#include <mutex>

namespace halvoy {

template <class Interface, class Platform>
class TSeam {
 public:
  std::shared_ptr<Interface> Get() {
    std::lock_guard guard(lock_);
    if (current_ == nullptr) current_ = std::make_shared<Platform>();
    return current_;
  }
  // nullptr goes back to the platform's own.
  void Set(std::shared_ptr<Interface> value) {
    std::lock_guard guard(lock_);
    current_ = std::move(value);
  }

 private:
  std::mutex lock_;
  std::shared_ptr<Interface> current_;
};

}  // namespace halvoy
