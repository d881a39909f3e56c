// Whatever bytes a value carries, the binary and text readers store it or raise a conversion
// error, taking no byte past the value: never a crash, an over-read or another exception. The
// date-time and numeric text readers and the escaping take the same bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Common/base/Encoding.h"
#include "Common/store/Blob.h"
#include "Common/store/MemDataTypes.h"
#include "PostgreSql/client/PgLargeObject.h"
#include "PostgreSql/gis/PgGisOmni.h"
#include "PostgreSql/values/PgConverters.h"
#include "PostgreSql/values/PgDataTypes.h"
#include "PostgreSql/values/PgGeometric.h"
#include "PostgreSql/values/PgInterval.h"
#include "PostgreSql/values/PgNumeric.h"
#include "PostgreSql/values/PgRow.h"
#include "tests/PostgreSql/PgMemoryProvider.h"
#include "tests/support/LibraryScope.h"

namespace {

using namespace halvoy;

struct TKind {
  Word dataType;
  Word subDataType;
};

constexpr TKind kKinds[] = {
    {dtAnsiText, 0},
    {dtWideText, 0},
    {dtFixedAnsiText, 0},
    {dtGuid, 0},
    {dtInt16, 0},
    {dtInt32, 0},
    {dtInt64, 0},
    {dtInt16, dtPgNumeric},
    {dtInt32, dtPgNumeric},
    {dtInt64, dtPgNumeric},
    {dtSingle, 0},
    {dtDouble, 0},
    {dtDouble, dtPgNumeric},
    {dtDouble, dtPgSingle},
    {dtCurrency, 0},
    {dtBcd, 0},
    {dtFmtBcd, 0},
    {dtDate, 0},
    {dtTime, 0},
    {dtTime, dtPgTimeTZ},
    {dtDateTime, 0},
    {dtDateTime, dtPgTimeStampTZ},
    {dtSqlTimeStamp, 0},
    {dtSqlTimeStamp, dtPgTimeTZ},
    {dtBoolean, 0},
    {dtBlob, 0},
    {dtMemo, 0},
    {dtMemo, dtPgJsonb},
    {dtWideMemo, 0},
    {dtPgDate, 0},
    {dtPgTime, 0},
    {dtPgTime, dtPgTimeTZ},
    {dtPgTimeStamp, 0},
    {dtPgTimeStampTZ, 0},
    {dtPgInterval, 0},
    {dtPgPoint, 0},
    {dtPgLSeg, 0},
    {dtPgBox, 0},
    {dtPgPath, 0},
    {dtPgPolygon, 0},
    {dtPgCircle, 0},
    {dtPgLine, 0},
    {dtPgGisGeometry, 0},
    {dtObject, 0},
    {dtCursor, 0},
    {dtPgLargeObject, 0},
};

// A row of (integer, text, varchar(3), a nested row of (text, interval, and a uuid, bits and a box
// kept as text), point, date, boolean).
TPgRowType* FuzzRowType() {
  static TPgRowType* type = [] {
    auto* inner = Create<TPgRowType>(1u);
    inner->AddPgAttribute("t", 25, dtAnsiTextRef);
    inner->AddPgAttribute("i", 1186, dtPgInterval);
    // Kept as text, read from their own binary forms.
    inner->AddPgAttribute("u", 2950, dtAnsiText, dtGuid, 38);
    inner->AddPgAttribute("v", 1562, dtAnsiTextRef, dtPgVarBit);
    inner->AddPgAttribute("g", 603, dtAnsiTextRef, dtPgBox);
    inner->EndAttributes();
    auto* outer = Create<TPgRowType>(2u);
    outer->AddPgAttribute("n", 23, dtInt32);
    outer->AddPgAttribute("s", 25, dtWideTextRef);
    outer->AddPgAttribute("c", 1043, dtAnsiText, 0, 3);
    outer->AddPgAttribute("r", 1, dtObject, 0, 0, 0, inner);
    outer->AddPgAttribute("p", 600, dtPgPoint);
    outer->AddPgAttribute("d", 1082, dtDate);
    outer->AddPgAttribute("b", 16, dtBoolean);
    outer->EndAttributes();
    inner->Release();
    return outer;
  }();
  return type;
}

void ReadOne(const TKind& kind, bool text, const TPgValueSettings& settings, const std::string& value) {
  test::TPgMemoryProvider provider(value);
  // Room for any decoding of the value: the widest is a UTF-16 character per byte and braces.
  std::vector<std::uint64_t> buffer(value.size() / 2 + 16);
  void* dest = buffer.data();
  auto blob = MakeOwned<TBlob>(kind.dataType == dtWideMemo);
  auto date = MakeOwned<TPgDate>();
  auto time = MakeOwned<TPgTime>();
  auto stamp = MakeOwned<TPgTimeStamp>();
  auto interval = MakeOwned<TPgInterval>();
  auto geometry = MakeOwned<TPgGisGeometry>();
  TOwned<TPgGeometric> geometric(CreatePgGeometric(kind.dataType));
  auto row = MakeOwned<TPgRow>(FuzzRowType());
  auto cursor = MakeOwned<TPgRefCursor>();
  auto largeObject = MakeOwned<TPgSQLLargeObject>();
  TObject* object = geometric.get();
  switch (kind.dataType) {
    case dtBlob:
    case dtMemo:
    case dtWideMemo: object = blob.get(); break;
    case dtPgDate: object = date.get(); break;
    case dtPgTime: object = time.get(); break;
    case dtPgTimeStamp:
    case dtPgTimeStampTZ: object = stamp.get(); break;
    case dtPgInterval: object = interval.get(); break;
    case dtPgGisGeometry: object = geometry.get(); break;
    case dtObject: object = row.get(); break;
    case dtCursor: object = cursor.get(); break;
    case dtPgLargeObject: object = largeObject.get(); break;
    default: break;
  }
  if (object != nullptr) dest = &object;
  Integer size = static_cast<Integer>(value.size());
  try {
    if (text) {
      TPgTextConverter::ReadValue(provider, size, settings, (value.size() & 1) != 0, kind.subDataType,
                                  kind.dataType, dest);
    } else {
      TPgBinaryConverter::ReadValue(provider, size, settings, (value.size() & 1) != 0, kind.subDataType,
                                    kind.dataType, dest);
    }
  } catch (const EConvertError&) {
  } catch (const EInvalidCast&) {
  } catch (const EPgGisError&) {
  }
}

// The bytes of the character at i as the server counts them in a client encoding (0: one whose
// characters are all high bytes or one byte).
size_t ServerCharBytes(Cardinal codePage, std::string_view s, size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  if (codePage == 0 || b < 0x80) return 1;
  if (codePage == 932 && b >= 0xA1 && b <= 0xDF) return 1;
  if (codePage == 54936 && i + 1 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '9') return 4;
  return 2;
}

// A quoted literal, read as the server reads it, ends at its last byte: no value ends it early.
void CheckOneLiteral(std::string_view s, Cardinal codePage) {
  size_t i = !s.empty() && s[0] == 'E' ? 1 : 0;
  const bool escapes = i == 1;
  if (i >= s.size() || s[i] != '\'') __builtin_trap();
  ++i;
  while (i < s.size()) {
    const char c = s[i];
    if (static_cast<unsigned char>(c) >= 0x80) {
      i += ServerCharBytes(codePage, s, i);
    } else if (escapes && c == '\\') {
      i += 1 + (i + 1 < s.size() ? ServerCharBytes(codePage, s, i + 1) : 0);
    } else if (c == '\'' && i + 1 < s.size() && s[i + 1] == '\'') {
      i += 2;
    } else if (c == '\'') {
      if (i + 1 != s.size()) __builtin_trap();
      return;
    } else {
      ++i;
    }
  }
  __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static test::TLibraryScope<test::TLibrary::PostgreSql> libraries;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // The first byte picks the kind and the form, the second the server's settings.
  const TKind& kind = kKinds[data[0] % std::size(kKinds)];
  const bool text = (data[0] & 0x80) != 0;
  TPgValueSettings settings;
  settings.IntegerDateTimes = (data[1] & 1) == 0;
  settings.MoneyIs64Bit = (data[1] & 2) == 0;
  settings.MoneyFractionDigits = (data[1] >> 2) & 3;
  settings.UuidWithBraces = (data[1] & 16) != 0;
  settings.ByteaHexOutput = (data[1] & 32) != 0;
  settings.DateOrder = (data[1] >> 6) % 3;
  settings.DateStyle = data[0] % 5;
  const std::string value(reinterpret_cast<const char*>(data) + 2, size - 2);
  ReadOne(kind, text, settings, value);

  // The text readers on their own.
  try {
    Integer days, zone;
    Int64 ticks;
    TCustomPgTimeStamp::ParseDateTime(value, settings.DateOrder, settings.DateStyle, settings.DateStyle != 0,
                                      (data[1] & 1) != 0, (data[1] & 2) != 0 || (data[1] & 1) == 0, days,
                                      ticks, zone);
  } catch (const EConvertError&) {
  }
  try {
    PgNumericFromText(value);
  } catch (const EConvertError&) {
  }
  try {
    Integer months, days;
    Double seconds;
    TPgInterval::Parse(value, months, days, seconds);
    TPgInterval::ToString(months, days, seconds);
  } catch (const EConvertError&) {
  }
  // A row read from its composite text writes a text that reads back the same.
  try {
    auto row = MakeOwned<TPgRow>(FuzzRowType());
    row->SetAsString(value);
    const String text = row->GetAsString();
    auto again = MakeOwned<TPgRow>(FuzzRowType());
    again->SetAsString(text);
    if (again->GetAsString() != text) __builtin_trap();
  } catch (const EConvertError&) {
  }
  TPgTextOptions options;
  options.Quote = (data[1] & 1) != 0;
  options.EscapeWithoutQuotes = (data[1] & 2) != 0;
  options.Octal = (data[1] & 4) != 0;
  try {
    TPgTextConverter::EscapeBytes(value, (data[1] & 8) != 0, options);
  } catch (const EConvertError&) {
  }
  // Quoted in a client encoding whose characters may end in a backslash or a quote byte.
  static constexpr Cardinal kCodePages[] = {949, 932, 936, 950, 54936, 65001};
  const Cardinal codePage = kCodePages[(data[1] >> 4) % std::size(kCodePages)];
  TPgTextOptions quoted;
  quoted.Quote = true;
  quoted.ClientEncoding = Encoding::GetEncoding(codePage);
  quoted.ClientIsServerEncoding = false;
  quoted.Octal = (data[1] & 4) != 0;
  try {
    CheckOneLiteral(TPgTextConverter::EscapeBytes(value, (data[1] & 8) != 0, quoted),
                    codePage == 65001 ? 0 : codePage);
  } catch (const EConvertError&) {
  }
  return 0;
}
