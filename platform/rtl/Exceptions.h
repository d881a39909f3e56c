// Exception classes and the application-level exception hook.
#pragma once

#include <exception>
#include <initializer_list>

#include "platform/rtl/Format.h"
#include "platform/rtl/Method.h"
#include "platform/rtl/Object.h"

namespace halvoy {

class Exception : public TObject, public std::exception {
  HALVOY_CLASS(Exception, TObject)
 public:
  explicit Exception(String message) : message_(std::move(message)) {}
  // CreateFmt
  Exception(const String& format, std::initializer_list<TVarRec> args) : message_(Format(format, args)) {}
  Exception(const Exception&) = default;
  Exception& operator=(const Exception&) = default;

  const String& Message() const noexcept { return message_; }
  void SetMessage(String message) { message_ = std::move(message); }
  Integer HelpContext() const noexcept { return help_context_; }
  void SetHelpContext(Integer value) noexcept { help_context_ = value; }

  const char* what() const noexcept override { return message_.c_str(); }

  // A copy with this exception's own class, to keep an error and raise it later.
  virtual TOwned<Exception> Clone() const;
  // Raises a copy with this exception's own class (`throw *e` would raise the pointer's type).
  [[noreturn]] virtual void Raise() const;

 private:
  String message_;
  Integer help_context_ = 0;
};

}  // namespace halvoy

// Declares an exception class that takes its parent's constructors.
#define HALVOY_EXCEPTION(Cls, Parent) \
  class Cls : public Parent {         \
    HALVOY_CLASS(Cls, Parent)         \
   public:                            \
    using Parent::Parent;             \
  };

namespace halvoy {

// Raised silently: HandleException does not show it.
HALVOY_EXCEPTION(EAbort, Exception)
HALVOY_EXCEPTION(EConvertError, Exception)
HALVOY_EXCEPTION(EListError, Exception)
HALVOY_EXCEPTION(EStringListError, Exception)
HALVOY_EXCEPTION(EStreamError, Exception)
HALVOY_EXCEPTION(EFCreateError, EStreamError)
HALVOY_EXCEPTION(EFOpenError, EStreamError)
HALVOY_EXCEPTION(EReadError, EStreamError)
HALVOY_EXCEPTION(EWriteError, EStreamError)
// Reading classes and components by name.
HALVOY_EXCEPTION(EFilerError, EStreamError)
HALVOY_EXCEPTION(EClassNotFound, EFilerError)
HALVOY_EXCEPTION(EVariantError, Exception)
HALVOY_EXCEPTION(EInvalidOperation, Exception)
HALVOY_EXCEPTION(EInvalidPointer, Exception)
HALVOY_EXCEPTION(EInvalidCast, Exception)
HALVOY_EXCEPTION(EComponentError, Exception)
HALVOY_EXCEPTION(EThread, Exception)
HALVOY_EXCEPTION(ENotSupportedException, Exception)
// An argument outside what the routine accepts; the one argument error of every layer.
HALVOY_EXCEPTION(ArgumentException, Exception)
HALVOY_EXCEPTION(EIntError, Exception)
HALVOY_EXCEPTION(EDivByZero, EIntError)
HALVOY_EXCEPTION(ERangeError, EIntError)
HALVOY_EXCEPTION(EIntOverflow, EIntError)
HALVOY_EXCEPTION(EMathError, Exception)
HALVOY_EXCEPTION(EInvalidOp, EMathError)
HALVOY_EXCEPTION(EZeroDivide, EMathError)
HALVOY_EXCEPTION(EOverflow, EMathError)
HALVOY_EXCEPTION(EUnderflow, EMathError)
HALVOY_EXCEPTION(EOutOfMemory, Exception)

class EOSError : public Exception {
  HALVOY_CLASS(EOSError, Exception)
 public:
  using Exception::Exception;
  Cardinal ErrorCode() const noexcept { return error_code_; }
  void SetErrorCode(Cardinal code) noexcept { error_code_ = code; }

 private:
  Cardinal error_code_ = 0;
};

// Internal inconsistency; the message names the source unit and line.
class EAssertionFailed : public Exception {
  HALVOY_CLASS(EAssertionFailed, Exception)
 public:
  using Exception::Exception;
};

// Where a call was written. Built on the compiler builtins that both our compilers have
// (the fuzz build's clang lacks what std::source_location needs from the library).
struct TSourceLocation {
  const char* file;
  unsigned line;
  static constexpr TSourceLocation Current(const char* file = __builtin_FILE(),
                                           unsigned line = __builtin_LINE()) noexcept {
    return {file, line};
  }
};

// "<message> (<unit>, line <n>)", the unit being the source file's base name.
[[noreturn]] void AssertFailed(const String& message, TSourceLocation where = TSourceLocation::Current());

inline void Assert(bool condition, const char* message = "Assertion failure",
                   TSourceLocation where = TSourceLocation::Current()) {
  if (!condition) AssertFailed(message, where);
}

// Raises EOSError for errno (or the given code) with the C library's text.
[[noreturn]] void RaiseLastOSError(int code = 0);
String SysErrorMessage(int code);

// Application-level handling: HandleException shows the exception in flight through the
// installed ShowException handler, except EAbort. Tests and the program replace the handler.
using TExceptionEvent = TMethod<void(TObject* Sender, const Exception& E)>;
void SetApplicationExceptionHandler(TExceptionEvent handler);
TExceptionEvent ApplicationExceptionHandler();
// Call from inside a catch block.
void HandleException(TObject* sender);
// Default presentation: the message on standard error.
void ShowException(const Exception& e);

}  // namespace halvoy
