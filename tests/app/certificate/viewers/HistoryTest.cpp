// The visit history: the statements it sends (one block per year), the texts it makes in each
// mode, what it hands to the certificate, and against the demo database the visits and stays of
// a patient of the test's own, a year without tables and options never set.
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTableView>
#include <QWindow>

#include "app/certificate/ReadFailure.h"
#include "app/certificate/viewers/History.h"
#include "app/foundation/controls/DateInput.h"
#include "app/foundation/controls/ResMan.h"
#include "app/foundation/db/TsQuery.h"
#include "platform/os/IniFile.h"
#include "platform/os/Program.h"
#include "platform/rtl/Exceptions.h"
#include "platform/ui/MessageBox.h"
#include "tests/app/certificate/ReadFailureTestSupport.h"
#include "tests/app/certificate/storage/StoredTestSupport.h"
#include "tests/app/certificate/viewers/GridCellsTestSupport.h"
#include "tests/app/foundation/FoundationTestSupport.h"
#include "tests/platform/suite/SuiteBed.h"
#include "tests/support/ui/ModalScript.h"
#include "tests/support/ui/Screenshot.h"

namespace halvoy::test {
namespace {

std::string Joined(const std::vector<String>& lines) {
  std::string text;
  for (const String& line : lines) text += AnsiToUtf8(line) + "\n";
  return text;
}

std::string HistoryText(const TfmHistory& history) {
  return history.HistoryMemo()->toPlainText().toStdString();
}

TEST(HistoryStatements, OneBlockPerYearJoinedByUnion) {
  const std::string sent = Joined(OutpatientSearchLines("0000001", "2022-01-01", "2024-12-31", true));
  std::string expected;
  for (const char* year : {"2022", "2023", "2024"}) {
    if (std::string(year) != "2022") expected += "UNION\n";
    expected += std::string("SELECT JS.JSDATE, D.DISCODE, D.KNAME, U.UNAME AS DOCTOR\nFROM JSO") + year +
                " JS\nLEFT OUTER JOIN\nDBA.DISO" + year +
                " D\nON JS.WNO = D.WNO JOIN USERINFO AS U ON JS.DOCTORUID = U.USERID \n"
                "WHERE CNO = '0000001' AND (D.ONO ='0' OR D.ONO IS NULL) AND\n"
                "JS.JSDATE >='2022-01-01' AND\nJS.JSDATE <='2024-12-31'\n";
  }
  EXPECT_EQ(sent, expected + "ORDER BY 1 DESC\n");
  EXPECT_NE(
      Joined(OutpatientSearchLines("0000001", "2024-01-01", "2024-12-31", false)).find("\nORDER BY 1\n"),
      std::string::npos);

  // The stays' diagnoses from the first year on; the end bounds only those.
  const std::string stays =
      Joined(InpatientSearchLines("O'B", 2023, "2024-01-01", "2024-12-31", "TWDATE", false));
  EXPECT_NE(stays.find("(SELECT WNO, ONO, DISCODE, KNAME FROM DBA.DISI2023 UNION SELECT WNO, ONO, DISCODE, "
                       "KNAME FROM DBA.DISI2024) D\n"),
            std::string::npos)
      << stays;
  EXPECT_NE(stays.find("WHERE CNO = 'O''B' AND"), std::string::npos) << "the chart number is quoted";
  EXPECT_NE(stays.find("+ 1 AS VARCHAR(10)) + '일' AS IWTWDIFF,\n"), std::string::npos) << stays;
  EXPECT_NE(stays.find("IB.IWDATE >='2024-01-01'\nORDER BY 2\n"), std::string::npos) << stays;
  EXPECT_EQ(Joined(InpatientSearchLines("1", 2024, "2024-01-01", "2024-12-31", "KNAME", true)).find("ORDER"),
            std::string::npos);

  // No year, no table: nothing is sent at all.
  EXPECT_TRUE(OutpatientSearchLines("1", "0-01-01", "0-12-31", true).empty());
  EXPECT_TRUE(InpatientSearchLines("1", 0, "0-01-01", "0-12-31", "IWDATE", true).empty());
}

TEST(HistoryStatements, StayText) {
  EXPECT_EQ(AnsiToUtf8(StayText("2024-01-02~2024-01-05")), "2024년01월02일-2024년01월05일");
  EXPECT_EQ(AnsiToUtf8(StayText("2024-01-02")), "2024년01월02일-년월일") << "a short entry reads no further";
}

TEST(HistoryLayout, GroupingPlaceAndGridsAreKeptInTheProgramsIni) {
  const auto clean = [] {
    TIniFile ini(IniFileName());
    ini.EraseSection("ZEPRA HISTORY CONFIG");
    for (const char* key :
         {"ZEPRAOPDGRID_INDEXS", "ZEPRAOPDGRID_WIDTHS", "ZEPRAADMGRID_INDEXS", "ZEPRAADMGRID_WIDTHS"})
      ini.DeleteKey("GRID STATE", key);
    ini.DeleteKey("CURRENT POSITION", "fmHistory");
    ini.UpdateFile();
  };
  clean();
  {
    TfmHistory history({});
    // Nothing stored: every column of the table in its order, centred, wide enough for its texts.
    const std::vector<std::string> fields = {"CHECKED", "JSDATE", "DISCODE", "KNAME", "DOCTOR"};
    ASSERT_EQ(history.OpdGrid().Columns().size(), fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i) {
      const TGridColumn& column = history.OpdGrid().Columns()[i];
      EXPECT_EQ(AnsiToUtf8(column.FieldName), fields[i]);
      EXPECT_EQ(column.Alignment, taCenter) << fields[i];
    }
    const int date = history.GridOpd()->fontMetrics().horizontalAdvance(QStringLiteral("2024-06-01"));
    EXPECT_GE(history.OpdGrid().Columns()[1].Width, date + 2 + 2) << "a date shows whole";
    EXPECT_EQ(history.AdmGrid().Columns().size(), 7u);
    EXPECT_GE(history.AdmGrid().Columns()[2].Width, date + 2 + 2);
    EXPECT_TRUE(history.rbDay()->isChecked());
    history.rbMonth()->click();
    // A width the user gives is kept, the grids' default one too.
    history.OpdGrid().SetColumnWidth(3, 150);
    history.OpdGrid().SetColumnWidth(4, 64);
    history.AdmGrid().SetColumnWidth(1, 64);
  }
  {
    const TIniFile ini(IniFileName());
    EXPECT_EQ(ini.ReadString("ZEPRA HISTORY CONFIG", "SEARCH OPTION YEAR", ""), "0");
    EXPECT_EQ(ini.ReadString("ZEPRA HISTORY CONFIG", "SEARCH OPTION MONTH", ""), "1");
    EXPECT_EQ(ini.ReadString("ZEPRA HISTORY CONFIG", "SEARCH OPTION DAY", ""), "0");
    EXPECT_EQ(ini.ReadString("GRID STATE", "ZEPRAOPDGRID_INDEXS", ""), "0000 0001 0002 0003 0004");
    EXPECT_EQ(ini.ReadString("GRID STATE", "ZEPRAOPDGRID_WIDTHS", ""), "0040 0090 0076 0150 0064");
    EXPECT_EQ(ini.ReadString("GRID STATE", "ZEPRAADMGRID_INDEXS", ""), "0000 0001 0002 0003 0004 0005 0006");
    EXPECT_EQ(ini.ReadString("GRID STATE", "ZEPRAADMGRID_WIDTHS", ""), "0040 0064 0090 0076 0076 0200 0076");
    EXPECT_NE(ini.ReadString("CURRENT POSITION", "fmHistory", ""), "");
  }
  {
    TfmHistory history({});
    EXPECT_TRUE(history.rbMonth()->isChecked());
    EXPECT_EQ(history.OpdGrid().Columns()[3].Width, 150);
    EXPECT_EQ(history.OpdGrid().Columns()[4].Width, 64);
    EXPECT_EQ(history.AdmGrid().Columns()[1].Width, 64);
  }
  clean();
}

TEST(HistoryLayout, AGroupingTheFileLeavesUnclearIsReadAsTheWindowMakesText) {
  // Year, month, day as stored; the button checked on opening.
  const struct {
    const char* year;
    const char* month;
    const char* day;
    const char* checked;
  } cases[] = {{"1", "0", "0", "rbYear"}, {"0", "1", "0", "rbMonth"}, {"0", "0", "1", "rbDay"},
               {"0", "0", "0", "rbDay"},  {"x", "0", "0", "rbYear"},  {"1", "1", "0", "rbMonth"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.year) + c.month + c.day);
    {
      TIniFile ini(IniFileName());
      ini.WriteString("ZEPRA HISTORY CONFIG", "SEARCH OPTION YEAR", c.year);
      ini.WriteString("ZEPRA HISTORY CONFIG", "SEARCH OPTION MONTH", c.month);
      ini.WriteString("ZEPRA HISTORY CONFIG", "SEARCH OPTION DAY", c.day);
      ini.UpdateFile();
    }
    TfmHistory history({});
    int on = 0;
    for (QRadioButton* button : {history.rbYear(), history.rbMonth(), history.rbDay()}) {
      on += button->isChecked();
      if (button->isChecked()) EXPECT_EQ(button->objectName().toStdString(), c.checked);
    }
    EXPECT_EQ(on, 1) << "one grouping is always shown chosen";
  }
  TIniFile ini(IniFileName());
  ini.EraseSection("ZEPRA HISTORY CONFIG");
  ini.UpdateFile();
}

// A patient of the test's own: two visits of 2023 (one without a diagnosis and with every
// optional column empty) and three stays of 2024 without diagnoses, one not discharged.
class DemoHistory : public DemoStoredBase {
 protected:
  static constexpr const char* kChart = "9900117";
  void SetUp() override {
    DemoStoredBase::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    Clean();
    Exec(
        "INSERT INTO dba.jso2023 (wno, cno, jsdate, doctoruid) VALUES (99117, '9900117', '2023-07-07', "
        "'user01')");
    Exec("INSERT INTO dba.jso2023 (wno, cno, jsdate, doctoruid) VALUES (99118, '9900117', NULL, 'user01')");
    Exec(
        "INSERT INTO dba.jso2024 (wno, cno, jsdate, doctoruid) VALUES (99117, '9900117', '2024-02-03', "
        "'user02')");
    Exec("INSERT INTO dba.diso2024 (wno, ono, discode, kname) VALUES (99117, 0, 'J00', '감기')");
    Exec("INSERT INTO dba.diso2024 (wno, ono, discode, kname) VALUES (99117, 1, 'R51', '두통')");
    Exec(
        "INSERT INTO dba.adm (admno, cno, iwdate, twdate, doctoruid) VALUES "
        "(99117, '9900117', '2024-01-02', '2024-01-05', 'user01'), "
        "(99118, '9900117', '2024-03-01', '2024-03-03', 'user01'), "
        "(99119, '9900117', '2024-06-01', NULL, 'user02')");
    script_ = std::make_unique<TModalScript>();
    had_resources_ = ResManager() != nullptr;
    CreateResManager();
  }
  void TearDown() override {
    if (!had_resources_) FreeResManager();
    script_.reset();
    if (observer_ != nullptr) Clean();
    DemoStoredBase::TearDown();
  }
  void Clean() {
    for (const char* table : {"jso2023", "jso2024", "diso2024"})
      observer_->Execute(std::string("delete from dba.") + table + " where wno in (99117, 99118)");
    observer_->Execute("delete from dba.adm where cno = '9900117'");
  }
  // A cell as the grid draws it: its text, or its picture ("☑" chosen, "☐" not).
  static std::string Drawn(const TDataGridModel& grid, int row, int column) {
    const QVariant image = grid.data(grid.index(row, column), TDataGridModel::kImageRole);
    if (!image.isValid()) return Cell(grid, row, column);
    return image.toInt() == 13 ? "☑" : image.toInt() == 14 ? "☐" : "?";
  }
  // The rows of a grid, its cells joined by "|".
  static std::vector<std::string> Rows(TDataGridModel& grid) {
    Settle();
    grid.FetchTo(100);
    std::vector<std::string> rows;
    for (int r = 0; r < grid.rowCount(); ++r) {
      std::string row;
      for (int c = 0; c < grid.columnCount(); ++c) row += (c == 0 ? "" : "|") + Drawn(grid, r, c);
      rows.push_back(row);
    }
    return rows;
  }
  // Makes the row of the grid whose column 1 reads key current; false when none does.
  static bool Current(TDataGridModel& grid, const std::string& key) {
    Settle();
    grid.FetchTo(100);
    for (int r = 0; r < grid.rowCount(); ++r) {
      if (Cell(grid, r, 1) != key) continue;
      grid.SetCurrentRow(r);
      return true;
    }
    return false;
  }
  struct THandOver {
    std::string text;
    bool outpatient = false;
    Integer count = -1;
    bool discharged = false;
  };
  // The history's own statements sent since the last call.
  std::vector<std::string> Searches() {
    std::vector<std::string> texts;
    for (std::string text : TakeSent()) {
      std::erase(text, '\r');
      if (text.find("FROM JSO") != std::string::npos || text.find("FROM DBA.ADM") != std::string::npos ||
          text.find("FROM PATIENT") != std::string::npos)
        texts.push_back(text);
    }
    return texts;
  }
  THistoryHandOver Recorder() {
    return [this](const String& text, bool outpatient, Integer count, bool discharged) {
      handed_.push_back({AnsiToUtf8(text), outpatient, count, discharged});
    };
  }

  TSuiteBed suite_;  // the crypto module, for the registration numbers
  bool had_resources_ = false;
  std::vector<THandOver> handed_;
  std::unique_ptr<TModalScript> script_;
};

// Without a place of its own the history first opens centred over the window it serves, never at
// the screen's corner, and stays above that window while open.
TEST_F(DemoHistory, OpensOverTheWindowItServesAndStaysAboveIt) {
  TIniFile(IniFileName()).WriteString("CURRENT POSITION", "fmHistory", "");
  QWidget owner;
  owner.setGeometry(300, 200, 900, 700);
  owner.show();
  QApplication::processEvents();
  TfmHistory history(Recorder(), &owner);
  history.Execute(kChart, "", 2023, 2024);
  QApplication::processEvents();
  EXPECT_LE((history.frameGeometry().center() - owner.frameGeometry().center()).manhattanLength(), 8)
      << history.frameGeometry().x() << "," << history.frameGeometry().y();
  ASSERT_NE(nullptr, history.windowHandle());
  EXPECT_EQ(history.windowHandle()->transientParent(), owner.windowHandle());
  EXPECT_EQ(history.parentWidget(), nullptr) << "a window of its own, not a child";
  // Moved by the clerk, it stays where it was put when opened again.
  history.move(40, 60);
  history.Execute(kChart, "", 2023, 2024);
  EXPECT_EQ(history.pos(), QPoint(40, 60));
}

TEST_F(DemoHistory, VisitsOfEveryYearChosenAndTurnedIntoText) {
  const PinnedClock clock(2024, 11, 25);
  TfmHistory history(Recorder());
  history.Execute(kChart, "", 2023, 2024);
  EXPECT_EQ(history.EdBDate()->text().toStdString(), "2023-01-01");
  EXPECT_EQ(history.EdEDate()->text().toStdString(), "2024-12-31");
  EXPECT_EQ(history.EdIWBDate()->text().toStdString(), "2023-01-01");
  const std::vector<std::string> sent = Searches();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(
      sent[0],
      Joined(OutpatientSearchLines(kChart, "2023-01-01", "2024-12-31", true)).substr(0, sent[0].size()));
  EXPECT_NE(sent[0].find("FROM JSO2023 JS"), std::string::npos);
  EXPECT_NE(sent[0].find("FROM JSO2024 JS"), std::string::npos);
  // Newest first; the main diagnosis only; a visit without diagnoses keeps its row.
  EXPECT_EQ(Rows(history.OpdGrid()),
            (std::vector<std::string>{"☐|2024-02-03|J00|감기|이내과", "☐|2023-07-07|||김진료"}));
  EXPECT_TRUE(history.rbDay()->isChecked()) << "nothing stored: the days end checked";

  // Chosen by click, twice removes it again; the list stays sorted.
  ASSERT_TRUE(Current(history.OpdGrid(), "2024-02-03"));
  history.GridOpdCellClick();
  ASSERT_TRUE(Current(history.OpdGrid(), "2023-07-07"));
  history.GridOpdCellClick();
  history.GridOpdCellClick();
  history.GridOpdCellClick();
  EXPECT_EQ(history.SelectedVisits().Count(), 2);
  EXPECT_EQ(history.SelectedVisits().Strings(0), "2023-07-07");
  Settle();
  EXPECT_EQ(Drawn(history.OpdGrid(), 0, 0), "☑") << "a chosen row shows its mark";
  EXPECT_EQ(Cell(history.OpdGrid(), 0, 0), "") << "a picture, no text";

  const std::vector<std::pair<QRadioButton*, std::string>> modes = {
      {history.rbYear(), "<2023년> 07월07일<2024년> 02월03일"},
      {history.rbMonth(), "07월07일,02월03일"},
      {history.rbDay(), "07일,03일"}};
  for (const auto& [button, text] : modes) {
    button->click();
    EXPECT_EQ(history.rbYear()->isChecked() + history.rbMonth()->isChecked() + history.rbDay()->isChecked(),
              1);
    EXPECT_TRUE(HistoryText(history).empty()) << "a grouping button clears the text";
    history.btnMakeTextClick();
    EXPECT_EQ(HistoryText(history), text);
    EXPECT_EQ(history.lblCnt()->text().toStdString(), "2개");
  }
  history.btnInputClick();
  ASSERT_EQ(handed_.size(), 1u);
  EXPECT_EQ(handed_[0].text, "07일,03일");
  EXPECT_TRUE(handed_[0].outpatient);
  EXPECT_EQ(handed_[0].count, 2);
  EXPECT_TRUE(handed_[0].discharged);

  // The title of the visit date turns the order round.
  history.GridOpdTitleClick("JSDATE");
  EXPECT_NE(Searches().back().find("ORDER BY 1\n"), std::string::npos);
  EXPECT_EQ(Rows(history.OpdGrid())[0], "☑|2023-07-07|||김진료");
  history.MenuOpdUnAllClick();
  history.MenuOpdAllClick();
  EXPECT_EQ(history.SelectedVisits().Count(), 2);

  // A reversed range warns and keeps what was chosen.
  history.EdEDate()->setText(QStringLiteral("2022-12-31"));
  script_->OnBox(Ko("검색 시작일이 검색 마지막일 보다 더 이후입니다."), mrOk);
  history.btnSearchClick();
  script_->OnBox(Ko("검색 시작일이 검색 마지막일 보다 더 이후입니다."), mrOk);
  history.SearchOutpatient();
  EXPECT_EQ(history.SelectedVisits().Count(), 0) << "the search button empties the lists";

  history.resize(640, 560);
  history.show();
  Settle();
  EXPECT_TRUE(DrawsCheckBox(*history.GridOpd(), 0, 0));
  EXPECT_TRUE(DrawsCheckBox(*history.GridOpd(), 1, 0));
  // The current row white on 0xCC6633, the other on the window colour; texts from the left.
  const int current = history.OpdGrid().CurrentRow();
  ASSERT_GE(current, 0);
  EXPECT_EQ(GroundOf(*history.GridOpd(), current, 1), QColor(0x33, 0x66, 0xCC));
  EXPECT_EQ(GroundOf(*history.GridOpd(), 1 - current, 1), QColor(Qt::white));
  for (int column = 1; column < history.OpdGrid().columnCount(); ++column) {
    const QVariant alignment =
        history.OpdGrid().data(history.OpdGrid().index(0, column), Qt::TextAlignmentRole);
    EXPECT_EQ(Qt::Alignment(alignment.toInt()) & Qt::AlignHorizontal_Mask, Qt::AlignLeft) << column;
  }
  SaveScreenshot(history, "visits");
}

// Presses the left button on the cell as the window system does: once, or twice as a double click.
void ClickCell(QTableView& view, int row, int column, bool twice) {
  view.show();
  Settle();
  const QPoint at = view.visualRect(view.model()->index(row, column)).center();
  const QPointF global = view.viewport()->mapToGlobal(QPointF(at));
  const auto send = [&](QEvent::Type type) {
    QMouseEvent event(type, QPointF(at), global, Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &event);
  };
  send(QEvent::MouseButtonPress);
  send(QEvent::MouseButtonRelease);
  if (twice) {
    send(QEvent::MouseButtonPress);
    send(QEvent::MouseButtonDblClick);
    send(QEvent::MouseButtonRelease);
  }
  Settle();
}

TEST_F(DemoHistory, AClickOrADoubleClickChoosesTheRowOnce) {
  const PinnedClock clock(2024, 11, 25);
  TfmHistory history(Recorder());
  history.Execute(kChart, "", 2023, 2024);
  history.resize(640, 560);
  ClickCell(*history.GridOpd(), 0, 1, false);
  EXPECT_EQ(history.SelectedVisits().Count(), 1);
  ClickCell(*history.GridOpd(), 0, 1, false);
  EXPECT_EQ(history.SelectedVisits().Count(), 0) << "a second click takes it back";
  ClickCell(*history.GridOpd(), 1, 1, true);
  ASSERT_EQ(history.SelectedVisits().Count(), 1);
  EXPECT_EQ(history.SelectedVisits().Strings(0), "2023-07-07");
  history.rbAdm()->click();
  ClickCell(*history.GridAdm(), 2, 1, true);
  ASSERT_EQ(history.SelectedStays().Count(), 1);
  EXPECT_EQ(history.SelectedStays().Strings(0), "2024-01-02~2024-01-05");
}

TEST_F(DemoHistory, AnotherPatientStartsWithNothingChosen) {
  const PinnedClock clock(2024, 11, 25);
  TfmHistory history(Recorder());
  history.Execute(kChart, "", 2023, 2024);
  ASSERT_TRUE(Current(history.OpdGrid(), "2024-02-03"));
  history.GridOpdCellClick();
  history.btnMakeTextClick();
  ASSERT_EQ(history.SelectedVisits().Count(), 1);
  history.Execute(kChart, "", 2023, 2024);
  EXPECT_EQ(history.SelectedVisits().Count(), 1) << "the same patient keeps the choice";
  history.Execute("0000001", "", 2023, 2024);
  EXPECT_EQ(history.SelectedVisits().Count(), 0);
  EXPECT_TRUE(HistoryText(history).empty());
  history.btnInputClick();
  ASSERT_FALSE(handed_.empty());
  EXPECT_EQ(handed_.back().count, 0);
  EXPECT_TRUE(handed_.back().text.empty()) << handed_.back().text;
}

TEST_F(DemoHistory, StaysTakeTheirOwnLengthAndTheOpenStayEndsToday) {
  const PinnedClock clock(2024, 11, 25);
  TfmHistory history(Recorder());
  history.Execute(kChart, "", 2024, 2024);
  history.rbAdm()->click();
  EXPECT_FALSE(history.GridOpd()->isVisible());
  EXPECT_TRUE(history.GridAdm()->isVisible());
  const std::string sent = Searches().back();
  EXPECT_NE(sent.find("FROM DBA.DISI2024) D"), std::string::npos) << sent;
  EXPECT_NE(sent.find("ORDER BY 1 DESC"), std::string::npos);
  const std::string openDays = observer_->Value("select (current_date - date '2024-06-01' + 1)::text");
  const std::vector<std::string> rows = Rows(history.AdmGrid());
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], "☐|2024-06-01||" + openDays + "일|||이내과");
  EXPECT_EQ(rows[2], "☐|2024-01-02|2024-01-05|4일|||김진료") << "no diagnosis";

  // The example: both stays chosen, the second one's row current when the text is made. The
  // first part's length is the first stay's own.
  ASSERT_TRUE(Current(history.AdmGrid(), "2024-01-02"));
  history.GridAdmCellClick();
  ASSERT_TRUE(Current(history.AdmGrid(), "2024-03-01"));
  history.GridAdmCellClick();
  history.btnMakeTextClick();
  EXPECT_EQ(HistoryText(history), "2024년01월02일-2024년01월05일-4일,2024년03월01일-2024년03월03일");
  EXPECT_EQ(history.lblCnt()->text().toStdString(), "2개");
  history.btnInputClick();
  ASSERT_EQ(handed_.size(), 1u);
  EXPECT_FALSE(handed_[0].outpatient);
  EXPECT_EQ(handed_[0].count, 2);
  EXPECT_TRUE(handed_[0].discharged) << "the current row has its discharge date";

  // The open stay ends on today's date; its row current, the hand-over is not complete.
  history.MenuAdmUnAllClick();
  ASSERT_TRUE(Current(history.AdmGrid(), "2024-06-01"));
  history.GridAdmCellClick();
  EXPECT_EQ(history.SelectedStays().Strings(0), "2024-06-01~2024-11-25");
  history.btnInputClick();
  ASSERT_EQ(handed_.size(), 2u);
  EXPECT_EQ(handed_[1].text, "2024년06월01일-2024년11월25일-" + openDays + "일");
  EXPECT_FALSE(handed_[1].discharged);

  // The selections survive a change of mode.
  history.rbOpd()->click();
  EXPECT_EQ(history.SelectedStays().Count(), 1);
  history.rbAdm()->click();

  // The date titles sort the stays, and another title leaves the order as it is.
  history.GridAdmTitleClick("TWDATE");
  EXPECT_NE(Searches().back().find("ORDER BY 2\n"), std::string::npos);
  history.GridAdmTitleClick("KNAME");
  EXPECT_TRUE(Searches().empty());
  EXPECT_EQ(history.StaySortColumn(), "TWDATE");
  history.GridAdmTitleClick("TWDATE");
  EXPECT_NE(Searches().back().find("ORDER BY 2 DESC"), std::string::npos);

  history.resize(640, 560);
  history.show();
  Settle();
  EXPECT_TRUE(DrawsCheckBox(*history.GridAdm(), 0, 0));
  SaveScreenshot(history, "stays");
}

TEST_F(DemoHistory, ChartNumberByRegistrationNumberAndBadInput) {
  const PinnedClock clock(2024, 11, 25);
  {
    // No chart number: the patient's by the registration number; none found searches nothing.
    TfmHistory history(Recorder());
    history.Execute("", "750312-1234567", 2024, 2024);
    EXPECT_EQ(history.ChartNo(), "0000001") << "found by the cipher text the column holds";
    history.Execute("", "no such number", 2024, 2024);
    EXPECT_TRUE(history.ChartNo().empty());
    const std::vector<std::string> sent = Searches();
    ASSERT_EQ(sent.size(), 3u);
    // Choosing on an empty list clears the text.
    history.HistoryMemo()->setPlainText(QStringLiteral("x"));
    history.GridOpdCellClick();
    EXPECT_TRUE(HistoryText(history).empty());
    history.btnMakeTextClick();
    EXPECT_EQ(history.lblCnt()->text().toStdString(), "0개");
  }
  {
    // Year options never set: the current year's tables, never tables of year 0.
    TfmHistory history(Recorder());
    history.Execute(kChart, "", 0, 0);
    history.rbAdm()->click();
    for (const std::string& text : Searches()) {
      EXPECT_EQ(text.find("JSO0 "), std::string::npos) << text;
      EXPECT_EQ(text.find("DISI0"), std::string::npos) << text;
    }
    EXPECT_EQ(history.EdBDate()->text().toStdString(), "2024-01-01");
    EXPECT_EQ(Rows(history.AdmGrid()).size(), 3u);
  }
  {
    // A year without tables: the lists could not be read, with the server's reason; the window
    // goes on with a good range.
    TfmHistory history(Recorder());
    std::vector<String> told;
    {
      TModalScript script;
      KeepBoxes(script, told);
      history.Execute(kChart, "", 1998, 2023);
    }
    ASSERT_EQ(told.size(), 1u);
    ExpectToldNotRead(told[0], MsgListNotRead, "jso1998");
    history.EdBDate()->setText(QStringLiteral("2023-01-01"));
    history.btnSearchClick();
    EXPECT_EQ(Rows(history.OpdGrid()).size(), 1u);
  }
}

}  // namespace
}  // namespace halvoy::test
