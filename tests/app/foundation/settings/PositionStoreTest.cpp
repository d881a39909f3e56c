/*
 * Checks how window places, grid columns and single values travel between the program and an INI
 * file. Most tests either write a raw text and load it into a widget or grid, or save one and
 * compare the text, so the stored format is pinned from both sides. The file lasts for one test:
 * the fixture removes it afterwards, while several writes within a test build on each other.
 * Damaged texts get as much room as good ones, since a load must then leave the widget or grid as
 * it was, or fall back to a default. The tests of window places on a screen come in two forms, one
 * with made-up screen rectangles and one with the real primary screen.
 */
#include <gtest/gtest.h>

#include <QDialog>
#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>
#include <filesystem>
#include <string>

#include "app/foundation/settings/PositionStore.h"
#include "platform/os/IniFile.h"
#include "platform/ui/DataGridModel.h"
#include "tests/app/foundation/FoundationTestSupport.h"
#include "tests/platform/os/OsTestSupport.h"

namespace halvoy {
namespace {

using test::Cp949;

// An INI file of the test's own in the Windows folder, gone afterwards.
class PositionStoreTest : public ::testing::Test {
 protected:
  // Removing a file that does not exist is no error for std::filesystem::remove, so a test may end
  // without having written anything.
  void TearDown() override { std::filesystem::remove(IniFilePath(kIni).c_str()); }
  void Write(const String& section, const String& key, const String& value) {
    TIniFile(kIni).WriteString(section, key, value);
  }
  // The default "-" tells a missing key from one stored with an empty value.
  String Read(const String& section, const String& key) {
    return TIniFile(kIni).ReadString(section, key, "-");
  }

  const String kIni = "PositionStoreTest.ini";
};

// pos() counts a top-level window's frame and geometry() does not, so the place is taken from
// pos(), the value that move() sets.
QRect Geometry(const QWidget& w) { return QRect(w.pos(), w.size()); }

TEST_F(PositionStoreTest, FormTextPadsNumbersAndWritesAWindowsStateOnly) {
  QWidget form;
  form.move(-8, 30);
  form.resize(640, 480);
  // The numbers are left, top, width and height, each padded to four digits, then the state: 1
  // normal, 2 minimized, 3 maximized. The left edge of -8 is written as 0000, since a negative
  // number has no place in the format.
  EXPECT_EQ(FormPositionText(form), "0000 0030 0640 0480 1");
  form.setWindowState(Qt::WindowMaximized);
  EXPECT_EQ(FormPositionText(form), "0000 0030 0640 0480 3") << "the place it is restored to";
  form.setWindowState(Qt::WindowMinimized);
  EXPECT_EQ(FormPositionText(form), "0000 0030 0640 0480 2");
  form.setWindowState(Qt::WindowNoState);
  EXPECT_EQ(FormPositionText(form), "0000 0030 0640 0480 1");

  QWidget child(&form);
  child.setGeometry(12, 7, 100, 20);
  EXPECT_EQ(FormPositionText(child), "0012 0007 0100 0020") << "a control has no window state";

  SaveFormPosition(kIni, "CURRENT POSITION", "fmHistory", child);
  EXPECT_EQ(Read("CURRENT POSITION", "fmHistory"), "0012 0007 0100 0020");
}

TEST_F(PositionStoreTest, AFormComesBackWhereItWasSaved) {
  QWidget saved;
  saved.setGeometry(120, 80, 640, 480);
  saved.setWindowState(Qt::WindowMaximized);
  SaveFormPosition(kIni, "CURRENT POSITION", "DOCFORM01", saved);

  QWidget loaded;
  loaded.setGeometry(1, 2, 300, 200);
  LoadFormPosition(kIni, "CURRENT POSITION", "DOCFORM01", false, false, loaded);
  EXPECT_TRUE(loaded.windowState().testFlag(Qt::WindowMaximized));
  EXPECT_EQ(FormPositionText(loaded), "0120 0080 0640 0480 3");
  // The state is loaded together with the normal place. Taking the maximized state away must bring
  // back 120,80 640x480, not the place the window had before the load.
  loaded.setWindowState(Qt::WindowNoState);
  EXPECT_EQ(Geometry(loaded), QRect(120, 80, 640, 480));
}

// Each value is applied to a child control (never moved onto a screen) that starts at 1,2 300x200.
TEST_F(PositionStoreTest, ValuesAreReadInFixedColumnsOrSplitAtBlanksAndDamageChangesNothing) {
  struct Case {
    const char* value;
    bool freeFormat;
    QRect expected;
  };
  const QRect unchanged(1, 2, 300, 200);
  // Fixed columns are four characters wide and start at 0, 5, 10 and 15. "120 80 640 480 3"
  // therefore splits into "120 ", "0 64", " 480" and "3", which reads as 120, 64, 480 and 3. A
  // column without a digit, or a missing one, rejects the whole value. A width of 0 keeps both old
  // sizes, even with a good height of 480, but the place is still applied.
  const Case cases[] = {
      {"0120 0080 0640 0480 1", false, QRect(120, 80, 640, 480)},
      {"0120 0080 0640 0480", false, QRect(120, 80, 640, 480)},
      {"01x0 0080 0640 0480 1", false, QRect(10, 80, 640, 480)},  // non-digits are skipped
      {"120 80 640 480 3", true, QRect(120, 80, 640, 480)},
      {"  120   80 640 480", true, QRect(120, 80, 640, 480)},
      {"120 80 640 480 3", false, QRect(120, 64, 480, 3)},  // free text read in columns, as stored
      {"ERROR", false, unchanged},
      {"", false, unchanged},
      {"abcd 0080 0640 0480 1", false, unchanged},
      {"0120 0080", false, unchanged},
      {"120 80 640", true, unchanged},
      {"0120 0080 0000 0480 1", false, QRect(120, 80, 300, 200)},  // no size of 0 is applied
  };
  for (const Case& c : cases) {
    QWidget form;
    QWidget control(&form);
    control.setGeometry(unchanged);
    Write("CURRENT POSITION", "control", c.value);
    LoadFormPosition(kIni, "CURRENT POSITION", "control", c.freeFormat, false, control);
    EXPECT_EQ(Geometry(control), c.expected) << '"' << c.value << '"';
  }
  QWidget form;
  QWidget control(&form);
  control.setGeometry(unchanged);
  // A key that is absent must act like a damaged value and leave the control where it is.
  LoadFormPosition(kIni, "CURRENT POSITION", "never written", false, false, control);
  EXPECT_EQ(Geometry(control), unchanged);
}

TEST_F(PositionStoreTest, FourKeysAreReadTogetherOrNotAtAll) {
  QWidget form;
  QWidget control(&form);
  control.setGeometry(1, 2, 300, 200);
  Write("Form Position", "Left", "120");
  Write("Form Position", "Top", "80");
  Write("Form Position", "Width", "640");
  // The last flag selects four keys named Left, Top, Width and Height in the section, so the
  // value's own key is left empty. With three of them present nothing is applied, not even the
  // place.
  LoadFormPosition(kIni, "Form Position", "", false, true, control);
  EXPECT_EQ(Geometry(control), QRect(1, 2, 300, 200)) << "Height is missing";
  Write("Form Position", "Height", "480");
  LoadFormPosition(kIni, "Form Position", "", false, true, control);
  EXPECT_EQ(Geometry(control), QRect(120, 80, 640, 480));
  Write("Form Position", "Left", "7");
  // The free format flag is on this time and changes nothing: each of the four keys holds one
  // number, so there is no text to split.
  LoadFormPosition(kIni, "Form Position", "", true, true, control);
  EXPECT_EQ(Geometry(control), QRect(7, 80, 640, 480));
}

// The stored size of 900x700 must not stretch a dialog that cannot be resized, while its place of
// 100,50 is still taken over.
TEST_F(PositionStoreTest, AFixedSizeDialogKeepsItsDesignedSize) {
  QDialog dialog;
  dialog.setFixedSize(320, 240);
  Write("CURRENT POSITION", "dialog", "0100 0050 0900 0700 1");
  LoadFormPosition(kIni, "CURRENT POSITION", "dialog", false, false, dialog);
  EXPECT_EQ(Geometry(dialog), QRect(100, 50, 320, 240));

  // This dialog is fixed by its window flag alone. Its minimum and maximum sizes are not equal, so
  // a check of those sizes would miss it.
  QDialog hinted(nullptr, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
  hinted.resize(320, 240);
  LoadFormPosition(kIni, "CURRENT POSITION", "dialog", false, false, hinted);
  EXPECT_EQ(Geometry(hinted), QRect(100, 50, 320, 240));

  QDialog sizeable;
  sizeable.resize(320, 240);
  LoadFormPosition(kIni, "CURRENT POSITION", "dialog", false, false, sizeable);
  EXPECT_EQ(sizeable.size(), QSize(900, 700));
}

TEST(KeepOnScreenTest, AWindowOffEveryScreenIsBroughtBack) {
  const std::vector<QRect> one = {QRect(0, 0, 1024, 768)};
  const std::vector<QRect> two = {QRect(0, 0, 1024, 768), QRect(1024, 0, 1280, 1024)};
  struct Case {
    QRect place;
    const std::vector<QRect>* screens;
    QRect expected;
  };
  // A window off every screen is first moved back by the screen's size: 1100 - 1024 = 76. If it is
  // still outside, it is set against the far edge: 2100 - 1024 = 1076 is past 1024, so the left
  // edge becomes 1024 - 640 = 384. Vertically 5000 ends at 768 - 480 = 288. A window of 2000 would
  // get 1024 - 2000 = -976 this way and starts at 0 instead. With two screens, 1100 lies on the
  // second and stays.
  const Case cases[] = {
      {QRect(100, 50, 640, 480), &one, QRect(100, 50, 640, 480)},
      {QRect(1100, 50, 640, 480), &one, QRect(76, 50, 640, 480)},  // saved on a screen now gone
      {QRect(-8, -8, 640, 480), &one, QRect(0, -8, 640, 480)},     // a top edge above stays reachable
      {QRect(1100, 50, 640, 480), &two, QRect(1100, 50, 640, 480)},
      {QRect(2100, 50, 640, 480), &one, QRect(384, 50, 640, 480)},  // still off after the move back
      {QRect(100, 5000, 640, 480), &one, QRect(100, 288, 640, 480)},
      {QRect(100, -900, 640, 480), &two, QRect(100, 0, 640, 480)},
      {QRect(5000, 50, 640, 480), &two, QRect(384, 50, 640, 480)},
      {QRect(5000, 50, 2000, 480), &one, QRect(0, 50, 2000, 480)},  // larger than the screen
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KeepOnScreen(c.place, *c.screens), c.expected)
        << c.place.x() << "," << c.place.y() << " on " << c.screens->size() << " screen(s)";
  }
}

TEST_F(PositionStoreTest, AWindowLoadedOffTheScreenComesBackOntoIt) {
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  // The expected places are worked out from the primary screen alone; a second screen beside it
  // could make the stored place a visible one.
  ASSERT_EQ(QGuiApplication::screens().size(), 1);
  QWidget form;
  Write("CURRENT POSITION", "form", Cp949(std::to_string(screen.width() + 50) + " 0020 0200 0100 1"));
  // Free format is needed because the left edge is not padded. With a screen narrower than 950 the
  // number has three digits, which would shift the fixed columns.
  LoadFormPosition(kIni, "CURRENT POSITION", "form", true, false, form);
  EXPECT_EQ(Geometry(form), QRect(50, 20, 200, 100));
  Write("CURRENT POSITION", "form", "0030 9000 0200 0100 1");
  LoadFormPosition(kIni, "CURRENT POSITION", "form", false, false, form);
  // 9000 less one screen height is still below the screen, so the window ends at the bottom edge:
  // the height less its own 100.
  EXPECT_EQ(Geometry(form), QRect(30, screen.height() - 100, 200, 100));
}

TEST_F(PositionStoreTest, OneValueReadersAndWriters) {
  EXPECT_EQ(IniReadInteger(kIni, "TOOLBAR", "Status", 3), 3);
  EXPECT_TRUE(IniReadBool(kIni, "StatusBar", "Visible", true));
  IniWriteInteger(kIni, "TOOLBAR", "Status", -12);
  IniWriteBool(kIni, "StatusBar", "Visible", false);
  EXPECT_EQ(IniReadInteger(kIni, "TOOLBAR", "Status", 3), -12);
  EXPECT_FALSE(IniReadBool(kIni, "StatusBar", "Visible", true));
  EXPECT_EQ(Read("StatusBar", "Visible"), "0");
  IniWriteBool(kIni, "StatusBar", "Visible", true);
  EXPECT_EQ(Read("StatusBar", "Visible"), "1");
  Write("TOOLBAR", "Status", "two");
  EXPECT_EQ(IniReadInteger(kIni, "TOOLBAR", "Status", 3), 3) << "a damaged number reads as the default";
  Write("StatusBar", "Visible", "yes");
  // A text that is no number gives the default for a bool too, here false.
  EXPECT_FALSE(IniReadBool(kIni, "StatusBar", "Visible", false));
}

// The table's own order. The stored indexes count from 0 in this list, so 2 is GENDER2 and 5 is
// TEL.
std::vector<TColumnDefinition> SixColumns() {
  return {{taLeftJustify, "CNO", "A"},  {taLeftJustify, "PATIENT", "B"}, {taCenter, "GENDER2", "C"},
          {taRightJustify, "AGE", "D"}, {taLeftJustify, "PREGI", "E"},   {taLeftJustify, "TEL", "F"}};
}

std::string Order(const TDataGridModel& grid) {
  std::string text;
  for (const TGridColumn& column : grid.Columns())
    text += column.Title + ":" + std::to_string(column.Width) + " ";
  return text;
}

TEST_F(PositionStoreTest, GridStateRebuildsEveryColumnOfTheTable) {
  struct Case {
    const char* indexes;
    const char* widths;
    const char* expected;
  };
  // Each index exchanges the wanted column with the one now at that place, and the width goes to
  // the place. "0002 0000 0001" first swaps C with A, giving C B A, then A with B, giving C A B.
  // An index past the table skips its place and width, so A stays at 64. A column already placed
  // is not moved again: with 1 three times, B comes first, and A and C stay where they are and
  // take 22 and 33. Widths below 1 become 64.
  const Case cases[] = {
      {"", "", "A:64 B:64 C:64 D:64 E:64 F:64 "},
      {"0002 0000 0001 ", "0080 0120 0064 ", "C:80 A:120 B:64 D:64 E:64 F:64 "},
      // Written for five columns, read for six: the sixth stays last at the usual width.
      {"0004 0003 0002 0001 0000 ", "0010 0020 0030 0040 0050 ", "E:10 D:20 C:30 B:40 A:50 F:64 "},
      {"0001 0000 ", "0000 -005 ", "B:64 A:64 C:64 D:64 E:64 F:64 "},             // widths below 1
      {"0099 0000 0001 ", "0080 0090 0100 ", "A:64 B:90 C:100 D:64 E:64 F:64 "},  // an index past the table
      {"0001 0001 0001 ", "0011 0022 0033 ", "B:11 A:22 C:33 D:64 E:64 F:64 "},   // one index twice
  };
  for (const Case& c : cases) {
    Write("GRID STATE", "m_dbgrid_INDEXS", c.indexes);
    Write("GRID STATE", "m_dbgrid_WIDTHS", c.widths);
    TDataGridModel grid;
    LoadGridState(kIni, "m_dbgrid", SixColumns(), grid);
    EXPECT_EQ(Order(grid), c.expected) << c.indexes << "/" << c.widths;
  }
  TDataGridModel grid;
  LoadGridState(kIni, "m_dbgrid", SixColumns(), grid);
  ASSERT_EQ(grid.Columns().size(), 6U);
  // The INI file holds indexes and widths, nothing else, so field name and alignment have to come
  // from the table definition. The last case above left C at place 2.
  EXPECT_EQ(grid.Columns()[2].FieldName, "GENDER2");
  EXPECT_EQ(grid.Columns()[2].Alignment, taCenter);
}

TEST_F(PositionStoreTest, GridStateSavesTableColumnsInDisplayOrder) {
  TDataGridModel grid;
  // Fields are matched to the table without regard to case: "patient" is index 1 and "Tel" is 5.
  // NOTINTABLE has no index, so it is left out of both lists together with its width of 50.
  grid.SetColumns({{"patient", "B", 120}, {"NOTINTABLE", "X", 50}, {"CNO", "A", 80}, {"Tel", "F", 7}});
  // Order without widths is no saved layout: the window still gives its designed widths.
  Write("GRID STATE", "m_dbgrid_INDEXS", "0001 0000 ");
  EXPECT_FALSE(GridStateStored(kIni, "m_dbgrid"));
  SaveGridState(kIni, "m_dbgrid", SixColumns(), grid);
  EXPECT_TRUE(GridStateStored(kIni, "m_dbgrid"));
  EXPECT_EQ(Read("GRID STATE", "m_dbgrid_INDEXS"), "0001 0000 0005");
  // Reading through the INI class gives the value without its last blank, so the blank can be
  // checked in the file's bytes alone.
  EXPECT_EQ(test::FileBytes(IniFilePath(kIni).c_str()).find("m_dbgrid_INDEXS=0001 0000 0005 \r\n") !=
                std::string::npos,
            true)
      << "each number keeps its blank";
  EXPECT_EQ(Read("GRID STATE", "m_dbgrid_WIDTHS"), "0120 0080 0007");

  TDataGridModel loaded;
  LoadGridState(kIni, "m_dbgrid", SixColumns(), loaded);
  // Placing F third exchanges it with C, which therefore ends up last, behind D and E.
  EXPECT_EQ(Order(loaded), "B:120 A:80 F:7 D:64 E:64 C:64 ");
}

TEST_F(PositionStoreTest, GridLayoutCountsBytesOfTheCodePage) {
  TDataGridModel grid;
  grid.SetColumns({{"KNAME", Cp949("이름"), 80}, {"CNO", "Chart", 120}});
  SaveGridLayout(kIni, "F_load", "grdDoc2", grid);
  // An entry is the width in four digits, then title and field name, each behind its length in
  // four digits. The Korean title has two characters but four bytes in the code page, hence 0004.
  // Counting characters would put each later read at the wrong offset.
  EXPECT_EQ(Read("F_load", "grdDoc2"), Cp949("00800004이름0005KNAME") + "01200005Chart0003CNO");

  TDataGridModel loaded;
  loaded.SetColumns({{"A", "a", 10}, {"B", "b", 10}, {"C", "c", 10}});
  LoadGridLayout(kIni, "F_load", "grdDoc2", loaded);
  ASSERT_EQ(loaded.Columns().size(), 3U);
  EXPECT_EQ(loaded.Columns()[0].Title, Cp949("이름"));
  EXPECT_EQ(loaded.Columns()[0].FieldName, "KNAME");
  EXPECT_EQ(loaded.Columns()[0].Width, 80);
  EXPECT_EQ(loaded.Columns()[1].FieldName, "CNO");
  EXPECT_EQ(loaded.Columns()[1].Width, 120);
  EXPECT_EQ(loaded.Columns()[2].FieldName, "C") << "a column the value does not reach keeps what it had";
}

TEST_F(PositionStoreTest, ADamagedGridLayoutSetsOnlyItsWholeEntries) {
  const struct {
    const char* value;
    const char* expected;
  } cases[] = {
      {"ERROR", "a:10 b:10 "},
      {"", "a:10 b:10 "},
      {"00800001x0001F", "x:80 b:10 "},
      {"00800001x0001F0090", "x:80 b:10 "},
      {"00800001x0001F00900009short", "x:80 b:10 "},    // a length past the end of the value
      {"00800001x0001F0090abcdXY0001G", "x:80 b:10 "},  // a length without digits
      {"00800001x0001F00900002yy0001G", "x:80 yy:90 "},
  };
  for (const auto& c : cases) {
    Write("F_load", "grdDoc2", c.value);
    TDataGridModel grid;
    grid.SetColumns({{"A", "a", 10}, {"B", "b", 10}});
    LoadGridLayout(kIni, "F_load", "grdDoc2", grid);
    EXPECT_EQ(Order(grid), c.expected) << c.value;
  }
}

}  // namespace
}  // namespace halvoy
