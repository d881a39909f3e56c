// The small bitmaps that the dialogs' grids draw in their cells, by number.
#pragma once

#include <array>
#include <memory>

#include "platform/rtl/RtlTypes.h"
#include "platform/ui/Graphics.h"

class QImage;

namespace halvoy {

class TCanvas;

// The cell bitmaps' resource names; bitmap i is GridCellBitmapNames[i].
inline constexpr std::size_t kGridCellBitmapCount = 111;
extern const std::array<const char*, kGridCellBitmapCount> GridCellBitmapNames;

class TResManager {
 public:
  TResManager();
  ~TResManager();
  TResManager(const TResManager&) = delete;
  TResManager& operator=(const TResManager&) = delete;

  // nullptr for an index outside 0..110.
  const QImage* Bitmap(Integer index) const;
  // Fills rect with color unless it is clNone, then draws bitmap index in it: indices 0, 13 and 14
  // over a box of the window colour (the check boxes), a few at the cell's left, the others
  // centred. The bitmap is combined with the cell by AND, so its white shows the cell's colour.
  // An index outside 0..110 draws no bitmap.
  void DrawImage(TCanvas& canvas, const TRect& rect, Integer index, TColor color) const;

 private:
  std::array<const QImage*, kGridCellBitmapCount> bitmaps_{};
};

// The program's one instance: made by start-up before the login, freed after the message loop.
TResManager* ResManager();
void CreateResManager();
void FreeResManager();

}  // namespace halvoy
