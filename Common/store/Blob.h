// Large values of blob fields: content held in a chain of pieces, a rollback copy while an edit
// is open, and a compressed form.
#pragma once

#include <cstring>

#include "Common/base/SharedObject.h"

namespace halvoy {

class TStream;
class TDalBlobData;

// Header of a piece; its capacity follows directly.
struct TPieceHeader {
  TDalBlobData* Owner;  // nil while unlinked
  Integer Size;         // capacity
  Integer Used;
  TPieceHeader* Prev;
  TPieceHeader* Next;
};
using PPieceHeader = TPieceHeader*;

inline constexpr Integer kPieceHeaderSize = sizeof(TPieceHeader);
// Capacities of a piece: with its header a piece fills 64 KB or 1088 KB on the original layout.
inline constexpr Integer kDefaultPieceSize = 65514;
inline constexpr Integer kDefaultLargePieceSize = 1114090;

// The piece sizes a new blob data takes; library-wide settings.
Integer DefaultPieceSize() noexcept;
void SetDefaultPieceSize(Integer value) noexcept;
Integer DefaultLargePieceSize() noexcept;
void SetDefaultLargePieceSize(Integer value) noexcept;

// The content of a blob: the concatenation of its pieces' used bytes.
class TDalBlobData : public TSharedObject {
  HALVOY_CLASS(TDalBlobData, TSharedObject)
 public:
  TDalBlobData();
  ~TDalBlobData() override;

  virtual Integer GetSize();
  virtual void SetSize(Integer value);
  virtual void Clear();
  virtual void Truncate(Integer newSize);
  // count 0 reads up to the end; returns the bytes copied.
  virtual Integer Read(Integer position, Integer count, void* dest);
  // A position beyond the end writes at the end.
  virtual void Write(Integer position, Integer count, const void* source);

  Integer GetUsedSize() const noexcept;
  bool IsNull() const noexcept { return is_null_; }
  void SetIsNull(bool value) noexcept { is_null_ = value; }
  Integer PieceSize() const noexcept { return piece_size_; }
  void SetPieceSize(Integer value) noexcept { piece_size_ = value; }
  Integer LargePieceSize() const noexcept { return large_piece_size_; }
  void SetLargePieceSize(Integer value) noexcept { large_piece_size_ = value; }
  Integer MaxPieceSize() const noexcept {
    return piece_size_ > large_piece_size_ ? piece_size_ : large_piece_size_;
  }
  // Content held inline moves into a piece first.
  PPieceHeader FirstPiece() const;

  void Defrag(Integer pieceSize = 0);
  // target takes this data's null flag and chain; this data keeps a one-piece copy.
  void MoveToRollback(TDalBlobData* target);

  static PPieceHeader AllocPiece(Integer size);
  void ReallocPiece(PPieceHeader& piece, Integer size);
  void DeletePiece(PPieceHeader piece);
  void AppendPiece(PPieceHeader piece);
  void RemovePiece(PPieceHeader piece);
  void CompactPiece(PPieceHeader& piece);
  static Byte* PieceData(PPieceHeader piece) noexcept {
    return reinterpret_cast<Byte*>(piece) + kPieceHeaderSize;
  }
  // Reads and writes remember where they stopped, so that a value read or written in steps
  // is not walked from its first piece every time. A class that changes the used bytes of a
  // piece in the chain by hand calls this afterwards.
  void ForgetPosition() const noexcept {
    if (inline_size_ == 0) Remember(nullptr, 0);
  }

  void AddCR();
  void RemoveCR();
  void AddCRUni();
  void RemoveCRUni();

  // Of UTF-16 content: its length in the ANSI code page. Of 8-bit content: its UTF-16 bytes.
  Integer GetSizeAnsi();
  Integer GetSizeUni();
  // Byte offsets between the 8-bit and the UTF-16 form of the text; a position inside a
  // character or beyond the text raises "Invalid BLOB position".
  Integer AnsiPosToUniPos(Integer position);
  Integer UniPosToAnsiPos(Integer position);

  // The whole content in one buffer.
  TBytes GetBytes();

 protected:
  void FreePieces() noexcept;
  // Merges all content into one piece (none for empty content).
  void MergeToOnePiece();
  // The chain as it is: nil while the content is held inline.
  PPieceHeader PieceChain() const noexcept { return first_piece_; }
  // Moves content held inline into a piece of its own.
  void MakePieces();

 private:
  template <class C, bool Add>
  void ConvertLineBreaks();
  // The piece holding position (its content starting at offset), searched from the remembered
  // piece when that lies before it.
  PPieceHeader Seek(Integer position, Integer& offset) const noexcept;
  void Remember(PPieceHeader piece, Integer offset) const noexcept;

  // A value of a few bytes (most fetched text) lives in the room of the read position instead
  // of a piece of its own: one allocation less per value. inline_size_ tells which is in use.
  static constexpr Integer kInlineCapacity = sizeof(PPieceHeader) + sizeof(Integer);
  PPieceHeader HintPiece() const noexcept {
    PPieceHeader piece;
    std::memcpy(&piece, room_, sizeof piece);
    return piece;
  }
  Integer HintOffset() const noexcept {
    Integer offset;
    std::memcpy(&offset, room_ + sizeof(PPieceHeader), sizeof offset);
    return offset;
  }

  PPieceHeader first_piece_ = nullptr;
  // The remembered piece and its offset, or the inline content.
  alignas(PPieceHeader) mutable Byte room_[kInlineCapacity] = {};
  Integer piece_size_;
  Integer large_piece_size_;
  bool is_null_ = true;
  Byte inline_size_ = 0;
};

// The value of a blob field: 8-bit or UTF-16 content, with rollback data in cached mode.
class TBlob : public TSharedObject {
  HALVOY_CLASS(TBlob, TSharedObject)
 public:
  explicit TBlob(bool isUnicode = false);
  ~TBlob() override;
  void AfterConstruction() override;

  // ---- virtual operations
  virtual TBlob* CreateBlob();
  virtual TDalBlobData* CreateBlobData();
  // Loads deferred content before it is read; nothing here.
  virtual void CheckValue() {}
  virtual void SaveToRollback();
  virtual Integer GetSize();
  virtual void SetSize(Integer value);
  virtual void SetIsUnicode(bool value);
  virtual Integer GetSizeAnsi();
  virtual Integer GetSizeUni();
  virtual void CloseObject() {}
  virtual Integer Read(Integer position, Integer count, void* dest);
  virtual void Write(Integer position, Integer count, const void* source);
  virtual void Clear();
  virtual void Truncate(Integer newSize);
  virtual void Defrag(Integer pieceSize = 0);
  virtual void LoadFromStream(TStream& stream);
  virtual void SaveToStream(TStream& stream);
  virtual void Commit();
  virtual void Cancel();

  void CheckValid() const;
  void EnableRollback() noexcept { cached_ = true; }
  // Leaves cached mode: changes until EnableRollback keep no rollback data (a conversion of
  // the value as it is, such as parameter binding's line breaks).
  void DisableRollback() noexcept { cached_ = false; }
  bool Cached() const noexcept { return cached_; }
  void CheckCached() const;
  bool CanRollback() const noexcept { return rollback_ != nullptr; }
  bool GetViewRollback() const noexcept { return stored_ != nullptr; }
  void SetViewRollback(bool value);
  bool IsNull();
  bool IsEmpty();
  bool IsUnicode() const noexcept { return is_unicode_; }

  String GetAsAnsiString();
  void SetAsAnsiString(const String& value);
  String GetAsString() { return GetAsAnsiString(); }
  void SetAsString(const String& value) { SetAsAnsiString(value); }
  WideString GetAsWideString();
  void SetAsWideString(const WideString& value);
  TBytes GetAsBytes();
  void SetAsBytes(const TBytes& value);

  Integer AnsiPosToUniPos(Integer position);
  Integer UniPosToAnsiPos(Integer position);
  void AddCR();
  void RemoveCR();

  void Assign(TBlob* source);
  // A new blob over the rollback data (when asked and present) or the current data; with
  // shareData false an empty blob.
  TBlob* Clone(bool fromRollback = false, bool shareData = true);
  void ShareData(TBlob* source);
  void SetData(TDalBlobData* value);
  TDalBlobData* Data() const noexcept { return data_; }
  TDalBlobData* RollbackData() const noexcept { return rollback_; }

  Integer GetPieceSize() const noexcept { return data_->PieceSize(); }
  Integer GetMaxPieceSize() const noexcept { return data_->MaxPieceSize(); }
  // May allocate: a value held inline moves into a piece first.
  PPieceHeader GetFirstPiece() const { return data_->FirstPiece(); }
  static PPieceHeader AllocPiece(Integer size) { return TDalBlobData::AllocPiece(size); }
  void ReallocPiece(PPieceHeader& piece, Integer size) { data_->ReallocPiece(piece, size); }
  void DeletePiece(PPieceHeader piece) { data_->DeletePiece(piece); }
  void AppendPiece(PPieceHeader piece) { data_->AppendPiece(piece); }
  void CompactPiece(PPieceHeader& piece) { data_->CompactPiece(piece); }

 private:
  // Declared first: the flags fill the shared object's tail padding, so a blob takes a smaller heap
  // chunk (a fetched memo column holds one per row).
  bool is_unicode_;
  bool cached_ = false;
  Byte marker_ = 0;

 protected:
  // The first change of an edit keeps the old content.
  void SaveIfNeeded();
  void SetUnicodeFlag(bool value) noexcept { is_unicode_ = value; }

  TDalBlobData* data_ = nullptr;
  TDalBlobData* rollback_ = nullptr;
  TDalBlobData* stored_ = nullptr;
};
static_assert(sizeof(TBlob) <= 40, "a blob fits a 48-byte heap chunk");

// While it lives the blob's changes keep no rollback data: a conversion of the value as it is
// (decrypting a fetched value, line ends as they read), which an undo must not bring back.
class TBlobRollbackPause {
 public:
  explicit TBlobRollbackPause(TBlob& blob) noexcept : blob_(blob), cached_(blob.Cached()) {
    blob.DisableRollback();
  }
  ~TBlobRollbackPause() {
    if (cached_) blob_.EnableRollback();
  }
  TBlobRollbackPause(const TBlobRollbackPause&) = delete;
  TBlobRollbackPause& operator=(const TBlobRollbackPause&) = delete;

 private:
  TBlob& blob_;
  bool cached_;
};

// Blob data that can hold its value as one zlib-compressed piece: a 16-byte marker, the 32-bit
// little-endian uncompressed size, then the zlib stream.
class TCompressedBlobData : public TDalBlobData {
  HALVOY_CLASS(TCompressedBlobData, TDalBlobData)
 public:
  TCompressedBlobData() = default;

  Integer GetSize() override;
  void SetSize(Integer value) override;
  void Truncate(Integer newSize) override;
  Integer Read(Integer position, Integer count, void* dest) override;
  void Write(Integer position, Integer count, const void* source) override;

  bool IsCompressed() const noexcept;
  Integer GetUncompressedSize() const;
  // Keeps the compressed form of count bytes only when it is smaller; answers whether it did.
  bool CompressFrom(const void* source, Integer count);
  // Merges the pieces and inflates the one piece into dest (size: in its capacity, out the
  // bytes written).
  void DecompressTo(void* dest, Integer& size);
  void SetCompressed(bool value);
};

inline constexpr Integer kCompressedHeaderSize = 20;
// Values of at most this size are never compressed.
inline constexpr Integer kMinCompressSize = 50;
// The marker that starts a compressed value (a GUID in its little-endian layout).
extern const Byte kCompressedBlobMarker[16];

class TCompressedBlob : public TBlob {
  HALVOY_CLASS(TCompressedBlob, TBlob)
 public:
  using TBlob::TBlob;
  TDalBlobData* CreateBlobData() override;

  bool IsCompressed() const;
  void SetCompressed(bool value);
  TCompressedBlobData* CompressedData() const;
};

}  // namespace halvoy
