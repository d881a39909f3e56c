// Encrypted field values arrive in a record set with the rows: whatever their bytes, the fetch
// decrypts them or raises the encryptor's errors, never writes outside the record or the value,
// and leaves a plain value no longer than the field holds.
//
// Input: byte 0 chooses the algorithm (bits 0-2), the header (bits 3-4), the digest (bit 5) and
// the action on a digest mismatch (bits 6-7); byte 1 the field's kind (bits 0-3), whether the tag
// is put in front (bit 4) and the field's length (bits 5-7). The rest is the stored value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Common/base/MemUtils.h"
#include "Common/crypto/DalEncryptor.h"
#include "Common/server/DalFieldDesc.h"
#include "Common/store/Blob.h"
#include "platform/db/DbConsts.h"
#include "platform/rtl/Variant.h"
#include "tests/fuzz/FuzzEncryptor.h"
#include "tests/support/FakeProvider.h"
#include "tests/support/LibraryScope.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Started for the whole run; stopped when the process exits.
  static const halvoy::test::TLibraryScope<halvoy::test::TLibrary::Common> libraries;
  return 0;
}

namespace {

using namespace halvoy;

constexpr Word kKinds[] = {dtAnsiText,    dtAnsiTextRef, dtWideText, dtWideTextRef, dtVarBytes,
                           dtVarBytesRef, dtBlob,        dtMemo,     dtWideMemo};

bool IsText(Word type) { return type <= dtWideTextRef || type == dtMemo || type == dtWideMemo; }
bool IsWide(Word type) { return type == dtWideText || type == dtWideTextRef || type == dtWideMemo; }

// The value as the server hands it over: text kinds as hexadecimal digits, cut to the field.
Variant StoredValue(Word type, const std::vector<Byte>& stored, Word length) {
  const bool limited = type != dtBlob && type != dtMemo && type != dtWideMemo;
  if (!IsText(type)) {
    const std::size_t n = limited ? std::min<std::size_t>(stored.size(), length) : stored.size();
    return BytesToVarArray(stored.data(), n);
  }
  std::string hex(stored.size() * 2, '\0');
  BinToHexA(stored.data(), hex.data(), static_cast<Integer>(stored.size()));
  if (limited && hex.size() > length) hex.resize(length);
  if (!IsWide(type)) return String(hex);
  return WideString(hex.begin(), hex.end());
}

// The plain value's length in the field's units, or -1 for a null one.
Integer HeldLength(test::TFakeRecordSet& recordSet, const TFieldDesc* field, Byte* recBuf) {
  if (recordSet.GetNull(field, recBuf)) return -1;
  if (field->IsBlob()) return recordSet.GetBlob(field, recBuf)->GetSize();
  return LoadUnaligned<Word>(recBuf + field->Offset());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const Byte config = data[0], form = data[1];
  TOwned<TDalEncryptor> e = test::FuzzEncryptor(config);
  const Word type = kKinds[(form & 15) % std::size(kKinds)];
  const auto length = static_cast<Word>(8 << (form >> 5));

  std::vector<Byte> stored;
  if ((form & 16) != 0) stored.assign(kEncDataTag, kEncDataTag + 16);
  stored.insert(stored.end(), data + 2, data + size);

  TOwned<test::TFakeRecordSet> recordSet = MakeOwned<test::TFakeRecordSet>();
  recordSet->Columns = {{"V", type, IsText(type) || type <= dtVarBytesRef ? length : Word{0}}};
  recordSet->Rows = {{StoredValue(type, stored, length)}};
  recordSet->SetProp(prEncryptedFields, "V");
  recordSet->SetProp(prFetchRows, 1);
  recordSet->SetEncryptor(e.get());
  try {
    recordSet->Open();
  } catch (const Exception&) {
    return 0;
  }
  TItemHeader* item = recordSet->FirstItem();
  if (item == nullptr) std::abort();
  const TFieldDesc* field = recordSet->Fields().GetItem(0);
  const Integer held = HeldLength(*recordSet, field, ItemRecord(item));
  const bool inline_ = type == dtAnsiText || type == dtWideText || type == dtVarBytes;
  if (inline_ && held > field->Length()) std::abort();
  return 0;
}
