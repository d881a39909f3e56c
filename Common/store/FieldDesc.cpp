#include "Common/store/FieldDesc.h"

#include <algorithm>
#include <array>
#include <new>

#include "Common/CommonConsts.h"
#include "Common/base/ReuseMarks.h"
#include "Common/store/ObjectTypes.h"
#include "platform/rtl/AnsiStrings.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/LastClassAnswer.h"

namespace halvoy {

HALVOY_FIELD_DESC_IMPL(TFieldDesc, TObject)
HALVOY_CLASS_IMPL(TFieldDescs, TDalObjectList)

// ---- class operations of the record-set classes

Integer TDataMetaClass::GetBufferSize(Word dataType, Integer length) const {
  switch (dataType) {
    case dtAnsiText: return length + 3;
    case dtWideText: return 2 * length + 4;
    case dtFixedBytes:
    case dtVarBytes: return length + kValueLenSize;
    case dtAnsiTextRef:
    case dtWideTextRef:
    case dtVarBytesRef: return kHeapRefFieldSize;
    case dtInt8:
    case dtInt16:
    case dtUInt8:
    case dtUInt16:
    case dtBoolean: return 2;
    case dtInt64:
    case dtUInt64:
    case dtDouble:
    case dtCurrency:
    case dtBcd:
    case dtDate:
    case dtTime:
    case dtDateTime: return 8;
    case dtExtended: return kExtendedSize;
    case dtFmtBcd: return 34;
    case dtSqlTimeStamp: return 16;
    case dtSqlTimeStampOffset: return kSqlTimeStampOffsetSize;
    case dtGuid: return kGuidTextLength + 3;
    case dtInt32:
    case dtUInt32:
    case dtSingle: return 4;
    default:
      // References, and codes without a rule of their own, take a reference slot.
      return static_cast<Integer>(kRefSize);
  }
}

bool TDataMetaClass::IsBlobDataType(Word dataType) const {
  return dataType == dtBlob || dataType == dtMemo || dataType == dtWideMemo;
}

bool TDataMetaClass::IsObjectDataType(Word) const { return false; }

bool TDataMetaClass::IsSharedObjectDataType(Word dataType) const {
  return IsBlobDataType(dataType) || IsObjectDataType(dataType);
}

bool TDataMetaClass::IsComplexDataType(Word dataType) const {
  switch (dataType) {
    case dtAnsiTextRef:
    case dtWideTextRef:
    case dtVarBytesRef:
    case dtVariant: return true;
    default: return IsSharedObjectDataType(dataType);
  }
}

bool TDataMetaClass::HasValueLen(Word dataType) const {
  return (dataType >= dtAnsiText && dataType <= dtFixedWideText) || dataType == dtFixedBytes ||
         dataType == dtVarBytes || dataType == dtVarBytesRef || dataType == dtGuid;
}

namespace {

TDataClass FindDataClass(TClass cls) {
  const auto* dataClass = dynamic_cast<TDataClass>(cls);
  Assert(dataClass != nullptr, "Not a record-set class");
  return dataClass;
}

TFieldDescClass FindFieldDescClass(TClass cls) {
  const auto* descClass = dynamic_cast<TFieldDescClass>(cls);
  Assert(descClass != nullptr, "Not a field description class");
  return descClass;
}

}  // namespace

// An open asks for the same classes again and again: the cast runs once per class change.
TDataClass AsDataClass(TClass cls) { return LastClassAnswer<TDataClass, FindDataClass>(cls); }

TFieldDescClass AsFieldDescClass(TClass cls) {
  return LastClassAnswer<TFieldDescClass, FindFieldDescClass>(cls);
}

// ---- TFieldDesc

namespace {

// A thread's spare description blocks, by exact object size (a provider's descriptions are of one
// or two classes). Trivially destructible, so a description freed while the thread's other
// objects are destroyed still finds it; the drain below gives the blocks back first.
constexpr std::size_t kSpareSizes = 4;
constexpr std::size_t kSparePerSize = TFieldDesc::kSpareBlocksPerSize;

struct TSpareShelf {
  std::size_t size;
  std::size_t count;
  void* blocks[kSparePerSize];
};

struct TSpareStore {
  TSpareShelf shelves[kSpareSizes];
  bool drain_set;
  // Set once the thread gave its blocks back: from then on the heap serves.
  bool closed;
};

thread_local TSpareStore spare_store;

void GiveBackSpareBlocks() noexcept {
  for (TSpareShelf& shelf : spare_store.shelves) {
    while (shelf.count > 0) {
      void* block = shelf.blocks[--shelf.count];
      ASAN_UNPOISON_MEMORY_REGION(block, shelf.size);
      (void)VALGRIND_MAKE_MEM_UNDEFINED(block, shelf.size);
      ::operator delete(block);
    }
  }
}

// Made by the first block kept on a thread; gives the blocks back as the thread ends.
struct TSpareDrain {
  ~TSpareDrain() {
    spare_store.closed = true;
    GiveBackSpareBlocks();
  }
};

thread_local TSpareDrain spare_drain;

TSpareShelf* ShelfOf(std::size_t size) noexcept {
  for (TSpareShelf& shelf : spare_store.shelves)
    if (shelf.size == size) return &shelf;
  return nullptr;
}

}  // namespace

void* TFieldDesc::operator new(std::size_t size) {
  TSpareShelf* shelf = ShelfOf(size);
  if (shelf != nullptr && shelf->count > 0) {
    void* block = shelf->blocks[--shelf->count];
    ASAN_UNPOISON_MEMORY_REGION(block, size);
    (void)VALGRIND_MAKE_MEM_UNDEFINED(block, size);
    return block;
  }
  return ::operator new(size);
}

void TFieldDesc::operator delete(void* block, std::size_t size) noexcept {
  if (block == nullptr) return;
  TSpareStore& store = spare_store;
  if (!store.closed) {
    TSpareShelf* shelf = ShelfOf(size);
    // A shelf left empty serves another size.
    for (std::size_t i = 0; shelf == nullptr && i < kSpareSizes; ++i)
      if (store.shelves[i].count == 0) shelf = &store.shelves[i];
    if (shelf != nullptr && shelf->count < kSparePerSize) {
      if (!store.drain_set) {
        store.drain_set = true;
        // Taking its address makes the drain for this thread.
        [[maybe_unused]] TSpareDrain* drain = &spare_drain;
      }
      shelf->size = size;
      shelf->blocks[shelf->count++] = block;
      // A description used after it was freed still fails under the address sanitizer.
      ASAN_POISON_MEMORY_REGION(block, size);
      (void)VALGRIND_MAKE_MEM_NOACCESS(block, size);
      return;
    }
  }
  ::operator delete(block);
}

std::size_t TFieldDesc::SpareBlocks(std::size_t size) noexcept {
  const TSpareShelf* shelf = ShelfOf(size);
  return shelf != nullptr ? shelf->count : 0;
}

void TFieldDesc::ReleaseSpareBlocks() noexcept { GiveBackSpareBlocks(); }

TFieldDesc::TFieldDesc(TDataClass recordSetClass) : record_set_class_(recordSetClass) {}

TFieldDesc::~TFieldDesc() { ReleaseShared(object_type_); }

namespace {

// A record-set class's five answers for a data type, one bit each, kTypeKnown once asked.
enum : Byte { kTypeBlob = 1, kTypeObject = 2, kTypeSharedObject = 4, kTypeComplex = 8, kTypeValueLen = 16 };
constexpr Byte kTypeKnown = 128;

Byte AskTypeFlags(TDataClass cls, Word type) {
  return static_cast<Byte>(kTypeKnown | (cls->IsBlobDataType(type) ? kTypeBlob : 0) |
                           (cls->IsObjectDataType(type) ? kTypeObject : 0) |
                           (cls->IsSharedObjectDataType(type) ? kTypeSharedObject : 0) |
                           (cls->IsComplexDataType(type) ? kTypeComplex : 0) |
                           (cls->HasValueLen(type) ? kTypeValueLen : 0));
}

// The answers depend on the class and the type alone, and an open sets the type of every column
// of one class: the last class's answers are kept per thread (classes live as long as the
// program), five virtual calls a column otherwise.
Byte TypeFlags(TDataClass cls, Word type) {
  thread_local TDataClass lastClass = nullptr;
  thread_local std::array<Byte, 256> known{};
  if (type >= known.size()) return AskTypeFlags(cls, type);
  if (cls != lastClass) {
    known.fill(0);
    lastClass = cls;
  }
  Byte& flags = known[type];
  if (flags == 0) flags = AskTypeFlags(cls, type);
  return flags;
}

}  // namespace

void TFieldDesc::SetDataType(Word value) {
  data_type_ = value;
  plain_form_ = pfNone;  // until the next layout
  const Byte flags = TypeFlags(record_set_class_, value);
  is_blob_ = (flags & kTypeBlob) != 0;
  is_object_ = (flags & kTypeObject) != 0;
  is_shared_object_ = (flags & kTypeSharedObject) != 0;
  is_complex_ = (flags & kTypeComplex) != 0;
  has_value_len_ = (flags & kTypeValueLen) != 0;
}

void TFieldDesc::SetSubDataType(Word value) { sub_data_type_ = value; }

void TFieldDesc::Assign(const TFieldDesc& source) {
  name_ = source.name_;
  actual_name_ = source.actual_name_;
  SetDataType(source.data_type_);
  SetSubDataType(source.sub_data_type_);
  length_ = source.length_;
  scale_ = source.scale_;
  size_ = source.size_;
  offset_ = source.offset_;
  data_offset_ = source.data_offset_;
  required_ = source.required_;
  field_no_ = source.field_no_;
  is_blob_ = source.is_blob_;
  is_object_ = source.is_object_;
  is_shared_object_ = source.is_shared_object_;
  is_complex_ = source.is_complex_;
  has_value_len_ = source.has_value_len_;
}

void TFieldDesc::ForgetOpenMarks() {
  updateable_ = true;
  field_constraint_ = nullptr;
  calc_index_ = -1;
  required_ = false;
  read_only_ = false;
  duplicate_name_mark_ = false;
  has_field_ = true;
  hidden_ = false;
  is_auto_increment_ = false;
  if (!default_expr_.empty()) default_expr_.clear();
  is_key_ = false;
  table_info_ = nullptr;
}

void TFieldDesc::SetObjectType(TObjectType* value) { ReplaceShared(object_type_, value); }

// ---- TFieldDescs

void TFieldDescs::Clear() { ClearFrom(0); }

void TFieldDescs::ClearFrom(Integer index) {
  // Freed from the last, as deleting them one by one would; only the ownership listens, so no
  // report per description.
  while (Count() > std::max<Integer>(index, 0)) {
    auto* desc = static_cast<TObject*>(DropLast());
    if (desc != nullptr && OwnsObjects()) desc->Free();
  }
}

TFieldDesc* TFieldDescs::FindField(const String& name) const {
  for (Integer i = 0; i < Count(); ++i) {
    TFieldDesc* field = GetItem(i);
    if (!field->HasParent() && AnsiSameText(field->Name(), name)) return field;
  }
  for (Integer i = 0; i < Count(); ++i) {
    TFieldDesc* field = GetItem(i);
    if ((field->HasParent() && AnsiSameText(field->Name(), name)) ||
        AnsiSameText(field->ActualName(), name)) {
      return field;
    }
  }
  return nullptr;
}

TFieldDesc* TFieldDescs::FieldByName(const String& name) const {
  TFieldDesc* field = FindField(name);
  if (field == nullptr) throw Exception(SFieldDescNotFound, {name});
  return field;
}

}  // namespace halvoy
