// The calendar's holidays read from and written to the demo database through the query class.
#include <gtest/gtest.h>

#include "app/foundation/controls/DatePicker.h"
#include "app/foundation/db/QueryHolidayTable.h"
#include "tests/app/foundation/db/QueryTestBed.h"
#include "tests/demo/DemoBed.h"
#include "tests/support/TestEnv.h"

namespace halvoy::test {
namespace {

// Calendars made while it lives use the query-backed table.
class TInstalledHolidays {
 public:
  TInstalledHolidays() { InstallQueryHolidayTables(); }
  // Takes the query-backed factory out again, so a calendar made by a later test does not reach
  // for this database.
  ~TInstalledHolidays() { SetHolidayTableFactory(nullptr); }
  TInstalledHolidays(const TInstalledHolidays&) = delete;
  TInstalledHolidays& operator=(const TInstalledHolidays&) = delete;
};

// A year the demo rows leave alone.
constexpr const char* kScratchYear = "2031";

// Writes through one calendar, checks the stored row from the observer's own session, then reads
// it back through a fresh calendar. A flag kept only in the first picker's memory would fail both
// checks.
TEST(DemoHolidayTable, TheCalendarShowsAndStoresTheDatabasesHolidays) {
  HALVOY_REQUIRE_PG();
  ASSERT_TRUE(EnsureDemoLoaded());
  const TQueryScope scope;
  const TInstalledHolidays installed;
  TObserver observer;
  // A run that stopped early may have left this row behind, and then the first click below would
  // update it instead of inserting one.
  observer.Execute(std::string("delete from holiday where year = '") + kScratchYear + "'");

  {
    TDatePick picker;
    picker.SetYear(2024);
    picker.SetMonth(3);
    EXPECT_EQ(picker.HolidayFlags().substr(0, 3), "100");
    // Cells are addressed by column and row, with Sunday in column 0 and the first week in row 1,
    // so Friday 1 March 2024 is at (5, 1).
    EXPECT_EQ(picker.CellText(5, 1), "1");
    EXPECT_EQ(picker.DayColor(5, 1), clRed) << "1 March 2024, flagged in the demo rows";
    picker.SetMonth(8);
    EXPECT_EQ(picker.CellText(4, 3), "15");
    EXPECT_EQ(picker.DayColor(4, 3), clRed) << "15 August 2024, a Thursday";

    picker.SetYear(2031);
    picker.SetMonth(1);
    ASSERT_EQ(picker.CellText(3, 1), "1") << "1 January 2031 is a Wednesday";
    picker.SetGridCursor(3, 1);
    picker.MenuHolidayClick(1);  // a year without a row: inserted
    picker.SetGridCursor(5, 1);
    picker.MenuHolidayClick(1);  // 3 January: the row updated
    picker.SetGridCursor(3, 1);
    picker.MenuHolidayClick(0);
  }
  // Character n is the flag of day n: 1 January was set and cleared again, 3 January stayed set.
  EXPECT_EQ(observer.Value(std::string("select month1 from holiday where year = '") + kScratchYear + "'"),
            "001" + std::string(30, '0'));

  TDatePick reread;
  reread.SetYear(2031);
  reread.SetMonth(1);
  EXPECT_EQ(reread.DayColor(5, 1), clRed);
  EXPECT_NE(reread.DayColor(3, 1), clRed);
  observer.Execute(std::string("delete from holiday where year = '") + kScratchYear + "'");
}

TEST(DemoHolidayTable, AServerThatCannotBeReachedShowsTheMonthWithoutHolidays) {
  HALVOY_REQUIRE_PG();
  // Nothing listens on this port, so the provider's Connect returns false and the calendar has to
  // do without flags.
  const TQueryScope down(UnusedLoopbackPort());
  const TInstalledHolidays installed;
  TDatePick picker;
  picker.SetYear(2024);
  picker.SetMonth(3);
  EXPECT_EQ(picker.HolidayFlags(), NoHolidayFlags());
  EXPECT_EQ(picker.CellText(5, 1), "1");
  EXPECT_NE(picker.DayColor(5, 1), clRed);
}

}  // namespace
}  // namespace halvoy::test
