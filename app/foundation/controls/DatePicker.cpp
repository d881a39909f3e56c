/*
 * Shows a modal month calendar and returns the chosen day as "yyyy-mm-dd", with holidays from a
 * table drawn in red. Every change of year or month ends in BuildMonth, which reads the month's
 * holiday flags, fills the grid below its title row and places the cursor. The cell colours also
 * carry meaning: Choose and MenuHolidayClick refuse a cell in kOtherMonthColor. While updating_ is
 * set, the change handlers do nothing, so year and month can be set together.
 */
#include "app/foundation/controls/DatePicker.h"

#include <QAction>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QToolButton>
#include <exception>

#include "app/foundation/routines/CommonRoutines.h"
#include "app/foundation/routines/MDate.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/StrUtils.h"
#include "platform/ui/Modal.h"
#include "platform/ui/QtText.h"

namespace halvoy {

namespace {

constexpr Integer kFlagCount = 33;
constexpr int kColWidth = 30;
constexpr int kRowHeight = 20;
constexpr Integer kFirstYear = 1;
constexpr Integer kLastYear = 9999;

// The factory lives in a function so that it exists even if it is set during static
// initialisation. It is empty until SetHolidayTableFactory is called.
THolidayTableFactory& HolidayTableFactory() {
  static THolidayTableFactory factory;
  return factory;
}

TColor WeekdayColor(int col) {
  if (col == 0) return clRed;
  if (col == TDatePick::kCells - 1) return clBlue;
  return clBlack;
}

// The number in text when it is one and lies within first..last, else fallback.
Integer NumberIn(const String& text, Integer first, Integer last, Integer fallback) {
  Integer value = 0;
  if (!TryStrToInt(text, value) || value < first || value > last) return fallback;
  return value;
}

}  // namespace

// Draws every cell as the dialog's handler says.
class TDatePick::TCellDelegate : public QStyledItemDelegate {
 public:
  // The dialog is the delegate's Qt parent and deletes it, as a view does not own its delegate.
  explicit TCellDelegate(TDatePick& owner) : QStyledItemDelegate(&owner), owner_(owner) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const bool selected =
        option.state.testFlag(QStyle::State_Selected) || option.state.testFlag(QStyle::State_HasFocus);
    owner_.GridCalendarDrawCell(*painter, index.column(), index.row(), option.rect, selected);
  }

 private:
  TDatePick& owner_;
};

void SetHolidayTableFactory(THolidayTableFactory factory) { HolidayTableFactory() = std::move(factory); }

// One character per day, day 1 first; 33 characters cover the longest month.
String NoHolidayFlags() { return String(kFlagCount, '0'); }

// For 2024 and March the column is MONTH3, so monthText must come without a leading zero. It goes
// into the statement unquoted and has to be a plain month number.
std::vector<String> HolidaySelectSql(const IHolidayTable& table, const String& yearText,
                                     const String& monthText) {
  return {"SELECT MONTH" + monthText + " FROM HOLIDAY", "WHERE YEAR = " + table.Quoted(yearText)};
}

// The query asks for one column of one year, so only the first field counts. A year without a row
// has no holidays.
String HolidayFlagsOfRows(const std::vector<std::vector<String>>& rows) {
  if (rows.empty() || rows.front().empty()) return NoHolidayFlags();
  return rows.front().front();
}

// Day 5 is looked up at index 4. The length is checked because a stored text may be shorter than
// the month.
bool IsHolidayFlag(const String& flags, Integer day) {
  return day >= 1 && day <= static_cast<Integer>(flags.size()) &&
         flags[static_cast<std::size_t>(day - 1)] == '1';
}

TDatePick::TDatePick(QWidget* parent, std::unique_ptr<IHolidayTable> table) : QDialog(parent) {
  setObjectName(QStringLiteral("TDatePick"));
  setWindowTitle(QStringLiteral("날짜 선택"));
  setFixedSize(226, 222);

  SBtnDown = new QToolButton(this);
  SBtnDown->setObjectName(QStringLiteral("SBtnDown"));
  SBtnDown->setArrowType(Qt::LeftArrow);
  SBtnDown->setToolTip(QStringLiteral("이전달로 변경합니다."));
  SBtnDown->setGeometry(8, 8, 24, 22);

  SEditYear = new QSpinBox(this);
  SEditYear->setObjectName(QStringLiteral("SEditYear"));
  SEditYear->setRange(kFirstYear, kLastYear);
  SEditYear->setGeometry(38, 8, 62, 22);
  LabYear = new QLabel(QStringLiteral("년"), this);
  LabYear->setGeometry(103, 8, 16, 22);

  CBoxMonth = new QComboBox(this);
  CBoxMonth->setObjectName(QStringLiteral("CBoxMonth"));
  for (int month = 1; month <= 12; ++month) CBoxMonth->addItem(QString::number(month));
  CBoxMonth->setGeometry(122, 8, 46, 22);
  LabMonth = new QLabel(QStringLiteral("월"), this);
  LabMonth->setGeometry(171, 8, 16, 22);

  SBtnUp = new QToolButton(this);
  SBtnUp->setObjectName(QStringLiteral("SBtnUp"));
  SBtnUp->setArrowType(Qt::RightArrow);
  SBtnUp->setToolTip(QStringLiteral("다음달로 변경합니다."));
  SBtnUp->setGeometry(194, 8, 24, 22);

  GridCalendar = new QTableWidget(kCells, kCells, this);
  GridCalendar->setObjectName(QStringLiteral("GridCalendar"));
  GridCalendar->horizontalHeader()->hide();
  GridCalendar->verticalHeader()->hide();
  GridCalendar->horizontalHeader()->setMinimumSectionSize(1);
  GridCalendar->verticalHeader()->setMinimumSectionSize(1);
  GridCalendar->horizontalHeader()->setDefaultSectionSize(kColWidth);
  GridCalendar->verticalHeader()->setDefaultSectionSize(kRowHeight);
  GridCalendar->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  GridCalendar->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  GridCalendar->setSelectionMode(QAbstractItemView::SingleSelection);
  GridCalendar->setEditTriggers(QAbstractItemView::NoEditTriggers);
  GridCalendar->setShowGrid(true);
  GridCalendar->setItemDelegate(new TCellDelegate(*this));
  // With 30 by 20 cells this gives 212 by 142 pixels, 2 more each way than the cells need.
  GridCalendar->setGeometry(8, 38, kCells * kColWidth + 2, kCells * kRowHeight + 2);
  for (int row = 0; row < kCells; ++row) {
    for (int col = 0; col < kCells; ++col) {
      auto* item = new QTableWidgetItem;
      // The title row is fixed: it takes no cursor.
      if (row == 0) item->setFlags(Qt::ItemIsEnabled);
      GridCalendar->setItem(row, col, item);
    }
  }

  BtnOk = new QPushButton(QStringLiteral("확인(&O)"), this);
  BtnOk->setObjectName(QStringLiteral("BtnOk"));
  BtnOk->setGeometry(38, 188, 80, 26);
  BtnOk->setDefault(true);
  BtnCancel = new QPushButton(QStringLiteral("취소(&C)"), this);
  BtnCancel->setObjectName(QStringLiteral("BtnCancel"));
  BtnCancel->setGeometry(124, 188, 80, 26);

  PopupMenuHoliday = new QMenu(this);
  MenuRegHoliday = PopupMenuHoliday->addAction(QStringLiteral("공휴일 등록"));
  MenuDelHoliday = PopupMenuHoliday->addAction(QStringLiteral("공휴일 제거"));

  QObject::connect(SBtnDown, &QToolButton::clicked, this, [this] { SBtnDownClick(); });
  QObject::connect(SBtnUp, &QToolButton::clicked, this, [this] { SBtnUpClick(); });
  QObject::connect(SEditYear, &QSpinBox::valueChanged, this, [this] { SEditYearChange(); });
  QObject::connect(CBoxMonth, &QComboBox::currentIndexChanged, this, [this] { CBoxMonthChange(); });
  QObject::connect(GridCalendar, &QTableWidget::cellDoubleClicked, this, [this] { GridCalendarDblClick(); });
  QObject::connect(BtnOk, &QPushButton::clicked, this, [this] { BtnOkClick(); });
  QObject::connect(BtnCancel, &QPushButton::clicked, this, [this] { BtnCancelClick(); });
  QObject::connect(MenuRegHoliday, &QAction::triggered, this, [this] { MenuHolidayClick(1); });
  QObject::connect(MenuDelHoliday, &QAction::triggered, this, [this] { MenuHolidayClick(0); });

  // A table passed in wins over the factory's. With neither, query_ stays null: the calendar works
  // without holidays and MenuHolidayClick does nothing. This has to come before FormCreate, which
  // already reads the first month.
  query_ = table ? std::move(table) : (HolidayTableFactory() ? HolidayTableFactory()() : nullptr);
  FormCreate();
}

TDatePick::~TDatePick() = default;

void TDatePick::FormCreate() {
  static constexpr const char* kDayNames[kCells] = {"일", "월", "화", "수", "목", "금", "토"};
  for (int col = 0; col < kCells; ++col) {
    GridCalendar->item(0, col)->setText(QString::fromUtf8(kDayNames[col]));
    // Colours are stored column by column, at col * kCells + row, so the title of column 6 is at
    // 42.
    day_colors_[static_cast<std::size_t>(col * kCells)] = WeekdayColor(col);
  }
  const TMDate today;
  updating_ = true;
  CBoxMonth->setCurrentIndex(0);
  updating_ = false;
  ShowMonth(today.GetYear(), today.GetMonth());
}

Integer TDatePick::Year() const { return SEditYear->value(); }

// Outside ShowMonth a changed value triggers BuildMonth through the spin box's signal; the box
// limits the value to its range.
void TDatePick::SetYear(Integer value) { SEditYear->setValue(value); }

Integer TDatePick::Month() const { return CBoxMonth->currentIndex() + 1; }

void TDatePick::SetMonth(Integer value) { CBoxMonth->setCurrentIndex(value - 1); }

// Without the guard, going from December 2023 to January 2024 would first read and build December
// 2024. The explicit BuildMonth also rebuilds when neither value changes, in which case Qt sends
// no signal.
void TDatePick::ShowMonth(Integer year, Integer month) {
  updating_ = true;
  SetYear(year);
  SetMonth(month);
  updating_ = false;
  BuildMonth();
}

String TDatePick::CellText(int col, int row) const {
  return FromQString(GridCalendar->item(row, col)->text());
}

// Takes the column first, while Qt's setCurrentCell takes the row first. Row 0 holds the weekday
// names and is refused.
bool TDatePick::SetGridCursor(int col, int row) {
  if (row < 1 || row >= kCells || col < 0 || col >= kCells) return false;
  GridCalendar->setCurrentCell(row, col);
  return true;
}

int TDatePick::GridCol() const { return GridCalendar->currentColumn(); }

int TDatePick::GridRow() const { return GridCalendar->currentRow(); }

// Returns true only when a day was chosen; SelectedDate then holds it. A non-empty dateText takes
// precedence over the three numbers.
bool TDatePick::Execute(const String& dateText, Integer year, Integer month, Integer day, Integer left,
                        Integer top) {
  const TMDate today;
  if (!dateText.empty()) {
    // "2024-03-15" is cut by position into "2024", "03" and "15"; the separators are not checked.
    // Each part that is no number or out of range falls back to today's on its own.
    year = NumberIn(Copy(dateText, 1, 4), kFirstYear, kLastYear, today.GetYear());
    month = NumberIn(Copy(dateText, 6, 2), 1, 12, today.GetMonth());
    selected_day_ = NumberIn(Copy(dateText, 9, 2), 1, 31, today.GetDay());
  } else {
    // The caller's numbers: one no calendar can show is today's.
    if (year < kFirstYear || year > kLastYear) year = today.GetYear();
    if (month < 1 || month > 12) month = today.GetMonth();
    // The day is not checked here, because BuildMonth ignores one that the month does not have.
    selected_day_ = day;
  }
  ShowMonth(year, month);
  // PickDateForInput adds 2 to the left edge, so an input at x 300 passes 302 and the dialog opens
  // at 300.
  move(left - 2, top);
  return ShowModal(*this) == mrOk;
}

// Builds the month again on each show, which also reads the holidays afresh.
void TDatePick::FormShow() { BuildMonth(); }

void TDatePick::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FormShow();
}

void TDatePick::FormKeyDown(int key, Qt::KeyboardModifiers modifiers) {
  if (key == Qt::Key_Escape && !modifiers.testFlag(Qt::ControlModifier)) done(mrCancel);
}

// Escape is kept from QDialog, which would close the dialog by itself; with Ctrl held it therefore
// does nothing.
void TDatePick::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    FormKeyDown(event->key(), event->modifiers());
    return;
  }
  QDialog::keyPressEvent(event);
}

void TDatePick::CBoxMonthChange() {
  if (!updating_) BuildMonth();
}

void TDatePick::SEditYearChange() {
  if (!updating_) BuildMonth();
}

// January steps back to December of the year before; in January of the first year the button has
// no effect.
void TDatePick::SBtnDownClick() {
  if (Month() > 1) {
    ShowMonth(Year(), Month() - 1);
  } else if (Year() > kFirstYear) {
    ShowMonth(Year() - 1, 12);
  }
}

void TDatePick::SBtnUpClick() {
  if (Month() < 12) {
    ShowMonth(Year(), Month() + 1);
  } else if (Year() < kLastYear) {
    ShowMonth(Year() + 1, 1);
  }
}

// Starting from no holidays makes a missing table, a missing row and a failed read end the same
// way. BuildMonth needs the flags before it colours the days.
void TDatePick::ReadHolidayFlags() {
  holiday_flags_ = NoHolidayFlags();
  if (!query_) return;
  try {
    holiday_flags_ =
        HolidayFlagsOfRows(query_->Open(HolidaySelectSql(*query_, IntToStr(Year()), IntToStr(Month()))));
  } catch (const std::exception&) {
    // Without the holidays the month still shows its days; an old month under the new month's
    // name would give a wrong date when chosen.
    holiday_flags_ = NoHolidayFlags();
  }
}

// index counts the day cells from the top left, row by row. Index 10 is column 3, row 2, and its
// colour goes to 3 * 7 + 2 = 23.
void TDatePick::SetCell(int index, Integer day, TColor color) {
  const int col = index % kCells;
  const int row = 1 + index / kCells;
  GridCalendar->item(row, col)->setText(QString::number(day));
  day_colors_[static_cast<std::size_t>(col * kCells + row)] = color;
}

// March 2024 starts on a Friday, so weekday is 5: cells 0 to 4 show 25 to 29 February, day 1 is
// cell 5 and day 31 is cell 35, in column 0 of row 6.
void TDatePick::BuildMonth() {
  ReadHolidayFlags();
  try {
    // Cells are emptied first, since not every one is sure to be written below and a day left from
    // the previous month could be chosen by mistake.
    for (int row = 1; row < kCells; ++row) {
      for (int col = 0; col < kCells; ++col) {
        GridCalendar->item(row, col)->setText(QString());
        day_colors_[static_cast<std::size_t>(col * kCells + row)] = clBlack;
      }
    }
    const auto year = static_cast<Word>(Year());
    const auto month = static_cast<Word>(Month());
    const TDateTime first = EncodeDate(year, month, 1);
    const int weekday = DayOfWeek(first) - 1;
    const Integer days = DaysInAMonth(year, month);
    constexpr int kDayCells = (kCells - 1) * kCells;

    if (weekday > 0) {
      Word prevYear = 0;
      Word prevMonth = 0;
      Word prevDay = 0;
      // This decodes the Sunday that opens the grid. It lies at most six days before the 1st, so
      // counting up from prevDay stays within the previous month.
      DecodeDate(first - weekday, prevYear, prevMonth, prevDay);
      for (int i = 0; i < weekday; ++i) SetCell(i, prevDay + i, kOtherMonthColor);
    }
    for (Integer day = 1; day <= days; ++day) {
      const int index = weekday + day - 1;
      // A holiday flag beats the weekday's colour, so a holiday on a Saturday is red, not blue.
      SetCell(index, day, IsHolidayFlag(holiday_flags_, day) ? clRed : WeekdayColor(index % kCells));
    }
    // The cursor goes to the 1st and moves on only if the month has the selected day; with 31
    // selected, April keeps it on the 1st.
    SetGridCursor(weekday % kCells, 1 + weekday / kCells);
    if (selected_day_ >= 1 && selected_day_ <= days) {
      const int index = weekday + selected_day_ - 1;
      SetGridCursor(index % kCells, 1 + index / kCells);
    }
    // The cell after the last day: 5 + 31 = 36 for March 2024, where cells 36 to 41 show 1 to 6
    // April.
    const int next = weekday + days;
    if (next < kDayCells && next % kCells != kCells - 1) {
      for (int index = next; index < kDayCells; ++index) SetCell(index, index - next + 1, kOtherMonthColor);
    }
  } catch (const std::exception&) {
    // The grid stays as far as it was built.
  }
  // The colours are kept outside the table's items, so the view has to be told to repaint.
  GridCalendar->viewport()->update();
}

void TDatePick::GridCalendarDrawCell(QPainter& painter, int col, int row, const QRect& rect, bool selected) {
  TColor background = row == 0 ? kTitleColor : kCellColor;
  TColor text = DayColor(col, row);
  // The title row keeps its own colours even if the view reports it as selected.
  if (row > 0 && selected) {
    background = kSelectedColor;
    text = clWhite;
  }
  painter.fillRect(rect, ColorToQColor(background));
  painter.setPen(ColorToQColor(text));
  painter.setFont(GridCalendar->font());
  painter.drawText(rect, Qt::AlignCenter, GridCalendar->item(row, col)->text());
}

// A title, a neighbouring month's day or an empty cell is ignored and leaves the dialog open. Day
// 5 of March 2024 gives "2024-03-05". The texts are stored before done(), because the caller reads
// them once the dialog has closed.
void TDatePick::Choose() {
  const int col = GridCol();
  const int row = GridRow();
  if (row < 1 || col < 0) return;
  if (DayColor(col, row) == kOtherMonthColor) return;
  const String text = CellText(col, row);
  if (text.empty()) return;
  day_text_ = text.size() == 1 ? "0" + text : text;
  selected_date_ = ZeroPadInt(Year(), 4) + "-" + ZeroPadInt(Month(), 2) + "-" + day_text_;
  done(mrOk);
}

void TDatePick::GridCalendarDblClick() { Choose(); }

void TDatePick::BtnOkClick() { Choose(); }

void TDatePick::BtnCancelClick() { done(mrCancel); }

// tag is 1 to mark the day under the cursor and 0 to clear it. A neighbouring month's day is
// refused because it would be written into the shown month's column.
void TDatePick::MenuHolidayClick(Integer tag) {
  const int col = GridCol();
  const int row = GridRow();
  if (!query_ || row < 1 || col < 0 || DayColor(col, row) == kOtherMonthColor) return;
  Integer day = 0;
  if (!TryStrToInt(CellText(col, row), day)) return;
  try {
    const String year = IntToStr(Year());
    const String month = IntToStr(Month());
    // A stored text shorter than the day is filled up with days that are no holidays.
    String flags = holiday_flags_;
    if (static_cast<Integer>(flags.size()) < day) flags.resize(static_cast<std::size_t>(day), '0');
    // For day 3 only index 2 changes, so the month's other flags are written back as they were
    // read.
    flags[static_cast<std::size_t>(day - 1)] = IntToStr(tag).front();
    // The table is addressed by year, with a column per month. The year's first entry therefore
    // needs an insert, and later ones update just the shown month.
    const auto rows = query_->Open({"select * from HOLIDAY ", "where YEAR = " + query_->Quoted(year)});
    if (rows.empty()) {
      query_->ExecSql({"insert into HOLIDAY ", "(YEAR, MONTH" + month + ") ", "values ( ",
                       query_->Quoted(year) + ", ", query_->Quoted(flags) + " ", "); "});
    } else {
      query_->ExecSql({"update HOLIDAY ", "set MONTH" + month + " = " + query_->Quoted(flags),
                       "where YEAR = " + query_->Quoted(year)});
    }
  } catch (const std::exception&) {
    // The month is shown again as the table has it.
  }
  // Reads the flags back from the table, so the grid shows what was really stored. The cursor
  // returns to the selected day or the 1st, not to the cell just changed.
  BuildMonth();
}

// Returns false and leaves the input untouched when the user cancels. Text that is no valid date
// opens the calendar at the date a new TMDate holds.
bool PickDateForInput(QWidget* /*sender*/, QLineEdit* dateInput, bool preferAbove) {
  if (dateInput == nullptr) return false;
  TMDate date;
  const String text = FromQString(dateInput->text());
  if (IsNumericText(KeepDigitsAndPoint(text)) && IsValidYmdText(text)) date.SetFromText(text);
  TDatePick picker(dateInput->window());
  picker.SetSelectedDay(date.GetDay());
  const QPoint origin = dateInput->mapToGlobal(QPoint(0, 0));
  int top = origin.y() + dateInput->height();
  // Above is used only if the whole dialog fits: it is 222 pixels high, so an input at y 100 still
  // gets it below.
  if (preferAbove && origin.y() - picker.height() >= 0) top = origin.y() - picker.height();
  if (!picker.Execute("", date.GetYear(), date.GetMonth(), date.GetDay(), origin.x() + 2, top)) return false;
  date.SetFromText(picker.SelectedDate());
  dateInput->setText(ToQString(date.GetYmdText()));
  return true;
}

}  // namespace halvoy
