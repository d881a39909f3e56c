// The doctor list against the demo database, with the specialist columns and against the demo's
// clinic whose USERINFO has none (schema nosp first in the session's search path).
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include "app/certificate/ReadFailure.h"
#include "app/certificate/fillin/FindDoctor.h"
#include "app/foundation/db/TsQuery.h"
#include "platform/ui/MessageBox.h"
#include "tests/app/certificate/ReadFailureTestSupport.h"
#include "tests/app/certificate/fillin/FinderTestSupport.h"
#include "tests/platform/rtl/ExceptionSink.h"
#include "tests/support/ui/Screenshot.h"

namespace halvoy::test {
namespace {

const std::vector<std::string> kProbe = {
    "SELECT  COUNT(*) AS CNT \r\nFROM SYSCOLUMNS \r\nWHERE TNAME = 'USERINFO'\r\n      AND CNAME LIKE "
    "'SP%'\r\n"};

class DemoDoctorList : public DemoFinderCase {
 protected:
  // Shows the list, chooses row (-1: none) and closes it with OK.
  TModalResult Choose(TfrmDoctorList& list, int row, std::vector<std::string>* sent = nullptr) {
    script_->OnDialog<TfrmDoctorList>([&](TfrmDoctorList& l) {
      Settle();
      if (sent != nullptr) *sent = TakeSent();
      if (row >= 0) l.GridModel().SetCurrentRow(row);
      l.OKBtn()->click();
      return mrNone;
    });
    return ShowModal(list);
  }
};

TEST_F(DemoDoctorList, TakesTheDoctorWithHisSpecialty) {
  TfrmDoctorList list;
  frmDoctorList = &list;
  ASSERT_NE(DoctorListQuery, nullptr);
  std::vector<std::string> sent;
  ASSERT_EQ(Choose(*frmDoctorList, 0, &sent), mrOk);
  std::vector<std::string> expected = kProbe;
  expected.push_back(
      "SELECT UNAME, LICENSE, SPLICENSE, SPSUBJECT\r\nFROM   USERINFO\r\nWHERE  DOCTOR = 1\r\n");
  EXPECT_EQ(sent, expected);
  EXPECT_EQ(AnsiToUtf8(list.DoctorName), "김진료");
  EXPECT_EQ(list.License, "12345");
  EXPECT_EQ(list.SpLicense, "987");
  EXPECT_EQ(AnsiToUtf8(list.SpSubjectName), "정신건강의학과");

  // The grid: doctors only, the specialty by name.
  script_->OnDialog<TfrmDoctorList>([&](TfrmDoctorList& l) {
    Settle();
    SaveScreenshot(l);
    EXPECT_EQ(ColumnTexts(l.GridModel(), 0), (std::vector<std::string>{"김진료", "이내과"}));
    EXPECT_EQ(CellText(l.GridModel(), 0, 3), "정신건강의학과");
    EXPECT_EQ(CellText(l.GridModel(), 1, 3), "");
    // Esc closes; Ctrl+Esc does not.
    QKeyEvent ctrlEsc(QEvent::KeyPress, Qt::Key_Escape, Qt::ControlModifier);
    QApplication::sendEvent(&l, &ctrlEsc);
    EXPECT_TRUE(l.isVisible());
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&l, &esc);
    return mrNone;
  });
  EXPECT_EQ(ShowModal(list), mrCancel);
  EXPECT_EQ(AnsiToUtf8(list.DoctorName), "김진료") << "kept after Cancel";

  // A doctor without a specialty after one with: empty specialty.
  ASSERT_EQ(Choose(list, 1), mrOk);
  EXPECT_EQ(AnsiToUtf8(list.DoctorName), "이내과");
  EXPECT_EQ(list.SpLicense, "");
  EXPECT_EQ(list.SpSubjectName, "");
  frmDoctorList = nullptr;
}

TEST_F(DemoDoctorList, WithoutTheSpecialistColumnsTheirCellsAreEmpty) {
  // The clinic without specialist columns in front of the demo's.
  UseSchemas("nosp, dba, public");
  TfrmDoctorList list;
  std::vector<std::string> sent;
  script_->OnDialog<TfrmDoctorList>([&](TfrmDoctorList& l) {
    Settle();
    sent = TakeSent();
    SaveScreenshot(l);
    EXPECT_EQ(ColumnTexts(l.GridModel(), 0), (std::vector<std::string>{"김진료", "이내과"}));
    EXPECT_EQ(ColumnTexts(l.GridModel(), 2), (std::vector<std::string>{"", ""}));
    EXPECT_EQ(ColumnTexts(l.GridModel(), 3), (std::vector<std::string>{"", ""}));
    l.OKBtn()->click();
    return mrNone;
  });
  ASSERT_EQ(ShowModal(list), mrOk);
  std::vector<std::string> expected = kProbe;
  expected.push_back(
      "SELECT UNAME, LICENSE, NULL AS SPLICENSE, NULL AS SPSUBJECT\r\nFROM   USERINFO\r\nWHERE  DOCTOR = "
      "1\r\n");
  EXPECT_EQ(sent, expected);
  EXPECT_EQ(AnsiToUtf8(list.DoctorName), "김진료");
  EXPECT_EQ(list.License, "12345");
  EXPECT_EQ(list.SpLicense, "");
  EXPECT_EQ(list.SpSubjectName, "");
}

TEST_F(DemoDoctorList, WithNoDoctorOkTakesEmptyTexts) {
  TObserver observer;
  const std::string table = "fd_no_doctor";
  // A USERINFO of this case's own, with nobody marked as a doctor, in front of the demo's.
  observer.Execute("DROP SCHEMA IF EXISTS " + table + " CASCADE");
  observer.Execute("CREATE SCHEMA " + table + " AUTHORIZATION hlv");
  observer.Execute("CREATE TABLE " + table + ".userinfo AS SELECT * FROM dba.userinfo WHERE doctor <> 1");
  observer.Execute("ALTER TABLE " + table + ".userinfo OWNER TO hlv");
  UseSchemas("fd_no_doctor, dba, public");
  {
    TfrmDoctorList list;
    list.DoctorName = "old";
    list.SpSubjectName = "old";
    ASSERT_EQ(Choose(list, -1), mrOk);
    EXPECT_EQ(list.DoctorName, "");
    EXPECT_EQ(list.License, "");
    EXPECT_EQ(list.SpSubjectName, "");
  }
  observer.Execute("DROP SCHEMA " + table + " CASCADE");
}

// A clinic whose catalogue cannot be asked: the list says it could not read, with the server's
// reason, and stays; OK then keeps the doctor the page has.
TEST_F(DemoDoctorList, AFailedStatementIsShownAndTheListStays) {
  UseSchemas("public");
  TExceptionSink sink;
  std::vector<String> told;
  KeepBoxes(*script_, told);
  TfrmDoctorList list;
  list.DoctorName = "old";
  list.show();
  Settle();
  EXPECT_EQ(sink.Seen(), "");
  ASSERT_EQ(told.size(), 1u);
  ExpectToldNotRead(told[0], MsgListNotRead, "syscolumns");
  EXPECT_TRUE(list.isVisible());
  EXPECT_EQ(list.GridModel().rowCount(), 0);
  EXPECT_TRUE(list.findChild<QLabel*>("lbNotRead")->isVisible());
  list.OKBtnClick();
  EXPECT_EQ(list.result(), mrCancel);
  EXPECT_EQ(list.DoctorName, "old");
}

TEST(DoctorListSpecialty, NamesAKnownNumberAndNothingElse) {
  struct Case {
    const char* stored;
    const char* shown;
  } const cases[] = {
      {"3", "정신건강의학과"},  {"1", "내과"}, {"28", "응급실"}, {"", ""}, {"0", ""}, {"29", ""}, {"x", ""},
      {" 3 ", "정신건강의학과"}};
  for (const Case& c : cases) EXPECT_EQ(AnsiToUtf8(SpecialtyText(c.stored)), c.shown) << c.stored;
}

}  // namespace
}  // namespace halvoy::test
