#include "platform/rtl/Exceptions.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <typeinfo>

namespace halvoy {

HALVOY_CLASS_IMPL(Exception, TObject)
HALVOY_CLASS_IMPL(EAbort, Exception)
HALVOY_CLASS_IMPL(EConvertError, Exception)
HALVOY_CLASS_IMPL(EListError, Exception)
HALVOY_CLASS_IMPL(EStringListError, Exception)
HALVOY_CLASS_IMPL(EStreamError, Exception)
HALVOY_CLASS_IMPL(EFCreateError, EStreamError)
HALVOY_CLASS_IMPL(EFOpenError, EStreamError)
HALVOY_CLASS_IMPL(EReadError, EStreamError)
HALVOY_CLASS_IMPL(EWriteError, EStreamError)
HALVOY_CLASS_IMPL(EFilerError, EStreamError)
HALVOY_CLASS_IMPL(EClassNotFound, EFilerError)
HALVOY_CLASS_IMPL(EVariantError, Exception)
HALVOY_CLASS_IMPL(EInvalidOperation, Exception)
HALVOY_CLASS_IMPL(EInvalidPointer, Exception)
HALVOY_CLASS_IMPL(EInvalidCast, Exception)
HALVOY_CLASS_IMPL(EComponentError, Exception)
HALVOY_CLASS_IMPL(EThread, Exception)
HALVOY_CLASS_IMPL(ENotSupportedException, Exception)
HALVOY_CLASS_IMPL(ArgumentException, Exception)
HALVOY_CLASS_IMPL(EIntError, Exception)
HALVOY_CLASS_IMPL(EDivByZero, EIntError)
HALVOY_CLASS_IMPL(ERangeError, EIntError)
HALVOY_CLASS_IMPL(EIntOverflow, EIntError)
HALVOY_CLASS_IMPL(EMathError, Exception)
HALVOY_CLASS_IMPL(EInvalidOp, EMathError)
HALVOY_CLASS_IMPL(EZeroDivide, EMathError)
HALVOY_CLASS_IMPL(EOverflow, EMathError)
HALVOY_CLASS_IMPL(EUnderflow, EMathError)
HALVOY_CLASS_IMPL(EOutOfMemory, Exception)
HALVOY_CLASS_IMPL(EOSError, Exception)
HALVOY_CLASS_IMPL(EAssertionFailed, Exception)

namespace {

const char* BaseName(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}

// Set by the program's start-up and by test mains; read on the main thread.
TExceptionEvent g_exception_handler;

// A subclass that does not declare its class reference answers its parent's, whose copy would
// drop the subclass silently.
const char kSlicedCopy[] = "Exception copied without its own class reference";

}  // namespace

TOwned<Exception> Exception::Clone() const {
  TOwned<Exception> copy(static_cast<Exception*>(ClassType()->NewCopy(*this)));
  const Exception& made = *copy;
  Assert(typeid(made) == typeid(*this), kSlicedCopy);
  return copy;
}

void Exception::Raise() const {
  try {
    ClassType()->ThrowCopy(*this);
  } catch (const Exception& raised) {
    // Only the copy itself: a class that cannot be copied raises its own error here.
    if (raised.ClassType() == ClassType()) Assert(typeid(raised) == typeid(*this), kSlicedCopy);
    throw;
  }
  std::abort();  // every ThrowCopy throws; the compiler cannot see that through the virtual call
}

void AssertFailed(const String& message, TSourceLocation where) {
  throw EAssertionFailed(
      Format("%s (%s, line %d)", {message, BaseName(where.file), static_cast<Integer>(where.line)}));
}

String SysErrorMessage(int code) {
  char buf[256];
  // GNU strerror_r may return a static string instead of filling buf.
  const char* text = strerror_r(code, buf, sizeof buf);
  return String(text);
}

void RaiseLastOSError(int code) {
  if (code == 0) code = errno;
  String text;
  if (code != 0) {
    text = Format("System Error.  Code: %d.\r\n%s", {code, SysErrorMessage(code)});
  } else {
    text = "A call to an OS function failed";
  }
  EOSError e(text);
  e.SetErrorCode(static_cast<Cardinal>(code));
  throw e;
}

void SetApplicationExceptionHandler(TExceptionEvent handler) { g_exception_handler = handler; }

TExceptionEvent ApplicationExceptionHandler() { return g_exception_handler; }

void ShowException(const Exception& e) { std::fprintf(stderr, "%s\n", e.Message().c_str()); }

void HandleException(TObject* sender) {
  try {
    throw;
  } catch (const EAbort&) {
    // silent by design
  } catch (const Exception& e) {
    if (g_exception_handler) {
      g_exception_handler(sender, e);
    } else {
      ShowException(e);
    }
  } catch (const std::exception& e) {
    Exception wrapped(e.what());
    if (g_exception_handler) {
      g_exception_handler(sender, wrapped);
    } else {
      ShowException(wrapped);
    }
  }
}

}  // namespace halvoy
