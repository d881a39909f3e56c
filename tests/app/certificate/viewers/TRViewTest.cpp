// The prescription viewer and the exam results against the demo database: the visit list over the
// yearly tables, the header of a visit across the 2000-07-01 switch, the prescriptions with and
// without the result tables, the diagnosis copy, the viewer's own layout file, and the wheel.
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QStackedWidget>
#include <QTableView>
#include <QWheelEvent>
#include <memory>

#include "app/certificate/ReadFailure.h"
#include "app/certificate/page/fields/BasicCtrls.h"
#include "app/certificate/viewers/Rslt.h"
#include "app/certificate/viewers/TRView.h"
#include "app/certificate/viewers/TRViewConsts.h"
#include "app/foundation/controls/MePanel.h"
#include "app/foundation/controls/ResMan.h"
#include "app/foundation/db/SqlDialect.h"
#include "app/foundation/db/TsQuery.h"
#include "platform/db/Fields.h"
#include "platform/os/IniFile.h"
#include "platform/os/Program.h"
#include "platform/rtl/DateFormat.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/StrUtils.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/QtText.h"
#include "tests/app/certificate/CertificateTestSupport.h"
#include "tests/app/certificate/ReadFailureTestSupport.h"
#include "tests/app/certificate/dialogs/TableAway.h"
#include "tests/app/certificate/fillin/FinderTestSupport.h"
#include "tests/app/certificate/viewers/GridCellsTestSupport.h"
#include "tests/support/ui/ModalScript.h"
#include "tests/support/ui/Screenshot.h"

namespace halvoy::test {
namespace {

// The picture a grid cell draws, -1 for none.
int ImageOf(const TDataGridModel& model, int row, int section) {
  // An invalid variant means the cell has no picture, and -1 keeps that apart from every real
  // picture number, 0 included.
  const QVariant image = model.data(model.index(row, section), TDataGridModel::kImageRole);
  return image.isValid() ? image.toInt() : -1;
}

// The role's value carries vertical flags too. Masking them off lets a test compare the result
// with a plain Qt::AlignLeft or Qt::AlignRight.
Qt::Alignment AlignmentOf(const TDataGridModel& model, int row, int section) {
  return Qt::Alignment(model.data(model.index(row, section), Qt::TextAlignmentRole).toInt()) &
         Qt::AlignHorizontal_Mask;
}

// The section of the column showing the field, -1 when none does.
int SectionOf(const TDataGridModel& model, const char* fieldName) {
  // Sections are the positions on screen, while Columns() is indexed by column number, so each
  // section is translated through ColumnOfSection first. The result therefore follows a column
  // that the stored layout has moved.
  for (int section = 0; section < model.columnCount(); ++section) {
    if (model.Columns()[static_cast<std::size_t>(model.ColumnOfSection(section))].FieldName == fieldName)
      return section;
  }
  return -1;
}

// A field the query lacks and a field that is empty both come back as an empty string, so a caller
// can't tell the two apart.
std::string QueryField(const TtsQuery& query, const char* name) {
  const TField* field = query.FindField(name);
  return field == nullptr ? std::string() : Utf8(FieldAsString(field));
}

// The demo data has visits dated in the running year, so the tests take the year from the clock
// instead of fixing it.
Integer ThisYear() { return StrToInt(FormatDateTime("yyyy", Now())); }
String Today() { return FormatDateTime("yyyy-mm-dd", Now()); }

// Sends one wheel turn to the middle of the widget. A negative delta turns the wheel down, and 120
// is one notch. The event goes through QApplication, so a filter installed on the application sees
// it as it would see a real one.
void Wheel(QWidget* widget, int delta) {
  const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
  QWheelEvent wheel(at, widget->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(widget, &wheel);
  Settle();
}

// Gives each test a fresh viewer, two memos that stand for the certificate's name and code fields,
// and a layout file apart from the viewer's usual one. A test normally calls Run to search, Open
// to show a visit, and then looks at the labels, models or memos.
class DemoTRView : public DemoFinderCase {
 protected:
  void SetUp() override {
    DemoFinderCase::SetUp();
    // When the base set-up fails or skips, nothing below has run: viewer_ stays null and
    // saved_ini_ stays empty, and TearDown has to cope with both.
    if (HasFatalFailure() || IsSkipped()) return;
    // The file name is a global. It is remembered here and pointed at a test file before the
    // viewer is created, so the layouts written by the tests stay out of the usual file.
    saved_ini_ = TRViewIniFileName;
    TRViewIniFileName = IniFileName() + ".TRVIEW.INI";
    // Some tests switch this shared setting to English names, so every test starts by setting it
    // back to Korean.
    HospitalInfo().DiseaseNameKorean = true;
    // Remembers whether a resource manager existed already, so that TearDown leaves an existing
    // one in place.
    had_resources_ = ResManager() != nullptr;
    CreateResManager();
    viewer_ = std::make_unique<TfmTRView>();
    names_ = std::make_unique<TDIDOSMemo>(nullptr);
    codes_ = std::make_unique<TDIDOSMemo>(nullptr);
  }
  void TearDown() override {
    // The viewer goes before the memos because Execute was given plain pointers to them, and
    // before the file name is restored so that anything it still writes lands in the test's file.
    viewer_.reset();
    names_.reset();
    codes_.reset();
    // An empty name means SetUp stopped before saving it; assigning it then would wipe the real
    // one.
    if (!saved_ini_.empty()) TRViewIniFileName = saved_ini_;
    if (!had_resources_) FreeResManager();
    DemoFinderCase::TearDown();
  }
  // Searches the visits of one patient over a range of years and hands the viewer both memos as
  // the targets of a later copy. Settle lets pending events finish before the test looks at
  // anything.
  void Run(const char* chartNo, Integer first, Integer last) {
    viewer_->Execute(chartNo, String(), first, last, Today(), names_.get(), codes_.get());
    Settle();
  }
  // "year kind wno" of every listed visit, in order.
  std::vector<std::string> Visits() {
    // Walks the list by making each row current, because the query's fields are read from the
    // current row. Afterwards the last visit is current, so a test that cares about the position
    // must set it again.
    std::vector<std::string> visits;
    TtsQuery& query = viewer_->VisitQuery();
    // A list that was not read leaves the query inactive, which comes out as no visits rather than
    // as an error.
    if (!query.Active()) return visits;
    // The model loads its rows in portions. Without this loop rowCount would cover just the rows
    // fetched so far.
    TDataGridModel& model = viewer_->VisitModel();
    while (model.canFetchMore({})) model.fetchMore({});
    for (int row = 0; row < model.rowCount(); ++row) {
      model.SetCurrentRow(row);
      visits.push_back(QueryField(query, "YEAR") + " " + QueryField(query, "ADMOPD") + " " +
                       QueryField(query, "WNO"));
    }
    return visits;
  }
  // Opens the visit as a double click does; false when the list lacks it.
  bool Open(const std::string& visit) {
    // The texts are gathered first, since Visits moves the current row. The wanted row is then
    // made current, as the double click acts on that row. The result says that the list had the
    // visit, not that its details could be read.
    const std::vector<std::string> visits = Visits();
    for (std::size_t row = 0; row < visits.size(); ++row) {
      if (visits[row] != visit) continue;
      viewer_->VisitModel().SetCurrentRow(static_cast<int>(row));
      viewer_->dbgridVisitDateDblClick();
      Settle();
      return true;
    }
    return false;
  }
  std::string Label(const char* name) const { return Utf8(viewer_->LabelText(name)); }
  // Makes the prescription line with the given code current: 0 is B1010, 1 is A0101, 2 is M0111.
  // The number indexes the vector unchecked, so it must stay within 0 to 2.
  bool ChooseTr(Integer ono) {
    TtsQuery& query = viewer_->TrQuery();
    TDataGridModel& model = viewer_->TrModel();
    for (int row = 0; row < model.rowCount(); ++row) {
      model.SetCurrentRow(row);
      if (QueryField(query, "TRCODE") == std::vector<std::string>{"B1010", "A0101", "M0111"}[ono])
        return true;
    }
    return false;
  }

  // Empty until SetUp has redirected the name, which is how TearDown knows whether there is
  // anything to restore.
  String saved_ini_;
  bool had_resources_ = false;
  // Members are destroyed in reverse order, which would take the memos before the viewer. TearDown
  // resets them by hand to get the opposite order.
  std::unique_ptr<TfmTRView> viewer_;
  std::unique_ptr<TDIDOSMemo> names_;
  std::unique_ptr<TDIDOSMemo> codes_;
};

// The viewer asks year by year whether there are visits and stops at the first year that has some;
// the list statement then begins with that year. With a range of three years and visits in the
// last one, that makes one patient query, three probes and one list query, five in all.
TEST_F(DemoTRView, TheListStartsAtTheFirstYearWithVisits) {
  // Patient 2's only stay began this year: two years of the range have no inpatient visits.
  const Integer year = ThisYear();
  // Kind 1 is inpatient visits, so the statements below name JSI tables and no JSO table.
  viewer_->SelectOutInJinryo(1);
  // Drops the statements sent so far, so that the count below covers the search alone.
  TakeSent();
  Run("0000002", year - 2, year);
  const std::vector<std::string> sent = TakeSent();
  const std::string y = std::to_string(year);
  ASSERT_EQ(sent.size(), 5u);
  EXPECT_EQ(sent[0], "SELECT * FROM PATIENT WHERE CNO = '0000002'\r\n");
  EXPECT_EQ(sent[1], "SELECT JSDATE FROM JSI" + std::to_string(year - 2) + "\r\nWHERE CNO = '0000002'\r\n");
  EXPECT_EQ(sent[2], "SELECT JSDATE FROM JSI" + std::to_string(year - 1) + "\r\nWHERE CNO = '0000002'\r\n");
  EXPECT_EQ(sent[3], "SELECT JSDATE FROM JSI" + y + "\r\nWHERE CNO = '0000002'\r\n");
  // Two empty years were skipped, so a single SELECT is left and no UNION appears.
  EXPECT_EQ(sent[4], "SELECT JSDATE, JINTIME, DOCTORUID, WNO, BTUDAYS, ADMNO, '입원' AS ADMOPD," + y +
                         " AS YEAR FROM JSI" + y +
                         "\r\nWHERE CNO = '0000002'\r\nORDER BY 1 DESC, 2 DESC\r\n");
  EXPECT_EQ(Visits(), std::vector<std::string>{y + " 입원 2"});
  // rfind with position 0 tests for a prefix. That prefix is 7 characters long, so a longer title
  // shows that something was appended to it.
  EXPECT_EQ(Utf8(FromQString(viewer_->windowTitle())).rfind("처방조회 - ", 0), 0u);
  EXPECT_GT(viewer_->windowTitle().size(), 7);
}

// Kind 1 lists inpatient visits, 2 outpatient visits and 3 both. With both, each year contributes
// a JSI and a JSO part joined by UNION.
TEST_F(DemoTRView, TheKindsOfVisitsListed) {
  Run("0000001", 2023, 2024);
  const std::vector<std::string> sent = TakeSent();
  // The patient, one probe and the list: 2023 already has visits, so 2024 is not probed.
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[1],
            "SELECT JSDATE FROM JSI2023\r\nWHERE CNO = '0000001'\r\nUNION\r\nSELECT JSDATE FROM JSO2023\r\n"
            "WHERE CNO = '0000001'\r\n");
  EXPECT_EQ(sent[2], Utf8(VisitListStatement("0000001", 2023, 2024, 3)));
  EXPECT_NE(sent[2].find(
                "FROM JSO2023\r\nWHERE CNO = '0000001'\r\nUNION\r\nSELECT JSDATE, JINTIME, DOCTORUID, WNO, "
                "BTUDAYS, ADMNO, '입원' AS ADMOPD,2024 AS YEAR FROM JSI2024"),
            std::string::npos)
      << sent[2];
  // The sorting by date and time runs across both tables and all years, so the stay of 2024 falls
  // between outpatient visits 2 and 1 of that year.
  EXPECT_EQ(Visits(), (std::vector<std::string>{"2024 외래 3", "2024 외래 2", "2024 입원 1", "2024 외래 1",
                                                "2023 외래 3", "2023 외래 2", "2023 외래 1"}));
  const struct {
    Integer tag;
    std::vector<std::string> visits;
  } kinds[] = {
      {1, {"2024 입원 1"}},
      {2, {"2024 외래 3", "2024 외래 2", "2024 외래 1", "2023 외래 3", "2023 외래 2", "2023 외래 1"}}};
  // Choosing another kind reloads the list by itself; no new Run is needed.
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.tag);
    viewer_->SelectOutInJinryo(k.tag);
    EXPECT_EQ(Visits(), k.visits);
  }
  viewer_->SelectOutInJinryo(3);
  EXPECT_EQ(Visits().size(), 7u);
  // Visits left the last row current; the screenshot is to show the first.
  viewer_->VisitModel().SetCurrentRow(0);
  Settle();
  SaveScreenshot(*viewer_);
}

// Zero for both years stands for a range nobody set. It must be replaced before table names are
// built from it, or the statements would ask for tables such as JSI0.
TEST_F(DemoTRView, AnUnsetYearRangeIsThisYearNotYearZero) {
  Run("0000001", 0, 0);
  const String thisYear = IntToStr(ThisYear());
  for (const std::string& statement : TakeSent()) {
    // The carriage return ends the table name in the statement, so the search matches the whole
    // name and not the beginning of a longer one.
    EXPECT_EQ(statement.find("JSI0\r"), std::string::npos) << statement;
    EXPECT_EQ(statement.find("JSO0\r"), std::string::npos) << statement;
  }
  EXPECT_EQ(viewer_->FirstYear(), ThisYear());
  EXPECT_EQ(viewer_->LastYear(), ThisYear());
  for (const std::string& visit : Visits()) EXPECT_EQ(visit.substr(0, 4), Utf8(thisYear));
}

// One year has five digits and the other two. Neither may reach a table name, and both are
// replaced by the running year, just as zero is.
TEST_F(DemoTRView, OnlyYearsOfFourDigitsNameTables) {
  Run("0000001", 12345, 99);
  for (const std::string& statement : TakeSent()) {
    EXPECT_EQ(statement.find("12345"), std::string::npos) << statement;
    EXPECT_EQ(statement.find("JSI99\r"), std::string::npos) << statement;
    EXPECT_EQ(statement.find("JSO99\r"), std::string::npos) << statement;
  }
  EXPECT_EQ(viewer_->FirstYear(), ThisYear());
  EXPECT_EQ(viewer_->LastYear(), ThisYear());
}

// The viewer outlives the fields it was opened for. The copy must notice that they are gone, write
// nothing through the old pointers, and still close the viewer as a normal copy does.
TEST_F(DemoTRView, FieldsGoneWithTheirPageAreNotWritten) {
  Run("0000001", 2023, 2024);
  ASSERT_TRUE(Open("2023 외래 1"));
  // The certificate's page was built anew while the viewer stayed open.
  names_.reset();
  codes_.reset();
  viewer_->btnInputClick();
  Settle();
  EXPECT_FALSE(viewer_->IsOpen());
}

// Runs the same outpatient visit on both sides of the 2000-07-01 switch, then a stay. Outpatient
// visits use page 0 of the notebook and stays page 1, each with labels of its own.
TEST_F(DemoTRView, HeadersOfOutpatientAndInpatientVisits) {
  // Visit 3 of patient 1 has copayment kind 3: the texts name 70 before 2000-07-01, 65 after.
  const struct {
    const char* visit;
    const char* date;
    const char* copayment;
  } cases[] = {{"1999 외래 3", "1999-09-02", "70세미만 정액"},
               {"2024 외래 3", "2024-09-02", "65세미만 정액"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.visit);
    // The first four bytes of the visit text are its year, which becomes the whole search range.
    const Integer year = StrToInt(String(c.visit, 4));
    Run("0000001", year, year);
    ASSERT_TRUE(Open(c.visit));
    EXPECT_EQ(viewer_->Notebook()->currentIndex(), 0);
    EXPECT_EQ(Label("lblJinryoDate2"), c.date);
    EXPECT_EQ(Label("lblROOM2"), "재진");
    EXPECT_EQ(Label("lblROOM4"), c.copayment);
    EXPECT_EQ(Label("lblADMTerm2"), "16,500 원");
    EXPECT_EQ(Utf8(FromQString(viewer_->PhenomMemo()->toPlainText())), "두통과 발열이 있음");
  }
  // No new Run is needed, because the loop ended with the list of 2024, which holds the stay as
  // well.
  ASSERT_TRUE(Open("2024 입원 1"));
  EXPECT_EQ(viewer_->Notebook()->currentIndex(), 1);
  EXPECT_EQ(Label("lblJinryoDate"), "2024-03-02");
  EXPECT_EQ(Label("lblADMTerm"), "2024-03-02 ~ 2024-03-10");
  EXPECT_EQ(Label("lblROOM"), "3병동");
  EXPECT_EQ(Label("lblROOMS"), "301");
  EXPECT_EQ(Label("lblROOMC"), "2");
  EXPECT_EQ(ColumnTexts(viewer_->DisModel(), 0).size(), 1u) << "the stay's diagnosis, filed under its number";
  // The two marks are outpatient visit 3 of 2024 and the stay. The visit opened in 1999 was
  // forgotten by the second Run of the loop.
  EXPECT_EQ(viewer_->Marks().size(), 2u) << "each visit opened is chosen; a new search forgets them";
  SaveScreenshot(*viewer_, "inpatient");
}

// The first show activates the viewer; a reload while it is open leaves the keyboard with the
// window the clerk types in.
TEST_F(DemoTRView, OnlyTheFirstShowTakesTheKeyboard) {
  QWidget typing;
  auto* edit = new QLineEdit(&typing);
  typing.show();
  Run("0000001", 2023, 2024);
  EXPECT_TRUE(viewer_->isVisible());
  EXPECT_EQ(QApplication::activeWindow(), viewer_.get()) << "the first show is activated";
  // Takes the activation away from the viewer, as a clerk does by clicking into another window.
  // The assertion below makes sure this worked before the reload is judged.
  typing.activateWindow();
  edit->setFocus();
  Settle();
  ASSERT_EQ(QApplication::activeWindow(), &typing);
  Run("0000002", 2023, 2024);
  EXPECT_EQ(QApplication::activeWindow(), &typing) << "a reload leaves the keyboard where it was";
  EXPECT_EQ(QApplication::focusWidget(), edit);
}

// For this stay the term label shows a fixed text in place of the "from ~ to" range that a
// finished stay gets.
TEST_F(DemoTRView, AStayStillOpenShowsAsCurrent) {
  Run("0000002", ThisYear(), ThisYear());
  ASSERT_TRUE(Open(Utf8(IntToStr(ThisYear())) + " 입원 2"));
  EXPECT_EQ(Label("lblADMTerm"), "현재입원중");
  EXPECT_EQ(Label("lblROOM"), "5병동");
}

// A visit's details not read are told and leave the list, which was read, unmarked; a list not
// read leaves no other patient's visits under the mark, and the next read takes the mark away.
TEST_F(DemoTRView, AReadThatFailsIsToldAndLeavesNoOtherPatientsVisits) {
  const std::string y = Utf8(IntToStr(ThisYear()));
  const std::vector<std::string> stay{y + " 입원 2"};
  viewer_->SelectOutInJinryo(1);
  Run("0000002", ThisYear(), ThisYear());
  ASSERT_EQ(Visits(), stay);
  // The mark is looked up by its object name and belongs to the viewer, so the pointer holds
  // through all the searches of this test.
  const auto* mark = viewer_->findChild<QLabel*>("lbNotRead");
  ASSERT_NE(nullptr, mark);
  TObserver observer;
  std::vector<String> told;
  // From here on the texts of the message boxes are gathered in told, which lets the test count
  // them and compare their wording.
  KeepBoxes(*script_, told);
  {
    // The table is away just for this block. The list doesn't need adm but the details of a stay
    // do, so the list stays valid while opening the visit fails.
    TTableAway away(observer, "adm");
    away.Take();
    // Open still returns true here, because it reports finding the row and not the outcome of the
    // read.
    ASSERT_TRUE(Open(stay[0]));
    ASSERT_EQ(told.size(), 1u);
    ExpectToldNotRead(told[0], MsgListNotRead, "adm");
    EXPECT_FALSE(mark->isVisible());
    EXPECT_EQ(Visits(), stay);
  }
  told.clear();
  {
    // The patient is the first thing a search reads, so this failure comes before any visit list.
    // The search is for another patient, so visits left over from patient 2 would show up below.
    TTableAway away(observer, "patient");
    away.Take();
    Run("0000001", ThisYear(), ThisYear());
    ASSERT_EQ(told.size(), 1u);
    ExpectToldNotRead(told[0], MsgListNotRead, "patient");
    EXPECT_TRUE(mark->isVisible());
    EXPECT_TRUE(Visits().empty());
  }
  // A search that succeeds must clear the mark and fill the list again, without a new viewer.
  Run("0000002", ThisYear(), ThisYear());
  EXPECT_FALSE(mark->isVisible());
  EXPECT_EQ(Visits(), stay);
}

// Follows one exam line through three periods: with results, without results, and without an exam
// item. The current prescription row decides what the button shows, so ChooseTr comes before the
// click wherever the row matters.
TEST_F(DemoTRView, PrescriptionsAndExamResultsByVisitDate) {
  Run("0000001", 2023, 2024);
  // From the option's date on the results come joined; before it the exam has none; before
  // 2000-07-01 the prescriptions carry no exam item.
  ASSERT_TRUE(Open("2024 외래 1"));
  EXPECT_EQ(ColumnTexts(viewer_->TrModel(), 0), (std::vector<std::string>{"B1010", "A0101", "M0111"}));
  ASSERT_TRUE(ChooseTr(0));
  // The handler is registered before the click, since the dialog is modal and the click returns
  // only after it has been answered.
  script_->OnDialog<TfmRslt>([](TfmRslt& form) {
    EXPECT_EQ(form.Title()->text().toStdString(), "검사명 : 일반혈액검사");
    EXPECT_EQ(form.EditSRES1()->text().toStdString(), "혈색소 13.5");
    EXPECT_EQ(form.EditSRES2()->text().toStdString(), "백혈구 6,500");
    EXPECT_EQ(form.MemoMRES()->toPlainText().toStdString(), "특이 소견 없음");
    SaveScreenshot(form);
    return mrOk;
  });
  viewer_->btnExamViewClick();
  ASSERT_TRUE(ChooseTr(1));
  // A0101 has an item that is not an exam, so a message box appears in place of the results form.
  script_->OnBox(RsltNotExam, mrOk);
  viewer_->btnExamViewClick();

  ASSERT_TRUE(Open("2023 외래 1"));
  EXPECT_EQ(ColumnTexts(viewer_->TrModel(), 0).size(), 3u);
  ASSERT_TRUE(ChooseTr(0));
  // The line is an exam, but a visit of this date comes without results, which gives a message of
  // its own.
  script_->OnBox(RsltNoResults, mrOk);
  viewer_->btnExamViewClick();

  Run("0000001", 1999, 1999);
  ASSERT_TRUE(Open("1999 외래 1"));
  EXPECT_EQ(ColumnTexts(viewer_->TrModel(), 0).size(), 3u);
  EXPECT_EQ(CellText(viewer_->TrModel(), 0, 5), "") << "no count before 2000-07-01";
  // Without an exam item the viewer can't tell whether the line is an exam, so it reports that
  // there is no prescription to look up.
  script_->OnBox(RsltNoPrescription, mrOk);
  viewer_->btnExamViewClick();
}

// Opening a visit also chooses it, so the copy covers all three visits and not just the one on
// display.
TEST_F(DemoTRView, ChosenVisitsDiagnosesAreCopiedOnce) {
  Run("0000001", 2023, 2024);
  // Visit 1 of every year has the same diagnoses; the stay's one is new.
  ASSERT_TRUE(Open("2023 외래 1"));
  ASSERT_TRUE(Open("2024 외래 1"));
  ASSERT_TRUE(Open("2024 입원 1"));
  const std::vector<std::string> codes = ColumnTexts(viewer_->DisModel(), 0);
  // The stay has exactly one diagnosis, K29.7. It is put into the name memo by hand to play a
  // disease entered earlier.
  ASSERT_EQ(codes.size(), 1u);
  names_->appendPlainText(QString::fromStdString("[K29.7] 이미 있는 병명"));
  viewer_->btnInputClick();
  Settle();
  const QStringList names = names_->toPlainText().split('\n');
  const QStringList codeLines = codes_->toPlainText().split('\n');
  // One line was there, and the two visits 1 share their two diagnoses, which are added once: 1 +
  // 2 = 3. The stay's diagnosis is skipped because its code is already in the name memo.
  EXPECT_EQ(names.size(), 3) << names_->toPlainText().toStdString();
  EXPECT_EQ(names.filter("[K29.7]").size(), 1) << "the stay's diagnosis was there already";
  // The code memo started empty and gets just the two new codes. A diagnosis skipped for the names
  // is skipped here as well, which keeps the memos in step.
  EXPECT_EQ(codeLines.size(), 2) << codes_->toPlainText().toStdString();
  for (const QString& line : codeLines)
    EXPECT_TRUE(line.startsWith('[') && line.endsWith(']')) << line.toStdString();
  EXPECT_FALSE(viewer_->IsOpen()) << "the viewer closes after the copy";
}

// Memos that end with the empty line an Enter leaves: each copied name lands on the line of its
// code, so both memos hold their diseases line by line together.
TEST_F(DemoTRView, CopiedNamesStayBesideTheirCodes) {
  Run("0000001", 2023, 2024);
  ASSERT_TRUE(Open("2024 입원 1"));
  // Both texts end with a line break, so each memo has an empty last line. The copy must fill that
  // line in both memos, or the names would drift away from their codes.
  names_->setPlainText(QString::fromStdString("[X00] 먼저 적은 병명\n"));
  codes_->setPlainText(QString::fromStdString("[X00]\n"));
  viewer_->btnInputClick();
  Settle();
  const QStringList names = names_->toPlainText().split('\n');
  const QStringList codeLines = codes_->toPlainText().split('\n');
  ASSERT_EQ(names.size(), codeLines.size()) << names_->toPlainText().toStdString();
  ASSERT_GE(names.size(), 2);
  // Line by line, the name must begin with its code and a blank. A leftover empty line fails as
  // well, since an empty name can't start with a blank.
  for (qsizetype i = 0; i < names.size(); ++i)
    EXPECT_TRUE(names[i].startsWith(codeLines[i] + ' '))
        << names[i].toStdString() << " / " << codeLines[i].toStdString();
}

TEST_F(DemoTRView, EnglishNamesWhenTheClinicChoosesThem) {
  // Set before Run so that the search and the opening of the visit both work with English names.
  HospitalInfo().DiseaseNameKorean = false;
  Run("0000001", 2024, 2024);
  ASSERT_TRUE(Open("2024 입원 1"));
  viewer_->btnInputClick();
  EXPECT_EQ(names_->toPlainText().toStdString().rfind("[K29.7] ", 0), 0u);
  // The whole text is compared, so a stray line break or a second disease would show.
  EXPECT_EQ(names_->toPlainText().toStdString(), "[K29.7] Gastritis, unspecified");
  EXPECT_EQ(codes_->toPlainText().toStdString(), "[K29.7]");
}

// Looks at both ends of "nothing there": a year whose tables don't exist, and a visit whose record
// is nearly empty.
TEST_F(DemoTRView, MissingTablesAndEmptyVisits) {
  // A year without tables: the database's message, an empty list.
  script_->OnDialog<TMessageForm>(mrOk, TModalScript::kAnyTimes);
  Run("0000001", 2010, 2010);
  EXPECT_TRUE(Visits().empty());
  EXPECT_FALSE(script_->Shown().empty());
  // A double click on an empty list has no current visit to open and must leave the header blank.
  viewer_->dbgridVisitDateDblClick();
  EXPECT_EQ(Label("lblJinryoDate2"), "");

  // A visit of its own with nothing but its number and patient.
  TOwned<TOmniConnection> connection = ConnectDemo();
  Execute(connection.get(), "INSERT INTO jso2023 (wno, cno) VALUES (900, '0000001')");
  // Takes the row out again even when an assertion ends the test early. It is declared after the
  // connection, so it is destroyed first, while the connection is still there to run the DELETE.
  struct TRemove {
    TOmniConnection* connection;
    ~TRemove() { Execute(connection, "DELETE FROM jso2023 WHERE wno = 900"); }
  } remove{connection.get()};
  Run("0000001", 2023, 2023);
  // The visit has no date, yet it must be listed and can be opened; its missing values show as
  // empty texts.
  ASSERT_TRUE(Open("2023 외래 900"));
  EXPECT_EQ(Label("lblJinryoDate2"), "");
  EXPECT_EQ(Label("lblROOM2"), "");
  EXPECT_EQ(Label("lblADMTerm2"), "");
  EXPECT_TRUE(ColumnTexts(viewer_->DisModel(), 0).empty());
  EXPECT_TRUE(ColumnTexts(viewer_->TrModel(), 0).empty());
  // Copying from a visit without diagnoses must not leave even an empty pair of brackets or a line
  // break in the memos.
  viewer_->btnInputClick();
  EXPECT_TRUE(names_->toPlainText().isEmpty());
  EXPECT_TRUE(codes_->toPlainText().isEmpty());
}

TEST_F(DemoTRView, TheLayoutLivesInTheViewersOwnFile) {
  Run("0000001", 2024, 2024);
  // Opening the viewer already stores the sizes it chose. The text "NULL" as the default tells a
  // key that is missing from one that was written.
  TIniFile ini(TRViewIniFileName);
  for (const char* key : {"widPAST", "heiPhe", "heiDis", "heiTr", "mnoWid"})
    EXPECT_NE(ini.ReadString("TrViewWindows", key, "NULL"), "NULL") << key << ": written with its default";
  viewer_->move(37, 41);
  viewer_->close();
  EXPECT_FALSE(viewer_->IsOpen());
  // Read after the close, because that is when the window position and the grid's column state are
  // expected in the file.
  TIniFile after(TRViewIniFileName);
  EXPECT_NE(after.ReadString("CURRENT POSITION", "fmTRView", ""), "");
  EXPECT_NE(after.ReadString("GRID STATE", "dbgridVisitDate_INDEXS", ""), "");
  EXPECT_EQ(TIniFile(IniFileName()).ReadString("TrViewWindows", "widPAST", ""), "")
      << "not the program's file";
}

// While open, the viewer turns wheel movements over its own widgets into arrow keys. Widgets of
// other windows must keep the normal wheel, both while the viewer is open and later.
TEST_F(DemoTRView, TheWheelTurnsIntoArrowsOnlyInsideTheViewerWhileItIsOpen) {
  QWidget certificate;
  auto* memo = new QPlainTextEdit(&certificate);
  memo->setPlainText("one\ntwo\nthree");
  certificate.show();
  // The caret shows whether an arrow key arrived: one step down from the start would take it from
  // 0 to 4, just past "one" and its line break.
  const auto caret = [memo] { return memo->textCursor().position(); };

  Run("0000001", 2023, 2024);
  QTableView* grid = viewer_->DbgridVisitDate();
  viewer_->VisitModel().SetCurrentRow(0);
  Wheel(grid->viewport(), -120);
  EXPECT_EQ(viewer_->VisitModel().CurrentRow(), 1) << "the wheel moves down the visit list";
  Wheel(grid->viewport(), 120);
  EXPECT_EQ(viewer_->VisitModel().CurrentRow(), 0);

  Wheel(memo->viewport(), -120);
  EXPECT_EQ(caret(), 0) << "the certificate's memo keeps its caret while the viewer is open";
  viewer_->close();
  Wheel(memo->viewport(), -120);
  EXPECT_EQ(caret(), 0) << "and after it closed";
  // The viewer is closed but still exists, so its model can be asked whether the wheel moved the
  // row.
  const int row = viewer_->VisitModel().CurrentRow();
  Wheel(grid->viewport(), -120);
  EXPECT_EQ(viewer_->VisitModel().CurrentRow(), row) << "the closed viewer turns no wheel into arrows";
  // The viewer is destroyed now. A wheel turn must still be delivered normally, with nothing left
  // that refers to it.
  viewer_.reset();
  Wheel(memo->viewport(), -120);
  EXPECT_EQ(caret(), 0);
}

TEST_F(DemoTRView, MarksAndSurgeriesArePicturesTextsSitAsTheGridsDrawThem) {
  Run("0000001", 2024, 2024);
  ASSERT_TRUE(Open("2024 외래 3"));
  Settle();
  TDataGridModel& visits = viewer_->VisitModel();
  // The row Open made current is also the chosen one, so it should be the one row with the checked
  // picture.
  const int opened = visits.CurrentRow();
  for (int row = 0; row < visits.rowCount(); ++row) {
    // Picture 13 is the checked box and 14 the empty one. The column next to it has no picture at
    // all, which ImageOf reports as -1.
    EXPECT_EQ(ImageOf(visits, row, 0), row == opened ? 13 : 14) << row;
    EXPECT_EQ(CellText(visits, row, 0), "") << "a picture, no text";
    EXPECT_EQ(ImageOf(visits, row, 1), -1);
  }
  // Counts from the right, every other text from the left, whatever the column's alignment.
  EXPECT_EQ(AlignmentOf(visits, 0, SectionOf(visits, "BTUDAYS")), Qt::AlignRight);
  EXPECT_EQ(AlignmentOf(visits, 0, SectionOf(visits, "JSDATE")), Qt::AlignLeft);
  EXPECT_EQ(AlignmentOf(visits, 0, SectionOf(visits, "DOCTORUID")), Qt::AlignLeft);
  TDataGridModel& tr = viewer_->TrModel();
  for (const char* field : {"TRDOSE", "TRDAY", "TRCNT"})
    EXPECT_EQ(AlignmentOf(tr, 0, SectionOf(tr, field)), Qt::AlignRight) << field;
  for (const char* field : {"TRCODE", "KNAME", "TRMETHOD1"})
    EXPECT_EQ(AlignmentOf(tr, 0, SectionOf(tr, field)), Qt::AlignLeft) << field;

  // Visit 3's second diagnosis is a surgery.
  TDataGridModel& dis = viewer_->DisModel();
  const int surgery = SectionOf(dis, "BSUSUL");
  ASSERT_EQ(ColumnTexts(dis, 0).size(), 2u);
  std::vector<int> images;
  for (int row = 0; row < dis.rowCount(); ++row) images.push_back(ImageOf(dis, row, surgery));
  // The first diagnosis is no surgery and gets the empty box; the second is one and gets the
  // checked box.
  EXPECT_EQ(images, (std::vector<int>{14, 13}));
  EXPECT_EQ(CellText(dis, 1, surgery), "");
  viewer_->resize(1000, 640);
  Settle();
  // The checks so far asked the model; from here on the painted cells are examined, which also
  // covers how the grid draws what the model gives.
  EXPECT_TRUE(DrawsCheckBox(*viewer_->DbgridVisitDate(), opened, 0));
  EXPECT_TRUE(DrawsCheckBox(*viewer_->DbgridDis(), 1, surgery));
  EXPECT_EQ(GroundOf(*viewer_->DbgridVisitDate(), opened, 1), QColor(0x33, 0x66, 0xCC))
      << "the current visit";
  // Picks a row that is not the current one: the first, or the second when the first is the opened
  // visit.
  EXPECT_EQ(GroundOf(*viewer_->DbgridVisitDate(), opened == 0 ? 1 : 0, 1), QColor(Qt::white));
  SaveScreenshot(*viewer_);
}

// The mark is the column with field CHECKED, not whatever stands first. The stored order here puts
// the visit date first and the mark second.
TEST_F(DemoTRView, TheMarksFollowTheirColumnWhereverTheStoredStatePutsIt) {
  TIniFile ini(TRViewIniFileName);
  // Each entry names the column standing at that position, with four digits and a blank. "0001
  // 0000" puts column 1 at position 0 and the mark, column 0, at position 1. It is written before
  // Run because the viewer takes its layout from the file when it opens.
  ini.WriteString("GRID STATE", "dbgridVisitDate_INDEXS", "0001 0000 0002 0003 0004 ");
  ini.WriteString("GRID STATE", "dbgridVisitDate_WIDTHS", "0080 0040 0064 0064 0064 ");
  ini.UpdateFile();
  Run("0000001", 2024, 2024);
  TDataGridModel& visits = viewer_->VisitModel();
  ASSERT_EQ(SectionOf(visits, "CHECKED"), 1);
  viewer_->miAllSelClick();
  Settle();
  EXPECT_EQ(ImageOf(visits, 0, 1), 13);
  EXPECT_EQ(ImageOf(visits, 0, 0), -1) << "the visit date is no mark";
  // Ten characters are a whole date of the form yyyy-mm-dd, so the first position really shows the
  // date.
  EXPECT_EQ(CellText(visits, 0, 0).size(), 10u) << CellText(visits, 0, 0);
  viewer_->close();
  // Closing must write back the order that was read, not the designed one.
  EXPECT_EQ(TIniFile(TRViewIniFileName).ReadString("GRID STATE", "dbgridVisitDate_INDEXS", ""),
            "0001 0000 0002 0003 0004");
}

// Takes every stored layout away, so what the viewer writes while opening are its own defaults: a
// third of the details' height for each of their three panels, and half the window for the visit
// list.
TEST_F(DemoTRView, NothingStoredGivesTheDetailsAThirdEachOfTheirHeight) {
  TIniFile ini(TRViewIniFileName);
  ini.EraseSection("GRID STATE");
  ini.EraseSection("TrViewWindows");
  ini.UpdateFile();
  Run("0000001", 2024, 2024);
  // The designed widths: a date shows whole.
  const int date = viewer_->DbgridVisitDate()->fontMetrics().horizontalAdvance(QStringLiteral("2024-06-01"));
  EXPECT_GE(viewer_->VisitModel().Columns()[1].Width, date + 2 + 2);
  const auto* details = viewer_->findChild<QSplitter*>("splitDetails");
  ASSERT_NE(details, nullptr);
  const TIniFile written(TRViewIniFileName);
  // Integer division drops the remainder: a height of 500 would give 166 for each of the three
  // keys.
  const String third = IntToStr(details->height() / 3);
  for (const char* key : {"heiPhe", "heiDis", "heiTr"})
    EXPECT_EQ(written.ReadString("TrViewWindows", key, ""), third) << key;
  EXPECT_LT(details->height(), viewer_->height() - 100) << "the header and the check boxes take their part";
  EXPECT_EQ(written.ReadString("TrViewWindows", "widPAST", ""), IntToStr(viewer_->width() / 2));
}

// With English names the second column shows ENAME in place of KNAME. It must keep the same column
// number in the file, so that its place and width survive a close and a new opening.
TEST_F(DemoTRView, EnglishNamesKeepTheirColumnInTheStoredLayout) {
  HospitalInfo().DiseaseNameKorean = false;
  TIniFile(TRViewIniFileName).EraseSection("GRID STATE");
  Run("0000001", 2024, 2024);
  ASSERT_TRUE(Open("2024 입원 1"));
  TDataGridModel& dis = viewer_->DisModel();
  ASSERT_EQ(dis.Columns()[1].FieldName, "ENAME");
  EXPECT_EQ(CellText(dis, 0, 1), "Gastritis, unspecified");
  // A width that differs from the designed one, so that finding it again proves it was stored and
  // read back.
  dis.SetColumnWidth(1, 150);
  viewer_->close();
  const TIniFile ini(TRViewIniFileName);
  // Three columns in their designed order. The name column is saved as number 1 whichever language
  // it shows.
  EXPECT_EQ(ini.ReadString("GRID STATE", "dbgridDis_INDEXS", ""), "0000 0001 0002");
  EXPECT_EQ(ini.ReadString("GRID STATE", "dbgridDis_WIDTHS", ""), "0070 0150 0045");
  // Shown again: the name column where it was, as wide as it was.
  Run("0000001", 2024, 2024);
  EXPECT_EQ(dis.Columns()[1].FieldName, "ENAME");
  EXPECT_EQ(dis.Columns()[1].Width, 150);
}

// The setting changes between opening and closing, so the grid still shows KNAME when the layout
// is saved while the setting already says English. The saved state must describe the column by its
// place and not by the field the setting now names.
TEST_F(DemoTRView, TheNameColumnKeepsItsPlaceWhenTheClinicChangesLanguageMeanwhile) {
  TIniFile(TRViewIniFileName).EraseSection("GRID STATE");
  Run("0000001", 2024, 2024);
  ASSERT_EQ(viewer_->DisModel().Columns()[1].FieldName, "KNAME");
  viewer_->DisModel().SetColumnWidth(1, 150);
  // The configuration dialog switches to English names while the viewer is open, no visit opened.
  HospitalInfo().DiseaseNameKorean = false;
  viewer_->close();
  const TIniFile ini(TRViewIniFileName);
  EXPECT_EQ(ini.ReadString("GRID STATE", "dbgridDis_INDEXS", ""), "0000 0001 0002");
  EXPECT_EQ(ini.ReadString("GRID STATE", "dbgridDis_WIDTHS", ""), "0070 0150 0045");
  Run("0000001", 2024, 2024);
  // The new language takes effect at the next opening. The column changes its field but keeps the
  // position and width saved for the Korean names.
  EXPECT_EQ(viewer_->DisModel().Columns()[1].FieldName, "ENAME");
  EXPECT_EQ(viewer_->DisModel().Columns()[1].Width, 150);
  EXPECT_EQ(viewer_->DisModel().Columns()[2].FieldName, "BSUSUL");
}

// Whether a disease is there already is decided by its whole code, not by a piece of text that
// happens to contain it.
TEST_F(DemoTRView, AWholeCodeIsCopiedUnlessTheFieldHoldsIt) {
  // A visit of its own with J00 and a diagnosis without a code.
  TOwned<TOmniConnection> connection = ConnectDemo();
  Execute(connection.get(), "INSERT INTO jso2023 (wno, cno, jsdate) VALUES (901, '0000001', '2023-12-30')");
  // The second diagnosis has no code. It must add no line to either memo in any of the cases
  // below.
  Execute(connection.get(),
          Utf8ToAnsi("INSERT INTO diso2023 (wno, ono, scode, discode, kname) VALUES (901, 0, "
                     "'J00', 'J00', '감기'), (901, 1, NULL, NULL, '코드 없음')"));
  struct TRemove {
    TOmniConnection* connection;
    // Runs at the end of the test whatever its outcome: the diagnoses of the visit go first, then
    // the visit itself.
    ~TRemove() {
      Execute(connection, "DELETE FROM diso2023 WHERE wno = 901");
      Execute(connection, "DELETE FROM jso2023 WHERE wno = 901");
    }
  } remove{connection.get()};
  // J00 inside J00.1 or AJ00 is another code, so the disease is copied. J00 counts as present with
  // or without brackets, and on a later line as well as on the first.
  const struct {
    const char* before;
    bool copied;
  } cases[] = {{"[J00.1] 급성 비인두염의 상세", true},
               {"[AJ00] 다른 병명", true},
               {"[J00] 감기", false},
               {"J00 감기", false},
               {"[R51] 두통\n[J00] 감기", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before);
    names_->setPlainText(QString::fromStdString(c.before));
    codes_->clear();
    // The search is repeated for each case because the copy closes the viewer, and a new search
    // also forgets the visits chosen before.
    Run("0000001", 2023, 2023);
    ASSERT_TRUE(Open("2023 외래 901"));
    viewer_->btnInputClick();
    const std::string names = names_->toPlainText().toStdString();
    const std::string expected = std::string(c.before) + (c.copied ? "\n[J00] 감기" : "");
    EXPECT_EQ(names, expected);
    // The code memo is empty in every case, yet it gets no code when the name memo already holds
    // the disease: the names decide for both.
    EXPECT_EQ(codes_->toPlainText().toStdString(), c.copied ? "[J00]" : "");
  }
}

// A chosen visit that can't lead to any stay must neither raise a message nor keep the visits
// chosen after it from being copied.
TEST_F(DemoTRView, AnInpatientVisitOfNoStayStopsNoCopy) {
  // An inpatient visit without its stay number, chosen before an outpatient visit.
  TOwned<TOmniConnection> connection = ConnectDemo();
  Execute(connection.get(), "INSERT INTO jsi2023 (wno, cno, jsdate) VALUES (902, '0000001', '2023-12-31')");
  struct TRemove {
    TOmniConnection* connection;
    ~TRemove() { Execute(connection, "DELETE FROM jsi2023 WHERE wno = 902"); }
  } remove{connection.get()};
  Run("0000001", 2023, 2023);
  ASSERT_TRUE(Open("2023 입원 902"));
  // The date comes from the visit's own record, so it shows even though there is no stay to take
  // the rest from.
  EXPECT_EQ(Label("lblJinryoDate"), "2023-12-31");
  EXPECT_TRUE(ColumnTexts(viewer_->DisModel(), 0).empty());
  ASSERT_TRUE(Open("2023 외래 1"));
  const std::vector<std::string> diagnoses = ColumnTexts(viewer_->DisModel(), 0);
  ASSERT_EQ(diagnoses.size(), 2u);
  viewer_->btnInputClick();
  Settle();
  // The text after the check is evaluated only when the check fails, so front() is not called on
  // an empty list.
  EXPECT_TRUE(script_->Shown().empty()) << script_->Shown().front();
  const QStringList codes = codes_->toPlainText().split('\n');
  ASSERT_EQ(codes.size(), 2) << codes_->toPlainText().toStdString();
  EXPECT_FALSE(viewer_->IsOpen());
}

TEST_F(DemoTRView, CtrlAInTheVisitListMarksEveryVisit) {
  Run("0000001", 2023, 2024);
  viewer_->activateWindow();
  QTableView* grid = viewer_->DbgridVisitDate();
  grid->setFocus();
  Settle();
  // The key press goes straight to the grid, so the test doesn't depend on the platform delivering
  // keyboard input.
  QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier);
  QApplication::sendEvent(grid, &press);
  Settle();
  // Seven is the number of visits patient 1 has in 2023 and 2024, both kinds together.
  EXPECT_EQ(viewer_->Marks().size(), 7u);
  TDataGridModel& visits = viewer_->VisitModel();
  for (int row = 0; row < visits.rowCount(); ++row) EXPECT_EQ(ImageOf(visits, row, 0), 13) << row;
  // The outpatient page names every value it shows, the received amount too.
  QStringList captions;
  // Collects the texts of all labels on the outpatient page, since the caption is looked for by
  // its text and not by a name.
  for (const QLabel* label : viewer_->Notebook()->widget(0)->findChildren<QLabel*>())
    captions << label->text();
  EXPECT_TRUE(captions.contains(QStringLiteral("영수액"))) << captions.join(' ').toStdString();
}

TEST_F(DemoTRView, TheSplittersComeBackWhereTheUserLeftThem) {
  TIniFile ini(TRViewIniFileName);
  ini.EraseSection("TrViewWindows");
  ini.UpdateFile();
  Run("0000001", 2024, 2024);
  auto* main = viewer_->findChild<QSplitter*>("splitMain");
  auto* details = viewer_->findChild<QSplitter*>("splitDetails");
  // The panel with the symptoms is itself a splitter, and the cast relies on that: side 0 holds
  // the symptoms and side 1 the memo.
  auto* symptoms = static_cast<QSplitter*>(viewer_->PanPhenom());
  ASSERT_NE(main, nullptr);
  ASSERT_NE(details, nullptr);
  // The user drags the three splitters; what they allow is what must come back.
  main->setSizes({main->sizes()[0] - 60, main->sizes()[1] + 60});
  const int total = details->sizes()[0] + details->sizes()[1] + details->sizes()[2];
  // The third part is whatever the first two leave, so rounding loses nothing: 600 would be split
  // into 100, 300 and 200.
  details->setSizes({total / 6, total / 2, total - total / 6 - total / 2});
  symptoms->setSizes({symptoms->sizes()[0] + 30, symptoms->sizes()[1] - 30});
  Settle();
  // The sizes are read back rather than taken from the calls above, as a splitter may adjust what
  // it is given to the limits of its panels.
  const QList<int> mainSizes = main->sizes();
  const QList<int> detailSizes = details->sizes();
  const int memo = symptoms->sizes()[1];
  viewer_->close();
  // A new viewer has no sizes in memory, so whatever comes back must have gone through the file.
  // The old one is destroyed here, so its splitters have to be looked up again.
  viewer_ = std::make_unique<TfmTRView>();
  Run("0000001", 2024, 2024);
  main = viewer_->findChild<QSplitter*>("splitMain");
  details = viewer_->findChild<QSplitter*>("splitDetails");
  symptoms = static_cast<QSplitter*>(viewer_->PanPhenom());
  EXPECT_EQ(main->sizes()[0], mainSizes[0]);
  EXPECT_EQ(details->sizes(), detailSizes);
  EXPECT_EQ(symptoms->sizes()[1], memo);
}

// One value is negative and the other wider than any window here. Both must be replaced by the
// defaults, so that no panel opens squeezed to nothing.
TEST_F(DemoTRView, StoredSizesNoDragGivesAreTakenAsTheDefaults) {
  // Every panel of the viewer is there after an opening whatever the file holds for its size.
  for (const char* stored : {"-40", "99999"}) {
    SCOPED_TRACE(stored);
    {
      TIniFile ini(TRViewIniFileName);
      for (const char* key : {"widPAST", "heiPhe", "heiDis", "heiTr", "mnoWid"})
        ini.WriteString("TrViewWindows", key, stored);
      ini.UpdateFile();
    }
    // A new viewer for each value, so that sizes kept by the last one can't hide what is read from
    // the file.
    viewer_ = std::make_unique<TfmTRView>();
    Run("0000001", 2024, 2024);
    Settle();
    const auto* main = viewer_->findChild<QSplitter*>("splitMain");
    const auto* details = viewer_->findChild<QSplitter*>("splitDetails");
    const auto* symptoms = static_cast<QSplitter*>(viewer_->PanPhenom());
    ASSERT_NE(main, nullptr);
    ASSERT_NE(details, nullptr);
    for (const QSplitter* split : {main, details, symptoms}) {
      for (const int size : split->sizes()) EXPECT_GT(size, 20) << split->objectName().toStdString();
    }
    // Half the window is the default width of the visit list, the same as when nothing is stored.
    EXPECT_EQ(main->sizes()[0], viewer_->width() / 2);
    viewer_->close();
  }
  // A side the user dragged shut stays shut.
  {
    TIniFile ini(TRViewIniFileName);
    // Zero is a size a drag can really give, so it is kept and not replaced like the two values
    // above.
    ini.WriteString("TrViewWindows", "mnoWid", "0");
    ini.UpdateFile();
  }
  viewer_ = std::make_unique<TfmTRView>();
  Run("0000001", 2024, 2024);
  Settle();
  EXPECT_EQ(static_cast<QSplitter*>(viewer_->PanPhenom())->sizes()[1], 0);
}

// Runs without the fixture, so it sees the name the program itself sets and not the test file.
TEST(TRViewTexts, TheViewersFileLiesBesideTheExecutableUnderItsName) {
  // The test program has no extension: its name and ".INI".
  EXPECT_EQ(TRViewIniFileName, ExeFileName() + ".INI");
  EXPECT_EQ(IniFilePath(TRViewIniFileName), ExeFileName() + ".INI") << "not in the Windows folder";
  EXPECT_NE(TRViewIniFileName, IniFileName());
}

// The sizes are set in a window larger than the designed one. Applied to the smaller window first,
// they would be squeezed and then stretched, so they have to be right once the window has its
// final size.
TEST_F(DemoTRView, TheSizesComeBackInAWindowTheUserMadeLarger) {
  TIniFile ini(TRViewIniFileName);
  ini.EraseSection("TrViewWindows");
  // Without a stored position the first opening uses the designed size, and the resize below is
  // what gets saved.
  ini.EraseSection("CURRENT POSITION");
  ini.UpdateFile();
  Run("0000001", 2024, 2024);
  viewer_->resize(1300, 760);
  Settle();
  auto* main = viewer_->findChild<QSplitter*>("splitMain");
  auto* details = viewer_->findChild<QSplitter*>("splitDetails");
  auto* symptoms = static_cast<QSplitter*>(viewer_->PanPhenom());
  ASSERT_NE(main, nullptr);
  ASSERT_NE(details, nullptr);
  // Fixed sizes for one side, with the rest given to the other: the sums stay what the splitters
  // already had.
  main->setSizes({300, main->sizes()[0] + main->sizes()[1] - 300});
  const int total = details->sizes()[0] + details->sizes()[1] + details->sizes()[2];
  details->setSizes({120, 100, total - 220});
  symptoms->setSizes({symptoms->sizes()[0] + symptoms->sizes()[1] - 150, 150});
  Settle();
  const QList<int> mainSizes = main->sizes();
  const QList<int> detailSizes = details->sizes();
  const QList<int> symptomSizes = symptoms->sizes();
  viewer_->close();
  // The window's own size is applied after the splitters' on opening.
  viewer_ = std::make_unique<TfmTRView>();
  Run("0000001", 2024, 2024);
  Settle();
  main = viewer_->findChild<QSplitter*>("splitMain");
  details = viewer_->findChild<QSplitter*>("splitDetails");
  symptoms = static_cast<QSplitter*>(viewer_->PanPhenom());
  EXPECT_EQ(viewer_->size(), QSize(1300, 760));
  EXPECT_EQ(main->sizes(), mainSizes);
  EXPECT_EQ(details->sizes(), detailSizes);
  EXPECT_EQ(symptoms->sizes(), symptomSizes);
}

// Codes without a text give an empty string rather than an error. The copayment text also depends
// on the visit date: 2000-06-30 is the last day with 70 and 2000-07-01 the first with 65.
TEST(TRViewTexts, HeaderCodes) {
  EXPECT_EQ(AnsiToUtf8(ChojaeText("1")), "초진");
  EXPECT_EQ(AnsiToUtf8(ChojaeText("3")), "");
  EXPECT_EQ(AnsiToUtf8(UdeptText("7")), "재해");
  EXPECT_EQ(AnsiToUtf8(UdeptText("8")), "");
  EXPECT_EQ(AnsiToUtf8(UdeptText("")), "");
  EXPECT_EQ(AnsiToUtf8(JjgubunText("4", "2000-06-30")), "70세이상 정액");
  EXPECT_EQ(AnsiToUtf8(JjgubunText("4", "2000-07-01")), "65세이상 정액");
  EXPECT_EQ(AnsiToUtf8(JjgubunText("5", "2000-07-01")), "");
}

// The cases sit at the edges of the accepted items: 1003 is an exam and 1004 is not, 1101 is and
// 1100 is not. "901" fails where "0901" passes, so the item is compared as text, leading zero
// included.
TEST(TRViewTexts, ExamItems) {
  const struct {
    const char* item;
    bool exam;
  } cases[] = {{"1001", true}, {"1003", true}, {"1004", false}, {"0901", true}, {"0902", true},
               {"1101", true}, {"1103", true}, {"1100", false}, {"901", false}};
  for (const auto& c : cases) EXPECT_EQ(IsExamItem(c.item), c.exam) << c.item;
}

// The number results share one panel and the findings have another. A panel without content is
// hidden and the form shrinks by its height, so one filled number result is enough to keep the
// first panel.
TEST(TRViewTexts, TheResultsShowOnlyThePanelsThatHaveResults) {
  const struct {
    const char* sres1;
    const char* sres2;
    const char* mres;
    bool numbers;
    bool findings;
    const char* shown1;
    const char* shown2;
    const char* memo;
  } cases[] = {{"혈색소\r\n13.5", "", "", true, false, "혈색소 13.5", "", ""},
               {"", "백혈구\n6,500\r7", "", true, false, "", "백혈구 6,500 7", ""},
               {"", "", "소견 없음", false, true, "", "", "소견 없음"},
               {"혈색소 11.2", "", "경미한\r\n빈혈", true, true, "혈색소 11.2", "", "경미한\n빈혈"}};
  // Any kind of line break in a number result becomes one blank, as it is shown in a one-line
  // field: "6,500\r7" reads "6,500 7". The findings go into a memo and keep theirs.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sres1 + std::string("/") + c.sres2 + "/" + c.mres);
    TModalScript script;
    TfmRslt form;
    // Taken before the results are shown, because showing them is what shrinks the form.
    const int height = form.height();
    script.OnDialog<TfmRslt>([&](TfmRslt& shown) {
      // Visibility is asked relative to the form, which gives the panel's own state apart from
      // whether the form is on screen.
      EXPECT_EQ(shown.MePanel1()->isVisibleTo(&shown), c.numbers);
      EXPECT_EQ(shown.MePanel4()->isVisibleTo(&shown), c.findings);
      int expected = height;
      if (!c.numbers) expected -= shown.MePanel1()->height();
      if (!c.findings) expected -= shown.MePanel4()->height();
      EXPECT_EQ(shown.height(), expected) << "each hidden panel's height taken off";
      EXPECT_EQ(shown.EditSRES1()->text().toStdString(), c.shown1) << "a line break is one blank";
      EXPECT_EQ(shown.EditSRES2()->text().toStdString(), c.shown2);
      EXPECT_EQ(shown.MemoMRES()->toPlainText().toStdString(), c.memo) << "the findings keep their lines";
      return mrOk;
    });
    // The order of the arguments matters: exam name, first result, exam item, findings, second
    // result.
    ShowTestResults(form, Utf8ToAnsi("일반혈액검사"), Utf8ToAnsi(c.sres1), "0901", Utf8ToAnsi(c.mres),
                    Utf8ToAnsi(c.sres2));
  }
  TModalScript script;
  TfmRslt form;
  // A code padded by its column is the same exam.
  for (const char* padded : {"1001 ", " 0901", "1101  "}) {
    SCOPED_TRACE(padded);
    // Proves that the form came up: without the flag, a call that showed nothing would pass
    // unnoticed.
    bool shown = false;
    script.OnDialog<TfmRslt>([&shown](TfmRslt&) {
      shown = true;
      return mrOk;
    });
    ShowTestResults(form, "X", "1", padded, "", "");
    EXPECT_TRUE(shown);
  }
  // The three refusals in turn: 1004 is no exam even though it has a result, 1001 is an exam with
  // all results empty, and an empty item means no prescription, whatever result is passed with it.
  script.OnBox(RsltNotExam, mrOk);
  ShowTestResults(form, "X", "1", "1004 ", "", "");
  script.OnBox(RsltNoResults, mrOk);
  ShowTestResults(form, "X", "", "1001", "", "");
  script.OnBox(RsltNoPrescription, mrOk);
  ShowTestResults(form, "X", "1", "", "", "");
}

TEST(TRViewTexts, AnEmptyRangeListsNothing) {
  // With the first year after the last no SELECT is added, and just the closing ORDER BY is left.
  EXPECT_EQ(VisitListStatement("1", 2025, 2024, 3), "ORDER BY 1 DESC, 2 DESC\r\n");
}

}  // namespace
}  // namespace halvoy::test
