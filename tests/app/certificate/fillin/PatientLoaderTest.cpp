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
#include <map>
#include <memory>
#include <set>

#include "app/certificate/fillin/FillInConsts.h"
#include "app/certificate/fillin/PatientLoader.h"
#include "app/certificate/page/CertificatePage.h"
#include "app/certificate/page/fields/FieldCtrls.h"
#include "app/foundation/db/ColumnCrypto.h"
#include "app/foundation/db/TsQuery.h"
#include "app/foundation/routines/InputAndShell.h"
#include "app/foundation/routines/MDate.h"
#include "app/foundation/routines/ProgramClock.h"
#include "platform/os/IniFile.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/DateTime.h"
#include "platform/ui/QtText.h"
#include "tests/app/certificate/CertificateTestSupport.h"
#include "tests/app/foundation/db/QueryTestBed.h"
#include "tests/demo/DemoBed.h"
#include "tests/platform/suite/SuiteBed.h"
#include "tests/support/TestEnv.h"
#include "tests/support/ui/Screenshot.h"

namespace halvoy::test {
namespace {

// Ages and birthdays in the cases below are worked out against this day: 1985-01-01 gives 41 and
// 2025-08-01 gives ten months. Moving it breaks those expectations and those for the issue date
// 2026-06-01.
const TDateTime kLoaderToday = EncodeDate(2026, 6, 1);

// A page built from a layout text.
struct LoaderBed {
  explicit LoaderBed(const std::string& layout) {
    panel.resize(564, 830);
    page = std::make_unique<TCertificatePage>(panel, TClinicTexts{}, kLoaderToday);
    page->BuildPage(ReadLayoutText(layout));
  }
  // Indices count from 1 within a kind. A missing control and one that is neither edit nor memo
  // both fail the test here and read as empty, so the test goes on to its next check.
  String Text(Integer kind, Integer index = 1) const {
    const QWidget* control = page->Control(kind, index);
    if (const auto* edit = dynamic_cast<const TDIDOSEdit*>(control)) return edit->Text();
    if (const auto* memo = dynamic_cast<const TDIDOSMemo*>(control)) return memo->Text();
    ADD_FAILURE() << "no field of kind " << kind << " at " << index;
    return String();
  }
  // Writes as a user's typing would leave the field. Unlike Text, it reports no failure when the
  // page has no such edit or memo; a wrong kind or index shows up when the text is read back.
  void SetText(Integer kind, Integer index, const String& text) {
    QWidget* control = page->Control(kind, index);
    if (auto* edit = dynamic_cast<TDIDOSEdit*>(control)) edit->SetText(text);
    if (auto* memo = dynamic_cast<TDIDOSMemo*>(control)) memo->SetText(text);
  }
  // Declared before the page because the page is built on it: members are destroyed in reverse
  // order, so the page goes while its panel still exists.
  QWidget panel;
  std::unique_ptr<TCertificatePage> page;
};

// The program's INI file with the chart program's sections, written as bytes; each bed of a test
// has a file of its own.
struct IniBed {
  // The path takes the next number before anything is written. The stream is a temporary, closed
  // at the end of its statement, so the bytes are on disk before TIniFile opens the file. Binary
  // mode keeps the \r\n of the text as given.
  explicit IniBed(const std::string& utf8) : path(ArtifactPath("ini", std::to_string(++made))) {
    std::ofstream(path, std::ios::binary) << Utf8ToAnsi(utf8);
    ini = std::make_unique<TIniFile>(path.string());
  }
  std::filesystem::path path;
  std::unique_ptr<TIniFile> ini;
  // Shared by the beds of the whole process, so two beds alive in one test, such as a good and a
  // damaged INI file, do not write over each other.
  static inline int made = 0;
};

// A row with every field used below filled and with telephone and mobile numbers that differ, so a
// value landing in the wrong field shows in the comparison.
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
  // Kind 38 stands twice in group 1, as indices 1 and 2, and kind 39 three times. That is what
  // lets the test tell "first field of the kind" from "field the group names".
  return LayoutOf(
      {Record(1, 1, 100, 60, 90, 18, {"0033", "1"}), Record(3, 2, 100, 84, 90, 18, {"0033", "1"}),
       Record(39, 3, 100, 108, 90, 18, {"0033", "1"}), Record(39, 4, 200, 108, 90, 18, {"0033", "1"}),
       Record(39, 5, 300, 108, 90, 18, {"0033", "1"}), Record(42, 6, 100, 132, 90, 18, {"0033", "1"}),
       Record(43, 7, 200, 132, 90, 18, {"0033", "1"}), Record(44, 8, 300, 132, 90, 18, {"0033", "1"}),
       Record(7, 9, 100, 156, 90, 18, {"0033", "1"}), Record(15, 10, 100, 180, 140, 18, {"0033", "1"}),
       Record(40, 11, 100, 204, 90, 18, {"0033", "1"}), Record(41, 12, 200, 204, 90, 18, {"0033", "1"}),
       Record(38, 13, 100, 228, 140, 18, {"0033", "1"}), Record(38, 14, 300, 228, 140, 18, {"0033", "1"}),
       Record(19, 0, 250, 676, 100, 18), Record(20, 0, 400, 676, 100, 18)});
}

// Checks the lookup first and then the fill that rests on it, on one page where group 0 and group
// 1 lead to the same field for kinds 7 and 15 but to different ones for kind 38.
TEST(PatientFill, EachKindIsFoundAtItsOwnLinkPosition) {
  LoaderBed bed(LinkedKindsLayout());
  TCertificatePage& page = *bed.page;
  // The birth date and telephone keep their own digits; the mobile field has its own position.
  EXPECT_EQ(page.Layout().LinkGroups.Text(1), "11000100001002");
  // Group 0 resolves to the first field of a kind; group 1 goes by the digits above. The four 1s
  // fit the kinds 1, 3, 7 and 15 with one field apiece, and the closing 2 fits the second field of
  // kind 38.
  for (Integer group : {0, 1}) {
    SCOPED_TRACE(group);
    EXPECT_EQ(LinkedControl(page, group, 7), page.Control(7, 1));
    EXPECT_EQ(LinkedControl(page, group, 15), page.Control(15, 1));
    EXPECT_EQ(LinkedControl(page, group, 38), group == 0 ? page.Control(38, 1) : page.Control(38, 2));
    // Kinds that join no group are never filled by a group.
    for (Integer kind : {19, 20, 39, 40, 41, 42, 43, 44})
      EXPECT_EQ(LinkedControl(page, group, kind), nullptr);
  }
  // A group nothing joined names no field; neither does a kind absent from the page.
  EXPECT_EQ(LinkedControl(page, 2, 3), nullptr);
  // Kind 16 has no record in this layout, so even group 0, which needs no link digit, finds
  // nothing.
  EXPECT_EQ(LinkedControl(page, 0, 16), nullptr);

  // Filling by group 1 must reach the second mobile field and leave the first empty, in step with
  // the lookup above. The kind 39 fields carry the group's tag too, yet stay empty because that
  // kind joins no group.
  FillPatient(page, 1, "1", Row(), TMDate(kLoaderToday));
  EXPECT_EQ(bed.Text(7), "1985-01-01");
  EXPECT_EQ(bed.Text(15), "010-1234-5678");
  EXPECT_EQ(bed.Text(38, 1), "");
  EXPECT_EQ(bed.Text(38, 2), "02-000-0042");
  for (Integer i = 1; i <= 3; ++i) EXPECT_EQ(bed.Text(39, i), "") << i;
  EXPECT_EQ(bed.Text(40), "");
}

// Fills the same page twice, for the patient and then the guardian, and checks after each fill
// that the other person's fields were not touched.
TEST(PatientFill, TheCurrentGroupChoosesThePersonsFields) {
  LoaderBed bed(SampleLayout("sogyeon.did"));  // patient in group 1, guardian in group 2
  TCertificatePage& page = *bed.page;
  const TPatientRow row = Row();
  // Group 0 takes the first field of each kind, which on this page is the patient's, so the second
  // name and registration number must stay empty.
  FillPatient(page, 0, "2", row, TMDate(kLoaderToday));
  EXPECT_EQ(bed.Text(1), row.ChartNo);
  EXPECT_EQ(bed.Text(3, 1), row.Name);
  EXPECT_EQ(bed.Text(16, 1), row.RegiNum);
  EXPECT_EQ(bed.Text(9), row.InsurerCode);
  EXPECT_EQ(bed.Text(10), row.InsurerName);
  EXPECT_EQ(bed.Text(3, 2), "");
  EXPECT_EQ(bed.Text(16, 2), "");

  // Empties what the first fill wrote. Without this the blank checks at the end would find the
  // patient's old texts and say nothing about what group 2 wrote.
  page.ClearFields(false, "2026-06-01");
  TPatientRow guardian = row;
  guardian.ChartNo = "0000043";
  guardian.Name = K("김보호자");
  guardian.RegiNum = "550101-1234567";
  FillPatient(page, 2, "2", guardian, TMDate(kLoaderToday));
  // The guardian's group has no chart-number or insurer field: those kinds are skipped.
  EXPECT_EQ(bed.Text(3, 2), guardian.Name);
  EXPECT_EQ(bed.Text(16, 2), guardian.RegiNum);
  for (const auto& [kind, index] :
       std::vector<std::pair<Integer, Integer>>{{1, 1}, {3, 1}, {16, 1}, {9, 1}, {10, 1}})
    EXPECT_EQ(bed.Text(kind, index), "") << kind;
}

// The name follows the link group for both template codes; the address does not for code 4. The
// two address fields sit in groups 1 and 2, so the choice between them is visible.
TEST(PatientFill, TemplateFourTakesItsFirstAddressWhateverTheGroup) {
  const std::string layout =
      LayoutOf({Record(6, 1, 100, 60, 400, 36, {"0033", "1"}), Record(3, 2, 100, 100, 90, 18, {"0033", "2"}),
                Record(6, 3, 100, 130, 400, 36, {"0033", "2"})});
  for (const char* code : {"4", "5"}) {
    SCOPED_TRACE(code);
    // A new page for each code, so an address written for code 4 cannot be mistaken for one
    // written for code 5.
    LoaderBed bed(layout);
    FillPatient(*bed.page, 2, code, Row(), TMDate(kLoaderToday));
    EXPECT_EQ(bed.Text(3), Row().Name);
    // With group 2 chosen, code 4 still writes the address into index 1, while code 5 writes it
    // into index 2, the group's own field. The unused one must stay empty.
    EXPECT_EQ(bed.Text(6, 1), String(code) == "4" ? Row().Address : String());
    EXPECT_EQ(bed.Text(6, 2), String(code) == "4" ? String() : Row().Address);
  }
}

TEST(PatientFill, SexAgeAndBirthDate) {
  // The match is exact and on one capital letter: lower case, an empty text and "MF" give "ER"
  // rather than a guess.
  const struct {
    const char* gender;
    const char* sex;
  } sexes[] = {{"M", "남"}, {"F", "여"}, {"m", "ER"}, {"f", "ER"}, {"", "ER"}, {"X", "ER"}, {"MF", "ER"}};
  for (const auto& c : sexes) EXPECT_EQ(SexText(c.gender), K(c.sex)) << c.gender;

  const TMDate today(kLoaderToday);
  // The digit after the hyphen settles the century: 991231-1 is born in 1999, 000229-3 in 2000.
  // Age is in completed years, then months below one year, then days below one month: 2025-08-01
  // gives 10 months and 2026-05-20 gives 12 days on 2026-06-01. A birthday falling on that day
  // counts, so 2024-06-01 gives 2.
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
  // A number that is no date gives an empty birth date with the age "Err"; an empty number leaves
  // both empty, so a patient without a number is not shown as an error.
  for (const auto& c : numbers) {
    const TBirthAndAge result = BirthAndAgeOf(c.regi, today);
    EXPECT_EQ(result.BirthDate, c.birth) << c.regi;
    EXPECT_EQ(result.Age, K(c.age)) << c.regi;
  }
}

TEST(PatientFill, TheChartProgramsDiagnoses) {
  IniBed bed(
      "[patient]\r\ncno=0000001\r\n"
      "[Disease]\r\nCount=5\r\n"
      "CODE0=J00\r\nKOREAN0=급성 비인두염\r\nENGLISH0=Acute nasopharyngitis\r\n"
      "code1=I10\r\nkorean1=고혈압\r\nenglish1=Hypertension\r\n"
      "CODE2=J00\r\nKOREAN2=급성 비인두염\r\nENGLISH2=Acute nasopharyngitis\r\n"
      "CODE4=K29.7\r\nKOREAN4=위염\r\nENGLISH4=Gastritis\r\n");
  // The section and key are in lower case in this file and are still found.
  EXPECT_EQ(HandOverChartNo(*bed.ini), "0000001");
  TFillInOptions options;
  options.DiseaseNameKorean = true;
  // Keys are read whatever their case; the repeated entry 2 and the missing entry 3 are passed over.
  std::vector<THandOverDiagnosis> diagnoses = HandOverDiagnoses(*bed.ini, options);
  // Five entries are announced and four are present: 0, 1, 2 and 4. Entry 2 repeats the code J00,
  // which leaves J00, I10 and K29.7 in the file's order, and the gap at 3 does not end the
  // reading.
  ASSERT_EQ(diagnoses.size(), 3u);
  EXPECT_EQ(diagnoses[0].Code, "J00");
  EXPECT_EQ(diagnoses[0].Name, K("급성 비인두염"));
  EXPECT_EQ(diagnoses[1].Code, "I10");
  EXPECT_EQ(diagnoses[1].Name, K("고혈압"));
  EXPECT_EQ(diagnoses[2].Code, "K29.7");
  options.DiseaseNameKorean = false;
  EXPECT_EQ(HandOverDiagnoses(*bed.ini, options)[1].Name, "Hypertension");
  // With this option the list stops at the first diagnosis, J00, though the file holds more.
  options.MainDiseaseOnly = true;
  diagnoses = HandOverDiagnoses(*bed.ini, options);
  ASSERT_EQ(diagnoses.size(), 1u);
  EXPECT_EQ(diagnoses[0].Code, "J00");

  // A damaged section: a count far past its entries, or none, or no number.
  for (const char* section : {"[DISEASE]\r\nCOUNT=2147483647\r\nCODE0=I10\r\nENGLISH0=Hypertension\r\n",
                              "[DISEASE]\r\nCOUNT=-3\r\nCODE0=I10\r\n",
                              "[DISEASE]\r\nCOUNT=many\r\nCODE0=I10\r\n", "[PATIENT]\r\nCNO=1\r\n"}) {
    // The count comes from another program's file and may be anything. The largest 32-bit count
    // still yields the single entry that is there; a negative count, a word and a missing section
    // yield an empty list.
    IniBed damaged(section);
    const std::vector<THandOverDiagnosis> taken = HandOverDiagnoses(*damaged.ini, TFillInOptions{});
    // The four sections share one loop body; the huge count is recognised by its text because it
    // alone is expected to give an entry.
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

// Blanks and words alternate, and the runs joined again give the line unchanged. Code expansion
// depends on this: it can replace a word and keep the exact number of blanks around it.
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
    const std::vector<String> runs = SplitRuns(c.line);
    EXPECT_EQ(std::vector<std::string>(runs.begin(), runs.end()), c.runs) << c.line;
  }
}

// Of the two kind 11 fields the first takes names and the second codes, line for line. The second
// kind 0 field carries the tag "0038", and the expansion test finds that codes typed there stay as
// typed.
std::string TwoDiagnosesLayout() {
  return LayoutOf({Record(11, 1, 100, 200, 300, 80), Record(11, 2, 410, 200, 110, 80),
                   Record(12, 3, 100, 290, 400, 60), Record(0, 4, 100, 360, 400, 60),
                   Record(0, 5, 100, 430, 400, 60, {"0038"})});
}

// Lines count from 0, and the line must exist in the memo. The delete functions are given no line
// number, so the caret set here is what tells them which line is meant.
void CaretToLine(QPlainTextEdit& memo, int line) {
  QTextCursor cursor(memo.document()->findBlockByNumber(line));
  memo.setTextCursor(cursor);
}

// Runs one page through a chain of edits, so each step starts from the texts the step before left
// behind.
TEST(PatientFill, DeletingALineKeepsNamesAndCodesTogether) {
  LoaderBed bed(TwoDiagnosesLayout());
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
  // Qt gives a selection's line breaks as the paragraph separator U+2029, not as \n, so the
  // expected texts are joined with it. The separator at their end stands for the empty last line
  // left by the deletion.
  const QChar separator(0x2029);
  EXPECT_EQ(names->textCursor().selectedText(),
            ToQString(K("감기")) + separator + ToQString(K("고혈압")) + separator);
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
  // The first line goes into an empty memo without a blank line before it; the second starts a new
  // line.
  AddMemoLine(*memo, "J00");
  AddMemoLine(*memo, "I10");
  EXPECT_EQ(bed.Text(11, 2), "J00\nI10");
  // A text ending in a line break already has an empty last line. The new code fills that line, so
  // the result is "J00\nI10" with no gap between.
  memo->SetText("J00\n");
  AddMemoLine(*memo, "I10");
  EXPECT_EQ(bed.Text(11, 2), "J00\nI10");
}

// Two fields of kind 39 and two of kind 42 show that a history text reaches more than the first
// field of its kind.
std::string StayLayout() {
  return LayoutOf(
      {Record(1, 1, 100, 60, 90, 18, {"0033", "1"}), Record(16, 2, 100, 84, 140, 18, {"0033", "1"}),
       Record(8, 3, 100, 108, 90, 18), Record(39, 4, 100, 132, 90, 18), Record(39, 5, 200, 132, 90, 18),
       Record(42, 6, 100, 156, 90, 18), Record(43, 7, 200, 156, 90, 18), Record(44, 8, 300, 156, 60, 18),
       Record(42, 9, 100, 180, 90, 18), Record(11, 10, 100, 200, 300, 80), Record(26, 0, 350, 620, 100, 18)});
}

TEST(PatientFill, TheVisitHistorysTexts) {
  // The expected texts are by kind: visit is 39, admission 42, discharge 43 and stay 44, with one
  // entry for each field the layout has.
  struct TCase {
    const char* what;
    bool outpatient;
    Integer count;
    bool discharged;
    std::vector<std::string> visit, admission, discharge, stay;
  };
  // For an inpatient the text is cut at its hyphens into admission, discharge and length of stay;
  // 2 to 9 March counted with both ends is 8 days. The dates are written with dots, so they are
  // not cut themselves.
  const std::string inpatient = "2026.03.02-2026.03.09-8";
  // A patient still admitted gets the admission date and the days but a blank discharge date. With
  // a count of 0 the inpatient text goes nowhere. For an outpatient the text goes whole into both
  // visit fields, even with the discharged flag set.
  const TCase cases[] = {
      {"inpatient, discharged",
       false,
       1,
       true,
       {"", ""},
       {"2026.03.02", "2026.03.02"},
       {"2026.03.09"},
       {"8"}},
      {"inpatient, still admitted", false, 1, false, {"", ""}, {"2026.03.02", "2026.03.02"}, {""}, {"8"}},
      {"inpatient, no visit chosen", false, 0, true, {"", ""}, {"", ""}, {""}, {""}},
      {"outpatient", true, 2, true, {inpatient, inpatient}, {"", ""}, {""}, {""}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    LoaderBed bed(StayLayout());
    // The null pointer means that no field has the focus, so the kinds alone decide where the text
    // goes.
    InsertHistoryText(*bed.page, nullptr, inpatient, c.outpatient, c.count, c.discharged);
    for (std::size_t i = 0; i < c.visit.size(); ++i) EXPECT_EQ(bed.Text(39, Integer(i) + 1), c.visit[i]);
    for (std::size_t i = 0; i < c.admission.size(); ++i)
      EXPECT_EQ(bed.Text(42, Integer(i) + 1), c.admission[i]);
    EXPECT_EQ(bed.Text(43), c.discharge[0]);
    EXPECT_EQ(bed.Text(44), c.stay[0]);
  }
  // Fewer pieces leave the later kinds as they were.
  LoaderBed bed(StayLayout());
  // The marker shows the difference between "left alone" and "cleared": the text has one piece, so
  // nothing is there for the stay and the marker must survive.
  bed.SetText(44, 1, "x");
  InsertHistoryText(*bed.page, nullptr, "2026.03.02", false, 1, true);
  EXPECT_EQ(bed.Text(42), "2026.03.02");
  EXPECT_EQ(bed.Text(44), "x");

  // The focused field takes the text: a date field whole, a memo at its caret; a chart number never.
  bed.SetText(11, 1, K("감기"));
  auto* memo = bed.page->Field<TDIDOSDiag>(11, 1);
  // The insertion happens at the caret, so it is moved behind 감기 first; the leading blank in the
  // inserted text then separates the two.
  memo->moveCursor(QTextCursor::End);
  InsertHistoryText(*bed.page, memo, " 2026-03-02", true, 0, true);
  EXPECT_EQ(bed.Text(11), K("감기 2026-03-02"));
  InsertHistoryText(*bed.page, bed.page->Control(8, 1), "2026-03-02", true, 0, true);
  EXPECT_EQ(bed.Text(8), "2026-03-02");
  // The chart number identifies the patient, so a date inserted while that field has the focus
  // must leave it as it was.
  InsertHistoryText(*bed.page, bed.page->Control(1, 1), "2026-03-02", true, 0, true);
  EXPECT_EQ(bed.Text(1), "");
  InsertHistoryText(*bed.page, bed.page->Control(26, 1), "2026-03-05", true, 0, true);
  EXPECT_EQ(bed.Text(26), "2026-03-05");
}

// The picker opens at the field's lower left corner and turns to the left or upwards when it does
// not fit.
TEST(PatientFill, WhereTheDatePickerOpens) {
  const QSize screen(1000, 700);
  const QSize picker(200, 180);
  // Crosswise, 710 + 90 + 200 is exactly the screen's 1000 and fits; one more moves the picker
  // left by its width, 711 - 200 = 511. Downwards, a picker ending at 680 fits and one ending at
  // 681 does not, which puts its top at 483 - 180 = 303. In the last case both turns apply.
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
  for (const auto& c : cases) EXPECT_EQ(DatePickerPosition(c.field, picker, screen), c.at) << c.what;
}

// The notice depends on which fields the page has before it looks at what they hold.
TEST(PatientFill, WhatTheViewersNeedToNameThePatient) {
  LoaderBed both(StayLayout());
  EXPECT_EQ(PatientKeyNotice(*both.page), MsgChartNoMissing);
  both.SetText(16, 1, "850101-1234567");
  EXPECT_EQ(PatientKeyNotice(*both.page), MsgChartNoMissing) << "the chart number decides when there is one";
  both.SetText(1, 1, "0000001");
  EXPECT_EQ(PatientKeyNotice(*both.page), "");
  EXPECT_EQ(FirstChartNo(*both.page), "0000001");
  EXPECT_EQ(FirstRegiNum(*both.page), "850101-1234567");

  // Without a chart number field the registration number takes over, and the notice names the
  // patient's information instead.
  LoaderBed regiOnly(LayoutOf({Record(16, 1, 100, 84, 140, 18)}));
  EXPECT_EQ(PatientKeyNotice(*regiOnly.page), MsgPatientInfoMissing);
  regiOnly.SetText(16, 1, "850101-1234567");
  EXPECT_EQ(PatientKeyNotice(*regiOnly.page), "");
  // A page with neither field has nothing to ask the user for, so it gives no notice, and
  // FirstChartNo answers with an empty text.
  LoaderBed neither(LayoutOf({Record(3, 1, 100, 84, 90, 18)}));
  EXPECT_EQ(PatientKeyNotice(*neither.page), "");
  EXPECT_EQ(FirstChartNo(*neither.page), "");
}

// The four texts go by their position in the call to kinds 19, 20, 40 and 41. They differ from one
// another, so two swapped arguments would show.
TEST(PatientFill, TheDoctorGoesIntoEveryDoctorField) {
  LoaderBed bed(SampleLayout("admcert.did"));
  FillDoctor(*bed.page, K("김진료"), "12345", "987", K("내과"));
  EXPECT_EQ(bed.Text(19), K("김진료"));
  EXPECT_EQ(bed.Text(20), "12345");
  EXPECT_EQ(bed.Text(40), "987");
  EXPECT_EQ(bed.Text(41), K("내과"));
}

// The demo database's patients, codes and insurers through the program's query class, the
// registration numbers decrypted by the suite's crypto module.
class DemoPatientFill : public ::testing::Test {
 protected:
  // The crypto module is freed first so that a case does not go on with one loaded for an earlier
  // case. The scope comes before the query because the query must be made while the scope is in
  // place to have its statements recorded.
  void SetUp() override {
    HALVOY_REQUIRE_PG();
    ASSERT_TRUE(EnsureDemoLoaded());
    FreeCryptoModule();
    scope_ = std::make_unique<TQueryScope>();
    query_ = MakeOwned<TtsQuery>(nullptr);
  }
  // The query goes before the scope it was made under. The program's clock is released here
  // because cases pin it and a failed assertion would skip a release at their end.
  void TearDown() override {
    query_.reset();
    scope_.reset();
    FreeCryptoModule();
    UnpinProgramNow();
  }
  // The options are copied at this call, so a case must change options_ before calling Fill. The
  // page, query and INI file belong to the caller and have to outlive the load.
  TPatientFill Fill(TCertificatePage& page, const TIniFile& ini, const String& templateCode,
                    Integer group = 0) const {
    TPatientFill fill{.Page = page, .Query = *query_, .Ini = ini};
    fill.LinkGroup = group;
    fill.TemplateCode = templateCode;
    fill.IssueDate = "2026-06-01";
    fill.Options = options_;
    return fill;
  }
  // The statements sent since the last look.
  std::vector<std::string> Sent() {
    std::vector<std::string> texts;
    for (const TSentStatement& statement : scope_->Sent()) texts.push_back(statement.Text);
    // Clearing makes the next call return the statements sent after this one. Cases also call Sent
    // and drop the result, to forget the statements of their preparation.
    scope_->ClearSent();
    return texts;
  }

  // A member rather than something made in SetUp: it exists before SetUp runs and goes after
  // TearDown has freed the crypto module.
  TSuiteBed suite_;
  std::unique_ptr<TQueryScope> scope_;
  TOwned<TtsQuery> query_;
  // The start values are no linked patient, Korean disease names, and more than the main
  // diagnosis. The user "user01" comes back as the second USERID in the code lookups.
  TFillInOptions options_{false, true, false, "user01"};
};

struct TExpected {
  const char* chartNo;
  std::map<Integer, std::string> fields;  // kind -> UTF-8 text
  int born = 0;  // 0: an adult, aged on 2026-06-01; 1: the child, 8 months on; 2: the newborn, 12 days on
};

// yymmdd of a date "yyyy-mm-dd".
std::string Yymmdd(const std::string& date) {
  // Makes the first half of a registration number from a stored birthday: "1975-03-12" gives
  // "750312".
  return date.substr(2, 2) + date.substr(5, 2) + date.substr(8, 2);
}

// Crosses four templates with eight patients. One page serves the eight in turn without being
// cleared between them, so a load must also blank what the patient before left, such as the birth
// date when 0000007 follows 0000006.
TEST_F(DemoPatientFill, EveryPatientFillsTheGroupsFieldsOfEveryTemplate) {
  TObserver observer;
  // The two young patients' birthdays are read from the database instead of written here, since
  // their registration numbers and the day they are aged on are built from them.
  const std::string child = observer.Value("SELECT birthday FROM dba.patient WHERE cno = '0000005'");
  const std::string newborn = observer.Value("SELECT birthday FROM dba.patient WHERE cno = '0000006'");
  // Turns a patient's values, in reading order, into the kinds they are expected under. Chart
  // number, kind 1, is left out and checked separately.
  const auto person = [](const char* name, const char* sex, std::string regi, std::string birth,
                         const char* age, const char* address, const char* tel, const char* ucode,
                         const char* uname, const char* card, const char* father, const char* fregi,
                         const char* mobile) {
    return std::map<Integer, std::string>{{3, name},    {5, sex},    {16, regi},  {7, birth},  {4, age},
                                          {6, address}, {15, tel},   {9, ucode},  {10, uname}, {14, card},
                                          {13, father}, {34, fregi}, {38, mobile}};
  };
  // Patients 3 and 4 have the sex "ER" because their stored gender is not a plain M or F. Patient
  // 7 has month 13 in the registration number: no birth date, "Err" as the age, and the other
  // fields filled as usual.
  const TExpected patients[] = {
      {"0000001", person("김철수", "남", "750312-1234567", "1975-03-12", "51", "서울특별시 강남구 역삼동 101",
                         "010-1111-2222", "11100011", "서울강남지사", "11111111111", "", "", "02-000-0001")},
      {"0000002", person("이영희", "여", "821105-2345678", "1982-11-05", "43", "서울특별시 서초구 서초동 202",
                         "010-2222-3333", "11200022", "서울서초지사", "22222222222", "", "", "02-000-0002")},
      {"0000003",
       person("박민수", "ER", "900721-1456789", "1990-07-21", "35", "부산광역시 해운대구 우동 303",
              "010-3333-4444", "21100033", "부산해운대지사", "33333333333", "", "", "02-000-0003")},
      {"0000004",
       person("최똠순", "ER", "680130-2567890", "1968-01-30", "58", "경기도 성남시 분당구 정자동 404",
              "031-444-5555", "31100044", "경기성남지사", "44444444444", "", "", "02-000-0004")},
      {"0000005",
       person("정하은", "여", Yymmdd(child) + "-4012345", child, "8개월", "서울특별시 강남구 역삼동 505",
              "010-5555-6666", "11100011", "서울강남지사", "55555555555", "정우성", "800101-1111111",
              "02-000-0005"),
       1},
      {"0000006",
       person("한아기", "남", Yymmdd(newborn) + "-3012345", newborn, "12일", "서울특별시 서초구 방배동 606",
              "010-6666-7777", "11200022", "서울서초지사", "66666666666", "한정민", "850505-1222222",
              "02-000-0006"),
       2},
      {"0000007", person("오류진", "남", "851345-1234567", "", "Err", "부산광역시 해운대구 중동 707",
                         "010-7777-8888", "91100055", "근로복지공단", "77777777777", "", "", "02-000-0007")},
      {"0000008",
       person("홍길동", "남", "850101-1234567", "1985-01-01", "41", "경기도 성남시 분당구 서현동 808",
              "010-8888-9999", "31100044", "경기성남지사", "88888888888", "", "", "02-000-0008")},
  };
  IniBed ini("");
  std::set<Integer> seen;
  for (const char* file : {"jindan.did", "sogyeon.did", "eysc.did", "admcert.did"}) {
    LoaderBed bed(DemoTemplate(file));
    for (const TExpected& patient : patients) {
      SCOPED_TRACE(std::string(file) + " " + patient.chartNo);
      TMDate now(kLoaderToday);
      // Starts from the child's own birthday and adds 8 months, or 12 days for the newborn, so the
      // expected ages hold whatever dates the database has. The adults keep the fixed day.
      if (patient.born != 0) {
        now.ParseText(patient.born == 1 ? child : newborn);
        now.Add(0, patient.born == 1 ? 8 : 0, patient.born == 2 ? 12 : 0);
      }
      // LoadPatient is given no date for the age; it takes the program's clock, so the pin must
      // come before the load.
      PinProgramNow(now.Value());
      ASSERT_TRUE(LoadPatient(Fill(*bed.page, *ini.ini, "1"), patient.chartNo));
      EXPECT_EQ(bed.Text(1), patient.chartNo);
      for (const auto& [kind, text] : patient.fields) {
        // Group 0 gives the first field of the kind. A template without that kind is passed over,
        // which is why the kinds met are collected for the check after the loops.
        const QWidget* control = LinkedControl(*bed.page, 0, kind);
        if (control == nullptr) continue;
        seen.insert(kind);
        // A field is either an edit or a memo, and its text is read through the matching class.
        const auto* edit = dynamic_cast<const TDIDOSEdit*>(control);
        EXPECT_EQ(FromQString(QString::fromUtf8(text.c_str())),
                  edit != nullptr ? edit->Text() : dynamic_cast<const TDIDOSMemo*>(control)->Text())
            << "kind " << kind;
      }
    }
    if (std::string(file) == "eysc.did") SaveScreenshot(bed.panel);
  }
  // Thirteen is the number of kinds in a person's map. Without this check a kind missing from the
  // four templates would be skipped each time and the test would still pass.
  EXPECT_EQ(seen.size(), 13u) << "every kind of the patient's row is on one of the templates";
  // The registration numbers are stored as cipher text longer than 20 characters, and arrive whole.
  EXPECT_GT(std::stoi(observer.Value("SELECT min(length(pregi)) FROM dba.patient WHERE cno LIKE '000000%'")),
            20);
  // The last statement belongs to the last patient loaded. It joins PATIENT1 for TEL2, the number
  // expected in the mobile field.
  const std::vector<std::string> sent = Sent();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back(),
            "SELECT P.*, P1.TEL2 FROM PATIENT AS P JOIN PATIENT1 AS P1 ON P.CNO = P1.CNO \r\n"
            "WHERE P.CNO = '0000008'\r\n");
}

TEST_F(DemoPatientFill, TheGuardiansGroupIsFilledApartFromThePatients) {
  PinProgramNow(kLoaderToday);
  LoaderBed bed(SampleLayout("sogyeon.did"));
  IniBed ini("");
  // Patient 0000002 goes into group 2 of a page nobody has filled, so a text in any of the first
  // fields checked below could come from this load alone.
  ASSERT_TRUE(LoadPatient(Fill(*bed.page, *ini.ini, "2", 2), "0000002"));
  EXPECT_EQ(bed.Text(3, 2), K("이영희"));
  EXPECT_EQ(bed.Text(16, 2), "821105-2345678");
  for (const auto& [kind, index] :
       std::vector<std::pair<Integer, Integer>>{{1, 1}, {3, 1}, {16, 1}, {9, 1}, {10, 1}})
    EXPECT_EQ(bed.Text(kind, index), "") << kind;
  SaveScreenshot(bed.panel);
}

TEST_F(DemoPatientFill, NobodyNothingAndTextsThatAreNoChartNumber) {
  PinProgramNow(kLoaderToday);
  TObserver observer;
  // Removes rows a broken-off run may have left, or the inserts could meet their own earlier
  // copies. The PATIENT1 row goes first and is inserted last.
  observer.Execute("DELETE FROM dba.patient1 WHERE cno = 'FLNULL01'");
  observer.Execute("DELETE FROM dba.patient WHERE cno = 'FLNULL01'");
  // With the chart number alone given, the other columns take their defaults. The load must turn
  // them into empty texts, except the sex, which becomes "ER".
  observer.Execute("INSERT INTO dba.patient (cno) VALUES ('FLNULL01')");
  observer.Execute("INSERT INTO dba.patient1 (cno) VALUES ('FLNULL01')");
  LoaderBed bed(SampleLayout("eysc.did"));
  IniBed ini("[PATIENT]\r\nCNO=FLNULL01\r\n[DISEASE]\r\nCOUNT=1\r\nCODE0=J00\r\nKOREAN0=감기\r\n");
  // The INI file names this same chart number, so with the option on its diagnosis arrives even
  // though the patient's row is otherwise empty.
  options_.LinkedPatient = true;

  ASSERT_TRUE(LoadPatient(Fill(*bed.page, *ini.ini, "3"), "FLNULL01"));
  EXPECT_EQ(bed.Text(1), "FLNULL01");
  EXPECT_EQ(bed.Text(5), "ER");
  for (Integer kind : {3, 4, 6, 7, 9, 10, 13, 14, 15, 16, 34}) EXPECT_EQ(bed.Text(kind), "") << kind;
  EXPECT_EQ(bed.Text(11), K("감기"));
  observer.Execute("DELETE FROM dba.patient1 WHERE cno = 'FLNULL01'");
  observer.Execute("DELETE FROM dba.patient WHERE cno = 'FLNULL01'");

  // An unknown number, an empty one, and three with characters that mean something in SQL. They
  // are compared as plain values, so the quote does not widen the condition and the percent sign
  // matches no other patient.
  for (const char* chartNo : {"9999999", "", "0' OR '1' = '1", "0000%", "\\x27"}) {
    SCOPED_TRACE(chartNo);
    // Leftovers of a patient before. A load that finds nobody must remove them, or the page would
    // show one person's name and diagnosis after a search for another.
    bed.SetText(3, 1, K("남은 이름"));
    bed.SetText(11, 1, K("남은 병명"));
    Sent();
    // False reports that nobody was found, yet the page has been changed: cleared, with the issue
    // date set again.
    EXPECT_FALSE(LoadPatient(Fill(*bed.page, *ini.ini, "3"), chartNo));
    EXPECT_EQ(bed.Text(3), "");
    EXPECT_EQ(bed.Text(11), "");
    EXPECT_EQ(bed.Text(26), "2026-06-01") << "the issue date is the toolbar's";
  }
  // The C++ text "\\x27" is the four characters \x27. The statement doubles the backslash inside
  // an E'' literal, so the server compares with those characters instead of reading an escaped
  // quote.
  EXPECT_EQ(Sent().back(),
            "SELECT P.*, P1.TEL2 FROM PATIENT AS P JOIN PATIENT1 AS P1 ON P.CNO = P1.CNO \r\n"
            "WHERE P.CNO = E'\\\\x27'\r\n");
}

TEST_F(DemoPatientFill, TheChartProgramsPatientAndDiagnoses) {
  PinProgramNow(kLoaderToday);
  // As the chart program writes it: its own spelling of the keys.
  const std::string handOver =
      "[PATIENT]\r\nCNO=0000002\r\n[DISEASE]\r\nCount=5\r\n"
      "CODE0=J00\r\nKOREAN0=급성 비인두염[감기]\r\nENGLISH0=Acute nasopharyngitis [common cold]\r\n"
      "CODE1=I10\r\nKOREAN1=본태성(일차성) 고혈압\r\nENGLISH1=Essential (primary) hypertension\r\n"
      "CODE2=K29.7\r\nKOREAN2=상세불명의 위염\r\nENGLISH2=Gastritis, unspecified\r\n"
      "CODE3=M54.5\r\nKOREAN3=요통\r\nENGLISH3=Low back pain\r\n"
      "CODE4=H52.1\r\nKOREAN4=근시\r\nENGLISH4=Myopia\r\n";
  IniBed ini(handOver);
  // Needed for both entry points used below: LoadChartPatient then takes the chart number from the
  // INI file, and LoadPatient adds the diagnoses when the number matches.
  options_.LinkedPatient = true;
  {
    SCOPED_TRACE("two diagnosis fields: names and codes line by line");
    LoaderBed bed(SampleLayout("jindan.did"));
    // The return value is the chart number taken over; an empty text means that no patient was
    // taken and the page is as it was.
    EXPECT_EQ(LoadChartPatient(Fill(*bed.page, *ini.ini, "1")), "0000002");
    EXPECT_EQ(bed.Text(3), K("이영희"));
    EXPECT_EQ(bed.Text(11, 1), K("급성 비인두염[감기]\n본태성(일차성) 고혈압\n상세불명의 위염\n요통\n근시"));
    EXPECT_EQ(bed.Text(11, 2), "J00\nI10\nK29.7\nM54.5\nH52.1");
    // The caret is back at the start after the lines were added, so the field shows its first
    // diagnosis and not its last.
    EXPECT_EQ(bed.page->Field<TDIDOSDiag>(11, 1)->textCursor().position(), 0);
    SaveScreenshot(bed.panel);
  }
  {
    SCOPED_TRACE("one diagnosis field, English, main diagnosis only");
    LoaderBed bed(SampleLayout("admcert.did"));
    options_.DiseaseNameKorean = false;
    options_.MainDiseaseOnly = true;
    EXPECT_EQ(LoadChartPatient(Fill(*bed.page, *ini.ini, "4")), "0000002");
    // With a single field there is no partner for the code, so the code goes in brackets before
    // the name. Brackets within the name itself stay.
    EXPECT_EQ(bed.Text(11), "[J00] Acute nasopharyngitis [common cold]");
    options_.MainDiseaseOnly = false;
    // Loads the same patient onto the same page again: the five lines replace the one from before
    // and are not added to it.
    EXPECT_EQ(LoadChartPatient(Fill(*bed.page, *ini.ini, "4")), "0000002");
    EXPECT_EQ(bed.Text(11),
              "[J00] Acute nasopharyngitis [common cold]\n[I10] Essential (primary) hypertension\n"
              "[K29.7] Gastritis, unspecified\n[M54.5] Low back pain\n[H52.1] Myopia");
    options_.DiseaseNameKorean = true;
  }
  {
    SCOPED_TRACE("three diagnosis fields: the patient's load fills names and codes, the hand-over no more");
    LoaderBed bed(LayoutOf({Record(1, 1, 100, 60, 90, 18, {"0033", "1"}), Record(11, 2, 100, 200, 300, 80),
                            Record(11, 3, 410, 200, 110, 80), Record(11, 4, 100, 300, 300, 80)}));
    EXPECT_EQ(LoadChartPatient(Fill(*bed.page, *ini.ini, "9")), "0000002");
    EXPECT_EQ(bed.Text(11, 2), "J00\nI10\nK29.7\nM54.5\nH52.1");
    EXPECT_EQ(bed.Text(11, 3), "");
  }
  {
    SCOPED_TRACE("another patient than the chart program's: no diagnoses");
    LoaderBed bed(SampleLayout("jindan.did"));
    // The hand-over speaks of 0000002, and giving its diagnoses to 0000001 would put one patient's
    // diseases on another's certificate.
    ASSERT_TRUE(LoadPatient(Fill(*bed.page, *ini.ini, "1"), "0000001"));
    EXPECT_EQ(bed.Text(11, 1), "");
    EXPECT_EQ(bed.Text(11, 2), "");
    SCOPED_TRACE("no patient handed over: the patient on the page stays");
    IniBed diseasesOnly("[DISEASE]\r\nCOUNT=1\r\nCODE0=J00\r\nKOREAN0=감기\r\n");
    // There is no chart number in this file, so neither the patient nor the diagnosis on offer is
    // taken, and 김철수 from the load above remains.
    EXPECT_EQ(LoadChartPatient(Fill(*bed.page, *diseasesOnly.ini, "1")), "");
    EXPECT_EQ(bed.Text(3), K("김철수"));
    EXPECT_EQ(bed.Text(11, 1), "");
    SCOPED_TRACE("the clinic does not take the chart program's patient");
    options_.LinkedPatient = false;
    EXPECT_EQ(LoadChartPatient(Fill(*bed.page, *ini.ini, "1")), "");
    EXPECT_EQ(bed.Text(3), K("김철수"));
    // The number now matches the hand-over, but the option is off, and the option decides before
    // the match does.
    ASSERT_TRUE(LoadPatient(Fill(*bed.page, *ini.ini, "1"), "0000002"));
    EXPECT_EQ(bed.Text(11, 1), "") << "nor its diagnoses";
  }
}

TEST_F(DemoPatientFill, TheInsurerByItsCode) {
  LoaderBed bed(SampleLayout("eysc.did"));
  Sent();
  // On success both the code and the name found in JOHAP are written to the page.
  EXPECT_TRUE(LoadUnion(*bed.page, *query_, 0, "31100044"));
  EXPECT_EQ(bed.Text(9), "31100044");
  EXPECT_EQ(bed.Text(10), K("경기성남지사"));
  EXPECT_EQ(Sent(), std::vector<std::string>{"SELECT * FROM JOHAP\r\nWHERE U_CODE = '31100044'\r\n"});
  // The code is compared with "=" as a plain value: "3110%" does not find 31100044 and the quotes
  // do not open the condition. A failed lookup leaves the insurer already on the page.
  for (const char* code : {"99999999", "3110%", "1' OR '1' = '1"}) {
    EXPECT_FALSE(LoadUnion(*bed.page, *query_, 0, code)) << code;
    EXPECT_EQ(bed.Text(10), K("경기성남지사")) << "nothing changes";
  }
  // A group without insurer fields takes nothing.
  LoaderBed guardian(SampleLayout("sogyeon.did"));
  // The result tells whether the insurer was found, not whether a field took it: true here, with
  // the page unchanged.
  EXPECT_TRUE(LoadUnion(*guardian.page, *query_, 2, "31100044"));
  EXPECT_EQ(guardian.Text(9), "");
}

TEST_F(DemoPatientFill, CodesTypedIntoTheFieldsBecomeTheirTexts) {
  LoaderBed bed(TwoDiagnosesLayout());
  TCertificatePage& page = *bed.page;
  auto* names = page.Field<TDIDOSDiag>(11, 1);
  // Does what typing a line and pressing Enter does: the expansion works on the line with the
  // caret, so the caret is moved to the line just added. It reads options_ at the time of the
  // call, which lets the case switch the language between lines.
  const auto enter = [&](QWidget* field, const String& line) {
    auto* memo = dynamic_cast<TDIDOSMemo*>(field);
    AddMemoLine(*memo, line);
    memo->moveCursor(QTextCursor::End);
    return ExpandCodesOnEnter(*query_, page, field, options_);
  };

  // Two codes two blanks apart: two names two blanks apart, and both codes in the codes field.
  Sent();
  EXPECT_TRUE(enter(names, "J00  I10"));
  EXPECT_EQ(bed.Text(11, 1), K("급성 비인두염[감기]  본태성(일차성) 고혈압"));
  // The runs are looked up from the last to the first, so I10 enters the codes field before J00
  // although it was typed after it.
  EXPECT_EQ(bed.Text(11, 2), "I10\nJ00");
  const std::vector<std::string> sent = Sent();
  // Two statements for each of the two codes: one for the name in the chosen language and one for
  // the disease code to list.
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[0],
            "SELECT KNAME FROM DBA.DISEACODE\r\nWHERE (UCODE = 'I10') and\r\n"
            "((USERID = 'ZEZORA') OR (USERID = 'user01'))\r\n");
  EXPECT_EQ(sent[1],
            "SELECT DISCODE FROM DBA.DISEACODE\r\nWHERE (UCODE = 'I10') and\r\n"
            "((USERID = 'ZEZORA') OR (USERID = 'user01'))\r\n");
  // A code the codes field holds already gains no second line.
  EXPECT_TRUE(enter(names, "J00"));
  // Typing J00 again adds a line to the names but leaves the codes as they were.
  EXPECT_EQ(bed.Text(11, 2), "I10\nJ00");
  // The base-data user's own code, whose disease code is another: once, however often typed.
  EXPECT_TRUE(enter(names, "U01"));
  EXPECT_TRUE(enter(names, "U01"));
  // U01 is the typed code and R53 its disease code. The check for a repeat goes by the disease
  // code, since that is what the codes field holds.
  EXPECT_EQ(bed.Text(11, 2), "I10\nJ00\nR53");
  EXPECT_EQ(page.Field<TDIDOSDiag>(11, 1)->Line(3), K("만성 피로"));
  // English names; a line without a code stays as it is.
  options_.DiseaseNameKorean = false;
  // One word that is a code is enough for true; the "x" after it has no entry and is kept.
  EXPECT_TRUE(enter(names, "K59.0 x"));
  EXPECT_EQ(names->Line(4), "Constipation x");
  EXPECT_FALSE(enter(names, "nothing  here"));
  EXPECT_EQ(names->Line(5), "nothing  here");

  // Run lengths: a symptom run up to 16 bytes and a disease run up to 17 are looked up.
  Sent();
  // The run of 18 is too long and is not asked for. The run of 17 is asked for, cut to 16
  // characters, and as no name is found no DISCODE statement follows: one statement in all.
  EXPECT_FALSE(enter(names, std::string(17, 'A') + " " + std::string(18, 'B')));
  std::vector<std::string> lookups = Sent();
  ASSERT_EQ(lookups.size(), 1u);
  EXPECT_NE(lookups[0].find("UCODE = '" + std::string(16, 'A') + "'"), std::string::npos);
  QWidget* symptom = page.Control(12, 1);
  // The limit is one lower for symptoms: 16 bytes are looked up whole and 17 are passed over.
  EXPECT_FALSE(enter(symptom, std::string(16, 'A') + " " + std::string(17, 'B')));
  lookups = Sent();
  ASSERT_EQ(lookups.size(), 1u);
  EXPECT_NE(lookups[0].find("UCODE = '" + std::string(16, 'A') + "'"), std::string::npos);

  // Symptoms, shared and the user's; quotes and "%" are values.
  EXPECT_TRUE(enter(symptom, "S01 S02  P01"));
  EXPECT_EQ(page.Field<TDIDOSPhenom>(12, 1)->Line(1), K("두통 발열  피로감이 지속됨"));
  Sent();
  // The last run is asked first, so O'X, with its quote doubled, is statement 0 and S0% is
  // statement 1. A symptom needs one statement, as it has no code to list.
  EXPECT_FALSE(enter(symptom, "S0% O'X"));
  lookups = Sent();
  ASSERT_EQ(lookups.size(), 2u);
  EXPECT_EQ(lookups[0],
            "SELECT SYMPTOM FROM DBA.SYMPTOMCODE\r\nWHERE (UCODE = 'O''X') and\r\n"
            "((USERID = 'ZEZORA') OR (USERID = 'user01'))\r\n");
  EXPECT_NE(lookups[1].find("UCODE = 'S0%'"), std::string::npos);
  // Normal text with code lookup, and without it.
  EXPECT_TRUE(enter(page.Control(0, 1), "S03"));
  EXPECT_EQ(bed.Text(0, 1), K("기침"));
  // This is the kind 0 field tagged "0038"; the same S03 that became 기침 in the first field stays
  // as typed here.
  EXPECT_FALSE(enter(page.Control(0, 2), "S03"));
  EXPECT_EQ(bed.Text(0, 2), "S03");
  // The one statement comes from the first field's lookup, so the second field sent none.
  EXPECT_TRUE(Sent().size() == 1u) << "the field without code lookup asks nothing";
}

}  // namespace
}  // namespace halvoy::test
