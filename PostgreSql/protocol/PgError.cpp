/*
 * Builds errors that carry a numeric code in the base class and the code's text beside it. The
 * public constructors and CreateFull all go through the private constructor; CreateFull then fills
 * in the remaining fields.
 */
#include "PostgreSql/protocol/PgError.h"

#include <charconv>

namespace halvoy {

HALVOY_CLASS_IMPL(EPgError, EDAError)
HALVOY_CLASS_IMPL(TPgErrors, TDalObjectList)

EPgError::EPgError(TPgSeverity severity, String message, Integer code, String codeText)
    : EDAError(code, std::move(message)), severity_(severity), error_code_text_(std::move(codeText)) {}

EPgError::EPgError(TPgSeverity severity, String message)
    : EPgError(severity, std::move(message), 0, String()) {}

EPgError::EPgError(TPgSeverity severity, String message, Integer code)
    : EPgError(severity, std::move(message), code, std::to_string(code)) {}

EPgError EPgError::CreateFull(TPgSeverity severity, Integer line, Integer position, String routine,
                              String fileName, String where, String hint, String detail, String message,
                              String sqlState) {
  Integer code = 0;
  const char* first = sqlState.data();
  const char* last = first + sqlState.size();
  Integer parsed = 0;
  const auto [end, ec] = std::from_chars(first, last, parsed);
  // The whole SQLSTATE must parse: "23505" gives 23505, while "42P01" stops at the P and leaves
  // the code 0, its text still kept.
  if (!sqlState.empty() && ec == std::errc() && end == last) code = parsed;
  // This moves sqlState away, so the parse, whose pointers lead into it, has to come first.
  EPgError error(severity, std::move(message), code, std::move(sqlState));
  error.line_ = line;
  error.position_ = position;
  error.routine_ = std::move(routine);
  error.file_name_ = std::move(fileName);
  error.where_ = std::move(where);
  error.hint_ = std::move(hint);
  error.detail_ = std::move(detail);
  return error;
}

}  // namespace halvoy
