// The PostgreSQL client's error: a server error or notice with every field of its message, a
// transport failure or a protocol failure; and the list the protocol collects notices in.
#pragma once

#include "Common/base/DalTypes.h"
#include "Common/components/DAError.h"

namespace halvoy {

// Severity words of the server, in this order.
enum TPgSeverity : Byte { psError, psFatal, psPanic, psWarning, psNotice, psDebug, psInfo, psLog };

class EPgError : public EDAError {
  HALVOY_CLASS(EPgError, EDAError)
 public:
  // No code: error code 0, empty code text.
  EPgError(TPgSeverity severity, String message);
  // A transport failure or a rewritten start-up failure: the code, and its decimal text.
  EPgError(TPgSeverity severity, String message, Integer code);
  // Every field of an ErrorResponse; the numeric code is the SQLSTATE when it is a decimal number.
  static EPgError CreateFull(TPgSeverity severity, Integer line, Integer position, String routine,
                             String fileName, String where, String hint, String detail, String message,
                             String sqlState);

  bool IsFatalError() const override { return severity_ == psFatal || severity_ == psPanic; }
  bool IsKeyViolation() const override { return error_code_text_ == "23505"; }

  TPgSeverity Severity() const noexcept { return severity_; }
  const String& ErrorCodeText() const noexcept { return error_code_text_; }
  const String& Detail() const noexcept { return detail_; }
  const String& Hint() const noexcept { return hint_; }
  const String& Where() const noexcept { return where_; }
  const String& FileName() const noexcept { return file_name_; }
  const String& Routine() const noexcept { return routine_; }
  Integer Position() const noexcept { return position_; }
  Integer Line() const noexcept { return line_; }

 private:
  EPgError(TPgSeverity severity, String message, Integer code, String codeText);

  TPgSeverity severity_;
  String error_code_text_;
  String detail_;
  String hint_;
  String where_;
  String file_name_;
  String routine_;
  Integer position_ = 0;
  Integer line_ = 0;
};

// The notices of one message loop, in arrival order; the list owns them.
class TPgErrors : public TDalObjectList {
  HALVOY_CLASS(TPgErrors, TDalObjectList)
 public:
  TPgErrors() = default;
  EPgError* Items(Integer index) const { return static_cast<EPgError*>(TDalObjectList::Items(index)); }
};

}  // namespace halvoy
