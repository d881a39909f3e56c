// Where forms were and how data grids were arranged, kept in the program's INI file, and four
// one-value INI readers and writers. The INI file is named by the caller (normally IniFileName()).
#pragma once

#include <vector>

#include "platform/rtl/RtlTypes.h"
#include "platform/ui/Alignment.h"

class QRect;
class QWidget;

namespace halvoy {

class TDataGridModel;

// A form's place: "LLLL TTTT WWWW HHHH S", each number zero-padded to 4 digits, a negative left or
// top as 0; S (forms only) is the window state, "1" normal, "2" minimised, "3" maximised. A widget
// inside a window gets no state.
String FormPositionText(const QWidget& form);
// Writes FormPositionText(form) under the key.
void SaveFormPosition(const String& iniFile, const String& section, const String& key, const QWidget& form);
// Applies a stored place. freeFormat reads fields split at blanks instead of fixed columns;
// fourKeys reads "Left", "Top", "Width", "Height" of the section instead of one value. The size is
// applied to a widget inside a window, or to a window the user may size (a fixed-size window keeps
// its designed size); a window is then kept on a screen and given the stored state. Nothing
// happens when the value or a key is missing, or when any of the four numbers has no digit.
void LoadFormPosition(const String& iniFile, const String& section, const String& key, bool freeFormat,
                      bool fourKeys, QWidget& form);
// Where a window at rect ends up on screens (their geometries, the primary first): with one screen
// a left edge at or past its width moves back by that width, a negative left edge becomes 0, and a
// window that still has no pixel on any screen is moved onto the primary one.
QRect KeepOnScreen(const QRect& rect, const std::vector<QRect>& screens);

// One value of the INI file, the file opened for the call; a boolean is 0 or 1.
Integer IniReadInteger(const String& iniFile, const String& section, const String& key, Integer defaultValue);
void IniWriteInteger(const String& iniFile, const String& section, const String& key, Integer value);
bool IniReadBool(const String& iniFile, const String& section, const String& key, bool defaultValue);
void IniWriteBool(const String& iniFile, const String& section, const String& key, bool value);

// A column a dialog may show in its grid: the grid state stores positions in this table.
struct TColumnDefinition {
  TAlignment Alignment = taLeftJustify;
  String FieldName;
  String Title;
};

// Grid state, section "GRID STATE", keys gridName + "_INDEXS" and + "_WIDTHS": each grid column's
// index in the table and its width, 4 digits and a blank each. Loading rebuilds every column of
// the table, in the stored order; a column the state does not place stays in the table's order
// with width 64. Saving leaves out a grid column whose field the table does not hold.
void LoadGridState(const String& iniFile, const String& gridName,
                   const std::vector<TColumnDefinition>& columns, TDataGridModel& grid);
void SaveGridState(const String& iniFile, const String& gridName,
                   const std::vector<TColumnDefinition>& columns, const TDataGridModel& grid);
// The grid's widths were saved; without them a window gives its grid the designed widths.
bool GridStateStored(const String& iniFile, const String& gridName);

// Grid layout, one value: per column its width, its title's byte length, the title, its field
// name's byte length and the field name, the numbers as 4 digits ("00800004이름0005KNAME").
// Loading sets width, title and field name of the grid's existing columns in order, as far as the
// value holds whole entries.
void SaveGridLayout(const String& iniFile, const String& section, const String& key,
                    const TDataGridModel& grid);
void LoadGridLayout(const String& iniFile, const String& section, const String& key, TDataGridModel& grid);

}  // namespace halvoy
