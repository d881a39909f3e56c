// The exception of the data-access layer: the server's or provider's error number and the
// component the failing work ran for. Providers derive their own error classes from it.
#pragma once

#include "platform/db/DbConsts.h"

namespace halvoy {

class TComponent;

class EDAError : public EDatabaseError {
  HALVOY_CLASS(EDAError, EDatabaseError)
 public:
  EDAError(Integer errorCode, String message) : EDatabaseError(std::move(message)), error_code_(errorCode) {}

  Integer ErrorCode() const noexcept { return error_code_; }
  // The component on whose behalf the work ran; set by the provider that raises, else nil.
  TComponent* Component() const noexcept { return component_; }
  void SetComponent(TComponent* value) noexcept { component_ = value; }

  // True in a provider's error when the server connection is lost or broken.
  virtual bool IsFatalError() const { return false; }
  // True in a provider's error for a unique-key violation.
  virtual bool IsKeyViolation() const { return false; }

 private:
  Integer error_code_;
  TComponent* component_ = nullptr;
};

}  // namespace halvoy
