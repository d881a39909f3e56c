#include "reports/pages/RpCompress.h"

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Streams.h"
#include "reports/pages/RpPagesConsts.h"

namespace halvoy {

HALVOY_CLASS_IMPL(TRpCompress, TObject)

namespace {
constexpr Integer kLeafBase = 256;
constexpr Integer kNodes = 513;
}  // namespace

TRpCompress::TRpCompress(TStream* stream, bool compressing) noexcept
    : BitPos(compressing ? 0 : 7), Compressing(compressing), Stream(stream) {
  for (Integer i = 1; i < kNodes; ++i) Up[i] = static_cast<Byte>((i - 1) / 2);
  Up[0] = 0;
  for (Integer i = 0; i < kLeafBase; ++i) {
    Left[i] = static_cast<Word>(2 * i + 1);
    Right[i] = static_cast<Word>(2 * i + 2);
  }
}

// A destructor may not throw: a write error here is lost, which is why writers call Flush.
TRpCompress::~TRpCompress() {
  try {
    Flush();
  } catch (...) {
  }
}

void TRpCompress::Flush() {
  if (!Compressing || BitPos == 0) return;
  Stream->WriteBuffer(&OutByte, 1);
  BitPos = 0;
  OutByte = 0;
}

void TRpCompress::PutBit(bool bit) {
  if (bit) OutByte = static_cast<Byte>(OutByte | (1u << BitPos));
  if (BitPos == 7) {
    Stream->WriteBuffer(&OutByte, 1);
    BitPos = 0;
    OutByte = 0;
  } else {
    ++BitPos;
  }
}

void TRpCompress::Encode(Byte c) {
  // A path is at most one step per inner node long.
  bool bits[kLeafBase];
  Integer depth = 0;
  Integer a = c + kLeafBase;
  do {
    const Integer p = Up[a];
    bits[depth++] = Right[p] == a;
    a = p;
  } while (a != 0);
  while (depth > 0) PutBit(bits[--depth]);
  Splay(c);
}

Byte TRpCompress::Decode() {
  Integer node = 0;
  while (node < kLeafBase) {
    if (BitPos == 7) {
      if (Stream->Read(&InByte, 1) != 1) throw EReadError(SRpCompressedDataEnds);
      BitPos = 0;
    } else {
      ++BitPos;
    }
    node = (InByte & (1u << BitPos)) != 0 ? Right[node] : Left[node];
  }
  const Integer c = node - kLeafBase;
  if (c > 255) throw EReadError(SRpCompressedDataDamaged);
  Splay(c);
  return static_cast<Byte>(c);
}

void TRpCompress::Splay(Integer c) noexcept {
  Integer a = c + kLeafBase;
  do {
    const Integer p = Up[a];
    if (p != 0) {
      const Integer g = Up[p];
      Integer b = Left[g];
      if (p == b) {
        b = Right[g];
        Right[g] = static_cast<Word>(a);
      } else {
        Left[g] = static_cast<Word>(a);
      }
      if (a == Left[p]) {
        Left[p] = static_cast<Word>(b);
      } else {
        Right[p] = static_cast<Word>(b);
      }
      Up[a] = static_cast<Byte>(g);
      Up[b] = static_cast<Byte>(p);
      a = g;
    } else {
      a = 0;
    }
  } while (a != 0);
}

}  // namespace halvoy
