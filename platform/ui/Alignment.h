// Horizontal alignment of text in a cell or a label.
#pragma once

namespace halvoy {

enum TAlignment { taLeftJustify, taRightJustify, taCenter };

}  // namespace halvoy
