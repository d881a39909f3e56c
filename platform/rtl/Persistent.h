// Objects that can copy themselves into one another: Assign / AssignTo.
#pragma once

#include <exception>

#include "platform/rtl/Object.h"

namespace halvoy {

inline constexpr const char* SAssignError = "Cannot assign a %s to a %s";

class TPersistent : public TObject {
  HALVOY_CLASS(TPersistent, TObject)
 public:
  // Copies source into this object; the base asks the source to AssignTo this one.
  virtual void Assign(const TPersistent* source);
  // Dotted path of names through the owners, e.g. "Form1.Query1".
  virtual String GetNamePath() const;
  virtual TPersistent* GetOwner() const;

 protected:
  // Copies this object into dest; the base refuses with the assignment error.
  virtual void AssignTo(TPersistent* dest) const;
  // EConvertError "Cannot assign a <source class or nil> to a <this class>".
  [[noreturn]] void AssignError(const TPersistent* source) const;
};

// BeginUpdate now, EndUpdate when the scope ends. While an exception unwinds, an error from
// EndUpdate is dropped so that the first one goes on.
template <class T>
class TUpdateScope {
 public:
  explicit TUpdateScope(T& target) : target_(target), unwinding_(std::uncaught_exceptions()) {
    target_.BeginUpdate();
  }
  TUpdateScope(const TUpdateScope&) = delete;
  TUpdateScope& operator=(const TUpdateScope&) = delete;
  ~TUpdateScope() noexcept(false) {
    if (std::uncaught_exceptions() == unwinding_) {
      target_.EndUpdate();
      return;
    }
    try {
      target_.EndUpdate();
    } catch (...) {
    }
  }

 private:
  T& target_;
  int unwinding_;
};

}  // namespace halvoy
