/*
 * Drives the date picker dialog without a database: a fake holiday table answers its reads and
 * records the statements it sends. Most tests set year and month directly and compare the
 * calendar, turned into text, with a written-out month. The tests of choosing a date script the
 * modal dialog, so their checks run inside the handler while it is shown, and the result is read
 * once Execute or PickDateForInput returns. Where today's date matters the clock is pinned first.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <memory>
#include <stdexcept>
#include <string>

#include "app/foundation/controls/DatePicker.h"
#include "platform/db/DbConsts.h"
#include "platform/ui/QtText.h"
#include "tests/app/foundation/FoundationTestSupport.h"
#include "tests/support/ui/ModalScript.h"
#include "tests/support/ui/Screenshot.h"

namespace halvoy {
namespace {

using test::Cp949;
using test::TModalScript;

// HOLIDAY as a test sets it up: one answer for every query, and the statements sent.
struct THolidayState {
  // The outer list holds rows, the inner one the columns of a row. It is looked up at each Open,
  // so a test can change the answer between two months of the same dialog.
  std::vector<std::vector<String>> rows;
  bool fails = false;
  std::vector<std::string> sent;
};

// The dialog owns the table, so the test can't keep hold of it; both share the state instead,
// through which the test changes answers and reads the statements.
class TFakeHolidayTable : public IHolidayTable {
 public:
  explicit TFakeHolidayTable(std::shared_ptr<THolidayState> state) : state_(std::move(state)) {}
  std::vector<std::vector<String>> Open(const std::vector<String>& sql) override {
    // Recorded before the failure is thrown, so a read that fails is counted among the statements
    // too.
    state_->sent.push_back(Joined(sql));
    if (state_->fails) throw EDatabaseError("server closed the connection unexpectedly");
    return state_->rows;
  }
  void ExecSql(const std::vector<String>& sql) override { state_->sent.push_back(Joined(sql)); }
  String Quoted(const String& text) const override { return "'" + text + "'"; }

 private:
  static std::string Joined(const std::vector<String>& sql) {
    std::string text;
    // The bar marks where one SQL line ends and the next begins, so an expected text also fixes
    // how the statement is split: "select * from HOLIDAY " and "where YEAR = '2024'" give "select
    // * from HOLIDAY |where YEAR = '2024'".
    for (const String& line : sql) text += (text.empty() ? "" : "|") + line;
    return text;
  }
  std::shared_ptr<THolidayState> state_;
};

struct TPicker {
  explicit TPicker(std::vector<std::vector<String>> rows = {})
      : state(std::make_shared<THolidayState>()),
        dialog(nullptr, std::make_unique<TFakeHolidayTable>(state)) {
    // The rows are put in after the dialog is constructed, so they answer only reads made from
    // then on.
    state->rows = std::move(rows);
  }
  // state must be declared before dialog: members are initialised in this order, and the dialog's
  // table is built from it.
  std::shared_ptr<THolidayState> state;
  TDatePick dialog;
};

// The grid as text, one line a week: a neighbouring month's day in brackets, a red day with "*",
// a Saturday's blue with "+".
std::string Grid(const TDatePick& picker) {
  std::string text;
  // Row 0 holds the weekday titles, so the weeks start at row 1.
  for (int row = 1; row < TDatePick::kCells; ++row) {
    std::string line;
    for (int col = 0; col < TDatePick::kCells; ++col) {
      const String cell = picker.CellText(col, row);
      const TColor color = picker.DayColor(col, row);
      std::string shown = cell;
      // Asked first, since a neighbouring month's day keeps its grey on Sundays and Saturdays too
      // and is never marked as a holiday.
      if (color == TDatePick::kOtherMonthColor) {
        shown = "(" + cell + ")";
      } else if (color == clRed) {
        shown += "*";
      } else if (color == clBlue) {
        shown += "+";
      } else if (!cell.empty()) {
        // A day in a colour the notation has no mark for fails here instead of passing as a plain
        // weekday.
        EXPECT_EQ(color, clBlack) << cell;
      }
      line += (col ? " " : "") + (shown.empty() ? std::string("-") : shown);
    }
    text += line + "\n";
  }
  return text;
}

void PressKey(QWidget& widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  // sendEvent delivers the key before it returns and needs no focus, so a test can check the
  // dialog's result on the next line.
  QKeyEvent press(QEvent::KeyPress, key, modifiers);
  QApplication::sendEvent(&widget, &press);
}

// The first count lines of a grid's text.
std::string Weeks(const TDatePick& picker, int count) {
  const std::string grid = Grid(picker);
  std::size_t end = 0;
  // Each step moves just past the next line break. count must not exceed the grid's six weeks:
  // beyond the last break find gives npos, and adding 1 wraps end back to 0.
  for (int i = 0; i < count; ++i) end = grid.find('\n', end) + 1;
  return grid.substr(0, end);
}

TEST(DatePickerTest, MonthGridsStartOnSundayAndShowNeighbouringDaysAsTheRulesSay) {
  struct Case {
    Integer year;
    Integer month;
    const char* grid;
  };
  // Days of the month before always fill the first week. After the month's end, the cells run on
  // to all 42 places (September 2024: 30 days and 12 of October), except for the month that ends
  // on a Friday, whose remaining cells stay blank.
  const Case cases[] = {
      // Begins on a Sunday: nothing of August.
      {2024, 9,
       "1* 2 3 4 5 6 7+\n8* 9 10 11 12 13 14+\n15* 16 17 18 19 20 21+\n22* 23 24 25 26 27 28+\n"
       "29* 30 (1) (2) (3) (4) (5)\n(6) (7) (8) (9) (10) (11) (12)\n"},
      // Ends on a Friday: nothing of June.
      {2024, 5,
       "(28) (29) (30) 1 2 3 4+\n5* 6 7 8 9 10 11+\n12* 13 14 15 16 17 18+\n19* 20 21 22 23 24 25+\n"
       "26* 27 28 29 30 31 -\n- - - - - - -\n"},
      // Ends on a Saturday: September's days fill every following row.
      {2024, 8,
       "(28) (29) (30) (31) 1 2 3+\n4* 5 6 7 8 9 10+\n11* 12 13 14 15 16 17+\n18* 19 20 21 22 23 24+\n"
       "25* 26 27 28 29 30 31+\n(1) (2) (3) (4) (5) (6) (7)\n"},
      // A leap year's February.
      {2024, 2,
       "(28) (29) (30) (31) 1 2 3+\n4* 5 6 7 8 9 10+\n11* 12 13 14 15 16 17+\n18* 19 20 21 22 23 24+\n"
       "25* 26 27 28 29 (1) (2)\n(3) (4) (5) (6) (7) (8) (9)\n"},
      {2023, 2,
       "(29) (30) (31) 1 2 3 4+\n5* 6 7 8 9 10 11+\n12* 13 14 15 16 17 18+\n19* 20 21 22 23 24 25+\n"
       "26* 27 28 (1) (2) (3) (4)\n(5) (6) (7) (8) (9) (10) (11)\n"},
      // Six weeks: the last day in the last row.
      {2026, 5,
       "(26) (27) (28) (29) (30) 1 2+\n3* 4 5 6 7 8 9+\n10* 11 12 13 14 15 16+\n17* 18 19 20 21 22 23+\n"
       "24* 25 26 27 28 29 30+\n31* (1) (2) (3) (4) (5) (6)\n"},
  };
  // One dialog goes through all the cases, so a cell that is not cleared shows up: May 2024 must
  // blank the last row that September 2024 had filled with (6) to (12).
  TPicker picker;
  for (const Case& c : cases) {
    picker.dialog.SetYear(c.year);
    picker.dialog.SetMonth(c.month);
    EXPECT_EQ(Grid(picker.dialog), c.grid) << c.year << "-" << c.month;
  }
  // The titles are compared in code page 949, the encoding of the program's strings; these are the
  // Korean signs for Sunday and Saturday.
  EXPECT_EQ(picker.dialog.CellText(0, 0), Cp949("일"));
  EXPECT_EQ(picker.dialog.CellText(6, 0), Cp949("토"));
  EXPECT_EQ(picker.dialog.DayColor(0, 0), clRed);
  EXPECT_EQ(picker.dialog.DayColor(6, 0), clBlue);
  EXPECT_EQ(picker.dialog.DayColor(3, 0), clBlack);
}

TEST(DatePickerTest, HolidayFlagsAreReadPerMonthAndAShortTextEndsTheHolidays) {
  // No row, or a row without columns, counts as 33 flags of "0". With several rows the first one
  // decides, and an empty text stays empty, which also means no holidays.
  EXPECT_EQ(HolidayFlagsOfRows({}), std::string(33, '0'));
  EXPECT_EQ(HolidayFlagsOfRows({{}}), std::string(33, '0'));
  EXPECT_EQ(HolidayFlagsOfRows({{"01"}, {"1"}}), "01");
  EXPECT_EQ(HolidayFlagsOfRows({{""}}), "") << "a NULL month";

  struct Case {
    const char* flags;
    Integer day;
    bool holiday;
  };
  // Day d is looked up at the d-th character, counted from 1, and only "1" makes a holiday. Blanks
  // are not trimmed, so " 1" marks day 2, and a day below 1 or past the end of the text is none.
  const Case cases[] = {
      {"1", 1, true},
      {"1", 2, false},
      {"", 1, false},
      {"001", 3, true},
      {"001", 31, false},
      {"2", 1, false},
      {" 1", 1, false},
      {" 1", 2, true},
      {"1", 0, false},
      {"1", -1, false},
      {"0000000000000000000000000000001", 31, true},
      {"11", 33, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsHolidayFlag(c.flags, c.day), c.holiday) << c.flags << " day " << c.day;

  // March 2024 begins on a Friday; the row says 1 and 3 March, and nothing past its end.
  TPicker picker({{"101"}});
  picker.dialog.SetYear(2024);
  picker.dialog.SetMonth(3);
  // Setting the month sends a read of that month's own column, so the last statement names MONTH3.
  EXPECT_EQ(picker.state->sent.back(), "SELECT MONTH3 FROM HOLIDAY|WHERE YEAR = '2024'");
  EXPECT_EQ(picker.dialog.HolidayFlags(), "101");
  // 1 March is red through its flag and 3 March would be red as a Sunday anyway. 4 March lies past
  // the three flags and stays black.
  EXPECT_EQ(Weeks(picker.dialog, 2), "(25) (26) (27) (28) (29) 1* 2+\n3* 4 5 6 7 8 9+\n");

  picker.state->rows = {{Cp949("공휴")}};  // no text of flags at all
  picker.dialog.SetMonth(4);
  // The text is four bytes in code page 949, none of them "1", so only Sunday the 7th is red.
  EXPECT_EQ(Weeks(picker.dialog, 2), "(31) 1 2 3 4 5 6+\n7* 8 9 10 11 12 13+\n");
}

TEST(DatePickerTest, AYearWithoutARowOrAFailedReadShowsTheMonthWithoutHolidays) {
  TPicker picker({{"1111111111111111111111111111111"}});
  picker.dialog.SetYear(2024);
  picker.dialog.SetMonth(7);
  EXPECT_EQ(picker.dialog.DayColor(1, 1), clRed) << "1 July, from the row";

  // July 2030 begins on a Monday just as July 2024 does, so the same cell is looked at again: red
  // with the row, black once there is none.
  picker.state->rows.clear();
  picker.dialog.SetYear(2030);
  EXPECT_EQ(picker.dialog.HolidayFlags(), std::string(33, '0'));
  EXPECT_EQ(picker.dialog.CellText(1, 1), "1") << "1 July 2030 is a Monday";
  EXPECT_EQ(picker.dialog.DayColor(1, 1), clBlack);

  // The server gone while June is asked for: June's days, not July's left under June's name.
  picker.state->fails = true;
  picker.dialog.SetMonth(6);
  // SetMonth lets no exception out, and the grid is built although the flags could not be read.
  EXPECT_EQ(Weeks(picker.dialog, 2), "(26) (27) (28) (29) (30) (31) 1+\n2* 3 4 5 6 7 8+\n");
}

// Each cell drawn on its own: the ground at a corner and whether the text's colour is there.
TEST(DatePickerTest, CellsAreDrawnInTheCalendarsColours) {
  TPicker picker({{"1"}});
  QFont font = picker.dialog.GridCalendar->font();
  font.setStyleStrategy(QFont::NoAntialias);  // text pixels in their exact colour
  picker.dialog.GridCalendar->setFont(font);
  picker.dialog.SetYear(2024);
  picker.dialog.SetMonth(3);  // 1 March, a Friday, is a holiday
  struct Case {
    int col;
    int row;
    bool selected;
    TColor ground;
    TColor text;
  };
  const Case cases[] = {
      {0, 0, false, TDatePick::kTitleColor, clRed},   // Sunday's title
      {6, 0, false, TDatePick::kTitleColor, clBlue},  // Saturday's
      {3, 0, true, TDatePick::kTitleColor, clBlack},  // the title row takes no cursor colours
      {1, 1, false, TDatePick::kCellColor, TDatePick::kOtherMonthColor},  // 26 February
      {5, 1, false, TDatePick::kCellColor, clRed},                        // 1 March, a holiday
      {6, 1, false, TDatePick::kCellColor, clBlue},                       // 2 March
      {2, 2, false, TDatePick::kCellColor, clBlack},                      // 5 March
      {2, 2, true, TDatePick::kSelectedColor, clWhite},
  };
  // Each cell gets a fresh image filled with magenta, a colour the calendar does not use, so a
  // ground that was not painted shows at the corner.
  for (const Case& c : cases) {
    QImage image(30, 20, QImage::Format_RGB32);
    image.fill(Qt::magenta);
    {
      // The inner block ends the painter before the image's pixels are read.
      QPainter painter(&image);
      picker.dialog.GridCalendarDrawCell(painter, c.col, c.row, image.rect(), c.selected);
    }
    const std::string what = std::to_string(c.col) + "," + std::to_string(c.row);
    EXPECT_EQ(image.pixelColor(0, 0), ColorToQColor(c.ground)) << what;
    bool text = false;
    // Where the glyphs fall depends on the font, so the whole cell is searched and one pixel of
    // the text's colour is enough.
    for (int y = 0; y < image.height() && !text; ++y) {
      for (int x = 0; x < image.width() && !text; ++x) text = image.pixelColor(x, y) == ColorToQColor(c.text);
    }
    EXPECT_TRUE(text) << what;
  }
}

TEST(DatePickerTest, NavigationCrossesYearsAndStopsAtTheCalendarsEnds) {
  TPicker picker;
  struct Case {
    Integer year;
    Integer month;
    bool up;
    Integer expectYear;
    Integer expectMonth;
  };
  // December and January carry over into the next or previous year. At January of year 1 and
  // December of year 9999 the buttons leave the month where it is.
  const Case cases[] = {
      {2024, 1, false, 2023, 12}, {2024, 12, true, 2025, 1}, {2024, 6, true, 2024, 7},
      {2024, 6, false, 2024, 5},  {1, 1, false, 1, 1},       {9999, 12, true, 9999, 12},
      {9998, 12, true, 9999, 1},  {2, 1, false, 1, 12},
  };
  for (const Case& c : cases) {
    picker.dialog.SetYear(c.year);
    picker.dialog.SetMonth(c.month);
    (c.up ? picker.dialog.SBtnUp : picker.dialog.SBtnDown)->click();
    EXPECT_EQ(picker.dialog.Year(), c.expectYear) << c.year << "-" << c.month << (c.up ? " up" : " down");
    EXPECT_EQ(picker.dialog.Month(), c.expectMonth) << c.year << "-" << c.month << (c.up ? " up" : " down");
  }
  picker.dialog.SetYear(2023);
  picker.dialog.SetMonth(12);
  picker.dialog.SBtnUp->click();
  // Tells a right grid from stale ones: left at December 2023 this cell would show 27 (November),
  // and January built with the old year 2023 would show 2.
  EXPECT_EQ(picker.dialog.CellText(1, 1), "1") << "January 2024 is built (it begins on a Monday)";
}

TEST(DatePickerTest, ChoosingADayGivesItsDateAndNeighbouringDaysChooseNothing) {
  TModalScript script;
  TPicker picker({{"1"}});
  script.OnDialog<TDatePick>([&](TDatePick& shown) {
    // The dialog stands 2 to the left of the x passed to Execute: 100 becomes 98, while y is kept.
    EXPECT_EQ(shown.pos(), QPoint(98, 200));
    EXPECT_EQ(shown.Year(), 2024);
    EXPECT_EQ(shown.Month(), 3);
    EXPECT_EQ(shown.CellText(shown.GridCol(), shown.GridRow()), "20") << "the cursor on the given day";
    test::SaveScreenshot(shown);
    // The cursor may stand on a neighbouring month's day, but neither the date nor the dialog's
    // result comes from it.
    EXPECT_TRUE(shown.SetGridCursor(0, 1));  // 25 February
    shown.GridCalendarDblClick();
    EXPECT_EQ(shown.result(), 0) << "a greyed day does not close the dialog";
    EXPECT_TRUE(shown.SetGridCursor(2, 2));  // 5 March
    shown.BtnOk->click();
    // The OK click has already settled the result; the handler's mrCancel does not replace it, as
    // Execute returns true below.
    return mrCancel;
  });
  EXPECT_TRUE(picker.dialog.Execute("2024-03-20", 0, 0, 0, 100, 200));
  EXPECT_EQ(picker.dialog.SelectedDate(), "2024-03-05");

  script.OnDialog<TDatePick>([&](TDatePick& shown) {
    EXPECT_TRUE(shown.SetGridCursor(6, 2));  // 13 March 1999, by a double click
    shown.GridCalendarDblClick();
    return mrCancel;
  });
  // With an empty text the three numbers give the starting date; above, the text gave it and the
  // numbers were 0.
  EXPECT_TRUE(picker.dialog.Execute("", 1999, 3, 1, 0, 0));
  EXPECT_EQ(picker.dialog.SelectedDate(), "1999-03-13");
}

TEST(DatePickerTest, EscAndCancelChooseNothingAndUnreadablePartsAreTodays) {
  // Pinned before any Execute, since parts of a date that can't be read are taken from this day, 9
  // January 2026.
  const test::PinnedClock clock(2026, 1, 9);
  TModalScript script;
  TPicker picker;
  script.OnDialog<TDatePick>([](TDatePick& shown) {
    EXPECT_EQ(shown.Year(), 2026);
    EXPECT_EQ(shown.Month(), 1);
    EXPECT_EQ(shown.CellText(shown.GridCol(), shown.GridRow()), "9");
    PressKey(shown, Qt::Key_Escape, Qt::ControlModifier);
    EXPECT_EQ(shown.result(), 0) << "Ctrl+Esc is no Esc";
    PressKey(shown, Qt::Key_Escape);
    return mrNone;
  });
  EXPECT_FALSE(picker.dialog.Execute("abcd-xy-zz", 0, 0, 0, 0, 0));

  // Each part is judged on its own: month 13 becomes January while year 2024 and day 5 stay. A
  // missing day becomes the 9th, but a day the month does not have becomes the 1st, as 30 February
  // does.
  const struct {
    const char* text;
    Integer year;
    Integer month;
    const char* day;
  } cases[] = {
      {"2024-13-05", 2024, 1, "5"},
      {"0000-02-30", 2026, 2, "1"},
      {"2024", 2024, 1, "9"},
      {"2024-02-29", 2024, 2, "29"},
  };
  for (const auto& c : cases) {
    script.OnDialog<TDatePick>([&](TDatePick& shown) {
      EXPECT_EQ(shown.Year(), c.year) << c.text;
      EXPECT_EQ(shown.Month(), c.month) << c.text;
      EXPECT_EQ(shown.CellText(shown.GridCol(), shown.GridRow()), c.day) << c.text;
      shown.BtnCancel->click();
      return mrNone;
    });
    EXPECT_FALSE(picker.dialog.Execute(c.text, 0, 0, 0, 0, 0));
  }
  script.OnDialog<TDatePick>(mrOk);
  // Year 0 and month 14 turn into 2026 and January; day 31 exists in that month.
  EXPECT_TRUE(picker.dialog.Execute("", 0, 14, 31, 0, 0)) << "numbers no calendar shows are today's";
  EXPECT_EQ(picker.dialog.Year(), 2026);
  EXPECT_EQ(picker.dialog.Month(), 1);
}

TEST(DatePickerTest, TheHolidayMenuWritesTheFlagOfTheDayUnderTheCursor) {
  TPicker picker;
  picker.dialog.SetYear(2024);
  picker.dialog.SetMonth(3);
  picker.dialog.SetGridCursor(2, 2);  // 5 March
  picker.dialog.MenuHolidayClick(1);
  ASSERT_GE(picker.state->sent.size(), 3U);
  const auto n = picker.state->sent.size();
  // The table is asked for the year first, and that answer decides between insert and update. The
  // write is the last but one statement, as one more is sent after it.
  EXPECT_EQ(picker.state->sent[n - 3], "select * from HOLIDAY |where YEAR = '2024'");
  // Without a row the text starts as 33 zeros and the fifth is set: 4 zeros, "1", 28 zeros.
  EXPECT_EQ(picker.state->sent[n - 2], "insert into HOLIDAY |(YEAR, MONTH3) |values ( |'2024', |'" +
                                           std::string(4, '0') + "1" + std::string(28, '0') + "' |); ");

  // Changed before SetMonth, so that April is already read from the new row.
  picker.state->rows = {{"01"}};
  picker.dialog.SetMonth(4);
  picker.dialog.SetGridCursor(5, 1);  // 5 April, past the end of the stored text
  picker.dialog.MenuHolidayClick(1);
  // The stored "01" is filled up with zeros to the day before, "0100", and then takes the flag:
  // "01001".
  EXPECT_EQ(picker.state->sent[picker.state->sent.size() - 2],
            "update HOLIDAY |set MONTH4 = '01001'|where YEAR = '2024'");
  picker.dialog.SetGridCursor(2, 1);  // 2 April
  picker.dialog.MenuHolidayClick(0);
  // The fake's answer is not changed by the update before, so the text is "01" again; clearing day
  // 2 gives "00" and does not lengthen it.
  EXPECT_EQ(picker.state->sent[picker.state->sent.size() - 2],
            "update HOLIDAY |set MONTH4 = '00'|where YEAR = '2024'");
}

TEST(DatePickerTest, PickDateForInputOpensUnderTheInputAndWritesTheChosenDate) {
  const test::PinnedClock clock(2026, 1, 9);
  QWidget window;
  window.setGeometry(100, 300, 400, 300);
  auto* input = new QLineEdit(&window);
  input->setGeometry(20, 30, 100, 22);
  window.show();
  TModalScript script;
  // Taken from the shown window instead of being worked out from the geometry, so the test holds
  // wherever the window system puts the window.
  const QPoint origin = input->mapToGlobal(QPoint(0, 0));

  input->setText(QStringLiteral("2024-03-15"));
  script.OnDialog<TDatePick>([&](TDatePick& shown) {
    EXPECT_EQ(shown.pos(), QPoint(origin.x(), origin.y() + 22)) << "below the input";
    EXPECT_EQ(shown.CellText(shown.GridCol(), shown.GridRow()), "15");
    shown.SetGridCursor(3, 4);  // 20 March
    shown.BtnOk->click();
    return mrNone;
  });
  EXPECT_TRUE(PickDateForInput(nullptr, input, false));
  EXPECT_EQ(input->text(), QStringLiteral("2024-03-20"));

  input->setText(QStringLiteral("not a date"));
  script.OnDialog<TDatePick>([&](TDatePick& shown) {
    // The last argument asks for the place above: the dialog's bottom edge then meets the input's
    // top edge, so y depends on the dialog's own height.
    EXPECT_EQ(shown.pos(), QPoint(origin.x(), origin.y() - shown.height())) << "above, where there is room";
    EXPECT_EQ(shown.Year(), 2026);
    EXPECT_EQ(shown.CellText(shown.GridCol(), shown.GridRow()), "9");
    return mrCancel;
  });
  EXPECT_FALSE(PickDateForInput(nullptr, input, true));
  // After a cancel the input keeps its text, even one that is not a date.
  EXPECT_EQ(input->text(), QStringLiteral("not a date"));

  // Near the top of the screen the dialog no longer fits above the input. The origin is measured
  // again, as the earlier one belongs to the old position.
  window.move(100, 20);
  const QPoint high = input->mapToGlobal(QPoint(0, 0));
  script.OnDialog<TDatePick>([&](TDatePick& shown) {
    EXPECT_EQ(shown.pos(), QPoint(high.x(), high.y() + 22)) << "no room above: below";
    return mrCancel;
  });
  EXPECT_FALSE(PickDateForInput(nullptr, input, true));
}

}  // namespace
}  // namespace halvoy
