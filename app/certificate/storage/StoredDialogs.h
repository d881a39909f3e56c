// What the dialogs over stored certificates and reference texts share: their grids' colours, the
// bold list title and statements given line by line.
#pragma once

#include <initializer_list>

#include "platform/rtl/RtlTypes.h"
#include "platform/ui/Graphics.h"

class QFont;
class QTableView;

namespace halvoy {

class TDataSet;
class TMeLabel;
class TtsQuery;

// The grids' fixed cells and selected cells (0xBBGGRR).
inline constexpr TColor kGridFixedColor = 0xCDCDBD;
inline constexpr TColor kGridSelectedColor = 0xCC6633;

// The grid in the window colour, its titles on the fixed colour, selected cells white on the
// selection colour, whole rows selected one at a time.
void StyleDialogGrid(QTableView& grid);
// The list title in the dialog's font, bold.
void SetListTitleFont(TMeLabel& title, const QFont& font);
// Replaces the query's statement by the lines.
void SetSqlLines(TtsQuery& query, std::initializer_list<String> lines);
// The current record's value of the field as the program reads it (FieldAsString); empty text when
// the dataset has no such field.
String FieldText(const TDataSet& data, const char* name);

// The hourglass while a long step runs.
class THourglass {
 public:
  THourglass();
  ~THourglass();
  THourglass(const THourglass&) = delete;
  THourglass& operator=(const THourglass&) = delete;
};

}  // namespace halvoy
