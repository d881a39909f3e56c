// The record store: reading and writing field values in their stored and callers' forms.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Common/CommonConsts.h"
#include "Common/base/CLRClasses.h"
#include "Common/base/MemUtils.h"
#include "Common/base/SharedObject.h"
#include "Common/store/Blob.h"
#include "Common/store/DalFilter.h"
#include "Common/store/LineBreaks.h"
#include "Common/store/MemDataInt.h"
#include "Common/store/ObjectTypes.h"
#include "Common/store/StringHeap.h"
#include "platform/rtl/AnsiStrings.h"
#include "platform/rtl/Bcd.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FmtBcdVariant.h"
#include "platform/rtl/SqlTimeStamp.h"
#include "platform/rtl/SqlTimeStampVariant.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/VarUtils.h"

namespace halvoy {

namespace {

// Being noreturn lets the callers leave their result variable unset in the branch that ends here.
[[noreturn]] void CannotConvert() { throw EConvertError(SCannotConvertType); }

// Copies a fixed-size value; the usual sizes are copied inline rather than through a library call.
void CopyFixedValue(void* to, const void* from, std::size_t size) noexcept {
  switch (size) {
    case 4: std::memcpy(to, from, 4); break;
    case 8: std::memcpy(to, from, 8); break;
    default: std::memcpy(to, from, size); break;
  }
}

// Writes a lone line feed as a carriage return and line feed, keeps existing pairs, and stops at a
// zero character. "a\nb" becomes "a\r\nb" and gives 4. The destination needs limit + 1 characters,
// one of them for the closing zero, and must not be the source, as the text can grow.
template <class C>
Integer ExpandLineBreaks(const C* source, Integer sourceLen, C* dest, Integer limit) {
  Integer i = 0;
  Integer j = 0;
  while (i < sourceLen && j < limit) {
    C c = source[i];
    if (c == 0) break;
    if (c == C('\r') && i + 1 < sourceLen && source[i + 1] == C('\n')) {
      dest[j++] = C('\r');
      dest[j++] = C('\n');
      i += 2;
    } else if (c == C('\n')) {
      dest[j++] = C('\r');
      dest[j++] = C('\n');
      ++i;
    } else {
      dest[j++] = c;
      ++i;
    }
  }
  // A pair that starts in the last free place runs one over the limit. With limit 5 and j at 4,
  // the line feed lands in dest[5] and j becomes 6; j is set back to 5 and the zero replaces the
  // line feed, leaving the carriage return as the last character.
  if (j > limit) j = limit;
  dest[j] = 0;
  return j;
}

// Turns each carriage return and line feed pair into a line feed and leaves a lone carriage return
// alone: "a\r\nb" becomes "a\nb" and gives 3. Writing never overtakes reading, so source and
// destination may be the same buffer. Unlike the expansion, it does not stop at a zero character.
template <class C>
Integer CollapseLineBreaks(const C* source, Integer sourceLen, C* dest, Integer limit) {
  Integer i = 0;
  Integer j = 0;
  while (i < sourceLen && j < limit) {
    if (source[i] == C('\r') && i + 1 < sourceLen && source[i + 1] == C('\n')) ++i;
    dest[j++] = source[i++];
  }
  dest[j] = 0;
  return j;
}

// The numeric variant kinds: integers of every width and the floats; not booleans.
bool IsNumericKind(TVarType type) noexcept { return type != varBoolean && VarTypeIsNumeric(type); }

bool IsIntegerKind(TVarType type) noexcept { return type != varBoolean && VarTypeIsOrdinal(type); }

bool IsStringKind(TVarType type) noexcept { return type == varString || type == varOleStr; }

// A scale of zero or less gives 1.
Double Pow10(Integer scale) noexcept {
  Double p = 1;
  for (Integer i = 0; i < scale; ++i) p *= 10;
  return p;
}

Integer DateKind(Word dataType) noexcept {
  return dataType == dtDate ? dtkDate : dataType == dtTime ? dtkTime : dtkMSecs;
}

// Whole days, the usual content of date fields, need no rounding to milliseconds.
TTimeStamp StoredToTimeStamp(TDateTime value) {
  // The bound keeps the cast and the sum within an Integer; larger values, infinities and NaN go
  // to the general conversion. A stored 2.0 gives day DateDelta + 2 and time 0.
  if (value == std::trunc(value) && std::fabs(value) < 1e7)
    return TTimeStamp{0, DateDelta + static_cast<Integer>(value)};
  return DateTimeToTimeStamp(value);
}

// The stored form of a day number (0001-01-01 being day 1).
TDateTime DayToStored(Integer day) {
  // A valid day at midnight is the day count moved to the epoch; the conversion raises for the rest.
  return day > 0 ? static_cast<TDateTime>(day) - DateDelta : TimeStampToDateTime(TTimeStamp{0, day});
}

// Frees a value buffer that was not in place (GetFieldValueBuf, GetAttributeValue).
struct TValueBufferGuard {
  void* buf;
  // Callers pass the negated inPlace. The destructor then frees the buffer on early returns and
  // when a conversion throws.
  bool owned;
  ~TValueBufferGuard() {
    if (owned) Marshal::FreeMemory(buf);
  }
};

}  // namespace

// ---- line breaks

Integer ExpandLineBreaksA(const char* source, Integer sourceLen, char* dest, Integer limit) {
  return ExpandLineBreaks(source, sourceLen, dest, limit);
}

Integer CollapseLineBreaksA(const char* source, Integer sourceLen, char* dest, Integer limit) {
  return CollapseLineBreaks(source, sourceLen, dest, limit);
}

Integer ExpandLineBreaksW(const WideChar* source, Integer sourceLen, WideChar* dest, Integer limit) {
  return ExpandLineBreaks(source, sourceLen, dest, limit);
}

Integer CollapseLineBreaksW(const WideChar* source, Integer sourceLen, WideChar* dest, Integer limit) {
  return CollapseLineBreaks(source, sourceLen, dest, limit);
}

Variant CollapseLineBreaks(const Variant& value) {
  const TVarType type = VarType(value) & varTypeMask;
  if (type == varOleStr) {
    WideString text = VarToWideStr(value);
    // Without a carriage return there is no pair to collapse, so the value goes back as it came,
    // with no new text built.
    if (text.find(u'\r') == WideString::npos) return value;
    const auto length = static_cast<Integer>(text.size());
    // The text is collapsed within itself and then cut to the shorter length. With the full length
    // as limit, the closing zero lands at most on the string's own terminator.
    text.resize(static_cast<std::size_t>(CollapseLineBreaks(text.data(), length, text.data(), length)));
    return Variant(text);
  }
  if (type != varString) return value;
  String text = VarToStr(value);
  if (text.find('\r') == String::npos) return value;
  const auto length = static_cast<Integer>(text.size());
  text.resize(static_cast<std::size_t>(CollapseLineBreaks(text.data(), length, text.data(), length)));
  return Variant(text);
}

// ---- TData: null and changed flags

bool TData::GetNullSlow(const TFieldDesc* field, Byte* recBuf) {
  // A child field's null state comes from the object in its top-level field, not from a null byte
  // in the record.
  if (field->HasParent()) return GetChildFieldIsNull(field, recBuf);
  bool isNull = *NullByte(field, recBuf) == 1;
  // A blob can be filled through its object while the null byte still says null, so the object's
  // size has the last word. CheckBlobNull also corrects the byte, which means that asking for null
  // may write to the record.
  if (isNull && field->IsBlob() && ReadObjectRef(recBuf + field->DataOffset()) != nullptr) {
    isNull = !CheckBlobNull(field, recBuf);
  }
  return isNull;
}

void TData::SetNullSlow(const TFieldDesc* field, Byte* recBuf, bool value) {
  if (field->HasParent()) {
    // Null is written to the attribute as an absent value. For false there is nothing to do, as it
    // brings no value to store.
    if (value) PutChildField(field, recBuf, nullptr, 0);
    return;
  }
  *NullByte(field, recBuf) = value ? 1 : 0;
  // The content has to go along with the flag: a blob that kept its bytes would be found by the
  // next GetNull and counted as not null again.
  if (value && field->IsBlob() && ReadObjectRef(recBuf + field->DataOffset()) != nullptr) {
    GetBlob(field, recBuf)->Clear();
  }
}

bool TData::GetChanged(const TFieldDesc*, Byte*) { return false; }

// No changed flags are kept at this level; GetChanged answers false whatever was set. PutFieldSlow
// and SetFieldAsVariant still call this after each store.
void TData::SetChanged(const TFieldDesc*, Byte*, bool) {}

bool TData::CheckBlobNull(const TFieldDesc* field, Byte* recBuf) {
  // True means that the blob holds data and the null byte was out of date. An empty blob leaves
  // the byte alone and the field stays null.
  if (GetBlob(field, recBuf)->GetSize() == 0) return false;
  *NullByte(field, recBuf) = 0;
  return true;
}

// ---- TData: reading values

void TData::GetField(const TFieldDesc* field, Byte* recBuf, void* dest, Word& destLen, bool needConvert,
                     bool& isBlank) {
  // The short road needs a plain form, and either plain_values_ or a read without conversion from
  // a field that ReadsInPlace accepts. Everything else goes through GetFieldSlow, with its child,
  // trimming and conversion steps.
  if (field->PlainForm() != pfNone && (plain_values_ || (!needConvert && ReadsInPlace(field)))) {
    // What the value hooks do with a field of a plain form, done in place.
    isBlank = recBuf[field->PlainNullOffset()] == 1;
    destLen = 0;
    // A null dest asks only whether the field is blank. A blank value leaves the caller's buffer
    // as it was, with a length of 0.
    if (dest == nullptr || isBlank) return;
    const Byte* stored = recBuf + field->DataOffset();
    switch (field->PlainForm()) {
      case pfDouble: std::memcpy(dest, stored, sizeof(Double)); break;
      case pfDate:
        // The record holds a date as a Double, while the caller receives an Integer day number
        // counted from 0001-01-01 as day 1.
        StoreUnaligned<Integer>(dest, StoredToTimeStamp(LoadUnaligned<Double>(stored)).Date);
        break;
      case pfAnsiText:
      case pfAnsiTextRef: GetPlainText(field, recBuf, static_cast<char*>(dest), destLen); break;
      default: CopyFixedValue(dest, stored, static_cast<std::size_t>(field->Size())); break;
    }
    return;
  }
  GetFieldSlow(field, recBuf, dest, destLen, needConvert, isBlank);
}

// The view points into the record or the string heap, so it lasts only until the value is stored
// again. A missing heap reference gives an empty text whatever the length word says.
std::string_view TData::PlainText(const TFieldDesc* field, const Byte* recBuf) const {
  Word length = LoadUnaligned<Word>(recBuf + field->Offset());
  const void* source = recBuf + field->DataOffset();
  if (field->PlainForm() == pfAnsiTextRef) {
    source = ReadHeapRef(source);
    if (source == nullptr) length = 0;
  }
  return {static_cast<const char*>(source), length};
}

// The text is copied whole and trimmed afterwards, so dest needs room for the untrimmed length and
// a zero. A fixed "AB" padded to 4 characters fills five bytes before destLen drops to 2.
void TData::GetPlainText(const TFieldDesc* field, const Byte* recBuf, char* dest, Word& destLen) {
  const std::string_view stored = PlainText(field, recBuf);
  destLen = static_cast<Word>(stored.size());
  if (destLen > 0) std::memcpy(dest, stored.data(), destLen);
  dest[destLen] = 0;
  if (destLen > 0 && (field->Fixed() ? trim_fixed_char_ : trim_var_char_))
    destLen = static_cast<Word>(RightTrimBuffer(dest, destLen));
}

// Gives the text without copying it. False means that the field cannot be read this way and that
// neither text nor isBlank was set, so the caller must fall back on GetField. True with isBlank
// gives an empty text.
bool TData::ViewPlainText(const TFieldDesc* field, const Byte* recBuf, std::string_view& text,
                          bool& isBlank) {
  const TPlainForm form = field->PlainForm();
  // GetField's in-place road for a text, read without conversion.
  if ((form != pfAnsiText && form != pfAnsiTextRef) || !(plain_values_ || ReadsInPlace(field))) return false;
  isBlank = recBuf[field->PlainNullOffset()] == 1;
  text = {};
  if (isBlank) return true;
  // GetPlainText's text, trimmed where it lies.
  text = PlainText(field, recBuf);
  if (!text.empty() && (field->Fixed() ? trim_fixed_char_ : trim_var_char_))
    text = text.substr(
        0, static_cast<std::size_t>(RightTrimmedLength(text.data(), static_cast<Integer>(text.size()))));
  return true;
}

namespace {
bool IsWideText(Word dataType) noexcept { return dataType == dtWideText || dataType == dtWideTextRef; }
}  // namespace

std::size_t TData::TextBytesAtMost(const TFieldDesc* field, Byte* recBuf) {
  // Its null byte and length slot mean nothing until the values are there; GetField then reads them.
  ReadyValues(field, recBuf);
  // A text with a length of its own may be longer than its column (a heap text is not held to it);
  // a line break expansion stops at the column's length. A null value's length was never written
  // (a new record sets only its null byte).
  std::size_t chars = field->Length();
  if (field->HasValueLen() && !field->HasParent() && recBuf[NullFlagOffset(field)] != 1)
    chars = std::max<std::size_t>(chars, LoadUnaligned<Word>(recBuf + field->Offset()));
  // The extra character is for the closing zero. A column of length 10 whose heap text has 25
  // characters asks for 26 bytes, or 52 when the characters are two bytes wide.
  return (chars + 1) * (IsWideText(field->DataType()) ? sizeof(WideChar) : 1);
}

void TData::GetTextCut(const TFieldDesc* field, Byte* recBuf, void* dest, std::size_t destSize,
                       bool& isBlank) {
  // GetField takes no buffer size, so the text is first read into a buffer that is large enough
  // and then copied as far as it fits.
  std::vector<Byte> whole(TextBytesAtMost(field, recBuf));
  Word length = 0;
  GetField(field, recBuf, whole.data(), length, false, isBlank);
  // As GetField, a blank value leaves the buffer as it was.
  if (isBlank) return;
  // Up to a zero, never past the buffer's last whole character, a zero after it.
  if (IsWideText(field->DataType())) {
    const auto* text = reinterpret_cast<const WideChar*>(whole.data());
    // Both branches set aside one character for the zero, so destSize must hold at least one, or
    // the unsigned subtraction wraps. Seven bytes give 7 / 2 - 1 = 2 wide characters and a zero,
    // with the odd byte unused.
    const std::size_t room = destSize / sizeof(WideChar) - 1;
    std::size_t n = 0;
    while (n < room && text[n] != 0) ++n;
    std::memcpy(dest, text, n * sizeof(WideChar));
    static_cast<WideChar*>(dest)[n] = 0;
  } else {
    const auto* text = reinterpret_cast<const char*>(whole.data());
    const std::size_t n = ::strnlen(text, destSize - 1);
    std::memcpy(dest, text, n);
    static_cast<char*>(dest)[n] = 0;
  }
}

void TData::GetTextWithin(const TFieldDesc* field, Byte* recBuf, void* dest, std::size_t destSize,
                          bool& isBlank) {
  // When the largest possible text fits, it is read straight into dest and the temporary buffer is
  // saved. The estimate is made before trimming, so a text may take the longer road and still come
  // out whole.
  if (TextBytesAtMost(field, recBuf) > destSize) {
    GetTextCut(field, recBuf, dest, destSize, isBlank);
    return;
  }
  Word length = 0;
  GetField(field, recBuf, dest, length, false, isBlank);
}

void TData::GetFieldSlow(const TFieldDesc* field, Byte* recBuf, void* dest, Word& destLen, bool needConvert,
                         bool& isBlank) {
  isBlank = GetNull(field, recBuf);
  destLen = 0;
  if (dest == nullptr) return;
  Word dataType = field->DataType();
  // A null value normally ends here with dest untouched. Complex types other than heap texts and
  // variants go on, so the caller still receives the object reference of a null field.
  if (isBlank && !(field->IsComplex() && !IsHeapType(dataType) && dataType != dtVariant)) return;
  if (field->HasParent()) {
    GetChildField(field, recBuf, dest, destLen, needConvert, isBlank);
    return;
  }
  // destLen goes into ReadFieldBuf as the stored length and comes out as the delivered one. For
  // types without a length word it stays 0, and the steps after the read are skipped.
  if (field->HasValueLen()) destLen = LoadUnaligned<Word>(recBuf + field->Offset());
  ReadFieldBuf(field, recBuf + field->DataOffset(), needConvert, dest, destLen);
  if (isBlank || destLen == 0) return;
  // Fixed and variable texts follow separate trim settings. Trimming comes after the read, so it
  // also sees a text whose line breaks were expanded.
  bool trim = field->Fixed() ? trim_fixed_char_ : trim_var_char_;
  switch (dataType) {
    case dtAnsiText:
    case dtAnsiTextRef:
      if (trim) destLen = static_cast<Word>(RightTrimBuffer(static_cast<char*>(dest), destLen));
      break;
    case dtWideText:
    case dtWideTextRef:
      if (trim) destLen = static_cast<Word>(RightTrimWideBuffer(static_cast<WideChar*>(dest), destLen));
      break;
    case dtFixedBytes:
      // Fixed bytes are filled up with zeros to the column's length: 5 stored bytes in a column of
      // 8 get three zeros and a length of 8. The caller's buffer must therefore hold the full
      // column, however short the value. A stored length of 0 has already returned above.
      if (destLen < field->Length()) {
        std::memset(static_cast<Byte*>(dest) + destLen, 0,
                    static_cast<std::size_t>(field->Length() - destLen));
        destLen = field->Length();
      }
      break;
    default: break;
  }
}

// Turns the stored form into the form callers receive, which can be wider: a dtUInt32 is delivered
// as 8 bytes, a dtSingle as a Double, and variable bytes get a length word in front. WriteFieldBuf
// takes texts, floats, dates and variable bytes back in these forms.
void TData::ReadFieldBuf(const TFieldDesc* field, Byte* fieldBuf, bool, void* dest, Word& destLen) {
  switch (field->DataType()) {
    case dtAnsiText:
    case dtAnsiTextRef: {
      const char* source = field->DataType() == dtAnsiText ? reinterpret_cast<const char*>(fieldBuf)
                                                           : static_cast<const char*>(ReadHeapRef(fieldBuf));
      auto* out = static_cast<char*>(dest);
      // The length must be zeroed before the branch below, so that neither the expansion nor the
      // copy reads through a missing reference.
      if (source == nullptr) destLen = 0;
      if (GetConvertEOL()) {
        // Expansion stops at the column's length, so a text that fills its column can lose its
        // end. Without expansion the stored length is copied in full, even where a heap text is
        // longer than the column.
        destLen = static_cast<Word>(ExpandLineBreaksA(source, destLen, out, field->Length()));
      } else {
        if (destLen > 0) std::memcpy(out, source, destLen);
        out[destLen] = 0;
      }
      break;
    }
    case dtWideText:
    case dtWideTextRef: {
      const void* source = field->DataType() == dtWideText ? fieldBuf : ReadHeapRef(fieldBuf);
      auto* out = static_cast<WideChar*>(dest);
      if (source == nullptr) destLen = 0;
      if (GetConvertEOL()) {
        destLen = static_cast<Word>(
            ExpandLineBreaksW(static_cast<const WideChar*>(source), destLen, out, field->Length()));
      } else {
        if (destLen > 0) std::memcpy(out, source, destLen * sizeof(WideChar));
        out[destLen] = 0;
      }
      break;
    }
    case dtUInt32: StoreUnaligned<UInt64>(dest, LoadUnaligned<Cardinal>(fieldBuf)); break;
    case dtSingle: StoreUnaligned<Double>(dest, LoadUnaligned<Single>(fieldBuf)); break;
    case dtDate:
    case dtTime:
    case dtDateTime:
      DateTimeToInternal(DateKind(field->DataType()), fieldBuf, dest, field->HasParent());
      break;
    case dtFixedBytes: std::memcpy(dest, fieldBuf, destLen); break;
    case dtVarBytes:
    case dtVarBytesRef: {
      const void* source = field->DataType() == dtVarBytes ? fieldBuf : ReadHeapRef(fieldBuf);
      if (source == nullptr) destLen = 0;
      // The length word is written even for an empty or missing value. The buffer needs
      // kValueLenSize bytes more than the value, while destLen counts the value alone.
      StoreUnaligned<Word>(dest, destLen);
      if (destLen > 0) std::memcpy(static_cast<Byte*>(dest) + kValueLenSize, source, destLen);
      break;
    }
    case dtVariant: {
      // The result is assigned, not copied as bytes, so dest must already be a constructed
      // Variant. A missing object gives an empty one.
      auto* obj = static_cast<TVariantObject*>(ReadObjectRef(fieldBuf));
      *static_cast<Variant*>(dest) = obj != nullptr ? obj->Value() : Variant();
      break;
    }
    case dtGuid:
      std::memcpy(dest, fieldBuf, destLen);
      static_cast<char*>(dest)[destLen] = 0;
      break;
    default:
      // For a blob only the object reference is copied, not its content.
      CopyFixedValue(dest, fieldBuf, field->IsBlob() ? kRefSize : static_cast<std::size_t>(field->Size()));
      break;
  }
}

// Gives the value in its stored form, without copying where it can. When inPlace comes back false,
// the caller must release the result with Marshal::FreeMemory. Unlike GetField it does not trim,
// expand line breaks or change number and date forms.
Byte* TData::GetFieldValueBufEx(Byte* recBuf, const TFieldDesc* field, Word& len, Word& dataType,
                                bool& isChild, bool& isFixed, bool& isNull, bool& inPlace) {
  dataType = field->DataType();
  isChild = field->HasParent();
  isFixed = field->Fixed();
  len = 0;
  if (isChild) {
    void* value = nullptr;
    GetChildFieldValue(field, recBuf, value, len, isNull, inPlace);
    return static_cast<Byte*>(value);
  }
  inPlace = true;
  isNull = GetNull(field, recBuf);
  // A null scalar or heap value has nothing to point at. A null value of another complex type
  // still gives its place in the record, so callers must look at isNull and not only at the
  // pointer.
  if (isNull && (!field->IsComplex() || IsHeapType(dataType))) return nullptr;
  if (field->HasValueLen()) len = LoadUnaligned<Word>(recBuf + field->Offset());
  return GetFieldValueBuf(field, recBuf + field->DataOffset(), len, dataType, isChild, isFixed, inPlace);
}

// Hands the record's own bytes back and leaves inPlace as the caller set it, which is true.
Byte* TData::GetFieldValueBuf(const TFieldDesc*, Byte* buf, Word&, Word&, bool, bool, bool&) { return buf; }

namespace {

// The value object of a child field's top-level field, and the child's path inside it.
TDBObject* ChildObject(const TData& data, const TFieldDesc* field, Byte* recBuf, String& path) {
  TFieldDesc* root = nullptr;
  path = data.GetChildFieldPath(field, root);
  if (root == nullptr) return nullptr;
  // The result is null when the reference is empty or when the object is not a TDBObject. The
  // callers read both cases as a null value, or as nowhere to write.
  return dynamic_cast<TDBObject*>(TData::ReadObjectRef(recBuf + root->DataOffset()));
}

}  // namespace

void TData::GetChildFieldValue(const TFieldDesc* field, Byte* recBuf, void*& value, Word& len, bool& isNull,
                               bool& inPlace) {
  String path;
  TDBObject* obj = ChildObject(*this, field, recBuf, path);
  // The results are set to a null value that needs no freeing before the object is looked at, so
  // the early return leaves nothing undefined.
  value = nullptr;
  isNull = true;
  inPlace = true;
  if (obj == nullptr) {
    len = 0;
    return;
  }
  obj->GetAttributeValue(path, value, len, isNull, inPlace);
}

void TData::GetChildField(const TFieldDesc* field, Byte* recBuf, void* dest, Word& destLen, bool needConvert,
                          bool& isBlank) {
  void* value = nullptr;
  Word len = 0;
  bool inPlace = true;
  GetChildFieldValue(field, recBuf, value, len, isBlank, inPlace);
  // The guard stands before the early return below, because a separate buffer has to be freed even
  // when the value is blank or dest is null.
  const TValueBufferGuard guard{value, !inPlace};
  destLen = 0;
  if (isBlank || value == nullptr || dest == nullptr) return;
  // Texts and bytes are copied directly, without the trimming or line break expansion of top-level
  // fields. A text needs room for len characters and a zero, where len counts characters and not
  // bytes.
  switch (field->DataType()) {
    case dtAnsiText:
    case dtAnsiTextRef:
    case dtFixedAnsiText:
    case dtGuid:
      std::memcpy(dest, value, len);
      static_cast<char*>(dest)[len] = 0;
      destLen = len;
      break;
    case dtWideText:
    case dtWideTextRef:
    case dtFixedWideText:
      std::memcpy(dest, value, len * sizeof(WideChar));
      static_cast<WideChar*>(dest)[len] = 0;
      destLen = len;
      break;
    case dtFixedBytes:
      std::memcpy(dest, value, len);
      destLen = len;
      break;
    case dtVarBytes:
    case dtVarBytesRef:
      StoreUnaligned<Word>(dest, len);
      std::memcpy(static_cast<Byte*>(dest) + kValueLenSize, value, len);
      destLen = len;
      break;
    default:
      destLen = len;
      // The remaining types come from the object in their stored form and take the same conversion
      // as a top-level field.
      ReadFieldBuf(field, static_cast<Byte*>(value), needConvert, dest, destLen);
      break;
  }
}

bool TData::GetChildFieldIsNull(const TFieldDesc* field, Byte* recBuf) {
  String path;
  TDBObject* obj = ChildObject(*this, field, recBuf, path);
  return obj == nullptr || obj->GetAttrIsNull(path);
}

// Writes through the object in the top-level field. Without such an object the value is dropped
// silently; no object is created here.
void TData::PutChildField(const TFieldDesc* field, Byte* recBuf, const void* value, Word len) {
  String path;
  if (TDBObject* obj = ChildObject(*this, field, recBuf, path); obj != nullptr) {
    obj->SetAttributeValue(path, value, len);
  }
}

bool TData::GetConvertEOL() { return false; }

// ---- TData: writing values

void TData::PutField(const TFieldDesc* field, Byte* recBuf, const void* value, Word len, bool needConvert,
                     bool raw) {
  const TPlainForm form = field->PlainForm();
  // The short road takes no null value, because PutPlainField reads through the pointer, and no
  // field with a constraint, because only PutFieldSlow checks one. Heap text is kept out too: its
  // default branch would copy the characters over the reference. This road calls neither SetNull
  // nor SetChanged.
  if (form != pfNone && form != pfAnsiTextRef && value != nullptr && field->FieldConstraint() == nullptr &&
      (plain_values_ || (!needConvert && WritesInPlace(field)))) {
    PutPlainField(field, recBuf, value, len, raw);
    return;
  }
  PutFieldSlow(field, recBuf, value, len, needConvert, raw);
}

// What the value hooks do with a field of a plain form, done in place.
void TData::PutPlainField(const TFieldDesc* field, Byte* recBuf, const void* value, Word len, bool raw) {
  Byte* stored = recBuf + field->DataOffset();
  Byte null = 0;
  switch (field->PlainForm()) {
    case pfDouble: {
      const Double number = LoadUnaligned<Double>(value);
      StoreUnaligned<Double>(stored, raw ? number : RoundToScale(field->Scale(), number));
      break;
    }
    case pfDate: StoreUnaligned<Double>(stored, DayToStored(LoadUnaligned<Integer>(value))); break;
    case pfAnsiText:
      // Checked before the copy, which writes len characters and a closing zero into the column's
      // fixed space.
      if (len > field->Length()) AssertFailed("Invalid data size");
      std::memcpy(stored, value, len);
      stored[len] = 0;
      StoreUnaligned<Word>(recBuf + field->Offset(), len);
      // Only an empty text can become null, and only when one of the two settings asks for it.
      // With both off, a text of length 0 is stored as an empty value.
      null = len == 0 && (empty_str_to_null_ || require_empty_str_to_null_) ? 1 : 0;
      break;
    default: CopyFixedValue(stored, value, static_cast<std::size_t>(field->Size())); break;
  }
  recBuf[field->PlainNullOffset()] = null;
}

void TData::PutFieldSlow(const TFieldDesc* field, Byte* recBuf, const void* value, Word len, bool needConvert,
                         bool raw) {
  // A constraint that reads other fields waits for the post: they may not be set yet.
  if (field->FieldConstraint() != nullptr && !field->FieldConstraint()->Complex())
    CheckFieldConstraint(field, recBuf, field->FieldConstraint(), len, value);
  // A null pointer means a null value. The simple constraint above has already been checked, so it
  // sees nulls too.
  if (value == nullptr) {
    SetNull(field, recBuf, true);
    SetChanged(field, recBuf, true);
    return;
  }
  if (field->HasParent()) {
    PutChildField(field, recBuf, value, len);
  } else {
    Word valueLen = 0;
    // The length is collected only for fields that have a length word. WriteFieldBuf writes
    // through this pointer unchecked for texts, GUIDs and byte values, so those types must come
    // with HasValueLen.
    WriteFieldBuf(field, recBuf + field->DataOffset(), value, len, needConvert, raw,
                  field->HasValueLen() ? &valueLen : nullptr);
    if (field->HasValueLen()) StoreUnaligned<Word>(recBuf + field->Offset(), valueLen);
    Word dataType = field->DataType();
    // The range covers the two inline and the two heap text types, codes 1 to 4. Empty byte values
    // and GUIDs have a valueLen of 0 as well but stay not null.
    bool emptyText = dataType >= dtAnsiText && dataType <= dtWideTextRef && valueLen == 0;
    SetNull(field, recBuf, emptyText && (empty_str_to_null_ || require_empty_str_to_null_));
  }
  SetChanged(field, recBuf, true);
}

// Takes len in characters and closes the text with a zero of the same width. The limit binds only
// inline text, whose space must hold limit + 1 characters; heap text gets a buffer of its own
// size.
void TData::StoreText(Word dataType, void* stored, const void* chars, Integer len, Integer limit) {
  std::size_t unit = dataType == dtWideText || dataType == dtWideTextRef ? sizeof(WideChar) : 1;
  const std::size_t bytes = static_cast<std::size_t>(len) * unit;
  if (dataType == dtAnsiTextRef || dataType == dtWideTextRef) {
    // The old buffer is given up before the new text is copied, so chars must not point into the
    // text being replaced. The slot must hold a reference or nothing, never leftover bytes.
    if (!StringHeap().Empty()) StringHeap().DisposeBuf(ReadHeapRef(stored));
    // Three wide characters of two bytes take 6 bytes and 2 for the zero, 8 in all.
    auto* buf = static_cast<Byte*>(StringHeap().NewBuf(static_cast<Integer>(bytes + unit)));
    if (bytes > 0) std::memcpy(buf, chars, bytes);
    std::memset(buf + bytes, 0, unit);
    WriteHeapRef(stored, buf);
    return;
  }
  if (len > limit) AssertFailed("Invalid data size");
  auto* out = static_cast<Byte*>(stored);
  if (bytes > 0) std::memcpy(out, chars, bytes);
  std::memset(out + bytes, 0, unit);
}

// Works like StoreText but counts bytes and adds no closing zero, so the length word is the only
// record of where the value ends. Here too the source must not lie in the heap buffer being
// replaced.
void TData::StoreBytes(Word dataType, void* stored, const void* bytes, Integer len, Integer limit) {
  if (dataType == dtVarBytesRef) {
    if (!StringHeap().Empty()) StringHeap().DisposeBuf(ReadHeapRef(stored));
    void* buf = StringHeap().NewBuf(len);
    if (len > 0) std::memcpy(buf, bytes, static_cast<std::size_t>(len));
    WriteHeapRef(stored, buf);
    return;
  }
  if (len > limit) AssertFailed("Invalid data size");
  if (len > 0) std::memcpy(stored, bytes, static_cast<std::size_t>(len));
}

void TData::WriteFieldBuf(const TFieldDesc* field, Byte* fieldBuf, const void* value, Word len, bool,
                          bool raw, Word* valueLen) {
  Word dataType = field->DataType();
  switch (dataType) {
    case dtAnsiText:
    case dtAnsiTextRef:
    case dtWideText:
    case dtWideTextRef:
      StoreText(dataType, fieldBuf, value, len, field->Length());
      *valueLen = len;
      break;
    case dtGuid:
      // The limit is the length of a braced GUID text, 38 characters, and not the column's
      // declared length.
      StoreText(dataType, fieldBuf, value, len, kGuidTextLength);
      *valueLen = len;
      break;
    // Callers pass a Double for a single-precision field, as ReadFieldBuf delivers one. Digits
    // beyond single precision are lost here.
    case dtSingle: StoreUnaligned<Single>(fieldBuf, static_cast<Single>(LoadUnaligned<Double>(value))); break;
    case dtDouble:
      StoreUnaligned<Double>(fieldBuf, raw ? LoadUnaligned<Double>(value)
                                           : RoundToScale(field->Scale(), LoadUnaligned<Double>(value)));
      break;
    case dtDate:
    case dtTime:
    case dtDateTime: InternalToDateTime(DateKind(dataType), value, fieldBuf, field->HasParent()); break;
    // The true length is kept even when it is below the column's; GetFieldSlow adds the missing
    // zeros when the value is read.
    case dtFixedBytes:
      StoreBytes(dataType, fieldBuf, value, len, field->Length());
      *valueLen = len;
      break;
    case dtVarBytes:
    case dtVarBytesRef: {
      // The length comes from the word in front of the caller's bytes; the len argument is not
      // used for these two types.
      Word l = LoadUnaligned<Word>(value);
      StoreBytes(dataType, fieldBuf, static_cast<const Byte*>(value) + kValueLenSize, l, field->Length());
      *valueLen = l;
      break;
    }
    case dtVariant: {
      auto* obj = static_cast<TVariantObject*>(ReadObjectRef(fieldBuf));
      // The record must already hold its variant object. Only the object's value is replaced,
      // while the reference in the record stays.
      Assert(obj != nullptr);
      obj->SetValue(*static_cast<const Variant*>(value));
      break;
    }
    default:
      CopyFixedValue(fieldBuf, value, field->IsBlob() ? kRefSize : static_cast<std::size_t>(field->Size()));
      break;
  }
}

// Rounds half away from zero. With scale 2, 1.237 becomes 123.7, then 124.2, is cut to 124 and
// gives 1.24; -1.237 gives -1.24 in the same way.
Double TData::RoundToScale(Integer scale, Double value) {
  // Zero, subnormal numbers, infinities and NaN pass unchanged, as do values from 2^50 up, where
  // neighbouring doubles are at least 0.25 apart.
  if (scale <= 0 || !std::isnormal(value) || std::fabs(value) >= 0x1p50) return value;
  const Double p = Pow10(scale);
  Double product = value * p;
  // A value that already fits the scale is returned untouched, so the division cannot disturb its
  // last bits: 2.5 at scale 2 gives 250 and stays 2.5.
  if (product == std::trunc(product)) return value;
  product += value < 0 ? -0.5 : 0.5;
  return std::trunc(product) / p;
}

// ---- TData: date forms

void TData::DateTimeToInternal(Integer kind, const void* stored, void* dest, bool) {
  const TDateTime value = LoadUnaligned<Double>(stored);
  switch (kind) {
    case dtkMSecs: {
      TTimeStamp ts = StoredToTimeStamp(value);
      // Counts milliseconds over days and time together. A stored 2.5 gives (DateDelta + 2) *
      // 86400000 + 43200000. The date is made a Double first, since the product would not fit an
      // Integer.
      StoreUnaligned<Double>(dest, static_cast<Double>(ts.Date) * MSecsPerDay + ts.Time);
      break;
    }
    case dtkDateTime: StoreUnaligned<Double>(dest, value); break;
    // Only the milliseconds since midnight are delivered, so a stored 0.25 gives 21600000 and any
    // day part is dropped.
    case dtkTime: StoreUnaligned<Integer>(dest, StoredToTimeStamp(value).Time); break;
    case dtkDate: StoreUnaligned<Integer>(dest, StoredToTimeStamp(value).Date); break;
    default: break;
  }
}

void TData::InternalToDateTime(Integer kind, const void* source, void* stored, bool) {
  TDateTime value = 0;
  switch (kind) {
    case dtkMSecs:
      // The count is rounded to a whole millisecond before it is split into day and time.
      value = TimeStampToDateTime(MSecsToTimeStamp(std::nearbyint(LoadUnaligned<Double>(source))));
      break;
    case dtkDateTime: value = LoadUnaligned<Double>(source); break;
    // DateDelta is the day number of a stored 0, so the result is the day fraction alone: 21600000
    // is stored as 0.25.
    case dtkTime: value = TimeStampToDateTime(TTimeStamp{LoadUnaligned<Integer>(source), DateDelta}); break;
    case dtkDate: value = DayToStored(LoadUnaligned<Integer>(source)); break;
    default: break;
  }
  StoreUnaligned<Double>(stored, value);
}

// ---- TData: variants

Variant TData::GetFieldAsVariant(const TFieldDesc* field, Byte* recBuf, bool heapAsInline, bool oldValue) {
  Word len = 0;
  Word dataType = 0;
  bool isChild = false;
  bool isFixed = false;
  bool isNull = false;
  bool inPlace = true;
  Byte* buf = GetFieldValueBufEx(recBuf, field, len, dataType, isChild, isFixed, isNull, inPlace);
  if (isNull) {
    // The guard is not set up yet on this path, so a separate buffer is freed by hand.
    if (!inPlace) Marshal::FreeMemory(buf);
    return Null();
  }
  const TValueBufferGuard guard{buf, !inPlace};
  return GetValueBufAsVariant(field, buf, len, heapAsInline, oldValue);
}

Variant TData::GetStoredFieldAsVariant(const TFieldDesc* field, Byte* recBuf, bool heapAsInline,
                                       bool oldValue) {
  // Reads at the field's own offsets and passes by GetFieldValueBufEx and its hook, so it suits
  // only fields whose value lies in the record itself.
  if (GetNull(field, recBuf)) return Null();
  Word len = field->HasValueLen() ? LoadUnaligned<Word>(recBuf + field->Offset()) : 0;
  return GetValueBufAsVariant(field, recBuf + field->DataOffset(), len, heapAsInline, oldValue);
}

Variant TData::GetValueBufAsVariant(const TFieldDesc* field, Byte* valueBuf, Word len, bool heapAsInline,
                                    bool oldValue) {
  Word dataType = field->DataType();
  // A child value arrives as its characters or bytes, not as a heap reference, so dtAnsiTextRef
  // has to be read as dtAnsiText. The caller asks for the same with heapAsInline when its buffer
  // is laid out that way.
  if (heapAsInline || field->HasParent()) dataType = InlineDataType(dataType);
  return BufToVariant(valueBuf, len, oldValue, field->Fixed(), field->HasParent(), field->SubDataType(),
                      dataType);
}

Variant TData::BufToVariant(const void* value, Word len, bool oldValue, bool isFixed, bool, Word,
                            Word dataType) {
  bool trim = isFixed ? trim_fixed_char_ : trim_var_char_;
  switch (dataType) {
    case dtAnsiText:
    case dtAnsiTextRef: {
      const char* text = dataType == dtAnsiText ? static_cast<const char*>(value)
                                                : static_cast<const char*>(ReadHeapRef(value));
      // A missing heap text gives an empty string and not Null; the null state was settled before
      // this call.
      if (text == nullptr) return Variant(String());
      return Variant(trim ? RightTrimToString(text, len) : String(text, len));
    }
    case dtWideText:
    case dtWideTextRef: {
      const void* text = dataType == dtWideText ? value : ReadHeapRef(value);
      if (text == nullptr) return Variant(WideString());
      WideString s(len, u'\0');
      if (len > 0) std::memcpy(s.data(), text, len * sizeof(WideChar));
      return Variant(trim ? RightTrimToWideString(s.data(), len) : std::move(s));
    }
    case dtInt8: return Variant(static_cast<signed char>(LoadUnaligned<ShortInt>(value)));
    case dtInt16: return Variant(LoadUnaligned<SmallInt>(value));
    case dtInt32: return Variant(LoadUnaligned<Integer>(value));
    case dtInt64:
    case dtUInt64: return Variant(static_cast<long long>(LoadUnaligned<Int64>(value)));
    case dtUInt8: return Variant(static_cast<unsigned char>(LoadUnaligned<Byte>(value)));
    case dtUInt16: return Variant(LoadUnaligned<Word>(value));
    case dtUInt32: return Variant(static_cast<unsigned int>(LoadUnaligned<Cardinal>(value)));
    case dtSingle: return Variant(static_cast<Double>(LoadUnaligned<Single>(value)));
    case dtDouble:
    case dtCurrency: return Variant(LoadUnaligned<Double>(value));
    case dtExtended: {
      // Only ten bytes are stored, while an Extended may take more. Starting from zero leaves the
      // padding defined.
      Extended e = 0;
      std::memcpy(&e, value, kExtendedSize);
      return Variant(static_cast<Double>(e));
    }
    case dtBcd: return Variant(Currency::FromScaled(LoadUnaligned<Int64>(value)));
    case dtFmtBcd: return VarFMTBcdCreate(LoadUnaligned<TBcd>(value));
    case dtDate: {
      Integer day = 0;
      // Going through the day number drops any time part kept in the field: a stored 2.75 comes
      // out as 2.0.
      DateTimeToInternal(dtkDate, value, &day, false);
      return VarFromDateTime(static_cast<TDateTime>(day - DateDelta));
    }
    case dtTime: {
      Integer ms = 0;
      // The opposite of the date case: only the time of day remains, so a stored 2.75 gives
      // 64800000 milliseconds and comes out as 0.75.
      DateTimeToInternal(dtkTime, value, &ms, false);
      return VarFromDateTime(static_cast<TDateTime>(ms) / MSecsPerDay);
    }
    case dtDateTime: {
      Double ms = 0;
      DateTimeToInternal(dtkMSecs, value, &ms, false);
      return VarFromDateTime(TimeStampToDateTime(MSecsToTimeStamp(std::nearbyint(ms))));
    }
    case dtSqlTimeStamp:
    case dtSqlTimeStampOffset: return VarSQLTimeStampCreate(LoadUnaligned<TSQLTimeStamp>(value));
    // A boolean takes a whole word, and any value other than 0 counts as true.
    case dtBoolean: return Variant(LoadUnaligned<Word>(value) != 0);
    case dtFixedBytes: return BytesToVarArray(static_cast<const Byte*>(value), len);
    case dtVarBytes: return BytesToVarArray(static_cast<const Byte*>(value), len);
    case dtVarBytesRef:
      return BytesToVarArray(static_cast<const Byte*>(ReadHeapRef(value)),
                             ReadHeapRef(value) != nullptr ? len : 0);
    case dtBlob:
    case dtMemo:
    case dtWideMemo: {
      auto* blob = static_cast<TBlob*>(ReadObjectRef(value));
      if (blob == nullptr || blob->IsNull()) return Null();
      // A named local, so that it lasts until the reads below are done and covers whichever of
      // them runs.
      TOldValueView view(blob, oldValue);
      if (dataType == dtMemo) return Variant(blob->GetAsAnsiString());
      if (dataType == dtWideMemo) return Variant(blob->GetAsWideString());
      const TBytes bytes = blob->GetAsBytes();
      return BytesToVarArray(bytes.data(), bytes.size());
    }
    case dtVariant: {
      auto* obj = static_cast<TVariantObject*>(ReadObjectRef(value));
      return obj != nullptr ? obj->Value() : Variant();
    }
    case dtGuid:
      // An empty GUID is given as the GUID text of zeros rather than as an empty string.
      if (len == 0) return Variant("{00000000-0000-0000-0000-000000000000}");
      return Variant(String(static_cast<const char*>(value), len));
    default: throw EConvertError(SCannotConvertDataType, {static_cast<Integer>(dataType)});
  }
}

void TData::SetFieldAsVariant(const TFieldDesc* field, Byte* recBuf, const Variant& value, bool raw) {
  // Null and unassigned variants are treated alike, and both clear the field. VariantToBuf is
  // therefore not reached with either from here.
  if (VarIsNull(value) || VarIsEmpty(value)) {
    SetNull(field, recBuf, true);
    SetChanged(field, recBuf, true);
    return;
  }
  if (field->HasParent()) {
    SetChildFieldAsVariant(field, recBuf, value, raw);
    SetChanged(field, recBuf, true);
    return;
  }
  Word valueLen = 0;
  // The limit has two meanings: the declared length for types with a length word, and the storage
  // size in bytes for the rest. VariantToBuf relies on the second to choose the width of a small
  // integer.
  VariantToBuf(value, recBuf + field->DataOffset(), field->HasValueLen() ? &valueLen : nullptr,
               field->DataType(), field->HasValueLen() ? field->Length() : field->Size(), field->Scale(),
               raw);
  if (field->HasValueLen()) StoreUnaligned<Word>(recBuf + field->Offset(), valueLen);
  SetNull(field, recBuf, false);
  SetChanged(field, recBuf, true);
}

// A child field takes its value in the caller's form, as PutField gives it.
void TData::SetChildFieldAsVariant(const TFieldDesc* field, Byte* recBuf, const Variant& value, bool raw) {
  Word dataType = field->DataType();
  if (dataType == dtVariant) {
    // The attribute receives the address of the Variant itself, with a length of 0.
    PutChildField(field, recBuf, &value, 0);
    return;
  }
  // With the inline type the characters land in the local buffer. A heap type would make StoreText
  // allocate a heap buffer and leave only a reference here.
  dataType = InlineDataType(dataType);
  const bool prefixed = field->HasValueLen();
  // The declared size may be under what the type's value takes (a decimal is always 34 bytes).
  const std::size_t room =
      static_cast<std::size_t>(
          std::max({field->Size(), GetBufferSize(dataType, field->Length()), 2 * (field->Length() + 1)})) +
      16;
  // The largest of three estimates is taken, with 16 bytes to spare. For a length of 20 the last
  // one gives 2 * 21 = 42 bytes, enough for wide text with its zero.
  std::vector<Byte> stored(room);
  std::vector<Byte> caller(room + kValueLenSize);
  Word len = 0;
  VariantToBuf(value, stored.data(), prefixed ? &len : nullptr, dataType,
               prefixed ? field->Length() : field->Size(), field->Scale(), raw);
  switch (dataType) {
    case dtDate:
    case dtTime:
    case dtDateTime:
      // VariantToBuf has made the stored form, but the attribute expects the caller's: an Integer
      // for a date or a time, and a count of milliseconds as a Double for both together.
      DateTimeToInternal(DateKind(dataType), stored.data(), caller.data(), true);
      PutChildField(field, recBuf, caller.data(), 0);
      break;
    case dtSingle:
      StoreUnaligned<Double>(caller.data(), LoadUnaligned<Single>(stored.data()));
      PutChildField(field, recBuf, caller.data(), 0);
      break;
    case dtVarBytes:
      StoreUnaligned<Word>(caller.data(), len);
      // The bytes move up behind the length word, which is why this buffer has kValueLenSize bytes
      // more than the other.
      std::memcpy(caller.data() + kValueLenSize, stored.data(), len);
      PutChildField(field, recBuf, caller.data(), len);
      break;
    default: PutChildField(field, recBuf, stored.data(), len); break;
  }
}

void TData::VariantToBuf(const Variant& value, void* stored, Word* valueLen, Word dataType, Integer limit,
                         Word scale, bool raw) {
  const TVarType vt = VarType(value);
  // Types without a length word are called with a null valueLen, so the length is reported only
  // where there is a place for it.
  auto setLen = [valueLen](Integer len) {
    if (valueLen != nullptr) *valueLen = static_cast<Word>(len);
  };
  switch (dataType) {
    case dtAnsiText:
    case dtAnsiTextRef:
    case dtGuid: {
      String s = VarToStr(value);
      // A double-byte character that does not fit is left out whole.
      const auto len =
          static_cast<Integer>(AnsiCutLength(s, static_cast<std::size_t>(std::max<Integer>(limit, 0))));
      StoreText(dataType, stored, s.data(), len, limit);
      setLen(len);
      break;
    }
    case dtWideText:
    case dtWideTextRef: {
      WideString s = VarToWideStr(value);
      // Text that is too long is cut to the limit here, heap text included, whereas PutField hands
      // its length to StoreText uncut and an inline text over the limit fails there.
      Integer len = std::min<Integer>(static_cast<Integer>(s.size()), limit);
      StoreText(dataType, stored, s.data(), len, limit);
      setLen(len);
      break;
    }
    case dtInt8:
    case dtUInt8: {
      Integer v = VarToInteger(value);
      // For these types the limit is the field's size, and a small integer may be kept in one byte
      // or in two.
      if (limit == 1) {
        StoreUnaligned<Byte>(stored, static_cast<Byte>(v));
      } else if (limit == 2) {
        StoreUnaligned<SmallInt>(stored, static_cast<SmallInt>(v));
      } else {
        AssertFailed("Assertion failure");
      }
      break;
    }
    case dtInt16:
    case dtUInt16:
    case dtInt32: {
      Integer v;
      // Booleans are not counted as numeric here, so they end in the conversion error, like dates
      // and arrays.
      if (IsNumericKind(vt)) {
        v = VarToInteger(value);
      } else if (IsStringKind(vt)) {
        v = StrToInt(VarToStr(value));
      } else {
        CannotConvert();
      }
      if (dataType == dtInt32) {
        StoreUnaligned<Integer>(stored, v);
      } else {
        // Both 16-bit types are stored through the signed type and keep the low 16 bits. For a
        // dtUInt16 field 40000 is written as the pattern 9C40 hex and reads back as 40000.
        StoreUnaligned<SmallInt>(stored, static_cast<SmallInt>(v));
      }
      break;
    }
    case dtInt64:
    case dtUInt64:
      if (IsNumericKind(vt)) {
        StoreUnaligned<Int64>(stored, VarToInt64(value));
      } else if (IsStringKind(vt)) {
        StoreUnaligned<Int64>(stored, StrToInt(VarToStr(value)));
      } else {
        CannotConvert();
      }
      break;
    case dtUInt32:
      // These kinds fit an Integer. Other numbers go through Int64, because an unsigned value such
      // as 4000000000 is beyond the Integer range.
      if (vt == varSmallint || vt == varInteger || vt == varShortInt || vt == varByte || vt == varWord) {
        StoreUnaligned<Cardinal>(stored, static_cast<Cardinal>(VarToInteger(value)));
      } else if (IsNumericKind(vt)) {
        StoreUnaligned<Cardinal>(stored, static_cast<Cardinal>(VarToInt64(value)));
      } else if (IsStringKind(vt)) {
        StoreUnaligned<Cardinal>(stored, static_cast<Cardinal>(StrToInt(VarToStr(value))));
      } else {
        CannotConvert();
      }
      break;
    case dtSingle:
    case dtDouble:
    case dtCurrency:
    case dtExtended: {
      Extended v;
      // An integer has no fraction to round, so it skips RoundToScale whatever the scale.
      if (IsIntegerKind(vt)) {
        v = VarToExtended(value);
      } else if (IsNumericKind(vt) || IsStringKind(vt)) {
        v = IsStringKind(vt) ? StrToFloat(VarToStr(value)) : VarToExtended(value);
        // The rounding works on a Double, so a dtExtended field keeps Double precision at most
        // unless raw is set.
        if (!raw) v = RoundToScale(scale, static_cast<Double>(v));
      } else {
        CannotConvert();
      }
      if (dataType == dtSingle) {
        StoreUnaligned<Single>(stored, static_cast<Single>(v));
      } else if (dataType == dtExtended) {
        std::memcpy(stored, &v, kExtendedSize);
      } else {
        StoreUnaligned<Double>(stored, static_cast<Double>(v));
      }
      break;
    }
    // Stored as an integer scaled by 10000, the usual form of a currency value: 1.25 becomes
    // 12500.
    case dtBcd: StoreUnaligned<Int64>(stored, VarToCurrency(value).Scaled()); break;
    case dtFmtBcd: StoreUnaligned<TBcd>(stored, StrToBcd(VarToStr(value))); break;
    case dtDate:
    case dtTime:
    case dtDateTime: {
      TDateTime dt = VarToDateTime(value);
      // This kind stores the value unchanged, so a date field given 2.75 keeps the .75 in the
      // record; the reading side leaves it out.
      InternalToDateTime(dtkDateTime, &dt, stored, false);
      break;
    }
    case dtSqlTimeStamp:
    case dtSqlTimeStampOffset: StoreUnaligned<TSQLTimeStamp>(stored, VarToSQLTimeStamp(value)); break;
    case dtBoolean: {
      Word v;
      if (vt == varBoolean) {
        v = VarToBoolean(value) ? 1 : 0;
      } else if (IsNumericKind(vt)) {
        // The number is kept as it is and not reduced to 1; readers only test for a word other
        // than 0.
        v = static_cast<Word>(VarToInteger(value));
      } else if (IsStringKind(vt)) {
        v = StrToBool(VarToStr(value)) ? 1 : 0;
      } else {
        CannotConvert();
      }
      StoreUnaligned<Word>(stored, v);
      break;
    }
    case dtFixedBytes:
    case dtVarBytes:
    case dtVarBytesRef: {
      if (vt != (varArray | varByte)) AssertFailed("Invalid VType");
      Variant copy = value;
      // Both bounds belong to the array, so bounds 0 and 9 make 10 bytes.
      Integer len = VarArrayHighBound(copy, 1) - VarArrayLowBound(copy, 1) + 1;
      // The size is checked before the array is locked, so a value that is too long fails with no
      // lock held. Heap bytes have no limit.
      if (dataType != dtVarBytesRef && len > limit) AssertFailed("Invalid data size");
      StoreBytes(dataType, stored, VarArrayLock(copy), len, limit);
      VarArrayUnlock(copy);
      setLen(len);
      break;
    }
    case dtBlob:
    case dtMemo:
    case dtWideMemo: {
      auto* blob = static_cast<TBlob*>(ReadObjectRef(stored));
      // The blob object must already be in the record; it is filled here and never created.
      Assert(blob != nullptr);
      if (vt == (varArray | varByte)) {
        Variant copy = value;
        const Integer len = VarArrayHighBound(copy, 1) - VarArrayLowBound(copy, 1) + 1;
        const auto* bytes = static_cast<const Byte*>(VarArrayLock(copy));
        // The bytes are copied while the array is locked, as the pointer is not to be used after
        // the unlock.
        TBytes data(bytes, bytes + len);
        VarArrayUnlock(copy);
        blob->SetAsBytes(data);
      } else if (dataType == dtWideMemo) {
        blob->SetAsWideString(VarToWideStr(value));
      } else {
        blob->SetAsAnsiString(VarToStr(value));
      }
      break;
    }
    case dtVariant: {
      auto* obj = static_cast<TVariantObject*>(ReadObjectRef(stored));
      Assert(obj != nullptr);
      obj->SetValue(value);
      break;
    }
    // Types without a case, such as objects, arrays and cursors, cannot be set from a variant and
    // raise the conversion error.
    default: CannotConvert();
  }
}

}  // namespace halvoy
