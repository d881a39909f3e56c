// The disease, symptom and insurer finders against the demo database: their statements, rows,
// what a row taken adds to the certificate's memos, and the values they keep.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>

#include "app/certificate/ReadFailure.h"
#include "app/certificate/fillin/FindDis.h"
#include "app/certificate/fillin/FindPhe.h"
#include "app/certificate/fillin/FindUnion.h"
#include "app/certificate/page/fields/BasicCtrls.h"
#include "app/foundation/db/TsQuery.h"
#include "platform/ui/MessageBox.h"
#include "tests/app/certificate/fillin/FinderTestSupport.h"
#include "tests/platform/rtl/ExceptionSink.h"
#include "tests/support/ui/Screenshot.h"

namespace halvoy::test {
namespace {

// The plain text joins lines with \n and comes back as UTF-8, so expected memo texts below are
// written that way, while SetText is given ANSI text.
std::string MemoText(const TDIDOSMemo& memo) { return memo.toPlainText().toStdString(); }

// Chooses the row whose first cell is code; false when there is none.
bool ChooseRow(TDataGridModel& model, const std::string& code) {
  // Looks the row up by its code because sorting moves rows about. It reads column 0, so it finds
  // nothing useful in a grid whose codes have been moved to another column.
  const std::vector<std::string> codes = ColumnTexts(model, 0);
  for (std::size_t row = 0; row < codes.size(); ++row) {
    if (codes[row] == code) {
      model.SetCurrentRow(static_cast<int>(row));
      return true;
    }
  }
  return false;
}

// A step of the user's and the statement after the select line that it sends, with the codes of
// the rows it shows.
struct TSearchCase {
  const char* what;
  // Runs while the finder is open; the lambdas below capture the dialog by reference and must not
  // outlive its script.
  std::function<void()> act;
  const char* statement;
  std::vector<std::string> codes;
  // The column drawn in the search kind's colour, whichever field it shows; -1: not looked at.
  int highlighted = -1;
};

// Base for the disease and symptom finders, whose searches share one select line and differ in
// what follows it. The insurer tests compare whole statements and do not need it.
class DemoFindCodes : public DemoFinderCase {
 protected:
  // Each step must send exactly one statement. TakeSent hands over what was sent since it was last
  // called, so the caller has to take the opening statements first or the first step fails on its
  // count. The select text must carry its own line end, since the step's statement is appended
  // directly.
  void ExpectSearches(TFindDialog& finder, const std::string& select, const std::vector<TSearchCase>& cases) {
    for (const TSearchCase& c : cases) {
      SCOPED_TRACE(c.what);
      c.act();
      Settle();
      const auto sent = TakeSent();
      EXPECT_EQ(sent.size(), 1u);
      // EXPECT does not stop the test, so this keeps sent[0] from being read out of an empty list
      // and lets the later steps still run.
      if (sent.size() != 1u) continue;
      EXPECT_EQ(sent[0], select + c.statement);
      EXPECT_EQ(ColumnTexts(finder.GridModel(), 0), c.codes);
      if (c.highlighted < 0) continue;
      const TDataGridModel& model = finder.GridModel();
      // Checks both ways: cells of the highlighted column must have a background and cells of the
      // others must have none. With no rows the loops check nothing, but the comparison of codes
      // above would already have failed.
      for (int row = 0; row < model.rowCount(); ++row)
        for (int column = 0; column < model.columnCount(); ++column)
          EXPECT_EQ(model.data(model.index(row, column), Qt::BackgroundRole).isValid(),
                    column == c.highlighted)
              << "row " << row << ", column " << column;
    }
  }
};

class DemoFindDis : public DemoFindCodes {};

TEST_F(DemoFindDis, ShowingAndSearchingSendTheirStatements) {
  TfmFindDis finder;
  finder.EnglishNames = true;
  TDIDOSMemo diagnosis(nullptr);
  // The script has to be registered before Execute, which runs the dialog modally and returns only
  // once it is closed.
  script_->OnDialog<TfmFindDis>([&](TfmFindDis& f) {
    Settle();
    const std::vector<std::string> opening = {
        "SELECT DISTINCT UCODE, ENAME, KNAME,DISCODE FROM DISEACODE\r\nWHERE UCODE LIKE '%' ESCAPE '!' AND "
        "(USERID = "
        "'ZEZORA' OR USERID = 'user01') ORDER BY UCODE\r\n",
        "SELECT DISTINCT UCODE, ENAME, KNAME,DISCODE FROM DISEACODE\r\nWHERE (USERID = 'ZEZORA' OR USERID = "
        "'user01')\r\n ORDER BY UCODE\r\n"};
    EXPECT_EQ(TakeSent(), opening) << "the saved column's title click, then the opening statement";
    EXPECT_TRUE(f.Chk1()->isChecked());
    EXPECT_EQ(ColumnTexts(f.GridModel(), 0).size(), 12u) << "ten shared codes and the base-data user's two";
    EXPECT_EQ(CellText(f.GridModel(), 0, 1), "Type 2 diabetes mellitus without complications")
        << "English names";
    SaveScreenshot(f);
    ExpectSearches(f, "SELECT DISTINCT UCODE, ENAME, KNAME,DISCODE FROM DISEACODE\r\n",
                   {
                       {"the name title, English",
                        [&] {
                          // Setting the text sends nothing by itself; the title click does the
                          // search. The rows come back in the order of their English names, which
                          // is why J20.9 stands before J00.
                          f.SearchEdit()->setText("Acute");
                          f.GridModel().TitleClick(1);
                        },
                        "WHERE ENAME LIKE 'Acute%' ESCAPE '!' AND (USERID = 'ZEZORA' OR USERID = 'user01') "
                        "ORDER BY ENAME\r\n",
                        {"J20.9", "J00", "J02.9"},
                        1},
                       {"Korean names",
                        [&] {
                          f.SearchEdit()->setText("상세");
                          // The check box alone repeats the search. The kind stays "name" and only
                          // the column changes, from ENAME to KNAME, while the grid still
                          // highlights column 1.
                          f.Chk2()->setChecked(true);
                        },
                        "WHERE KNAME LIKE '상세%' ESCAPE '!' AND (USERID = 'ZEZORA' OR USERID = 'user01') "
                        "ORDER BY KNAME\r\n",
                        {"J20.9", "J02.9", "K29.7"},
                        1},
                       {"the combo's code kind",
                        [&] {
                          f.SearchEdit()->setText("U");
                          // A combo box signals only a real change of index, so this searches
                          // because the earlier title click on the names had moved it away from 0.
                          f.CboxSearch()->setCurrentIndex(0);
                        },
                        "WHERE UCODE LIKE 'U%' ESCAPE '!' AND (USERID = 'ZEZORA' OR USERID = 'user01') ORDER "
                        "BY UCODE\r\n",
                        {"U01", "U02"},
                        0},
                   });
    return mrCancel;
  });
  EXPECT_FALSE(finder.Execute(&diagnosis));
  EXPECT_FALSE(finder.EnglishNames) << "closing keeps the choice of 한글";
  // Searching and then cancelling must leave the memo as it was.
  EXPECT_EQ(MemoText(diagnosis), "");
}

// Covers the three ways to take a row: Enter and a double click add it and leave the finder open,
// while OK adds the current row and closes.
TEST_F(DemoFindDis, RowsTakenBecomeLinesAndCodesOnce) {
  TfmFindDis finder;
  TDIDOSMemo diagnosis(nullptr);
  TDIDOSMemo codes(nullptr);
  // A code already in the memo that begins like J00: J00 is still taken once, and once only.
  codes.SetText(Utf8ToAnsi("J00.1"));
  script_->OnDialog<TfmFindDis>([&](TfmFindDis& f) {
    Settle();
    TDataGridModel& model = f.GridModel();
    EXPECT_TRUE(ChooseRow(model, "J00"));
    PressKey(f.Grid(), Qt::Key_Return);
    EXPECT_EQ(f.DiseaseCode, "J00");
    EXPECT_TRUE(ChooseRow(model, "J00"));
    PressKey(f.Grid(), Qt::Key_Return);  // again: the code is in the memo now
    EXPECT_TRUE(ChooseRow(model, "U01"));
    // The signal is emitted directly, so no mouse position is involved; the index comes from the
    // current row, which ChooseRow must have set just before.
    emit f.Grid()->doubleClicked(model.index(model.CurrentRow(), 0));
    EXPECT_TRUE(ChooseRow(model, "I10"));
    f.OKBtn()->click();
    // The click on OK has already set the dialog's result, so the script returns mrNone and adds
    // none of its own.
    return mrNone;
  });
  EXPECT_TRUE(finder.ExecuteWithCodes(&diagnosis, &codes));
  // J00 was taken twice but gives one line, because the second time its code is already in the
  // code memo. The row listed as U01 is written as R53: the memos get the row's disease code, not
  // the user code shown in the first column.
  EXPECT_EQ(MemoText(diagnosis), "[J00] 급성 비인두염[감기]\n[R53] 만성 피로\n[I10] 본태성(일차성) 고혈압");
  EXPECT_EQ(MemoText(codes), "J00.1\nJ00\nR53\nI10");
  EXPECT_EQ(finder.DiseaseCode, "I10");
  // The choice of names is saved on closing: 0 for Korean here, 1 for English below.
  EXPECT_EQ(IniValue("DOCUMENT", "DIAGTYPE"), "0");

  // Without a code memo the same disease is added every time it is taken.
  TDIDOSMemo plain(nullptr);
  finder.EnglishNames = true;
  script_->OnDialog<TfmFindDis>([&](TfmFindDis& f) {
    Settle();
    EXPECT_TRUE(ChooseRow(f.GridModel(), "M54.5"));
    PressKey(f.Grid(), Qt::Key_Return);
    PressKey(f.Grid(), Qt::Key_Return);
    f.OKBtn()->click();
    return mrNone;
  });
  EXPECT_TRUE(finder.Execute(&plain));
  // Two Enters and the OK make three lines, since OK adds the current row as well.
  EXPECT_EQ(MemoText(plain), "[M54.5] Low back pain\n[M54.5] Low back pain\n[M54.5] Low back pain");
  EXPECT_EQ(IniValue("DOCUMENT", "DIAGTYPE"), "1");

  // The names end with the empty line an Enter leaves: the next name takes that line, beside
  // its code, so a line deleted from both memos is one disease.
  TDIDOSMemo names(nullptr);
  TDIDOSMemo lineCodes(nullptr);
  names.SetText(Utf8ToAnsi("[J00] 급성 비인두염[감기]\n"));
  // The names hold two lines, the second empty, and the codes hold one. After I10 is taken both
  // must have two lines, with I10 on the second of each.
  lineCodes.SetText("J00");
  finder.EnglishNames = false;
  script_->OnDialog<TfmFindDis>([&](TfmFindDis& f) {
    Settle();
    EXPECT_TRUE(ChooseRow(f.GridModel(), "I10"));
    f.OKBtn()->click();
    return mrNone;
  });
  EXPECT_TRUE(finder.ExecuteWithCodes(&names, &lineCodes));
  EXPECT_EQ(MemoText(names), "[J00] 급성 비인두염[감기]\n[I10] 본태성(일차성) 고혈압");
  EXPECT_EQ(MemoText(lineCodes), "J00\nI10");
}

TEST_F(DemoFindDis, EnglishNamesKeepTheNameColumnsPlaceAndWidth) {
  // The user has put the names first.
  WriteIni("GRID STATE", "FINDFINDDIAGGRID_INDEXS", "0001 0000 ");
  // Four digits and a space for each column, in the order of the grid: 250 for the names, now
  // first, and 80 for the codes.
  WriteIni("GRID STATE", "FINDFINDDIAGGRID_WIDTHS", "0250 0080 ");
  {
    TfmFindDis finder;
    finder.EnglishNames = true;
    script_->OnDialog<TfmFindDis>([&](TfmFindDis& f) {
      Settle();
      TDataGridModel& model = f.GridModel();
      const std::vector<std::string> codes = ColumnTexts(model, 1);
      EXPECT_EQ(codes.empty() ? "" : codes[0], "E11.9") << "the codes stay in their column";
      EXPECT_EQ(CellText(model, 0, 0), "Type 2 diabetes mellitus without complications");
      // Column 0 is the names' column here, so the new width must come back in the first field of
      // the saved widths.
      f.Grid()->setColumnWidth(0, 222);
      return mrCancel;
    });
    // No memo is needed because the script cancels and no row is taken.
    finder.Execute(nullptr);
  }
  // Read only after the finder has been destroyed, so that whatever it saves by then is in the
  // file. The value comes back without the trailing space written above.
  EXPECT_EQ(IniValue("GRID STATE", "FINDFINDDIAGGRID_INDEXS"), "0001 0000");
  // The last column takes the rest of the grid's width.
  const std::string widths = IniValue("GRID STATE", "FINDFINDDIAGGRID_WIDTHS");
  EXPECT_EQ(widths.substr(0, 5), "0222 ");
  // "0222 " is five characters and the second column's four digits make nine. Only the length is
  // checked, because that width depends on the size of the grid.
  EXPECT_EQ(widths.size(), 9u);
}

// Entries are separated by spaces or line ends. A dot belongs to the entry, so J00.1 does not hold
// J00, and an empty code is never held.
TEST(CodeMemo, HoldsACodeOnlyAsAWholeEntry) {
  struct Case {
    const char* memo;
    const char* code;
    bool holds;
  } const cases[] = {{"", "J00", false},
                     {"J00", "J00", true},
                     {"J00\r\n", "J00", true},
                     {"K29.7 J00", "J00", true},
                     {"J00.1\r\nJ00", "J00", true},
                     {"J00.1", "J00", false},
                     {"XJ00", "J00", false},
                     {"J00", "", false}};
  for (const Case& c : cases) {
    EXPECT_EQ(CodeMemoHolds(c.memo, c.code), c.holds) << c.memo << " / " << c.code;
  }
}

class DemoFindPhe : public DemoFindCodes {};

TEST_F(DemoFindPhe, MatchesAnywhereFlipsTheSortAndAddsWhatIsClicked) {
  TfmFindPhe finder;
  TDIDOSMemo symptoms(nullptr);
  script_->OnDialog<TfmFindPhe>([&](TfmFindPhe& f) {
    Settle();
    // The empty search text is wrapped in % on both sides, which gives '%%'; the disease finder
    // adds only the one at the end.
    const std::vector<std::string> opening = {
        "SELECT UCODE, SYMPTOM FROM SYMPTOMCODE\r\nWHERE UCODE LIKE '%%' ESCAPE '!' AND (USERID = 'ZEZORA' "
        "OR USERID = "
        "'user01') ORDER BY UCODE\r\nDESC\r\n",
        "SELECT UCODE, SYMPTOM FROM SYMPTOMCODE\r\nWHERE (USERID = 'ZEZORA' OR USERID = 'user01') ORDER BY "
        "UCODE\r\n"};
    EXPECT_EQ(TakeSent(), opening)
        << "showing's title click flips the code direction; the opening is ascending";
    // P01 is the lowest code, so it comes first only if the rows shown are those of the second,
    // ascending statement.
    EXPECT_EQ(ColumnTexts(f.GridModel(), 0).front(), "P01");
    SaveScreenshot(f);
    // Each column keeps its own direction, and a title click flips it before searching. The codes
    // went to descending on showing and return to ascending at the third step; the names go to
    // descending, then ascending, and stay so when the combo picks them. The order of these steps
    // therefore matters.
    ExpectSearches(
        f, "SELECT UCODE, SYMPTOM FROM SYMPTOMCODE\r\n",
        {
            {"the name title flips its direction to descending",
             [&] {
               f.SearchEdit()->setText("통");
               f.GridModel().TitleClick(1);
             },
             "WHERE SYMPTOM LIKE '%통%' ESCAPE '!' AND (USERID = 'ZEZORA' OR USERID = 'user01') ORDER BY "
             "SYMPTOM\r\nDESC\r\n",
             {"S04", "S09", "S05", "S01"}},
            {"the name title again, ascending",
             [&] { f.GridModel().TitleClick(1); },
             "WHERE SYMPTOM LIKE '%통%' ESCAPE '!' AND (USERID = 'ZEZORA' OR USERID = 'user01') ORDER BY "
             "SYMPTOM\r\n",
             {"S01", "S05", "S09", "S04"}},
            {"the code title, ascending now",
             [&] {
               f.SearchEdit()->setText("0");
               f.GridModel().TitleClick(0);
             },
             "WHERE UCODE LIKE '%0%' ESCAPE '!' AND (USERID = 'ZEZORA' OR USERID = 'user01') ORDER BY "
             "UCODE\r\n",
             {"P01", "S01", "S02", "S03", "S04", "S05", "S06", "S07", "S08", "S09", "S10"}},
            {"the combo changes the kind without flipping",
             [&] {
               f.SearchEdit()->setText("저");
               f.CboxSearch()->setCurrentIndex(1);
             },
             "WHERE SYMPTOM LIKE '%저%' ESCAPE '!' AND (USERID = 'ZEZORA' OR USERID = 'user01') ORDER BY "
             "SYMPTOM\r\n",
             {"S10"}},
        });
    // A click adds the row's text; OK takes the code and adds the current row's text.
    f.SearchEdit()->setText("");
    // This click turns the codes to descending again, which does no harm as the rows are looked up
    // by code. The empty text brings all the symptoms back.
    f.GridModel().TitleClick(0);
    Settle();
    EXPECT_TRUE(ChooseRow(f.GridModel(), "S02"));
    emit f.Grid()->clicked(f.GridModel().index(f.GridModel().CurrentRow(), 0));
    EXPECT_TRUE(ChooseRow(f.GridModel(), "S03"));
    emit f.Grid()->clicked(f.GridModel().index(f.GridModel().CurrentRow(), 0));
    f.OKBtn()->click();
    return mrNone;
  });
  EXPECT_TRUE(finder.Execute(&symptoms));
  EXPECT_EQ(finder.SymptomCode, "S03");
  // S02 and S03 were clicked, and OK added the current row, S03, once more. Symptoms are not
  // checked for repeats.
  EXPECT_EQ(MemoText(symptoms), "발열\n기침\n기침");

  // Enter in the grid takes the code and adds nothing.
  script_->OnDialog<TfmFindPhe>([&](TfmFindPhe& f) {
    Settle();
    EXPECT_TRUE(ChooseRow(f.GridModel(), "S08"));
    // Unlike in the disease finder, Enter closes this dialog, so the script needs no click on OK.
    PressKey(f.Grid(), Qt::Key_Return);
    return mrNone;
  });
  EXPECT_TRUE(finder.Execute(&symptoms));
  EXPECT_EQ(finder.SymptomCode, "S08");
  EXPECT_EQ(MemoText(symptoms), "발열\n기침\n기침");

  // After an Enter's empty last line the symptom takes that line.
  symptoms.SetText(Utf8ToAnsi("발열\n"));
  script_->OnDialog<TfmFindPhe>([&](TfmFindPhe& f) {
    Settle();
    EXPECT_TRUE(ChooseRow(f.GridModel(), "S02"));
    f.OKBtn()->click();
    return mrNone;
  });
  EXPECT_TRUE(finder.Execute(&symptoms));
  EXPECT_EQ(MemoText(symptoms), "발열\n발열");
}

class DemoFindUnion : public DemoFinderCase {};

TEST_F(DemoFindUnion, SearchesByCodeOrNameAndTakesTheCode) {
  // -1 is no entry of the combo; the finder must still open with a search by code.
  WriteIni("INDEX VALUE", "FINDUNION_INDEX", "-1");
  {
    TfmFindUnion finder;
    // The global points at a local object, so it is set back to nullptr before the finder goes out
    // of scope.
    fmFindUnion = &finder;
    script_->OnDialog<TfmFindUnion>([&](TfmFindUnion& f) {
      Settle();
      EXPECT_EQ(TakeSent(),
                std::vector<std::string>{
                    "select * from JOHAP\r\nwhere U_CODE like '%' ESCAPE '!'\r\norder by U_CODE\r\n"});
      EXPECT_EQ(ColumnTexts(f.GridModel(), 0).size(), 5u);
      EXPECT_EQ(f.Grid()->columnWidth(0), 90) << "the finder's own width while there is no grid state";
      SaveScreenshot(f);
      f.SearchEdit()->setText("서울");
      f.GridModel().TitleClick(1);
      Settle();
      EXPECT_EQ(TakeSent(),
                std::vector<std::string>{
                    "select * from JOHAP\r\nwhere U_NAME like '서울%' ESCAPE '!'\r\norder by U_NAME\r\n"});
      EXPECT_EQ(ColumnTexts(f.GridModel(), 1), (std::vector<std::string>{"서울강남지사", "서울서초지사"}));
      // Row 1 is the second of the two names found, and its code, 11200022, is what the finder
      // must return.
      f.GridModel().SetCurrentRow(1);
      PressKey(f.Grid(), Qt::Key_Return);
      EXPECT_FALSE(f.Query()->Active()) << "Enter in the grid closes the query";
      return mrNone;
    });
    EXPECT_EQ(ShowModal(*fmFindUnion), mrOk);
    EXPECT_EQ(fmFindUnion->UnionCode, "11200022");

    script_->OnDialog<TfmFindUnion>([&](TfmFindUnion& f) {
      Settle();
      f.SearchEdit()->setText("9");
      PressKey(f.SearchEdit(), Qt::Key_F6);  // no such key here: nothing happens
      // The first showing left the combo on the names, so going back to 0 is a change and starts a
      // search for codes that begin with 9.
      f.CboxSearch()->setCurrentIndex(0);
      Settle();
      f.OKBtn()->click();
      return mrNone;
    });
    EXPECT_EQ(ShowModal(*fmFindUnion), mrOk);
    // No row was chosen by hand: OK takes the row that the search left current.
    EXPECT_EQ(fmFindUnion->UnionCode, "91100055");
    fmFindUnion = nullptr;
  }
  // The last kind used, the code, has replaced the -1 written at the start.
  EXPECT_EQ(IniValue("INDEX VALUE", "FINDUNION_INDEX"), "0");
}

// A statement that fails (a clinic without the insurer table) is told as a list that could not be
// read, with the server's reason, each time; the finder stays open for the next try.
TEST_F(DemoFindUnion, AFailedStatementIsShownAndTheFinderStays) {
  // The search path now leaves out the schema that holds JOHAP, so every statement of the finder
  // fails.
  UseSchemas("public");
  TExceptionSink sink;
  std::vector<String> told;
  script_->OnDialog<TMessageForm>(
      [&told](TMessageForm& box) {
        told.push_back(box.Text());
        return mrOk;
      },
      5);
  TfmFindUnion finder;
  finder.show();
  Settle();
  finder.SearchButton()->click();
  PressKey(finder.SearchEdit(), Qt::Key_Return);
  finder.GridModel().TitleClick(1);
  finder.CboxSearch()->setCurrentIndex(0);
  // One box each for showing, the search button, Enter in the search field, the title click and
  // the combo. The title click moves the combo to the names, so setting it to 0 is a change that
  // searches too.
  ASSERT_EQ(told.size(), 5u);
  for (const String& text : told) {
    // Searching backwards from position 0 can match only at the start, so this tests that the text
    // begins with the message and an empty line, with the reason after it.
    EXPECT_EQ(0u, text.rfind(String(MsgListNotRead) + "\r\n\r\n", 0)) << AnsiToUtf8(text);
    // The server folds unquoted names to lower case, so its message says johap although the
    // statement says JOHAP.
    EXPECT_NE(text.find("johap"), String::npos) << AnsiToUtf8(text);
  }
  EXPECT_TRUE(finder.NotReadLabel()->isVisible());
  // The failure ends in the message box and must not also arrive as an unhandled exception.
  EXPECT_EQ(sink.Seen(), "");
  EXPECT_TRUE(finder.isVisible());
  EXPECT_EQ(finder.result(), 0);
}

}  // namespace
}  // namespace halvoy::test
