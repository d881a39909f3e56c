/*
 * Turns window places and grid column arrangements into texts of four-digit fields and back,
 * opening the INI file anew for each call. A window's text is parsed completely before the widget
 * is touched, then fitted to the present screens, and the window state is applied last. Grids have
 * two formats: the state stores positions in a caller's column table and rebuilds the grid from
 * it, while the layout carries titles and field names itself and overwrites columns the grid
 * already has. The reader and writer of a format must change together.
 */
#include "app/foundation/settings/PositionStore.h"

#include <QGuiApplication>
#include <QMdiSubWindow>
#include <QRect>
#include <QScreen>
#include <QWidget>
#include <algorithm>

#include "app/foundation/routines/CommonRoutines.h"
#include "platform/os/IniFile.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/StringList.h"
#include "platform/ui/DataGridModel.h"

namespace halvoy {

namespace {

constexpr const char* kMissing = "ERROR";
constexpr const char* kGridStateSection = "GRID STATE";
constexpr Integer kDefaultColumnWidth = 64;

// Tells a damaged field from a real zero: "0000" has a digit and is a valid 0, while "abcd" has
// none. One digit is enough, so "12x4" passes.
bool HasDigit(const String& text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool IsMdiChild(const QWidget& form) {
  return qobject_cast<const QMdiSubWindow*>(&form) != nullptr ||
         qobject_cast<const QMdiSubWindow*>(form.parentWidget()) != nullptr;
}

// A window with a fixed single border keeps its designed size.
bool KeepsDesignedSize(const QWidget& form) {
  if (!form.isWindow() || IsMdiChild(form)) return false;
  if (form.windowFlags().testFlag(Qt::FramelessWindowHint)) return false;
  return form.windowFlags().testFlag(Qt::MSWindowsFixedSizeDialogHint) ||
         form.minimumSize() == form.maximumSize();
}

// KeepOnScreen takes the first entry as the primary screen, so that one goes in first and is
// skipped in the loop. The list is empty when Qt reports no screen.
std::vector<QRect> ScreenGeometries() {
  std::vector<QRect> screens;
  if (QScreen* primary = QGuiApplication::primaryScreen()) screens.push_back(primary->geometry());
  for (QScreen* screen : QGuiApplication::screens()) {
    if (screen != QGuiApplication::primaryScreen()) screens.push_back(screen->geometry());
  }
  return screens;
}

char StateCharacter(const QWidget& form) {
  const Qt::WindowStates state = form.windowState();
  // Qt can hold both flags at once. Minimised is tested first, so a maximised window that was then
  // minimised is stored as 2.
  if (state.testFlag(Qt::WindowMinimized)) return '2';
  if (state.testFlag(Qt::WindowMaximized)) return '3';
  return '1';
}

String Pad4(Integer value) { return ZeroPadInt(value, 4); }

Integer TextLength(const String& text) { return static_cast<Integer>(text.size()); }

}  // namespace

String FormPositionText(const QWidget& form) {
  // A maximised or minimised window is stored with the place it returns to.
  QRect bounds(form.pos(), form.size());
  if (form.isWindow() && (form.isMaximized() || form.isMinimized()) && form.normalGeometry().isValid()) {
    bounds = form.normalGeometry();
  }
  String text = Pad4(std::max(0, bounds.x())) + " " + Pad4(std::max(0, bounds.y())) + " " +
                Pad4(bounds.width()) + " " + Pad4(bounds.height());
  if (form.isWindow()) text += String(" ") + StateCharacter(form);
  return text;
}

void SaveFormPosition(const String& iniFile, const String& section, const String& key, const QWidget& form) {
  TIniFile(iniFile).WriteString(section, key, FormPositionText(form));
}

QRect KeepOnScreen(const QRect& rect, const std::vector<QRect>& screens) {
  QRect place = rect;
  // With one screen 1920 wide, a left edge of 2000 becomes 80 and 1920 becomes 0. With several
  // screens the value is left alone, as it may be a real place on another one.
  if (screens.size() == 1 && place.left() >= screens.front().width()) {
    place.moveLeft(place.left() - screens.front().width());
  }
  if (place.left() < 0) place.moveLeft(0);
  if (screens.empty()) return place;
  // A place that a screen of an earlier session gave (or a damaged value) may lie off every screen
  // there is now; the user could never reach the window.
  const bool visible = std::any_of(screens.begin(), screens.end(),
                                   [&](const QRect& screen) { return screen.intersects(place); });
  if (visible) return place;
  const QRect& primary = screens.front();
  // QRect::right() is left + width - 1, hence the + 1: on a primary screen from 0 to 1919 a window
  // 800 wide gets a left edge from 0 to 1120. The inner max keeps the upper limit from falling
  // below the lower one, which std::clamp requires; a window wider than the screen starts at its
  // left edge.
  place.moveLeft(std::clamp(place.left(), primary.left(),
                            std::max(primary.left(), primary.right() + 1 - place.width())));
  place.moveTop(
      std::clamp(place.top(), primary.top(), std::max(primary.top(), primary.bottom() + 1 - place.height())));
  return place;
}

void LoadFormPosition(const String& iniFile, const String& section, const String& key, bool freeFormat,
                      bool fourKeys, QWidget& form) {
  const TIniFile ini(iniFile);
  String text;
  if (fourKeys) {
    for (const char* name : {"Left", "Top", "Width", "Height"}) {
      const String value = ini.ReadString(section, name, kMissing);
      if (value == kMissing) return;
      // Fills each value up to five characters with blanks, so the joined text has the fixed
      // columns read below. No state is added, so character 21 is empty and the window becomes
      // normal.
      text += value + String(static_cast<std::size_t>(std::max<Integer>(0, 5 - TextLength(value))), ' ');
    }
  } else {
    text = ini.ReadString(section, key, kMissing);
    if (text == kMissing) return;
  }

  String fields[4];
  String state;
  if (freeFormat) {
    const auto parts = SplitToList(text, " ");
    for (Integer i = 0; i < 4 && i < parts->Count(); ++i) fields[i] = parts->Strings(i);
    if (parts->Count() > 4) state = parts->Strings(4);
  } else {
    // "0100 0050 0800 0600 3" has its numbers at characters 1, 6, 11 and 16 and its state at 21;
    // Copy counts from 1.
    for (Integer i = 0; i < 4; ++i) fields[i] = Copy(text, i * 5 + 1, 4);
    state = Copy(text, 21, 1);
  }
  // A value damaged past reading keeps the form where it is.
  for (const String& field : fields) {
    if (!HasDigit(field)) return;
  }
  QRect place(DigitsToInt(fields[0]), DigitsToInt(fields[1]), form.width(), form.height());
  if (!KeepsDesignedSize(form)) {
    const Integer width = DigitsToInt(fields[2]);
    const Integer height = DigitsToInt(fields[3]);
    if (width > 0 && height > 0) place.setSize(QSize(width, height));
  }
  // The position of an inner widget or an MDI child is relative to its parent, so it cannot be
  // compared with screen geometries.
  if (form.isWindow() && !IsMdiChild(form)) place = KeepOnScreen(place, ScreenGeometries());
  form.move(place.topLeft());
  form.resize(place.size());
  if (!form.isWindow()) return;
  // Both flags are cleared first, so any state other than 2 or 3 gives a normal window. This
  // follows move and resize so that a maximised window has the stored rectangle to return to.
  Qt::WindowStates windowState = form.windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized);
  if (state == "2") windowState |= Qt::WindowMinimized;
  if (state == "3") windowState |= Qt::WindowMaximized;
  form.setWindowState(windowState);
}

Integer IniReadInteger(const String& iniFile, const String& section, const String& key,
                       Integer defaultValue) {
  return TIniFile(iniFile).ReadInteger(section, key, defaultValue);
}

void IniWriteInteger(const String& iniFile, const String& section, const String& key, Integer value) {
  TIniFile(iniFile).WriteInteger(section, key, value);
}

bool IniReadBool(const String& iniFile, const String& section, const String& key, bool defaultValue) {
  return TIniFile(iniFile).ReadBool(section, key, defaultValue);
}

void IniWriteBool(const String& iniFile, const String& section, const String& key, bool value) {
  TIniFile(iniFile).WriteBool(section, key, value);
}

void LoadGridState(const String& iniFile, const String& gridName,
                   const std::vector<TColumnDefinition>& columns, TDataGridModel& grid) {
  struct TEntry {
    Integer Index;
    Integer Width;
    const TColumnDefinition* Definition;
  };
  std::vector<TEntry> entries;
  // Index remembers the column's place in the table while entries are swapped. The width 10 does
  // not last: the loop below sets one at every position.
  for (std::size_t i = 0; i < columns.size(); ++i)
    entries.push_back({static_cast<Integer>(i), 10, &columns[i]});

  const TIniFile ini(iniFile);
  const String indexes = ini.ReadString(kGridStateSection, gridName + "_INDEXS", "");
  const String widths = ini.ReadString(kGridStateSection, gridName + "_WIDTHS", "");
  const auto count = static_cast<Integer>(entries.size());
  for (Integer p = 0; p < count; ++p) {
    const Integer idx = DigitsToInt(Copy(indexes, p * 5 + 1, 4));
    Integer width = DigitsToInt(Copy(widths, p * 5 + 1, 4));
    if (width < 1) width = kDefaultColumnWidth;
    auto& here = entries[static_cast<std::size_t>(p)];
    if (idx < 0 || idx >= count) {
      // A damaged index places nothing: the column keeps its place at the usual width.
      here.Width = kDefaultColumnWidth;
      continue;
    }
    // Positions before p are settled, so only later ones are searched. "0002 0000 0001 " turns the
    // order 0 1 2 into 2 1 0 and then 2 0 1. A repeated index finds nothing later, so the column
    // already here stays and takes the stored width.
    if (here.Index != idx) {
      const auto later = std::find_if(entries.begin() + p + 1, entries.end(),
                                      [idx](const TEntry& entry) { return entry.Index == idx; });
      if (later != entries.end()) std::swap(here, *later);
    }
    here.Width = width;
  }

  std::vector<TGridColumn> gridColumns;
  for (const TEntry& entry : entries) {
    TGridColumn column;
    column.FieldName = entry.Definition->FieldName;
    column.Title = entry.Definition->Title;
    column.Width = entry.Width;
    column.Alignment = entry.Definition->Alignment;
    gridColumns.push_back(std::move(column));
  }
  grid.SetColumns(std::move(gridColumns));
}

void SaveGridState(const String& iniFile, const String& gridName,
                   const std::vector<TColumnDefinition>& columns, const TDataGridModel& grid) {
  String indexes;
  String widths;
  for (const TGridColumn& column : grid.Columns()) {
    const auto found = std::find_if(columns.begin(), columns.end(), [&](const TColumnDefinition& definition) {
      return SameText(definition.FieldName, column.FieldName);
    });
    // Leaving the column out of both lists keeps each index and its width at the same position.
    if (found == columns.end()) continue;
    indexes += Pad4(static_cast<Integer>(found - columns.begin())) + " ";
    widths += Pad4(column.Width) + " ";
  }
  TIniFile ini(iniFile);
  ini.WriteString(kGridStateSection, gridName + "_INDEXS", indexes);
  ini.WriteString(kGridStateSection, gridName + "_WIDTHS", widths);
}

bool GridStateStored(const String& iniFile, const String& gridName) {
  return !TIniFile(iniFile).ReadString(kGridStateSection, gridName + "_WIDTHS", "").empty();
}

void SaveGridLayout(const String& iniFile, const String& section, const String& key,
                    const TDataGridModel& grid) {
  String text;
  // Each text follows its length in bytes, so a title may hold blanks or digits without confusing
  // the reader.
  for (const TGridColumn& column : grid.Columns()) {
    text += Pad4(column.Width) + Pad4(TextLength(column.Title)) + column.Title +
            Pad4(TextLength(column.FieldName)) + column.FieldName;
  }
  TIniFile(iniFile).WriteString(section, key, text);
}

void LoadGridLayout(const String& iniFile, const String& section, const String& key, TDataGridModel& grid) {
  const String text = TIniFile(iniFile).ReadString(section, key, kMissing);
  if (text == kMissing) return;
  const auto size = static_cast<Integer>(text.size());
  // Position in text, counted from 1. Both lambdas move it past what they read, so they must be
  // called in the order SaveGridLayout writes the fields.
  Integer at = 1;
  // A number field of 4 digits, a length that fits the rest of the value; false when damaged.
  const auto readNumber = [&](Integer& value) {
    const String digits = Copy(text, at, 4);
    if (TextLength(digits) < 4 || !HasDigit(digits)) return false;
    value = DigitsToInt(digits);
    at += 4;
    return value >= 0;
  };
  const auto readText = [&](String& value) {
    Integer length = 0;
    // at - 1 bytes are already used up. With at 17 and length 5, a text of 21 bytes fits exactly
    // and one of 20 is refused.
    if (!readNumber(length) || at - 1 + length > size) return false;
    value = Copy(text, at, length);
    at += length;
    return true;
  };
  const auto columns = static_cast<Integer>(grid.Columns().size());
  for (Integer i = 0; i < columns; ++i) {
    Integer width = 0;
    String title;
    String fieldName;
    // An entry is read whole before a setter runs, so a damaged one changes nothing; the columns
    // before it keep what was already applied.
    if (!readNumber(width) || !readText(title) || !readText(fieldName)) return;
    grid.SetColumnWidth(i, width);
    grid.SetColumnTitle(i, title);
    grid.SetColumnFieldName(i, fieldName);
  }
}

}  // namespace halvoy
