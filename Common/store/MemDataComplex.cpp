// The record store: complex values (heap text, blobs, shared objects) of a record and their references.
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "Common/CommonConsts.h"
#include "Common/base/MemUtils.h"
#include "Common/base/SharedObject.h"
#include "Common/store/Blob.h"
#include "Common/store/MemDataInt.h"
#include "Common/store/StringHeap.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StrUtils.h"

namespace halvoy {

namespace {

// Blobs of memo and blob fields their records let go, kept for the next records' fields: a memo
// column would otherwise make and free a blob and its data for every row fetched. Only a blob and
// data of the classes the store makes, held by nothing else and with no rollback data, is kept,
// emptied as a new one. Per thread, so no lock; a few blocks' worth.
class TSpareBlobs {
 public:
  TSpareBlobs() = default;
  TSpareBlobs(const TSpareBlobs&) = delete;
  TSpareBlobs& operator=(const TSpareBlobs&) = delete;
  ~TSpareBlobs();

  // A kept blob, as Create<TCompressedBlob>(isUnicode) makes one; nil when none is kept.
  TBlob* Take(bool isUnicode) {
    // Blobs come back last in, first out. The slot keeps its old pointer, but slots at or past
    // count_ are not read, so the caller now owns the reference the array held.
    if (count_ == 0) return nullptr;
    TBlob* blob = blobs_[--count_];
    blob->SetIsUnicode(isUnicode);
    return blob;
  }

  // Keeps obj, the last reference of its record given up, when it can pass for a new blob.
  bool Keep(TSharedObject* obj) {
    // Class types are compared for equality, so a blob of a derived class is refused too. A false
    // result leaves obj untouched and the caller still has to free it.
    if (count_ >= kMaxBlobs || obj->ClassType() != blob_class_) return false;
    auto* blob = static_cast<TBlob*>(obj);
    TDalBlobData* data = blob->Data();
    // The data is tested for a single holder as well as the blob: Clear() below would otherwise
    // empty content that another blob still shows.
    if (blob->RefCount() != 1 || blob->CanRollback() || blob->GetViewRollback() || data == nullptr ||
        data->ClassType() != data_class_ || data->RefCount() != 1)
      return false;
    data->Clear();
    // Piece sizes survive a Clear(), so a blob whose user had changed them would hand that setting
    // on to the next record.
    data->SetPieceSize(DefaultPieceSize());
    data->SetLargePieceSize(DefaultLargePieceSize());
    blob->EnableRollback();
    // The record's reference moves into the array without a change of count: the blob stays at 1,
    // and a true result means the caller must not free it.
    blobs_[count_++] = blob;
    return true;
  }

 private:
  // With 256 blobs held, Keep refuses the next one and FreeComplexField frees it in the ordinary
  // way.
  static constexpr std::size_t kMaxBlobs = 256;
  // Asked once per thread: a close asks for every memo of every record.
  const TClass blob_class_ = TCompressedBlob::StaticClass();
  const TClass data_class_ = TCompressedBlobData::StaticClass();
  // A fixed array: a vector's growth check and call for every memo of every record cost more.
  std::array<TBlob*, kMaxBlobs> blobs_{};
  // Slots 0 to count_ - 1 each own one reference; the destructor frees just those.
  std::size_t count_ = 0;
};

thread_local TSpareBlobs t_spare_blobs;
// Set once the thread's kept blobs are gone, while its thread-local objects are destroyed (and the
// main thread's static ones after them): a record freed by one of those later frees its blobs.
thread_local bool t_spare_blobs_gone = false;

TSpareBlobs::~TSpareBlobs() {
  // The flag is a plain bool with no destructor, so SpareBlobs() can still read it after this
  // object has ended and return nil instead of a dead pool.
  t_spare_blobs_gone = true;
  for (std::size_t i = 0; i < count_; ++i) blobs_[i]->Free();
}

// The thread's kept blobs; nil once they are gone.
TSpareBlobs* SpareBlobs() noexcept { return t_spare_blobs_gone ? nullptr : &t_spare_blobs; }

}  // namespace

// ---- TData: complex values

TSharedObject* TData::ReadObjectRef(const void* at) noexcept { return LoadUnaligned<TSharedObject*>(at); }

// Stores the bare pointer. Neither the object replaced nor the new one has its count changed; that
// is left to the caller.
void TData::WriteObjectRef(void* at, TSharedObject* obj) noexcept { StoreUnaligned<TSharedObject*>(at, obj); }

void* TData::ReadHeapRef(const void* at) noexcept { return LoadUnaligned<void*>(at); }

void TData::WriteHeapRef(void* at, void* buf) noexcept { StoreUnaligned<void*>(at, buf); }

// Gives a new record buffer its empty values. Slots are overwritten without being freed, so the
// buffer must hold no references yet. With withBlob false the blob slots keep whatever bytes they
// had, and the caller has to fill them.
void TData::CreateComplexFields(Byte* recBuf, bool withBlob) {
  if (!has_complex_fields_ || !CountsComplexRefs()) return;
  for (Integer i = 0; i < Fields().Count(); ++i) {
    TFieldDesc* field = Fields().GetItem(i);
    if (field->IsComplex() && !field->HasParent() && field->FieldDescKind() != fdkCalculated &&
        (withBlob || !field->IsBlob())) {
      CreateComplexField(recBuf, field);
    }
  }
}

// Collects the fields the other loops here would visit, so that a walk over many records need not
// test each field again. It does not ask CountsComplexRefs(); FreeData does that before calling.
// The pointers are borrowed from Fields() and go stale when the fields are rebuilt.
void TData::ComplexFieldsTo(std::vector<const TFieldDesc*>& out, bool objectsOnly) {
  out.clear();
  if (!has_complex_fields_) return;
  for (Integer i = 0; i < Fields().Count(); ++i) {
    const TFieldDesc* field = Fields().GetItem(i);
    if (field->IsComplex() && !field->HasParent() && field->FieldDescKind() != fdkCalculated &&
        !(objectsOnly && IsHeapType(field->DataType())))
      out.push_back(field);
  }
}

void TData::CreateComplexField(Byte* recBuf, const TFieldDesc* field) {
  Byte* at = recBuf + field->DataOffset();
  switch (field->DataType()) {
    case dtAnsiTextRef:
    case dtWideTextRef:
    case dtVarBytesRef: WriteHeapRef(at, nullptr); break;
    case dtBlob:
    case dtMemo:
    case dtWideMemo: {
      const bool isUnicode = field->DataType() == dtWideMemo;
      TSpareBlobs* spares = SpareBlobs();
      // A blob from the pool comes emptied and with one reference, like a created one, so both
      // paths hand the record a reference of its own.
      TBlob* blob = spares != nullptr ? spares->Take(isUnicode) : nullptr;
      if (blob == nullptr) blob = Create<TCompressedBlob>(isUnicode);
      blob->EnableRollback();
      SetBlob(field, recBuf, blob);
      break;
    }
    case dtVariant: WriteObjectRef(at, Create<TVariantObject>()); break;
    default: break;
  }
}

// Meant for a buffer whose bytes were copied from another record: both then hold the same
// pointers, and each needs its own count. With createMissing, a nil object slot gets a new empty
// object instead; heap references are not created.
void TData::AddRefComplexFields(Byte* recBuf, bool createMissing) {
  if (!has_complex_fields_ || !CountsComplexRefs()) return;
  for (Integer i = 0; i < Fields().Count(); ++i) {
    TFieldDesc* field = Fields().GetItem(i);
    if (!field->IsComplex() || field->HasParent() || field->FieldDescKind() == fdkCalculated) continue;
    Byte* at = recBuf + field->DataOffset();
    if (IsHeapType(field->DataType())) {
      StringHeap().AddRefStr(ReadHeapRef(at));
    } else if (TSharedObject* obj = ReadObjectRef(at); obj != nullptr) {
      obj->AddRef();
    } else if (createMissing) {
      CreateComplexField(recBuf, field);
    }
  }
}

// Counterpart of CreateComplexFields and AddRefComplexFields: gives up one reference per field.
// Where references are not counted it does nothing, since the buffer owns none.
void TData::FreeComplexFields(Byte* recBuf, bool withBlob) {
  if (!has_complex_fields_ || !CountsComplexRefs()) return;
  for (Integer i = 0; i < Fields().Count(); ++i) {
    TFieldDesc* field = Fields().GetItem(i);
    if (field->IsComplex() && !field->HasParent() && field->FieldDescKind() != fdkCalculated &&
        (withBlob || !field->IsBlob())) {
      FreeComplexField(recBuf, field);
    }
  }
}

void TData::FreeComplexField(Byte* recBuf, const TFieldDesc* field) {
  Byte* at = recBuf + field->DataOffset();
  if (IsHeapType(field->DataType())) {
    // After the heap was cleared as a whole, slots may still hold pointers into it; reading a
    // count through them would touch memory that is gone.
    if (StringHeap().Empty()) return;
    void* buf = ReadHeapRef(at);
    if (buf == nullptr) return;
    // The count is read before DisposeBuf, because the buffer may not exist afterwards.
    // kHeapRefBase + 1 is the word of a buffer with one holder.
    bool last = TStringHeap::RefWord(buf) == kHeapRefBase + 1;
    StringHeap().DisposeBuf(buf);
    if (last) WriteHeapRef(at, nullptr);
    return;
  }
  TSharedObject* obj = ReadObjectRef(at);
  if (obj == nullptr) return;
  // Asked before the reference is given up, since Free() may destroy the object. Just a last
  // reference is offered to the spare blobs: one that others hold cannot be emptied.
  bool last = obj->RefCount() == 1;
  TSpareBlobs* spares = last && field->IsBlob() ? SpareBlobs() : nullptr;
  if (spares != nullptr && spares->Keep(obj)) {
    WriteObjectRef(at, nullptr);
    return;
  }
  obj->Free();
  // The slot is set to nil when the object is gone. If others still hold it, the pointer stays in
  // the buffer though its reference is spent, so the same buffer must not be freed a second time.
  if (last) WriteObjectRef(at, nullptr);
}

void TData::CopyComplexFields(Byte* source, Byte* dest, bool withBlob) {
  if (!has_complex_fields_) return;
  for (Integer i = 0; i < Fields().Count(); ++i) {
    TFieldDesc* field = Fields().GetItem(i);
    if (field->IsComplex() && !field->HasParent() && field->FieldDescKind() != fdkCalculated &&
        (withBlob || !field->IsBlob())) {
      CopyComplexField(source, dest, field);
    }
  }
}

// Gives dest values of its own instead of shared references. The old heap reference in dest is
// overwritten, not freed, so it must have been given up before. Types other than heap types and
// variants leave dest as it was.
void TData::CopyComplexField(Byte* source, Byte* dest, const TFieldDesc* field) {
  Byte* from = source + field->DataOffset();
  Byte* to = dest + field->DataOffset();
  Word dataType = field->DataType();
  if (IsHeapType(dataType)) {
    void* buf = ReadHeapRef(from);
    Word len = LoadUnaligned<Word>(source + field->Offset());
    // Text buffers include their terminator, byte buffers have none: a length of 3 takes 4 bytes
    // as dtAnsiTextRef, 8 as dtWideTextRef and 3 as dtVarBytesRef. The sum is done in int, so a
    // length of 65535 does not wrap.
    Integer bytes = dataType == dtAnsiTextRef ? len + 1 : dataType == dtWideTextRef ? 2 * (len + 1) : len;
    void* copy = buf != nullptr ? StringHeap().NewBuf(bytes) : nullptr;
    if (copy != nullptr) std::memcpy(copy, buf, static_cast<std::size_t>(bytes));
    WriteHeapRef(to, copy);
    // Length and buffer are kept in step: without a buffer the length becomes 0, so a reader does
    // not follow a nil pointer for len characters.
    StoreUnaligned<Word>(dest + field->Offset(), copy != nullptr ? len : Word(0));
  } else if (dataType == dtVariant) {
    auto* target = static_cast<TVariantObject*>(ReadObjectRef(to));
    auto* origin = static_cast<TVariantObject*>(ReadObjectRef(from));
    Assert(target != nullptr && origin != nullptr);
    // The variant object of dest stays and takes the value, so CreateComplexFields must have run
    // on dest first.
    target->SetValue(origin->Value());
  }
}

// Returns a borrowed pointer: the record keeps the reference. A nil slot counts as a broken record
// and fails the assertion, so callers that expect one must use GetFieldObject.
TBlob* TData::GetBlob(const TFieldDesc* field, Byte* recBuf) {
  if (!field->IsBlob()) throw Exception(SFieldNotBlob);
  TSharedObject* obj = ReadObjectRef(recBuf + field->DataOffset());
  if (obj == nullptr) {
    AssertFailed("Object for field " + field->Name() + " (" + IntToStr(field->FieldNo() - 1) + ") = nil");
  }
  return static_cast<TBlob*>(obj);
}

// The record takes over the caller's reference, without an AddRef. A blob already in the slot is
// not freed, so the caller has to release it first.
void TData::SetBlob(const TFieldDesc* field, Byte* recBuf, TBlob* blob) {
  if (!field->IsBlob()) throw Exception(SFieldNotBlob);
  WriteObjectRef(recBuf + field->DataOffset(), blob != nullptr ? blob->GetHandle() : nullptr);
}

TSharedObject* TData::GetFieldObject(const TFieldDesc* field, Byte* recBuf) {
  return ReadObjectRef(recBuf + field->DataOffset());
}

namespace {

// A caller's position in the blob's width; a position at or past the end is the end.
Integer BlobPosition(TBlob* blob, Integer position, bool callerUnicode) {
  // Called when the caller's width differs from the blob's; positions and sizes are in bytes of
  // either form. For an ANSI blob with GetSize() 3 and GetSizeUni() 6, position 6 or 9 gives 3,
  // and smaller ones are converted.
  if (callerUnicode) {
    if (position >= blob->GetSizeUni()) return blob->GetSize();
    return blob->UniPosToAnsiPos(position);
  }
  if (position >= blob->GetSizeAnsi()) return blob->GetSize();
  return blob->AnsiPosToUniPos(position);
}

}  // namespace

// Returns the bytes put into dest, counted in the caller's width. When the widths differ, the
// stored bytes for the range are read into a buffer and converted; a count of 0 or less then means
// up to the end, and dest must have room for all of that.
Integer TData::ReadBlob(TBlob* blob, Integer position, Integer count, void* dest, bool isUnicode,
                        bool oldValue) {
  TOldValueView view(blob, oldValue);
  if (isUnicode == blob->IsUnicode()) return blob->Read(position, count, dest);
  const Integer total = isUnicode ? blob->GetSizeUni() : blob->GetSizeAnsi();
  if (position < 0 || position >= total) return 0;
  // Compares with what is left instead of adding first, so a huge count cannot overflow. With
  // total 10 and position 4, a count of 20 exceeds 6 and end is 10; a count of 3 gives 7.
  const Integer end = count <= 0 || count > total - position ? total : position + count;
  const Integer from = BlobPosition(blob, position, isUnicode);
  const Integer to = BlobPosition(blob, end, isUnicode);
  std::vector<Byte> buffer(static_cast<std::size_t>(to - from));
  const Integer n = buffer.empty() ? 0 : blob->Read(from, to - from, buffer.data());
  if (isUnicode) {
    const WideString text = AnsiToWide(std::string_view(reinterpret_cast<const char*>(buffer.data()), n));
    // Converted text can be longer than the range asked for; the cut keeps the copy within the
    // room the caller counted on.
    const Integer bytes = std::min<Integer>(static_cast<Integer>(text.size() * 2), end - position);
    if (bytes > 0) std::memcpy(dest, text.data(), static_cast<std::size_t>(bytes));
    return bytes;
  }
  const String text = WideToAnsi(
      std::u16string_view(reinterpret_cast<const char16_t*>(buffer.data()), static_cast<std::size_t>(n / 2)));
  const Integer bytes = std::min<Integer>(static_cast<Integer>(text.size()), end - position);
  if (bytes > 0) std::memcpy(dest, text.data(), static_cast<std::size_t>(bytes));
  return bytes;
}

void TData::WriteBlob(TBlob* blob, Integer position, Integer count, const void* source, bool isUnicode) {
  blob->EnableRollback();
  if (isUnicode == blob->IsUnicode()) {
    blob->Write(position, count, source);
    return;
  }
  // A converted write clamps its start: a negative position becomes 0, and one past the end
  // becomes the end, so the text is appended without a gap.
  const Integer at = BlobPosition(blob, std::max(position, 0), isUnicode);
  if (isUnicode) {
    // Whole characters are converted: a count of 5 bytes gives 2 characters and the odd byte is
    // dropped.
    const String text = WideToAnsi(
        std::u16string_view(static_cast<const char16_t*>(source), static_cast<std::size_t>(count / 2)));
    blob->Write(at, static_cast<Integer>(text.size()), text.data());
  } else {
    const WideString text = AnsiToWide(std::string_view(static_cast<const char*>(source), count));
    blob->Write(at, static_cast<Integer>(text.size() * 2), text.data());
  }
}

void TData::TruncateBlob(TBlob* blob, Integer size, bool isUnicode) {
  blob->EnableRollback();
  // A size of 0 or less needs no conversion and goes to the blob as it is.
  blob->Truncate(isUnicode == blob->IsUnicode() || size <= 0 ? size : BlobPosition(blob, size, isUnicode));
}

Integer TData::GetBlobSize(TBlob* blob, bool isUnicode, bool oldValue) {
  TOldValueView view(blob, oldValue);
  if (isUnicode == blob->IsUnicode()) return blob->GetSize();
  return isUnicode ? blob->GetSizeUni() : blob->GetSizeAnsi();
}

void TData::SetBlobSize(TBlob* blob, Integer size, bool isUnicode) {
  if (isUnicode == blob->IsUnicode()) {
    blob->SetSize(size);
    return;
  }
  const Integer current = GetBlobSize(blob, isUnicode);
  if (size > current) {
    // Growth has no existing text to map, so it is scaled by width. A wide caller asking for 10
    // where an ANSI blob shows 6 and stores 3 adds (10 - 6) / 2 = 2, making 5. Shrinking maps the
    // position instead.
    const Integer grow = isUnicode ? (size - current) / 2 : (size - current) * 2;
    blob->SetSize(blob->GetSize() + grow);
  } else {
    blob->SetSize(size <= 0 ? 0 : BlobPosition(blob, size, isUnicode));
  }
}

Integer TData::ReadBlob(const TFieldDesc* field, Byte* recBuf, Integer position, Integer count, void* dest,
                        bool isUnicode, bool oldValue) {
  return ReadBlob(GetBlob(field, recBuf), position, count, dest, isUnicode, oldValue);
}

void TData::WriteBlob(const TFieldDesc* field, Byte* recBuf, Integer position, Integer count,
                      const void* source, bool isUnicode) {
  // The null byte is cleared after the write, so a write that throws leaves the field's null state
  // as it was.
  WriteBlob(GetBlob(field, recBuf), position, count, source, isUnicode);
  *NullByte(field, recBuf) = 0;
}

void TData::TruncateBlob(const TFieldDesc* field, Byte* recBuf, Integer size, bool isUnicode) {
  TBlob* blob = GetBlob(field, recBuf);
  TruncateBlob(blob, size, isUnicode);
  // Truncating to nothing makes the field NULL, whereas SetBlobSize to 0 leaves it empty but not
  // NULL.
  if (blob->GetSize() == 0) *NullByte(field, recBuf) = 1;
}

Integer TData::GetBlobSize(const TFieldDesc* field, Byte* recBuf, bool isUnicode, bool oldValue) {
  // A NULL field answers before its blob is looked up, so a nil slot does not fail the assertion
  // in GetBlob here.
  if (GetNull(field, recBuf)) return 0;
  return GetBlobSize(GetBlob(field, recBuf), isUnicode, oldValue);
}

void TData::SetBlobSize(const TFieldDesc* field, Byte* recBuf, Integer size, bool isUnicode, bool oldValue) {
  *NullByte(field, recBuf) = 0;
  TBlob* blob = GetBlob(field, recBuf);
  TOldValueView view(blob, oldValue);
  SetBlobSize(blob, size, isUnicode);
}

namespace {

// Calls fn with the offset of every blob a record holds in its own buffer.
template <class Fn>
void ForEachBlobField(const TFieldDescs& fields, Fn&& fn) {
  for (Integer i = 0; i < fields.Count(); ++i) {
    const TFieldDesc* field = fields.GetItem(i);
    if (!field->IsBlob() || field->HasParent() || field->FieldDescKind() == fdkCalculated) continue;
    // Passes the offset and not the blob, because the rollback functions use the same offset in
    // two buffers.
    fn(field->DataOffset());
  }
}

// Applies a blob operation to every blob of a record.
void ForEachBlob(const TFieldDescs& fields, Byte* recBuf, void (TBlob::*op)()) {
  ForEachBlobField(fields, [&](Integer offset) {
    if (auto* blob = static_cast<TBlob*>(TData::ReadObjectRef(recBuf + offset)); blob != nullptr)
      (blob->*op)();
  });
}

}  // namespace

void TData::CommitBlobsNow(Byte* recBuf) { ForEachBlob(Fields(), recBuf, &TBlob::Commit); }

void TData::CancelBlobs(Byte* recBuf) {
  if (has_blob_fields_) ForEachBlob(Fields(), recBuf, &TBlob::Cancel);
}

void TData::SplitRollbackBlobs(Byte* recBuf, Byte* rollbackBuf) {
  // Without counted references the rollback could not own a blob of its own.
  if (!has_blob_fields_ || !CountsComplexRefs()) return;
  ForEachBlobField(Fields(), [&](Integer offset) {
    auto* blob = static_cast<TBlob*>(ReadObjectRef(recBuf + offset));
    // Acts when both buffers hold the same object and it has been edited. After a first split the
    // pointers differ, so a later edit does not replace the value kept from before the first.
    if (blob == nullptr || ReadObjectRef(rollbackBuf + offset) != blob || !blob->CanRollback()) return;
    // The clone has to be taken before Commit() gives up the rollback data it is made from. Counts
    // for a blob held by both buffers: 2 before, then 1 for the record after Free(), and the
    // rollback owns the clone.
    TBlob* old = blob->Clone(true);
    WriteObjectRef(rollbackBuf + offset, old->GetHandle());
    blob->Free();  // the rollback's reference
    blob->Commit();
  });
}

void TData::RestoreRollbackBlobs(Byte* recBuf, Byte* rollbackBuf) {
  if (!has_blob_fields_) return;
  ForEachBlobField(Fields(), [&](Integer offset) {
    auto* blob = static_cast<TBlob*>(ReadObjectRef(recBuf + offset));
    auto* old = static_cast<TBlob*>(ReadObjectRef(rollbackBuf + offset));
    if (blob == nullptr || old == nullptr || blob == old) return;
    // The record's blob object stays (buffers elsewhere may hold it) and takes the old content.
    blob->Commit();
    // The content is taken over while old still holds it; old->Free() may end the object and must
    // stay last.
    blob->SetData(old->Data());
    // The rollback slot is about to point at the record's blob too, and FreeComplexFields will
    // later give up one reference for each of the two buffers.
    if (CountsComplexRefs()) blob->AddRef();
    WriteObjectRef(rollbackBuf + offset, blob->GetHandle());
    old->Free();
  });
}

}  // namespace halvoy
