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
    Child[i][0] = static_cast<Word>(2 * i + 1);
    Child[i][1] = static_cast<Word>(2 * i + 2);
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
  OutByte = static_cast<Byte>(OutByte | (static_cast<unsigned>(bit) << BitPos));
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
    bits[depth++] = Child[p][1] == a;
    a = p;
  } while (a != 0);
  while (depth > 0) PutBit(bits[--depth]);
  Splay(c);
}

Byte TRpCompress::Decode() {
  Integer node = 0;
  do {
    if (BitPos == 7) {
      if (Stream->Read(&InByte, 1) != 1) throw EReadError(SRpCompressedDataEnds);
      BitPos = 0;
    } else {
      ++BitPos;
    }
    node = Child[node][(InByte >> BitPos) & 1];
  } while (node < kLeafBase);
  const Integer c = node - kLeafBase;
  if (c > 255) throw EReadError(SRpCompressedDataDamaged);
  Splay(c);
  return static_cast<Byte>(c);
}

void TRpCompress::Splay(Integer c) noexcept {
  // Below the root's children, the node takes the place of its parent's sibling, which moves
  // down into the node's place; the walk goes on from the grandparent.
  Integer a = c + kLeafBase;
  for (Integer p = Up[a]; p != 0; p = Up[a]) {
    const Integer g = Up[p];
    const int uncleSide = Child[g][0] == p ? 1 : 0;
    const Integer b = Child[g][uncleSide];
    Child[g][uncleSide] = static_cast<Word>(a);
    Child[p][Child[p][1] == a ? 1 : 0] = static_cast<Word>(b);
    Up[a] = static_cast<Byte>(g);
    Up[b] = static_cast<Byte>(p);
    a = g;
  }
}

}  // namespace halvoy
