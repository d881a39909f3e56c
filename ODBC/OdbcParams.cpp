// Parameter binding: the value buffers of the parameters in the C layouts, the values written
// into them and read back, and the values sent at execution time.
#include <algorithm>
#include <cstring>

#include "Common/CommonConsts.h"
#include "Common/store/Blob.h"
#include "Common/store/MemData.h"
#include "Common/store/MemDataTypes.h"
#include "ODBC/OdbcCommand.h"
#include "ODBC/OdbcValues.h"
#include "platform/db/DbConsts.h"
#include "platform/rtl/AnsiStrings.h"
#include "platform/rtl/Bcd.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/FmtBcdVariant.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/LiteralFormatSettings.h"
#include "platform/rtl/StrUtils.h"

namespace halvoy {

using namespace odbc;

// A parameter keeps its rows in one block, buffer_, cut into items of item_size_ bytes, with one
// entry per row in indicators_ for the length or a marker such as SQL_NULL_DATA. BindParams gives
// the driver the addresses of both, and the driver uses them at execution, so they must not be
// reallocated between binding and execution.
HALVOY_CLASS_IMPL(TODBCParamDesc, TParamDesc)

namespace {

// Item width for decimals, which travel as text. ReadValues leaves the last byte out, so at most
// 40 characters come back.
constexpr Integer kBcdTextSize = 41;
// 32 digits, 4 hyphens and 2 braces. No byte is left for a terminator, as the indicator carries
// the length.
constexpr Integer kGuidTextSize = 38;

bool IsBlobType(Word dataType) { return dataType == dtBlob || dataType == dtMemo || dataType == dtWideMemo; }

// Copies bytes because an item is a plain byte address with no promise of alignment for T. The
// size of T has to match the item size from AllocBuffer: a 4-byte value put into a dtInt16 item
// would run into the next row.
template <class T>
void Put(Byte* item, T value) {
  std::memcpy(item, &value, sizeof value);
}

// The bytes of a byte array variant; false for another kind of value.
bool ArrayBytes(const Variant& value, TBytes& bytes) {
  // The output vector is left untouched here, so callers go on to treat the value as text or as a
  // blob.
  if (!VarIsArray(value)) return false;
  if (VarArrayDimCount(value) != 1) throw Exception(SCannotConvertType);
  const Integer low = VarArrayLowBound(value, 1);
  const Integer high = VarArrayHighBound(value, 1);
  bytes.clear();
  // Both bounds are inclusive: 0 to 2 gives three bytes, and an empty array, whose high bound lies
  // below the low one, gives none but still counts as an array. Elements are narrowed to a byte,
  // so 300 is stored as 44.
  for (Integer i = low; i <= high; ++i)
    bytes.push_back(static_cast<Byte>(VarToInteger(VarArrayGet(value, {i}))));
  return true;
}

}  // namespace

// ---- Buffers -------------------------------------------------------------------------------------

void TODBCParamDesc::FreeBuffer() {
  buffer_.clear();
  buffer_.shrink_to_fit();
  indicators_.clear();
  indicators_.shrink_to_fit();
  // No allocation sets -1, so it stays distinct from the 0 that a dtUnknown parameter gets.
  item_size_ = -1;
}

void TODBCParamDesc::ClearArrayValue() {
  FreeBuffer();
  TParamDesc::ClearArrayValue();
}

void TODBCParamDesc::SetDataType(Word value) {
  // The type decides the item width, for example 4 bytes for dtInt32 and 8 for dtDouble. The
  // comparison needs the old type, so it comes before the base setter.
  if (value != GetDataType()) FreeBuffer();
  TParamDesc::SetDataType(value);
}

void TODBCParamDesc::SetParamType(TParamType value) {
  // WriteValues is skipped for output parameters, so indicators left from an input use would
  // survive. A new buffer starts with all rows null.
  if (value != GetParamType()) FreeBuffer();
  TParamDesc::SetParamType(value);
}

void TODBCParamDesc::SetSize(Integer value) {
  if (value != GetSize()) {
    // Just these types derive their item width from the size. The other types keep their buffer,
    // and the blob pieces are resized in BindParams.
    switch (GetDataType()) {
      case dtAnsiText:
      case dtWideText:
      case dtFixedAnsiText:
      case dtFixedWideText:
      case dtFixedBytes:
      case dtVarBytes: FreeBuffer(); break;
      default: break;
    }
  }
  TParamDesc::SetSize(value);
}

Integer TODBCParamDesc::StringRoom(Integer items, Integer offset) {
  // A declared size wins without a look at the values; longer ones are cut when they are written.
  if (GetSize() > 0) return GetSize();
  // Without a declared size the longest value of the batch decides, but not less than the minimum.
  // The result leaves out the terminator and is doubled to bytes by the callers for wide text.
  // With line break conversion a value of 30 needs room for 60.
  Integer room = GetMinStringSize();
  for (Integer i = 0; i < items; ++i) {
    const Variant value = ItemValue(offset + i);
    if (VarIsNull(value) || VarIsEmpty(value)) continue;
    TBytes bytes;
    const Integer length = ArrayBytes(value, bytes)      ? static_cast<Integer>(bytes.size())
                           : VarType(value) == varOleStr ? static_cast<Integer>(VarToWideStr(value).size())
                                                         : static_cast<Integer>(VarToStr(value).size());
    // Line breaks may grow on the way back.
    room = std::max(room, GetConvertEOL() ? 2 * length : length);
  }
  return room;
}

bool TODBCParamDesc::HasRoom(Integer items, Integer offset) {
  // A changed size has already dropped the buffer in SetSize, so an existing one fits.
  if (GetSize() > 0) return true;
  // The sums here must mirror those in AllocBuffer. An item of 21 bytes holds 20 characters; a new
  // value of 25 needs 26 bytes, so the answer is false and the buffer is made again.
  switch (GetDataType()) {
    case dtAnsiText:
    case dtFixedAnsiText:
    case dtFixedBytes:
    case dtVarBytes: return StringRoom(items, offset) + 1 <= item_size_;
    case dtWideText:
    case dtFixedWideText: return StringRoom(items, offset) * 2 + 2 <= item_size_;
    default: return true;
  }
}

void TODBCParamDesc::AllocBuffer(Integer items) {
  // A command without a batch still needs one row.
  items = std::max(items, 1);
  // Row 0 of the buffer stands for this row of the array value. A parameter outside a command
  // starts at 0.
  const Integer offset = GetCommand() != nullptr ? GetCommand()->BatchOffset() : 0;
  // Buffers for fewer rows than a later batch has are made again: they would be written past.
  // So are those of an unsized parameter whose new values are longer: they would be cut.
  if (Allocated() && static_cast<Integer>(indicators_.size()) >= items && HasRoom(items, offset)) return;
  Integer size = 0;
  switch (GetDataType()) {
    case dtUnknown: size = 0; break;
    case dtAnsiText:
    case dtFixedAnsiText:
    case dtFixedBytes:
    case dtVarBytes: size = StringRoom(items, offset) + 1; break;
    case dtWideText:
    case dtFixedWideText: size = StringRoom(items, offset) * 2 + 2; break;
    case dtInt8:
    case dtUInt8: size = 1; break;
    case dtInt16:
    case dtUInt16:
    case dtBoolean: size = 2; break;
    case dtInt32:
    case dtUInt32: size = 4; break;
    // From here on the items are 8 bytes, and that includes dtSingle, because WriteValues and
    // ReadValues move it as a double.
    case dtInt64:
    case dtUInt64:
    case dtSingle:
    case dtDouble:
    case dtCurrency: size = 8; break;
    case dtBcd:
    case dtFmtBcd: size = kBcdTextSize; break;
    // Sizes of the ODBC structures: a date or a time is three 2-byte fields, and a timestamp is
    // six of them plus a 4-byte fraction, 16 in all.
    case dtDate:
    case dtTime: size = 6; break;
    case dtDateTime:
    case dtSqlTimeStamp: size = 16; break;
    // A placeholder: the content stays in the blob's pieces or is sent at execution.
    case dtBlob:
    case dtMemo: size = 1; break;
    case dtWideMemo: size = 2; break;
    case dtGuid: size = kGuidTextSize; break;
    default: throw Exception(SDataTypeNotSupported);
  }
  item_size_ = size;
  buffer_.assign(static_cast<std::size_t>(size) * items, 0);
  // An output row that the driver leaves alone therefore reads back as null.
  indicators_.assign(static_cast<std::size_t>(items), SQL_NULL_DATA);
}

// The index counts from the start of the array value, so callers add the batch offset. Null means
// the row holds no object, for instance plain text, and the caller decides whether that is
// allowed; an object of another class throws.
TBlob* TODBCParamDesc::GetBlob(Integer index) {
  const Variant value = ItemValue(index);
  if (value.VType() != varByRef) return nullptr;
  TSharedObject* object = TSharedObject::FromVariant(value);
  if (object == nullptr) return nullptr;
  auto* blob = dynamic_cast<TBlob*>(object);
  if (blob == nullptr) throw Exception(SCannotConvertType);
  return blob;
}

// Adds no terminator and puts the length into the indicator: "12.5" leaves 4 there. Text longer
// than the item is cut.
void TODBCParamDesc::WriteAnsiText(Integer item, const String& text) {
  const std::size_t n = std::min(text.size(), static_cast<std::size_t>(item_size_));
  std::memcpy(Item(item), text.data(), n);
  indicators_[static_cast<std::size_t>(item)] = static_cast<SQLLEN>(n);
}

// ---- Writing and reading values ------------------------------------------------------------------

TODBCWriteInfo TODBCParamDesc::WriteValues(Integer items, Integer offset) {
  // AllocBuffer must have run for at least this many rows. Array row offset + i goes into buffer
  // row i, so with an offset of 100 the value of row 103 lands in item 3. The result gathers what
  // BindParams must know about the rows as a whole.
  TODBCWriteInfo info;
  const Word dataType = GetDataType();
  for (Integer i = 0; i < items; ++i) {
    const Variant value = ItemValue(offset + i);
    SQLLEN& indicator = indicators_[static_cast<std::size_t>(i)];
    // The indicator alone marks the null; the old bytes of the item may stay.
    if (dataType == dtUnknown || VarIsNull(value) || VarIsEmpty(value)) {
      indicator = SQL_NULL_DATA;
      continue;
    }
    Byte* item = Item(i);
    // Clears a null marker from an earlier batch. Fixed-width types need no length, so 0 stays for
    // them, while the variable ones set theirs below.
    indicator = 0;
    switch (dataType) {
      case dtAnsiText:
      case dtFixedAnsiText: {
        const String text = VarToStr(value);
        // One byte is kept back for the terminator, so an item of 21 bytes takes 20.
        const auto room = static_cast<std::size_t>(item_size_ - 1);
        auto* dest = reinterpret_cast<char*>(item);
        Integer length;
        if (GetConvertEOL()) {
          length = CollapseLineBreaksA(text.data(), static_cast<Integer>(text.size()), dest,
                                       static_cast<Integer>(room));
        } else {
          length = static_cast<Integer>(AnsiCutLength(text, room));
          std::memcpy(dest, text.data(), static_cast<std::size_t>(length));
        }
        dest[length] = 0;
        indicator = length;
        break;
      }
      case dtWideText:
      case dtFixedWideText: {
        const WideString text = VarToWideStr(value);
        // Counted in UTF-16 units after the 2-byte terminator: an item of 42 bytes takes 20.
        const auto room = static_cast<std::size_t>((item_size_ - 2) / 2);
        auto* dest = reinterpret_cast<char16_t*>(item);
        Integer length;
        if (GetConvertEOL()) {
          length = CollapseLineBreaksW(text.data(), static_cast<Integer>(text.size()), dest,
                                       static_cast<Integer>(room));
        } else {
          std::size_t n = std::min(text.size(), room);
          // Never half a surrogate pair.
          if (n > 0 && n < text.size() && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
          std::memcpy(dest, text.data(), n * 2);
          length = static_cast<Integer>(n);
        }
        dest[length] = 0;
        // ODBC counts wide text in bytes as well, so 5 units give 10.
        indicator = length * 2;
        break;
      }
      case dtInt8: Put(item, static_cast<std::int8_t>(VarToInteger(value))); break;
      case dtInt16: Put(item, static_cast<std::int16_t>(VarToInteger(value))); break;
      case dtInt32: Put(item, static_cast<std::int32_t>(VarToInteger(value))); break;
      case dtUInt8: Put(item, static_cast<std::uint8_t>(VarToInteger(value))); break;
      case dtUInt16: Put(item, static_cast<std::uint16_t>(VarToInteger(value))); break;
      case dtInt64: Put(item, VarToInt64(value)); break;
      // Goes through 64 bits because values above 2147483647 do not fit Integer.
      case dtUInt32: Put(item, static_cast<std::uint32_t>(VarToInt64(value))); break;
      case dtUInt64: Put(item, VarToUInt64(value)); break;
      case dtSingle:
      case dtDouble:
      case dtCurrency: Put(item, VarToDouble(value)); break;
      // ReadValues parses with the same format settings, so text written here can be read back.
      case dtBcd: WriteAnsiText(i, CurrToStr(VarToCurrency(value), LiteralFormatSettings())); break;
      case dtFmtBcd: {
        const TBcd bcd = VarIsFMTBcd(value) ? VarToBcd(value) : StrToBcd(VarToStr(value));
        WriteAnsiText(i, BcdToStr(bcd, LiteralFormatSettings()));
        // One binding describes all rows, so the largest precision and scale are kept: 123.45 and
        // 1.5 together give 5 and 2.
        info.Precision = std::max<Integer>(info.Precision, BcdPrecision(bcd));
        info.Scale = std::max<Integer>(info.Scale, BcdScale(bcd));
        break;
      }
      case dtDate: {
        Word year, month, day;
        DecodeDate(VarToDateTime(value), year, month, day);
        Put(item, SQL_DATE_STRUCT{static_cast<SQLSMALLINT>(year), month, day});
        break;
      }
      case dtTime: {
        Word hour, minute, second, msec;
        DecodeTime(VarToDateTime(value), hour, minute, second, msec);
        // The ODBC time structure has no field for fractions, so the milliseconds are dropped.
        Put(item, SQL_TIME_STRUCT{hour, minute, second});
        break;
      }
      case dtDateTime:
      case dtSqlTimeStamp: {
        Word year, month, day, hour, minute, second, msec;
        DecodeDateTime(VarToDateTime(value), year, month, day, hour, minute, second, msec);
        // The fraction counts billionths of a second: 250 ms becomes 250000000. With the flag off,
        // whole seconds are sent.
        const SQLUINTEGER fraction = timestamp_fractions_ ? static_cast<SQLUINTEGER>(msec) * 1000000u : 0;
        Put(item,
            SQL_TIMESTAMP_STRUCT{static_cast<SQLSMALLINT>(year), month, day, hour, minute, second, fraction});
        break;
      }
      // True is -1, all 16 bits set; on the way back every nonzero value counts as true.
      case dtBoolean: Put(item, static_cast<std::int16_t>(VarToBoolean(value) ? -1 : 0)); break;
      case dtFixedBytes:
      case dtVarBytes: {
        TBytes bytes;
        // A value that is no array is sent as the bytes of its text.
        if (!ArrayBytes(value, bytes)) {
          const String text = VarToStr(value);
          bytes.assign(text.begin(), text.end());
        }
        const std::size_t n = std::min(bytes.size(), static_cast<std::size_t>(item_size_));
        // An empty vector may have no data pointer, hence the test. The indicator is then 0, which
        // means an empty value and not null.
        if (n > 0) std::memcpy(item, bytes.data(), n);
        indicator = static_cast<SQLLEN>(n);
        break;
      }
      case dtBlob:
      case dtMemo:
      case dtWideMemo: {
        TBlob* blob = GetBlob(offset + i);
        // An empty blob is sent as null. A row that holds plain text has no blob and goes on to
        // the next test.
        if (blob != nullptr && blob->GetSize() == 0) {
          indicator = SQL_NULL_DATA;
        } else if (GetParamType() == ptInput || GetParamType() == ptUnknown) {
          // Input content is not copied here: the marker makes the driver ask for it, and
          // PutDataLoop answers.
          indicator = SQL_DATA_AT_EXEC;
          info.DataAtExec = true;
        } else {
          // Other directions bind the blob's own memory, so there has to be a blob, and its length
          // goes into the indicator.
          if (blob == nullptr) throw Exception(SCannotConvertType);
          indicator = blob->GetSize();
        }
        break;
      }
      case dtGuid: WriteAnsiText(i, VarToStr(value)); break;
      default: throw Exception(SDataTypeNotSupported);
    }
  }
  return info;
}

void TODBCParamDesc::SetItemResult(Integer index, const Variant& value) {
  // A parameter with fewer than two rows holds a plain value rather than an array, so the result
  // replaces it whole.
  if (GetArraySize() < 2)
    SetValue(value);
  else
    SetItemValue(index, value);
}

void TODBCParamDesc::ReadValues(Integer items, Integer offset) {
  const Word dataType = GetDataType();
  // Also bounded by the rows that were allocated, so a larger count does not read past the
  // indicators.
  for (Integer i = 0; i < items && i < static_cast<Integer>(indicators_.size()); ++i) {
    const SQLLEN indicator = indicators_[static_cast<std::size_t>(i)];
    // A null row stands for itself only: the rows after it keep their values.
    if (indicator == SQL_NULL_DATA) {
      // This holds for blobs too: the value becomes Null instead of an emptied blob.
      SetItemResult(offset + i, Null());
      continue;
    }
    const Byte* item = Item(i);
    // The driver reports the whole length of a value it had to cut: only the item is there.
    const SQLLEN n = std::clamp<SQLLEN>(indicator, 0, item_size_);
    Variant result;
    switch (dataType) {
      case dtAnsiText:
      case dtFixedAnsiText: {
        const auto* text = reinterpret_cast<const char*>(item);
        // The driver spends the last byte on the terminator. With an item of 11 bytes and a
        // reported length of 25, n is 11 and 10 characters are taken.
        const auto length = static_cast<Integer>(std::min<SQLLEN>(n, item_size_ - 1));
        if (GetConvertEOL()) {
          // Sized for the worst case, where each character is a line break that grows to two; the
          // resize then cuts it to the length really produced.
          String expanded(static_cast<std::size_t>(2 * std::max(GetSize(), length)) + 1, '\0');
          expanded.resize(static_cast<std::size_t>(
              ExpandLineBreaksA(text, length, expanded.data(), static_cast<Integer>(expanded.size()) - 1)));
          result = expanded;
        } else {
          result = String(text, static_cast<std::size_t>(length));
        }
        break;
      }
      case dtWideText:
      case dtFixedWideText: {
        const auto* text = reinterpret_cast<const char16_t*>(item);
        // The length arrives in bytes: the 2-byte terminator is taken off the limit first, then
        // the rest is halved into UTF-16 units.
        const auto length = static_cast<Integer>(std::min<SQLLEN>(n, item_size_ - 2) / 2);
        if (GetConvertEOL()) {
          WideString expanded(static_cast<std::size_t>(2 * std::max(GetSize(), length)) + 1, u'\0');
          expanded.resize(static_cast<std::size_t>(
              ExpandLineBreaksW(text, length, expanded.data(), static_cast<Integer>(expanded.size()) - 1)));
          result = expanded;
        } else {
          result = WideString(text, static_cast<std::size_t>(length));
        }
        break;
      }
      case dtInt8: result = Integer{Load<std::int8_t>(item)}; break;
      case dtInt16: result = Integer{Load<std::int16_t>(item)}; break;
      case dtInt32: result = Integer{Load<std::int32_t>(item)}; break;
      case dtInt64: result = Load<Int64>(item); break;
      case dtUInt8: result = Integer{Load<std::uint8_t>(item)}; break;
      case dtUInt16: result = Integer{Load<std::uint16_t>(item)}; break;
      // Widened to 64 bits so that values above 2147483647 stay positive.
      case dtUInt32: result = Int64{Load<std::uint32_t>(item)}; break;
      case dtUInt64: result = Load<Int64>(item); break;
      case dtSingle:
      case dtDouble:
      case dtCurrency: result = Load<double>(item); break;
      case dtBcd:
      case dtFmtBcd: {
        const String text(reinterpret_cast<const char*>(item),
                          static_cast<std::size_t>(std::min<SQLLEN>(n, item_size_ - 1)));
        // Text that does not parse gives a default value rather than an exception.
        if (dataType == dtBcd) {
          Currency value;
          result = TryStrToCurr(text, value, LiteralFormatSettings()) ? Variant(value) : Variant(Currency());
        } else {
          TBcd value;
          result = TryStrToBcd(text, value, LiteralFormatSettings()) ? VarFMTBcdCreate(value)
                                                                     : VarFMTBcdCreate(TBcd());
        }
        break;
      }
      case dtDate: result = DateValue(Load<SQL_DATE_STRUCT>(item)); break;
      case dtTime: result = TimeValue(Load<SQL_TIME_STRUCT>(item)); break;
      case dtDateTime:
      case dtSqlTimeStamp: result = TimeStampValue(Load<SQL_TIMESTAMP_STRUCT>(item)); break;
      case dtBoolean: result = Load<std::int16_t>(item) != 0; break;
      case dtFixedBytes:
      case dtVarBytes: result = BytesToVarArray(item, static_cast<std::size_t>(n)); break;
      case dtBlob:
      case dtMemo:
      case dtWideMemo: {
        // The driver wrote straight into the first piece bound by BindParams, so only its used
        // length is set. For a piece of 8000 bytes and a reported 20000, Used becomes 8000.
        if (TBlob* blob = GetBlob(offset + i); blob != nullptr && blob->GetFirstPiece() != nullptr) {
          PPieceHeader piece = blob->GetFirstPiece();
          // No total: the driver filled the piece.
          piece->Used = indicator == SQL_NO_TOTAL
                            ? piece->Size
                            : static_cast<Integer>(std::clamp<SQLLEN>(indicator, 0, piece->Size));
          blob->Data()->ForgetPosition();
        }
        // The parameter already holds this blob, so there is no result to store.
        continue;
      }
      case dtGuid: {
        String text(reinterpret_cast<const char*>(item), static_cast<std::size_t>(n));
        // Drivers may leave out the braces; adding them gives callers one form for both.
        if (text.empty() || text[0] != '{') text = "{" + text + "}";
        result = text;
        break;
      }
      default: throw Exception(SDataTypeNotSupported);
    }
    SetItemResult(offset + i, result);
  }
}

// ---- Binding and data at execution ---------------------------------------------------------------

void TODBCCommand::BindParams() {
  // Positions from an earlier execution must not count for this one.
  data_at_exec_.clear();
  TParamDescs* params = Params();
  const Integer items = std::max(BatchIters(), 1);
  const Integer offset = BatchOffset();
  TODBCCliAPI* api = CliAPI();
  for (Integer position = 0; position < params->Count(); ++position) {
    auto* param = dynamic_cast<TODBCParamDesc*>(params->GetItem(position));
    // ReadOutParams and PutDataLoop cast without a test and rely on this check.
    Assert(param != nullptr, "ODBC command with a parameter of another provider");
    // Comes first, because WriteValues fills this memory and the sizes below are taken from it.
    param->AllocBuffer(items);
    const TParamType direction = param->GetParamType();
    TODBCWriteInfo info;
    if (direction == ptUnknown || direction == ptInput || direction == ptInputOutput)
      info = param->WriteValues(items, offset);
    if (info.DataAtExec) data_at_exec_.push_back(position);

    // A local copy, since a blob may turn it into another text type further down.
    Word dataType = param->GetDataType();
    SQLULEN columnSize = static_cast<SQLULEN>(std::max(param->GetSize(), 0));
    SQLSMALLINT digits = static_cast<SQLSMALLINT>(param->GetScale());
    switch (dataType) {
      // Nothing but null is sent for this type, so any valid size will do.
      case dtUnknown: columnSize = 1; break;
      case dtBcd:
        // Minimums that a larger declared size or scale may exceed. The four decimals are those of
        // Currency.
        columnSize = std::max<SQLULEN>(columnSize, 18);
        digits = std::max<SQLSMALLINT>(digits, 4);
        break;
      case dtFmtBcd:
        // The declared values are raised to what WriteValues found, so the widest number of the
        // batch is covered.
        columnSize = std::max<SQLULEN>(columnSize, static_cast<SQLULEN>(info.Precision));
        digits = std::max<SQLSMALLINT>(digits, static_cast<SQLSMALLINT>(info.Scale));
        break;
      case dtAnsiText:
      case dtFixedAnsiText:
      case dtWideText:
      case dtFixedWideText:
      case dtFixedBytes:
      case dtVarBytes:
        // Without a declared size the item's width less the terminator byte is used, at least 1.
        if (columnSize == 0) columnSize = static_cast<SQLULEN>(std::max(param->ItemSize() - 1, 1));
        // For wide text the size comes from the item even when one was declared, in characters: 42
        // bytes give 20.
        if (dataType == dtWideText || dataType == dtFixedWideText) columnSize = (param->ItemSize() - 2) / 2;
        break;
      case dtBlob:
      case dtMemo:
      case dtWideMemo: columnSize = 0; break;
      default: break;
    }
    // Runs before the blob sizes are known, so it sees a column size of 0 for blobs.
    AdjustParamSize(columnSize, digits);

    SQLLEN bufferLength = std::max(param->ItemSize(), 0);
    // For data at execution the driver does not read through this pointer but returns it from
    // SQLParamData. The number starts at 1, and PutDataLoop subtracts it again.
    SQLPOINTER value = info.DataAtExec ? AttrValue(position + 1) : param->Buffer();
    if (IsBlobType(dataType)) {
      for (Integer i = 0; i < items; ++i) {
        TBlob* blob = param->GetBlob(offset + i);
        if (blob == nullptr) continue;
        // A text parameter follows the blob it holds, whichever of the two text types was
        // declared.
        if (dataType != dtBlob) dataType = blob->IsUnicode() ? dtWideMemo : dtMemo;
        columnSize = std::max<SQLULEN>(columnSize, static_cast<SQLULEN>(blob->GetSize()));
        if (info.DataAtExec) continue;
        if (direction == ptOutput || direction == ptInputOutput || direction == ptResult) {
          // The driver writes output into the first piece, so that piece must have the full
          // declared or default size, doubled for wide text.
          bufferLength = param->GetSize() > 0 ? param->GetSize() : kODBCDefaultParamSize;
          if (dataType == dtWideMemo) bufferLength *= 2;
          PPieceHeader piece = blob->GetFirstPiece();
          if (piece == nullptr) {
            blob->Data()->AppendPiece(TBlob::AllocPiece(static_cast<Integer>(bufferLength)));
          } else if (piece->Size < bufferLength) {
            blob->ReallocPiece(piece, static_cast<Integer>(bufferLength));
          }
          // Asked for again because making or growing the piece may have given it a new address.
          value = TDalBlobData::PieceData(blob->GetFirstPiece());
        } else if (PPieceHeader piece = blob->GetFirstPiece()) {
          value = TDalBlobData::PieceData(piece);
          bufferLength = piece->Used;
        }
      }
      // Without a blob the driver would be left with the placeholder item as its target, so a
      // missing one is refused before binding.
      if ((direction == ptOutput || direction == ptInputOutput || direction == ptResult) &&
          !info.DataAtExec) {
        for (Integer i = 0; i < items; ++i) {
          if (param->GetBlob(offset + i) == nullptr) throw Exception(SCannotConvertType);
        }
      }
      // No length is known, for example for plain text sent at execution, so the largest 32-bit
      // size is declared.
      if (columnSize == 0) columnSize = 2147483647;
    }
    // ptUnknown is bound as input, and ptResult shares the output kind.
    SQLSMALLINT ioType = SQL_PARAM_INPUT;
    if (direction == ptInputOutput) ioType = SQL_PARAM_INPUT_OUTPUT;
    if (direction == ptOutput || direction == ptResult) ioType = SQL_PARAM_OUTPUT;
    // ODBC numbers parameters from 1. The blob branch has to be done by now, as it may have
    // changed the type, the pointer and the buffer length.
    Check(api->SQLBindParameter(HSTMT(), static_cast<SQLUSMALLINT>(position + 1), ioType,
                                GetCDataType(dataType, param->GetSubDataType(), false),
                                GetSQLDataType(dataType, param->GetSubDataType()), columnSize, digits, value,
                                bufferLength, param->Indicators()));
  }
}

// Row count and batch offset must be the same as in BindParams, or results would go to other rows
// of the array value.
void TODBCCommand::ReadOutParams() {
  TParamDescs* params = Params();
  const Integer items = std::max(BatchIters(), 1);
  for (Integer position = 0; position < params->Count(); ++position) {
    auto* param = static_cast<TODBCParamDesc*>(params->GetItem(position));
    const TParamType direction = param->GetParamType();
    if (direction == ptInput || direction == ptUnknown || !param->Allocated()) continue;
    param->ReadValues(items, BatchOffset());
  }
}

// Answers the driver's requests after an execution that returned SQL_NEED_DATA. SQLParamData names
// the next parameter to send, and once all data is in, it returns the outcome of the execution
// itself, which is passed to the caller.
SQLRETURN TODBCCommand::PutDataLoop() {
  TODBCCliAPI* api = CliAPI();
  TParamDescs* params = Params();
  const Integer items = std::max(BatchIters(), 1);
  // The next row each parameter sends; rows that do not send at execution time are skipped, as
  // the driver skips them.
  std::vector<Integer> nextRow(static_cast<std::size_t>(params->Count()), 0);
  for (;;) {
    SQLPOINTER token = nullptr;
    const SQLRETURN code = api->SQLParamData(HSTMT(), &token);
    // Returned without Check, because a statement that touched no rows is not an error.
    if (code == SQL_NO_DATA) return code;
    if (code != SQL_NEED_DATA) {
      Check(code);
      return code;
    }
    // Undoes the + 1 from BindParams: token 3 is the parameter at index 2.
    const auto position = static_cast<Integer>(reinterpret_cast<std::intptr_t>(token)) - 1;
    Assert(position >= 0 && position < params->Count(), "Driver asked for data of an unknown parameter");
    auto* param = static_cast<TODBCParamDesc*>(params->GetItem(position));
    Integer& row = nextRow[static_cast<std::size_t>(position)];
    while (row < items && param->Indicators()[row] != SQL_DATA_AT_EXEC) ++row;
    Assert(row < items, "Driver asked for more data than was bound");
    const Variant value = *param->GetItemPtr(BatchOffset() + row);
    // Moved on before sending, so the next request for this parameter finds the following row. The
    // blob branch therefore uses row - 1.
    ++row;
    TBytes bytes;
    if (ArrayBytes(value, bytes)) {
      Check(api->SQLPutData(HSTMT(), bytes.data(), static_cast<SQLLEN>(bytes.size())));
    } else if (value.VType() == varByRef) {
      TBlob* blob = param->GetBlob(BatchOffset() + row - 1);
      if (blob == nullptr) throw Exception(SCannotConvertType);
      // Several calls in a row append to the same value, so a blob goes out piece by piece without
      // being joined in memory.
      for (PPieceHeader piece = blob->GetFirstPiece(); piece != nullptr; piece = piece->Next)
        Check(api->SQLPutData(HSTMT(), TDalBlobData::PieceData(piece), piece->Used));
    } else if (param->GetDataType() == dtWideMemo) {
      WideString text = VarToWideStr(value);
      // The length is in bytes, twice the number of UTF-16 units.
      Check(api->SQLPutData(HSTMT(), text.data(), static_cast<SQLLEN>(text.size() * 2)));
    } else {
      String text = VarToStr(value);
      // Empty text still makes one call with length 0, which sends an empty value.
      Check(api->SQLPutData(HSTMT(), text.data(), static_cast<SQLLEN>(text.size())));
    }
  }
}

}  // namespace halvoy
