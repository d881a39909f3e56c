// Server replies for scripted sessions: start-up, the version query and the pieces they are made of.
#pragma once

#include <string>

#include "tests/PostgreSql/PgFakeVio.h"

namespace halvoy::test {

inline std::string AuthOk() { return Msg('R', Be32(0)); }
inline std::string Ready(char status = 'I') { return Msg('Z', std::string(1, status)); }
inline std::string KeyData() { return Msg('K', Be32(4242) + Be32(77)); }
inline std::string ParamStatus(const std::string& name, const std::string& value) {
  return Msg('S', Cstr(name) + Cstr(value));
}
// A RowDescription of text columns.
inline std::string TextColumns(std::initializer_list<std::string> names) {
  std::string body = Be16(static_cast<std::uint16_t>(names.size()));
  for (const std::string& name : names)
    body += Cstr(name) + Be32(0) + Be16(0) + Be32(25) + Be16(0xFFFF) + Be32(0xFFFFFFFF) + Be16(0);
  return Msg('T', body);
}
inline std::string DataRow(std::initializer_list<std::string> values) {
  std::string body = Be16(static_cast<std::uint16_t>(values.size()));
  for (const std::string& value : values) body += Be32(static_cast<std::uint32_t>(value.size())) + value;
  return Msg('D', body);
}
inline std::string Complete(const std::string& tag) { return Msg('C', Cstr(tag)); }
// An ErrorResponse or NoticeResponse with severity, SQLSTATE and message.
inline std::string ServerError(char type, const std::string& severity, const std::string& state,
                               const std::string& message) {
  return Msg(type, "S" + Cstr(severity) + "C" + Cstr(state) + "M" + Cstr(message) + std::string(1, '\0'));
}
inline std::string VersionReply(
    const std::string& version = "PostgreSQL 15.5 on x86_64-pc-linux-gnu, compiled") {
  return TextColumns({"version"}) + DataRow({version}) + Complete("SELECT 1") + Ready();
}
// Walks a row's values where they lie, as a row reader (TPgReadRowProc) does: from column on, up to
// columns, while a value lies whole in the size bytes and take(column, length, bytes) takes it
// (length -1 for NULL). Returns the bytes taken; column is then the first value left.
template <class Take>
Integer WalkRowValues(const Byte* values, Integer size, Integer& column, Integer columns, Take&& take) {
  Integer at = 0;
  for (; column < columns && size - at >= 4; ++column) {
    const Byte* b = values + at;
    const auto length =
        static_cast<Integer>((Cardinal{b[0]} << 24) | (Cardinal{b[1]} << 16) | (Cardinal{b[2]} << 8) | b[3]);
    if (length < -1 || length > size - at - 4 || !take(column, length, b + 4)) break;
    at += 4 + std::max(length, 0);
  }
  return at;
}
// What a server says after authentication up to the version query's answer.
inline std::string SessionStart() {
  return AuthOk() + ParamStatus("server_version", "15.5") + KeyData() + Ready();
}

}  // namespace halvoy::test
