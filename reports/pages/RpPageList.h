// The page store of a report run: pages appended to one page stream, plain or compressed, and
// found again by the links around each page. The same layout is the saved-report file.
#pragma once

#include <memory>

#include "platform/rtl/Object.h"
#include "platform/rtl/SyncObjs.h"
#include "reports/pages/RpMetafile.h"
#include "reports/pages/RpOutline.h"
#include "reports/pages/RpStream.h"

namespace halvoy {

// File and stream layout, little-endian: a 128-byte header (16-bit 3, 16-bit 50, int32 page
// count at 8, the writing time as a date double at 16, the compression flag at 25, 100 bytes
// "H" at 26), then per page: int32 page number, int32 offset of the next record, the body, int32
// offset of this record. A compressed body is the int32 plain length and the coded bytes.
//
// Offsets read from a stream are never trusted: a walk takes at most as many steps as there are
// pages and every offset must lie inside the pages and move the walk on, so a damaged file gives
// EReadError instead of a loop or a read elsewhere.
class TRpPageList : public TObject {
  HALVOY_CLASS(TRpPageList, TObject)
 public:
  static constexpr Integer kRecordOverhead = 12;

  // factory makes the pages that GetPage reads back.
  explicit TRpPageList(TRpMetafileFactory factory);
  ~TRpPageList() override;

  // Page count 0; the stream stays attached.
  void Clear();
  // Appends the page after the last one; the first page also writes the header. A page that
  // fails to be stored is neither counted nor left in the stream.
  void AddPage(const TRpMetafile& metafile);
  // Page n (from 1), or nullptr when n is outside 1..PageCount. EReadError on damaged data.
  std::unique_ptr<TRpMetafile> GetPage(Integer n);

  // Position the stream at page records; SeekToPage needs it at a record's start or the end.
  void SeekToFirst();
  void SeekToLast();
  void SeekToPage(Integer n);
  // Returns the bytes written.
  Integer WriteFileHeader();
  // Takes the page count and, from the headers that carry it, the compression flag.
  void ReadFileHeader();
  // Replaces the file with the whole stream.
  void SaveToFile(const String& fileName);
  // The file becomes the stream (also when reading it then fails); a file without pages loads
  // as zero pages.
  void LoadFromFile(const String& fileName);

  bool Compression() const noexcept { return compression_; }
  void SetCompression(bool value) noexcept { compression_ = value; }
  Integer PageCount();
  TRpStream* Stream() const noexcept { return stream_.get(); }
  // The list frees the stream it holds when it is destroyed or given another.
  void SetStream(TOwned<TRpStream> stream) noexcept;
  TRpOutline* Outline() const noexcept { return outline_.get(); }

 private:
  Integer ReadInt32();
  void WriteInt32(Integer value);
  // The record start at, checked against the pages' extent.
  Int64 CheckedStart(Int64 offset, Int64 size, Integer headerLength) const;
  void ReadBody(Integer n, Int64 start, Int64 next, TRpMetafile& page);
  void AppendPage(const TRpMetafile& metafile);

  TCriticalSection lock_;
  TRpMetafileFactory factory_;
  bool compression_ = false;
  Integer page_count_ = 0;
  TOwned<TRpStream> stream_;
  TOwned<TRpOutline> outline_;
};

}  // namespace halvoy
