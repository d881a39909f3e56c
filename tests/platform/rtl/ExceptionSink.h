// Test helper: collects what reaches the application's exception handler while it lives.
#pragma once

#include <string>

#include "platform/rtl/Exceptions.h"

namespace halvoy::test {

class TExceptionSink : public TObject {
 public:
  TExceptionSink() : saved_(ApplicationExceptionHandler()) {
    SetApplicationExceptionHandler(MakeMethod<&TExceptionSink::OnException>(this));
  }
  ~TExceptionSink() override { SetApplicationExceptionHandler(saved_); }
  TExceptionSink(const TExceptionSink&) = delete;
  TExceptionSink& operator=(const TExceptionSink&) = delete;

  // "<message>;" per exception shown.
  const std::string& Seen() const noexcept { return seen_; }

 private:
  void OnException(TObject*, const Exception& e) { seen_ += e.Message() + ";"; }

  TExceptionEvent saved_;
  std::string seen_;
};

}  // namespace halvoy::test
