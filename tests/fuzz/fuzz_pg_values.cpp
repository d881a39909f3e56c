// Whatever bytes a value carries, the binary and text readers store it or raise a conversion
// error, taking no byte past the value: never a crash, an over-read or another exception. The
// date-time and numeric text readers and the escaping take the same bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Common/store/Blob.h"
#include "Common/store/MemDataTypes.h"
#include "PostgreSql/PgConverters.h"
#include "PostgreSql/PgDataTypes.h"
#include "PostgreSql/PgNumeric.h"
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
};

void ReadOne(const TKind& kind, bool text, const TPgValueSettings& settings, const std::string& value) {
  test::TPgMemoryProvider provider(value);
  // Room for any decoding of the value: the widest is a UTF-16 character per byte and braces.
  std::vector<std::uint64_t> buffer(value.size() / 2 + 16);
  void* dest = buffer.data();
  auto blob = MakeOwned<TBlob>(kind.dataType == dtWideMemo);
  auto date = MakeOwned<TPgDate>();
  auto time = MakeOwned<TPgTime>();
  auto stamp = MakeOwned<TPgTimeStamp>();
  TObject* object = nullptr;
  switch (kind.dataType) {
    case dtBlob:
    case dtMemo:
    case dtWideMemo: object = blob.get(); break;
    case dtPgDate: object = date.get(); break;
    case dtPgTime: object = time.get(); break;
    case dtPgTimeStamp:
    case dtPgTimeStampTZ: object = stamp.get(); break;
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
  }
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
  TPgTextOptions options;
  options.Quote = (data[1] & 1) != 0;
  options.EscapeWithoutQuotes = (data[1] & 2) != 0;
  options.Octal = (data[1] & 4) != 0;
  TPgTextConverter::EscapeBytes(value, (data[1] & 8) != 0, options);
  return 0;
}
