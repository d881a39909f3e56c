// The program's own pictures, drawn here rather than read from files: the section labels'
// bullets, the maker's logo and the small bitmaps the dialogs' grids draw in their cells.
#pragma once

#include "platform/rtl/RtlTypes.h"

class QImage;

namespace halvoy {

// The picture of a resource name as the program's forms name them ("BULLET", "CI", "CHECKON", ...);
// a name without artwork of its own gets a coloured badge with its first letter. The cell pictures
// are white where the cell behind them is to show; "BULLET2ND" and the logos are transparent
// there. Main thread only: each picture is drawn once and kept.
const QImage& ProgramBitmap(const String& name);

}  // namespace halvoy
