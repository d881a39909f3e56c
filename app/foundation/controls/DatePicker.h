// The calendar dialog: a month grid with the clinic's holidays (table HOLIDAY), month and year
// navigation, and the chosen day as "yyyy-mm-dd"; and the date-input routine that opens it.
#pragma once

#include <QDialog>
#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "platform/rtl/RtlTypes.h"
#include "platform/ui/Graphics.h"

class QComboBox;
class QLineEdit;
class QMenu;
class QAction;
class QLabel;
class QPainter;
class QPushButton;
class QRect;
class QSpinBox;
class QTableWidget;
class QToolButton;

namespace halvoy {

// Table HOLIDAY as the calendar reads and writes it: one row a year (YEAR, the year's digits as
// text) with MONTH1 .. MONTH12, each a text whose character d is "1" when day d is a holiday.
// The program backs it with its query class on the shared connection.
class IHolidayTable {
 public:
  IHolidayTable() = default;
  IHolidayTable(const IHolidayTable&) = delete;
  IHolidayTable& operator=(const IHolidayTable&) = delete;
  virtual ~IHolidayTable() = default;
  // The rows of a query (its lines joined as the query class sends them), each the texts of its
  // columns in order, a NULL as empty text. Raises what the query raises.
  virtual std::vector<std::vector<String>> Open(const std::vector<String>& sql) = 0;
  // Runs a statement that changes the table.
  virtual void ExecSql(const std::vector<String>& sql) = 0;
  // text as a string literal of the connected server's SQL.
  virtual String Quoted(const String& text) const = 0;
};

// What each calendar uses for HOLIDAY; without one (nullptr) no day is a holiday.
using THolidayTableFactory = std::function<std::unique_ptr<IHolidayTable>()>;
void SetHolidayTableFactory(THolidayTableFactory factory);

// The flags of a month without a row: 33 characters "0".
String NoHolidayFlags();
// "SELECT MONTH<month> FROM HOLIDAY" / "WHERE YEAR = <year quoted>".
std::vector<String> HolidaySelectSql(const IHolidayTable& table, const String& yearText,
                                     const String& monthText);
// The first column of the first row, or NoHolidayFlags() without a row.
String HolidayFlagsOfRows(const std::vector<std::vector<String>>& rows);
// Whether day (from 1) is a holiday: its character is "1". A flag text shorter than the month
// holds no holiday for the days past its end.
bool IsHolidayFlag(const String& flags, Integer day);

class TDatePick : public QDialog {
 public:
  // The grid's 7 x 7 cells: the title row and six weeks, Sunday first.
  static constexpr int kCells = 7;
  // Cell colours (0xBBGGRR).
  static constexpr TColor kTitleColor = 0xCDCDBD;
  static constexpr TColor kCellColor = 0xF7FFFF;
  static constexpr TColor kSelectedColor = 0xCC6633;
  // Days of the neighbouring months.
  static constexpr TColor kOtherMonthColor = clInactiveCaptionText;

  // table: where the holidays come from; without one the factory's (SetHolidayTableFactory).
  explicit TDatePick(QWidget* parent = nullptr, std::unique_ptr<IHolidayTable> table = nullptr);
  ~TDatePick() override;

  // Shows the dialog at (left - 2, top) for a date "yyyy-mm-dd" (each part that is no number, or
  // no month or day there can be, is today's) or, with an empty text, for year, month and day.
  // True when a day was chosen; it is then in SelectedDate().
  bool Execute(const String& dateText, Integer year, Integer month, Integer day, Integer left, Integer top);

  Integer Year() const;
  void SetYear(Integer value);
  // 1..12.
  Integer Month() const;
  void SetMonth(Integer value);
  // The day the grid cursor goes to when a month is built.
  Integer SelectedDay() const noexcept { return selected_day_; }
  void SetSelectedDay(Integer value) noexcept { selected_day_ = value; }
  const String& SelectedDate() const noexcept { return selected_date_; }
  const String& HolidayFlags() const noexcept { return holiday_flags_; }

  // A cell of the grid: its text and its text colour.
  String CellText(int col, int row) const;
  TColor DayColor(int col, int row) const {
    return day_colors_[static_cast<std::size_t>(col * kCells + row)];
  }
  // Puts the grid cursor on a cell; false for the title row or a cell outside the grid.
  bool SetGridCursor(int col, int row);
  int GridCol() const;
  int GridRow() const;

  // Handlers.
  void FormCreate();
  void FormShow();
  void FormKeyDown(int key, Qt::KeyboardModifiers modifiers);
  void CBoxMonthChange();
  void SEditYearChange();
  void SBtnDownClick();
  void SBtnUpClick();
  void GridCalendarDrawCell(QPainter& painter, int col, int row, const QRect& rect, bool selected);
  void GridCalendarDblClick();
  void BtnOkClick();
  void BtnCancelClick();
  // Marks (tag 1) or clears (tag 0) the day under the grid cursor as a holiday in HOLIDAY. The
  // menu that calls it is offered nowhere.
  void MenuHolidayClick(Integer tag);

  // Components.
  QToolButton* SBtnDown;
  QToolButton* SBtnUp;
  QSpinBox* SEditYear;
  QLabel* LabYear;
  QComboBox* CBoxMonth;
  QLabel* LabMonth;
  QTableWidget* GridCalendar;
  QPushButton* BtnOk;
  QPushButton* BtnCancel;
  QMenu* PopupMenuHoliday;
  QAction* MenuRegHoliday;
  QAction* MenuDelHoliday;

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  class TCellDelegate;

  // Reads the month's holidays and fills the grid; a failure leaves the grid as far as it got.
  void BuildMonth();
  void ReadHolidayFlags();
  void SetCell(int index, Integer day, TColor color);
  // Year and month at once, building the month once.
  void ShowMonth(Integer year, Integer month);
  void Choose();

  std::unique_ptr<IHolidayTable> query_;
  std::array<TColor, kCells * kCells> day_colors_{};
  String holiday_flags_;
  String day_text_;
  Integer selected_day_ = 0;
  String selected_date_;
  bool updating_ = false;
};

// Opens the calendar under the date input (above it when preferAbove and there is room), preset
// with the input's date, or today when it holds none; a chosen date goes into the input as
// "yyyy-mm-dd". True when a date was chosen.
bool PickDateForInput(QWidget* sender, QLineEdit* dateInput, bool preferAbove);

}  // namespace halvoy
