// The page compression: an adaptive splay-tree prefix code over bytes, bits filled from the
// least significant upward.
#pragma once

#include "platform/rtl/Object.h"
#include "platform/rtl/RtlTypes.h"

namespace halvoy {

class TStream;

// Node 0 is the root, nodes 0..255 are inner nodes, byte b is leaf b + 256 (leaf 512 is never
// a byte). Each coded byte is splayed towards the root, so frequent bytes get short codes.
// The code changes with every byte, so there is no table to decode from: the walk indexes the
// children by the bit instead of branching on it, as the bits are not predictable.
class TRpCompress : public TObject {
  HALVOY_CLASS(TRpCompress, TObject)
 public:
  // stream is not owned; compressing chooses between writing (Encode) and reading (Decode).
  TRpCompress(TStream* stream, bool compressing) noexcept;
  // Flushes a partly filled byte when compressing; a failure there is dropped, so callers that
  // must know call Flush first.
  ~TRpCompress() override;
  TRpCompress(const TRpCompress&) = delete;
  TRpCompress& operator=(const TRpCompress&) = delete;

  void Encode(Byte c);
  // EReadError when the stream ends inside a code or the code names no byte.
  Byte Decode();
  // Writes the partly filled byte, its high bits zero; nothing when none is pending.
  void Flush();

 private:
  void Splay(Integer c) noexcept;
  void PutBit(bool bit);

  Byte BitPos = 0;
  bool Compressing;
  Word Child[256][2];  // [node][0] the left child, [node][1] the right
  Byte OutByte = 0;
  Byte InByte = 0;
  TStream* Stream;
  Byte Up[513];
};

}  // namespace halvoy
