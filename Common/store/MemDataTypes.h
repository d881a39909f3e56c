// Shapes every layer of the record store agrees on: the internal data-type codes, the item
// and block headers of the record list, and the bookmark. The dataset and the server record
// sets read these directly, so they live apart from the classes.
#pragma once

#include <bit>
#include <cstddef>
#include <limits>

#include "platform/db/DbConsts.h"
#include "platform/rtl/RtlTypes.h"

namespace halvoy {

// Internal data types. Providers use codes above 100.
inline constexpr Word dtUnknown = 0;
inline constexpr Word dtAnsiText = 1;
inline constexpr Word dtAnsiTextRef = 2;
inline constexpr Word dtWideText = 3;
inline constexpr Word dtWideTextRef = 4;
inline constexpr Word dtFixedAnsiText = 5;
inline constexpr Word dtFixedWideText = 6;
inline constexpr Word dtInt8 = 7;
inline constexpr Word dtInt16 = 8;
inline constexpr Word dtInt32 = 9;
inline constexpr Word dtInt64 = 10;
inline constexpr Word dtUInt8 = 11;
inline constexpr Word dtUInt16 = 12;
inline constexpr Word dtUInt32 = 13;
inline constexpr Word dtUInt64 = 14;
inline constexpr Word dtSingle = 15;
inline constexpr Word dtDouble = 16;
inline constexpr Word dtExtended = 17;
inline constexpr Word dtCurrency = 18;
inline constexpr Word dtBcd = 19;
inline constexpr Word dtFmtBcd = 20;
inline constexpr Word dtDate = 21;
inline constexpr Word dtTime = 22;
inline constexpr Word dtDateTime = 23;
inline constexpr Word dtSqlTimeStamp = 24;
inline constexpr Word dtSqlTimeStampOffset = 25;
inline constexpr Word dtBoolean = 26;
inline constexpr Word dtFixedBytes = 27;
inline constexpr Word dtVarBytes = 28;
inline constexpr Word dtBytesRef = 29;
inline constexpr Word dtVarBytesRef = 30;
inline constexpr Word dtBlob = 31;
inline constexpr Word dtMemo = 32;
inline constexpr Word dtWideMemo = 33;
inline constexpr Word dtVariant = 34;
inline constexpr Word dtObject = 35;
inline constexpr Word dtReference = 36;
inline constexpr Word dtArray = 37;
inline constexpr Word dtTable = 38;
inline constexpr Word dtGuid = 39;
inline constexpr Word dtCursor = 40;

// The type that holds a heap-held value's characters or bytes in place.
inline constexpr Word InlineDataType(Word dataType) noexcept {
  switch (dataType) {
    case dtAnsiTextRef: return dtAnsiText;
    case dtWideTextRef: return dtWideText;
    case dtVarBytesRef: return dtVarBytes;
    default: return dataType;
  }
}

// The length word in front of prefixed values.
inline constexpr Integer kValueLenSize = sizeof(Word);
// A heap-held value: length word and heap reference.
inline constexpr Integer kHeapRefFieldSize = kValueLenSize + static_cast<Integer>(kRefSize);
// dtSqlTimeStampOffset: the 16-byte timestamp and a 4-byte offset.
inline constexpr Integer kSqlTimeStampOffsetSize = 20;
// dtExtended keeps the 80 significant bits of the x87 format.
inline constexpr Integer kExtendedSize = 10;
// Ten-byte values are copied in and out of an Extended: its first ten bytes must be the x87
// 80-bit extended format (64-bit mantissa, 15-bit exponent), little-endian.
inline constexpr bool kExtendedIsX87 =
    std::numeric_limits<Extended>::digits == 64 && std::numeric_limits<Extended>::max_exponent == 16384 &&
    sizeof(Extended) >= kExtendedSize && std::endian::native == std::endian::little;
static_assert(kExtendedIsX87, "Extended must be the 80-bit extended format");
// Braced GUID text without its NUL.
inline constexpr Integer kGuidTextLength = 38;

// The operation a lost connection interrupted. When operations nest, the higher value wins.
enum TConnLostCause : Byte {
  clUnknown = 0,
  clExecute = 1,
  clOpen = 2,
  clRefresh = 3,
  clApply = 4,
  clServiceQuery = 5,
  clTransStart = 6,
  clConnectionApply = 7,
  clConnect = 8,
};
static_assert(sizeof(TConnLostCause) == 1, "a byte in the operation stack's entries");

// Field kinds (TFieldDesc::FieldDescKind).
inline constexpr Byte fdkData = 0;
inline constexpr Byte fdkCalculatedStored = 1;  // a calculated field kept in the record
inline constexpr Byte fdkCalculated = 2;

// A set of update statuses (TUpdateStatus), one bit per status.
using TItemTypes = Byte;
inline constexpr TItemTypes ItemTypeBit(TUpdateStatus status) {
  return static_cast<TItemTypes>(1u << status);
}

// Item markers.
inline constexpr Byte kItemFree = 0xDD;
inline constexpr Byte kItemUsed = 0xEE;

// Filter verdicts of an item.
inline constexpr Byte fsNotChecked = 0;
inline constexpr Byte fsNotOmitted = 1;
inline constexpr Byte fsOmitted = 2;

struct TBlockHeader;

// Header of every item; the record buffer follows it directly.
struct TItemHeader {
  TBlockHeader* Block;
  TItemHeader* Prev;
  TItemHeader* Next;
  TItemHeader* Rollback;
  TUpdateStatus Status;
  TUpdateAction UpdateResult;
  Byte Flag;          // kItemFree or kItemUsed
  Byte FilterResult;  // fsNotChecked, fsNotOmitted, fsOmitted
  Integer Order;
  Integer SavedOrder;
  // Taken when the item is handed out, so that a bookmark can tell a reused item apart.
  Cardinal Serial;
};
static_assert(sizeof(TUpdateStatus) == 1 && sizeof(TUpdateAction) == 1, "a byte each in the item header");

// Header of every block; its items follow it directly.
struct TBlockHeader {
  Word ItemCount;
  Word UsedItems;
  TBlockHeader* Prev;
  TBlockHeader* Next;
};

inline constexpr Integer kItemHeaderSize = sizeof(TItemHeader);
inline constexpr Integer kBlockHeaderSize = sizeof(TBlockHeader);
static_assert(sizeof(TItemHeader) % alignof(void*) == 0, "the record after the header is aligned");
static_assert(sizeof(TBlockHeader) == 3 * kRefSize, "two counts in one pointer-sized slot, two links");

inline Byte* ItemRecord(TItemHeader* item) noexcept {
  return reinterpret_cast<Byte*>(item) + kItemHeaderSize;
}
// Bytes from one item of a block to the next: the header and the record, padded so that the
// next header is aligned.
inline constexpr std::size_t ItemStride(Integer recordSize) noexcept {
  constexpr std::size_t align = alignof(TItemHeader);
  return kItemHeaderSize + (static_cast<std::size_t>(recordSize) + align - 1) / align * align;
}
inline TItemHeader* BlockItem(TBlockHeader* block, Integer index, Integer recordSize) noexcept {
  return reinterpret_cast<TItemHeader*>(reinterpret_cast<Byte*>(block) + kBlockHeaderSize +
                                        static_cast<std::size_t>(index) * ItemStride(recordSize));
}
// Bytes of a block of itemCount items.
inline constexpr std::size_t BlockBytes(Integer itemCount, Integer recordSize) noexcept {
  return kBlockHeaderSize + static_cast<std::size_t>(itemCount) * ItemStride(recordSize);
}

// A position in a record store. Only RefreshIteration, Item and Serial together identify an
// item; Order is the record number (-1 when none).
struct TRecBookmark {
  Integer RefreshIteration;
  Integer Order;
  TItemHeader* Item;
  Cardinal Serial;
};

inline constexpr Integer kBookmarkSize = sizeof(TRecBookmark);

}  // namespace halvoy
