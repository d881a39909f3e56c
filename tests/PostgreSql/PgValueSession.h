// Statements whose parameters go out through the binary converter and whose values come back
// as wire bytes, for the value-form tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PostgreSql/protocol/PgSQLNet.h"
#include "PostgreSql/protocol/PgSQLProtocol.h"
#include "PostgreSql/values/PgConverters.h"
#include "platform/rtl/Variant.h"
#include "tests/PostgreSql/PgMemoryProvider.h"
#include "tests/PostgreSql/PgTestProtocol.h"

namespace halvoy::test {

// Bytes as lower-case hexadecimal digits.
inline std::string HexOf(std::string_view bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Reads bytes through a converter as a value of type T; checks that exactly the value was taken.
template <class Converter, class T>
T ReadAs(const std::string& bytes, Word dataType, Word subType, const TPgValueSettings& settings) {
  TPgMemoryProvider provider(bytes);
  T result{};
  Integer size = static_cast<Integer>(bytes.size());
  Converter::ReadValue(provider, size, settings, false, subType, dataType, &result);
  EXPECT_EQ(provider.Left(), 0u);
  return result;
}

struct TBound {
  Variant value;
  Word dataType;
  Word subType = 0;
  bool textFormat = false;  // sent with the text format code, as the command sends some kinds
};

struct TBinaryRun {
  const std::vector<TBound>* params;
  TPgValueSettings settings;
  static void Write(void* data, TPgSQLNet& net, Integer index, const TPgSQLItemDesc&) {
    auto* run = static_cast<TBinaryRun*>(data);
    const TBound& p = (*run->params)[index];
    TPgBinaryConverter::WriteValue(p.value, net, true, run->settings, nullptr, p.subType, p.dataType);
  }
};

// The first row's values as wire bytes ("<null>" for a null), parameters written by the binary
// converter.
inline std::vector<std::string> Row(test::TTestProtocol& protocol, const String& sql,
                                    const std::vector<Integer>& types, const std::vector<TBound>& params,
                                    bool binaryResults, const TPgValueSettings& settings = {}) {
  TPgSQLStatement statement;
  protocol.PrepareStatement(statement, sql, types, kPgKindSelect);
  for (size_t i = 0; i < statement.Params.size(); ++i)
    statement.Params[i].FormatCode = i < params.size() && params[i].textFormat ? 0 : 1;
  for (auto& f : statement.Fields) f.FormatCode = binaryResults ? 1 : 0;
  TBinaryRun run{&params, settings};
  protocol.BindAndExecute(statement, true, TBinaryRun::Write, &run);
  std::vector<std::string> values(statement.FieldCount());
  const auto keep = [](void* object, TPgBufferProvider& provider, Integer length, Integer column, Integer,
                       void*) {
    auto& row = *static_cast<std::vector<std::string>*>(object);
    if (length < 0) {
      row[column] = "<null>";
      return;
    }
    std::string bytes(static_cast<size_t>(length), '\0');
    if (length > 0) provider.ReadBytes(bytes.data(), 0, length);
    row[column] = bytes;
  };
  protocol.FetchRows(statement, 1, keep, &values, nullptr, 0);
  protocol.UnprepareStatement(statement);
  return values;
}

}  // namespace halvoy::test
