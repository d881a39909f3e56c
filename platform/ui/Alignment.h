// Horizontal alignment of text in a cell or a label.
#pragma once

namespace halvoy {

enum TAlignment { taLeftJustify, taRightJustify, taCenter };

// The reading order of a control's text. Right to left, the text reads from the right and the
// control's left and right alignments trade places.
enum TBiDiMode { bdLeftToRight, bdRightToLeft };

// Left and right justified trade places; centred stays.
constexpr TAlignment MirroredAlignment(TAlignment value) noexcept {
  if (value == taLeftJustify) return taRightJustify;
  if (value == taRightJustify) return taLeftJustify;
  return value;
}

}  // namespace halvoy
