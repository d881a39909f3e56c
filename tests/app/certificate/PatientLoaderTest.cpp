// Filling a certificate: the patient's fields of one link group, the chart program's hand-over,
// the insurer, the doctor, code expansion, the lines of the diagnosis and symptom fields, the
// visit history's texts and the date picker's place; first on pages alone, then against the demo
// database.
#include <gtest/gtest.h>

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QTextBlock>
#include <QTextCursor>
#include <fstream>
#include <memory>

#include "app/certificate/CertificatePage.h"
#include "app/certificate/FillInConsts.h"
#include "app/certificate/PatientLoader.h"
#include "app/certificate/fields/FieldCtrls.h"
#include "app/foundation/ColumnCrypto.h"
#include "app/foundation/MDate.h"
#include "app/foundation/ProgramClock.h"
#include "app/foundation/TsQuery.h"
#include "platform/os/IniFile.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/DateTime.h"
#include "platform/ui/QtText.h"
#include "tests/app/certificate/CertificateTestSupport.h"
#include "tests/app/foundation/QueryTestBed.h"
#include "tests/demo/DemoBed.h"
#include "tests/platform/suite/SuiteBed.h"
#include "tests/support/TestEnv.h"
#include "tests/support/ui/Screenshot.h"

namespace halvoy::test {
namespace {

// Builds certificate pages from layout texts, runs the loader's functions on them and reads the
// fields back by kind and 1-based index. Layouts are written record by record where a test needs
// particular link groups or indices, and taken from the demo templates where a real form will do.
// Tests that need a page or an INI file build their own, so nothing filled in one carries over to
// the next. The pure rules (sex, age, runs of a line, picker position) are checked from tables of
// cases without a page.
String K(const char* utf8) { return Utf8ToAnsi(utf8); }

// Fixed, because ages are counted up to this day: the expected values in the age table hold for 1
// June 2026 only.
const TDateTime kToday = EncodeDate(2026, 6, 1);

// A page built from a layout text.
struct PageBed {
  explicit PageBed(const std::string& layout) {
    panel.resize(564, 830);
    page = std::make_unique<TCertificatePage>(panel, TClinicTexts{}, kToday);
    page->BuildPage(ReadLayoutText(layout));
  }
  // A missing field is reported as a failure even where the caller expects an empty text, because
  // the cast of a null control fails for both types. The failure is not fatal, so the rest of the
  // test still runs.
  String Text(Integer kind, Integer index = 1) const {
    const QWidget* control = page->Control(kind, index);
    if (const auto* edit = dynamic_cast<const TDIDOSEdit*>(control)) return edit->Text();
    if (const auto* memo = dynamic_cast<const TDIDOSMemo*>(control)) return memo->Text();
    ADD_FAILURE() << "no field of kind " << kind << " at " << index;
    return String();
  }
  // Unlike Text, this passes over a missing field without a report; a wrong kind or index shows
  // only when the text is read back.
  void SetText(Integer kind, Integer index, const String& text) {
    QWidget* control = page->Control(kind, index);
    if (auto* edit = dynamic_cast<TDIDOSEdit*>(control)) edit->SetText(text);
    if (auto* memo = dynamic_cast<TDIDOSMemo*>(control)) memo->SetText(text);
  }
  // Declared before the page, so the panel exists when the page is built on it and is destroyed
  // after it.
  QWidget panel;
  std::unique_ptr<TCertificatePage> page;
};

// The program's INI file with the chart program's sections, written as bytes.
struct IniBed {
  explicit IniBed(const std::string& utf8) : path(ArtifactPath("ini")) {
    // The stream is a temporary that closes at the end of this statement, so the whole file is on
    // disk before the INI object opens it. Binary mode keeps the CR LF ends as given.
    std::ofstream(path, std::ios::binary) << Utf8ToAnsi(utf8);
    ini = std::make_unique<TIniFile>(path.string());
  }
  std::filesystem::path path;
  std::unique_ptr<TIniFile> ini;
};

// Every value differs from the others, so a text that lands in the wrong field shows. Telephone
// and mobile differ for that reason, as do the patient's and the insured's numbers.
TPatientRow Row() {
  TPatientRow row;
  row.ChartNo = "0000042";
  row.Name = K("김환자");
  row.Gender = "F";
  row.RegiNum = "850101-2234567";
  row.Address = K("서울시 중구 1번지");
  row.InsurerCode = "11100011";
  row.InsurerName = K("서울강남지사");
  row.Telephone = "010-1234-5678";
  row.CardNumber = "12345678901";
  row.Insured = K("김보호");
  row.InsuredRegiNum = "550101-1234567";
  row.Mobile = "02-000-0042";
  return row;
}

// Chart number, name, telephone, birth date in group 1, with the kinds whose factories once wrote
// over the birth date's and telephone's digits: doctor, licence, visit date, stay dates,
// specialist and mobile fields, some in group 1 and with indices the birth and telephone kinds do
// not have.
std::string LinkedKindsLayout() {
  // The tag pair "0033", "1" puts a field in link group 1; the last two records carry no tag. Kind
  // 39 occurs three times and kind 38 twice, so that indices above 1 are in play while birth date
  // (7) and telephone (15) have only index 1.
  return LayoutOf({Record(1, 1, 100, 60, 90, 18, {"0033", "1"}),
                   Record(3, 2, 100, 84, 90, 18, {"0033", "1"}),
                   Record(39, 3, 100, 108, 90, 18, {"0033", "1"}),
                   Record(39, 4, 200, 108, 90, 18, {"0033", "1"}),
                   Record(39, 5, 300, 108, 90, 18, {"0033", "1"}),
                   Record(42, 6, 100, 132, 90, 18, {"0033", "1"}),
                   Record(43, 7, 200, 132, 90, 18, {"0033", "1"}),
                   Record(44, 8, 300, 132, 90, 18, {"0033", "1"}),
                   Record(7, 9, 100, 156, 90, 18, {"0033", "1"}),
                   Record(15, 10, 100, 180, 140, 18, {"0033", "1"}),
                   Record(40, 11, 100, 204, 90, 18, {"0033", "1"}),
                   Record(41, 12, 200, 204, 90, 18, {"0033", "1"}),
                   Record(38, 13, 100, 228, 140, 18, {"0033", "1"}),
                   Record(38, 14, 300, 228, 140, 18, {"0033", "1"}),
                   Record(19, 0, 250, 676, 100, 18),
                   Record(20, 0, 400, 676, 100, 18)});
}

TEST(PatientFill, EachKindIsFoundAtItsOwnLinkPosition) {
  PageBed bed(LinkedKindsLayout());
  TCertificatePage& page = *bed.page;
  // The birth date and telephone keep their own digits; the mobile field has its own position.
  EXPECT_EQ(page.Layout().LinkGroups.Text(1), "11000100001002");
  // Group 0 stands for no group and gives the first field of the kind. In group 1 two mobile
  // fields compete and the later one holds the position, hence index 2, the final digit of the
  // text above.
  for (Integer group : {0, 1}) {
    SCOPED_TRACE(group);
    EXPECT_EQ(LinkedControl(page, group, 7), page.Control(7, 1));
    EXPECT_EQ(LinkedControl(page, group, 15), page.Control(15, 1));
    EXPECT_EQ(LinkedControl(page, group, 38), group == 0 ? page.Control(38, 1) : page.Control(38, 2));
    // Kinds that join no group are never filled by a group.
    for (Integer kind : {19, 20, 39, 40, 41, 42, 43, 44}) EXPECT_EQ(LinkedControl(page, group, kind), nullptr);
  }
  // A group nothing joined names no field; neither does a kind absent from the page.
  EXPECT_EQ(LinkedControl(page, 2, 3), nullptr);
  EXPECT_EQ(LinkedControl(page, 0, 16), nullptr);

  // Filling by group 1 reaches only the mobile field the group points to, so the first stays
  // empty. The birth date has no column of its own in the row: it is worked out from the
  // registration number, 850101-2… giving 1985-01-01. The visit dates and the specialist field
  // stay empty although their records name group 1.
  FillPatient(page, 1, "1", Row(), TMDate(kToday));
  EXPECT_EQ(bed.Text(7), "1985-01-01");
  EXPECT_EQ(bed.Text(15), "010-1234-5678");
  EXPECT_EQ(bed.Text(38, 1), "");
  EXPECT_EQ(bed.Text(38, 2), "02-000-0042");
  for (Integer i = 1; i <= 3; ++i) EXPECT_EQ(bed.Text(39, i), "") << i;
  EXPECT_EQ(bed.Text(40), "");
}

TEST(PatientFill, TheCurrentGroupChoosesThePersonsFields) {
  PageBed bed(DemoTemplate("sogyeon.did"));  // patient in group 1, guardian in group 2
  TCertificatePage& page = *bed.page;
  const TPatientRow row = Row();
  // With group 0 each kind's first field is filled, which here are the patient's; the guardian's
  // second name and number fields must stay empty.
  FillPatient(page, 0, "2", row, TMDate(kToday));
  EXPECT_EQ(bed.Text(1), row.ChartNo);
  EXPECT_EQ(bed.Text(3, 1), row.Name);
  EXPECT_EQ(bed.Text(16, 1), row.RegiNum);
  EXPECT_EQ(bed.Text(9), row.InsurerCode);
  EXPECT_EQ(bed.Text(10), row.InsurerName);
  EXPECT_EQ(bed.Text(3, 2), "");
  EXPECT_EQ(bed.Text(16, 2), "");

  // Without this the patient's fields would still hold the first fill, and the checks below that
  // group 2 leaves them alone would fail.
  page.ClearFields(false, "2026-06-01");
  TPatientRow guardian = row;
  guardian.ChartNo = "0000043";
  guardian.Name = K("김보호자");
  guardian.RegiNum = "550101-1234567";
  FillPatient(page, 2, "2", guardian, TMDate(kToday));
  // The guardian's group has no chart-number or insurer field: those kinds are skipped.
  EXPECT_EQ(bed.Text(3, 2), guardian.Name);
  EXPECT_EQ(bed.Text(16, 2), guardian.RegiNum);
  for (const auto& [kind, index] : std::vector<std::pair<Integer, Integer>>{{1, 1}, {3, 1}, {16, 1}, {9, 1}, {10, 1}})
    EXPECT_EQ(bed.Text(kind, index), "") << kind;
}

TEST(PatientFill, TemplateFourTakesItsFirstAddressWhateverTheGroup) {
  // The first address is in group 1, the second in group 2 beside the only name field.
  const std::string layout = LayoutOf({Record(6, 1, 100, 60, 400, 36, {"0033", "1"}),
                                       Record(3, 2, 100, 100, 90, 18, {"0033", "2"}),
                                       Record(6, 3, 100, 130, 400, 36, {"0033", "2"})});
  for (const char* code : {"4", "5"}) {
    SCOPED_TRACE(code);
    PageBed bed(layout);
    // The current group is 2 for both codes. Code "4" still writes the address to index 1, while
    // "5" follows the group to index 2; the name goes by the group either way.
    FillPatient(*bed.page, 2, code, Row(), TMDate(kToday));
    EXPECT_EQ(bed.Text(3), Row().Name);
    EXPECT_EQ(bed.Text(6, 1), String(code) == "4" ? Row().Address : String());
    EXPECT_EQ(bed.Text(6, 2), String(code) == "4" ? String() : Row().Address);
  }
}

TEST(PatientFill, SexAgeAndBirthDate) {
  const struct {
    const char* gender;
    const char* sex;
  } sexes[] = {{"M", "남"}, {"F", "여"}, {"m", "ER"}, {"f", "ER"}, {"", "ER"}, {"X", "ER"}, {"MF", "ER"}};
  // Only a single capital M or F is accepted; a small letter, an empty text or a longer one gives
  // "ER".
  for (const auto& c : sexes) EXPECT_EQ(SexText(c.gender), K(c.sex)) << c.gender;

  const TMDate today(kToday);
  const struct {
    const char* regi;
    const char* birth;
    const char* age;
  } numbers[] = {
      {"850101-1234567", "1985-01-01", "41"},
      {"240601-3012345", "2024-06-01", "2"},
      {"250801-4012345", "2025-08-01", "10개월"},
      {"260520-3012345", "2026-05-20", "12일"},
      {"000229-3012345", "2000-02-29", "26"},
      {"991231-1234567", "1999-12-31", "26"},
      {"851345-1234567", "", "Err"},  // month 13
      {"850230-1234567", "", "Err"},  // 30 February
      {"850001-1234567", "", "Err"},  // month 0
      {"850100-1234567", "", "Err"},  // day 0
      {"8501", "", "Err"},
      {"85a101-1234567", "", "Err"},
      {"", "", ""},
  };
  // The digit after the hyphen settles the century: 1 gives 1985, 3 and 4 give the 2000s. Years
  // count only once the birthday is reached, so 1999-12-31 is 26 and 2024-06-01 is 2 on the day
  // itself. Below one year the age carries a unit: 2025-08-01 is 10 months and 2026-05-20 is 12
  // days. An impossible or cut-off number gives "Err" and no birth date, but an empty number
  // leaves both empty.
  for (const auto& c : numbers) {
    const TBirthAndAge result = BirthAndAgeOf(c.regi, today);
    EXPECT_EQ(result.BirthDate, c.birth) << c.regi;
    EXPECT_EQ(result.Age, K(c.age)) << c.regi;
  }
}

TEST(PatientFill, TheChartProgramsDiagnoses) {
  // Count covers entries 0 to 4. Entry 2 repeats J00 and entry 3 does not exist, so J00, I10 and
  // K29.7 remain, in file order.
  IniBed bed(
      "[patient]\r\ncno=0000001\r\n"
      "[Disease]\r\nCount=5\r\n"
      "CODE0=J00\r\nKOREAN0=급성 비인두염\r\nENGLISH0=Acute nasopharyngitis\r\n"
      "code1=I10\r\nkorean1=고혈압\r\nenglish1=Hypertension\r\n"
      "CODE2=J00\r\nKOREAN2=급성 비인두염\r\nENGLISH2=Acute nasopharyngitis\r\n"
      "CODE4=K29.7\r\nKOREAN4=위염\r\nENGLISH4=Gastritis\r\n");
  EXPECT_EQ(HandOverChartNo(*bed.ini), "0000001");
  TFillInOptions options;
  options.DiseaseNameKorean = true;
  // Keys are read whatever their case; the repeated entry 2 and the missing entry 3 are passed over.
  std::vector<THandOverDiagnosis> diagnoses = HandOverDiagnoses(*bed.ini, options);
  ASSERT_EQ(diagnoses.size(), 3u);
  EXPECT_EQ(diagnoses[0].Code, "J00");
  EXPECT_EQ(diagnoses[0].Name, K("급성 비인두염"));
  EXPECT_EQ(diagnoses[1].Code, "I10");
  EXPECT_EQ(diagnoses[1].Name, K("고혈압"));
  EXPECT_EQ(diagnoses[2].Code, "K29.7");
  options.DiseaseNameKorean = false;
  EXPECT_EQ(HandOverDiagnoses(*bed.ini, options)[1].Name, "Hypertension");
  // Main disease only keeps the first entry, whatever the count says.
  options.MainDiseaseOnly = true;
  diagnoses = HandOverDiagnoses(*bed.ini, options);
  ASSERT_EQ(diagnoses.size(), 1u);
  EXPECT_EQ(diagnoses[0].Code, "J00");

  // A damaged section: a count far past its entries, or none, or no number.
  for (const char* section : {"[DISEASE]\r\nCOUNT=2147483647\r\nCODE0=I10\r\nENGLISH0=Hypertension\r\n",
                              "[DISEASE]\r\nCOUNT=-3\r\nCODE0=I10\r\n", "[DISEASE]\r\nCOUNT=many\r\nCODE0=I10\r\n",
                              "[PATIENT]\r\nCNO=1\r\n"}) {
    IniBed damaged(section);
    const std::vector<THandOverDiagnosis> taken = HandOverDiagnoses(*damaged.ini, TFillInOptions{});
    // The huge count must still end with the one entry that exists. A negative or unreadable count
    // takes nothing, even though CODE0 is there. The name comes from the ENGLISH key, the only one
    // in the section.
    if (std::string(section).find("2147483647") != std::string::npos) {
      ASSERT_EQ(taken.size(), 1u);
      EXPECT_EQ(taken[0].Name, "Hypertension");
    } else {
      EXPECT_TRUE(taken.empty()) << section;
    }
  }
  IniBed none("");
  EXPECT_EQ(HandOverChartNo(*none.ini), "");
}

TEST(PatientFill, RunsOfALine) {
  const struct {
    const char* line;
    std::vector<std::string> runs;
  } cases[] = {
      {"", {}},
      {"J00", {"J00"}},
      {"J00  I10", {"J00", "  ", "I10"}},
      {" J00 ", {" ", "J00", " "}},
      {"   ", {"   "}},
      {"a b  c   d", {"a", " ", "b", "  ", "c", "   ", "d"}},
  };
  for (const auto& c : cases) {
    // A line is cut wherever it changes between spaces and other characters, and the spaces are
    // kept as runs of their own. Joining the runs therefore gives the line back unchanged: "J00
    // I10" becomes "J00", two spaces and "I10".
    const std::vector<String> runs = SplitRuns(c.line);
    EXPECT_EQ(std::vector<std::string>(runs.begin(), runs.end()), c.runs) << c.line;
  }
}

std::string TwoDiagnosesLayout() {
  // Of the two fields of kind 11 the first holds the names and the second the codes; line n of one
  // belongs to line n of the other. Kind 12 holds the symptoms.
  return LayoutOf({Record(11, 1, 100, 200, 300, 80), Record(11, 2, 410, 200, 110, 80),
                   Record(12, 3, 100, 290, 400, 60), Record(0, 4, 100, 360, 400, 60),
                   Record(0, 5, 100, 430, 400, 60, {"0038"})});
}

void CaretToLine(QPlainTextEdit& memo, int line) {
  // Lines count from 0 and the line must exist. A block is the text between two line ends, however
  // it wraps on screen.
  QTextCursor cursor(memo.document()->findBlockByNumber(line));
  memo.setTextCursor(cursor);
}

TEST(PatientFill, DeletingALineKeepsNamesAndCodesTogether) {
  PageBed bed(TwoDiagnosesLayout());
  TCertificatePage& page = *bed.page;
  bed.SetText(11, 1, K("감기\n고혈압\n위염\n요통"));
  bed.SetText(11, 2, "J00\nI10\nK29.7\nM54.5");
  bed.SetText(12, 1, K("두통\n발열\n기침"));
  auto* names = page.Field<TDIDOSDiag>(11, 1);
  CaretToLine(*names, 2);
  DeleteDiagnosisLine(page, *names);
  EXPECT_EQ(bed.Text(11, 1), K("감기\n고혈압\n요통"));
  EXPECT_EQ(bed.Text(11, 2), "J00\nI10\nM54.5");
  // From the codes field, its last line: an empty last line stays, as in the desktop's memo.
  auto* codes = page.Field<TDIDOSDiag>(11, 2);
  CaretToLine(*codes, 2);
  DeleteDiagnosisLine(page, *codes);
  EXPECT_EQ(bed.Text(11, 1), K("감기\n고혈압\n"));
  EXPECT_EQ(bed.Text(11, 2), "J00\nI10\n");

  CaretToLine(*page.Field<TDIDOSPhenom>(12, 1), 1);
  DeleteSymptomLine(page);
  EXPECT_EQ(bed.Text(12), K("두통\n기침"));
  SelectAllDiagnoses(page);
  // Qt's selectedText puts U+2029 where the text has a line end. The trailing separator in both
  // expectations shows that the selection reaches the empty last line.
  const QChar separator(0x2029);
  EXPECT_EQ(names->textCursor().selectedText(), ToQString(K("감기")) + separator + ToQString(K("고혈압")) + separator);
  EXPECT_EQ(codes->textCursor().selectedText(), QString("J00") + separator + "I10" + separator);
  SelectAllSymptoms(page);
  EXPECT_TRUE(page.Field<TDIDOSPhenom>(12, 1)->textCursor().hasSelection());
  DeleteAllDiagnoses(page);
  DeleteAllSymptoms(page);
  EXPECT_EQ(bed.Text(11, 1), "");
  EXPECT_EQ(bed.Text(11, 2), "");
  EXPECT_EQ(bed.Text(12), "");

  // Lines added as a list adds them: after the last, into an empty last line.
  auto* memo = page.Field<TDIDOSDiag>(11, 2);
  AddMemoLine(*memo, "J00");
  AddMemoLine(*memo, "I10");
  EXPECT_EQ(bed.Text(11, 2), "J00\nI10");
  memo->SetText("J00\n");
  AddMemoLine(*memo, "I10");
  EXPECT_EQ(bed.Text(11, 2), "J00\nI10");
}

std::string StayLayout() {
  // Kinds 39 and 42 occur twice, so the test can tell filling every field of a kind from filling
  // the first. Kinds 1, 8, 11 and 26 serve as the focused field.
  return LayoutOf({Record(1, 1, 100, 60, 90, 18, {"0033", "1"}), Record(16, 2, 100, 84, 140, 18, {"0033", "1"}),
                   Record(8, 3, 100, 108, 90, 18), Record(39, 4, 100, 132, 90, 18),
                   Record(39, 5, 200, 132, 90, 18), Record(42, 6, 100, 156, 90, 18),
                   Record(43, 7, 200, 156, 90, 18), Record(44, 8, 300, 156, 60, 18),
                   Record(42, 9, 100, 180, 90, 18), Record(11, 10, 100, 200, 300, 80),
                   Record(26, 0, 350, 620, 100, 18)});
}

TEST(PatientFill, TheVisitHistorysTexts) {
  struct TCase {
    const char* what;
    bool outpatient;
    Integer count;
    bool discharged;
    std::vector<std::string> visit, admission, discharge, stay;
  };
  // Admission, discharge and days of stay, separated by hyphens; the dates use dots, so they are
  // not split themselves.
  const std::string inpatient = "2026.03.02-2026.03.09-8";
  const TCase cases[] = {
      {"inpatient, discharged", false, 1, true, {"", ""}, {"2026.03.02", "2026.03.02"}, {"2026.03.09"}, {"8"}},
      {"inpatient, still admitted", false, 1, false, {"", ""}, {"2026.03.02", "2026.03.02"}, {""}, {"8"}},
      {"inpatient, no visit chosen", false, 0, true, {"", ""}, {"", ""}, {""}, {""}},
      {"outpatient", true, 2, true, {inpatient, inpatient}, {"", ""}, {""}, {""}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    PageBed bed(StayLayout());
    // No field has the focus here, so only the date and stay fields can change. An inpatient text
    // is split over kinds 42, 43 and 44, and while the patient is still admitted the discharge
    // stays blank though the 8 days are written. An outpatient text goes unsplit into both visit
    // fields. A count of 0 writes nothing.
    InsertHistoryText(*bed.page, nullptr, inpatient, c.outpatient, c.count, c.discharged);
    for (std::size_t i = 0; i < c.visit.size(); ++i) EXPECT_EQ(bed.Text(39, Integer(i) + 1), c.visit[i]);
    for (std::size_t i = 0; i < c.admission.size(); ++i) EXPECT_EQ(bed.Text(42, Integer(i) + 1), c.admission[i]);
    EXPECT_EQ(bed.Text(43), c.discharge[0]);
    EXPECT_EQ(bed.Text(44), c.stay[0]);
  }
  // Fewer pieces leave the later kinds as they were.
  PageBed bed(StayLayout());
  bed.SetText(44, 1, "x");
  InsertHistoryText(*bed.page, nullptr, "2026.03.02", false, 1, true);
  EXPECT_EQ(bed.Text(42), "2026.03.02");
  EXPECT_EQ(bed.Text(44), "x");

  // The focused field takes the text: a date field whole, a memo at its caret; a chart number never.
  bed.SetText(11, 1, K("감기"));
  auto* memo = bed.page->Field<TDIDOSDiag>(11, 1);
  // The text goes in at the caret, so the caret is moved behind the existing word first. The count
  // of 0 in this and the following calls keeps the other date fields out of it.
  memo->moveCursor(QTextCursor::End);
  InsertHistoryText(*bed.page, memo, " 2026-03-02", true, 0, true);
  EXPECT_EQ(bed.Text(11), K("감기 2026-03-02"));
  InsertHistoryText(*bed.page, bed.page->Control(8, 1), "2026-03-02", true, 0, true);
  EXPECT_EQ(bed.Text(8), "2026-03-02");
  InsertHistoryText(*bed.page, bed.page->Control(1, 1), "2026-03-02", true, 0, true);
  EXPECT_EQ(bed.Text(1), "");
  InsertHistoryText(*bed.page, bed.page->Control(26, 1), "2026-03-05", true, 0, true);
  EXPECT_EQ(bed.Text(26), "2026-03-05");
}

TEST(PatientFill, WhereTheDatePickerOpens) {
  const QSize screen(1000, 700);
  const QSize picker(200, 180);
  const struct {
    const char* what;
    QRect field;
    QPoint at;
  } cases[] = {
      {"room everywhere", QRect(100, 100, 90, 18), QPoint(100, 118)},
      {"just fits right", QRect(710, 100, 90, 18), QPoint(710, 118)},
      {"near the right edge", QRect(711, 100, 90, 18), QPoint(511, 118)},
      {"just fits below", QRect(100, 482, 90, 18), QPoint(100, 500)},
      {"near the bottom", QRect(100, 483, 90, 18), QPoint(100, 303)},
      {"both", QRect(900, 650, 90, 18), QPoint(700, 470)},
  };
  // The picker opens at the field's left edge and just under it: 100 + 18 = 118. It moves left by
  // its own width once the field's right edge plus the picker passes the screen: 800 + 200 = 1000
  // fits, 801 + 200 does not, so x is 711 - 200 = 511. Below, 500 + 180 = 680 is the last that
  // fits, 20 short of the screen's height; one more and it opens above the field, at 483 - 180 =
  // 303.
  for (const auto& c : cases) EXPECT_EQ(DatePickerPosition(c.field, picker, screen), c.at) << c.what;
}

TEST(PatientFill, WhatTheViewersNeedToNameThePatient) {
  PageBed both(StayLayout());
  // A page with a chart-number field needs that number, and a registration number does not stand
  // in for it. Only a page without such a field asks for the registration number instead, and a
  // page with neither gives no notice.
  EXPECT_EQ(PatientKeyNotice(*both.page), MsgChartNoMissing);
  both.SetText(16, 1, "850101-1234567");
  EXPECT_EQ(PatientKeyNotice(*both.page), MsgChartNoMissing) << "the chart number decides when there is one";
  both.SetText(1, 1, "0000001");
  EXPECT_EQ(PatientKeyNotice(*both.page), "");
  EXPECT_EQ(FirstChartNo(*both.page), "0000001");
  EXPECT_EQ(FirstRegiNum(*both.page), "850101-1234567");

  PageBed regiOnly(LayoutOf({Record(16, 1, 100, 84, 140, 18)}));
  EXPECT_EQ(PatientKeyNotice(*regiOnly.page), MsgPatientInfoMissing);
  regiOnly.SetText(16, 1, "850101-1234567");
  EXPECT_EQ(PatientKeyNotice(*regiOnly.page), "");
  PageBed neither(LayoutOf({Record(3, 1, 100, 84, 90, 18)}));
  EXPECT_EQ(PatientKeyNotice(*neither.page), "");
  // A page without the field gives an empty text, the same as an empty field.
  EXPECT_EQ(FirstChartNo(*neither.page), "");
}

TEST(PatientFill, TheDoctorGoesIntoEveryDoctorField) {
  PageBed bed(DemoTemplate("admcert.did"));
  // No link group is passed: the doctor's kinds join none. The four values go to kinds 19, 20, 40
  // and 41 in the order given, and reading them back also fails if the template lacks one of those
  // kinds.
  FillDoctor(*bed.page, K("김진료"), "12345", "987", K("내과"));
  EXPECT_EQ(bed.Text(19), K("김진료"));
  EXPECT_EQ(bed.Text(20), "12345");
  EXPECT_EQ(bed.Text(40), "987");
  EXPECT_EQ(bed.Text(41), K("내과"));
}

}  // namespace
}  // namespace halvoy::test
