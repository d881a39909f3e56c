// How the program's dialog grids draw a cell: filled white on the selection colour when selected
// or in the current row of a row-selecting view, else black on the cell's colour; a cell picture
// (the model's picture index) through the resource manager, or the text written 2 pixels from the
// top and 2 from the left (right-aligned texts 6 from the right, centred ones in the middle).
#pragma once

class QTableView;

namespace halvoy {

// The view draws its cells so from now on; the colours come from its palette (Base, Text,
// Highlight, HighlightedText) unless the model gives a cell its own.
void PaintGridCells(QTableView& view);

}  // namespace halvoy
