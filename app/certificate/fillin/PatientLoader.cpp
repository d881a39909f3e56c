/*
 * Fills a certificate page from the database and the hand-over ini file, and edits its diagnosis
 * and symptom memos. LoadChartPatient takes the handed-over chart number through LoadPatient,
 * which reads the row, clears the page and lets FillPatient write the linked fields. Typed codes
 * go another way: ExpandCodesOnEnter takes the caret's line, ExpandCodesInLine chooses the lookup
 * that fits the memo, and the expanders replace the words they find. No state is kept here; the
 * caller's query object is reused, so each statement closes it and replaces its text first.
 */
#include "app/certificate/fillin/PatientLoader.h"

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QTextBlock>
#include <QTextCursor>
#include <algorithm>

#include "app/certificate/CertificateConsts.h"
#include "app/certificate/fillin/FillInConsts.h"
#include "app/certificate/page/CertificatePage.h"
#include "app/certificate/page/fields/FieldCtrls.h"
#include "app/foundation/db/SqlDialect.h"
#include "app/foundation/db/TsQuery.h"
#include "app/foundation/routines/CommonRoutines.h"
#include "app/foundation/routines/InputAndShell.h"
#include "app/foundation/routines/MDate.h"
#include "app/foundation/settings/UserConfig.h"
#include "platform/db/Fields.h"
#include "platform/os/IniFile.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/StringList.h"
#include "platform/ui/QtText.h"

namespace halvoy {

namespace {

// Field kinds by the page's own numbering, passed to page.Count, page.Control and FieldKindInfo. A
// number changed here would address another kind of field.
constexpr Integer kNormal = 0;
constexpr Integer kChartNo = 1;
constexpr Integer kPatient = 3;
constexpr Integer kAge = 4;
constexpr Integer kSex = 5;
constexpr Integer kAddress = 6;
constexpr Integer kBirth = 7;
constexpr Integer kDate = 8;
constexpr Integer kUnionCode = 9;
constexpr Integer kUnionName = 10;
constexpr Integer kDiagnosis = 11;
constexpr Integer kSymptom = 12;
constexpr Integer kInsured = 13;
constexpr Integer kCardNumber = 14;
constexpr Integer kTelephone = 15;
constexpr Integer kRegiNum = 16;
constexpr Integer kIssueDate = 26;
constexpr Integer kInsuredRegiNum = 34;
constexpr Integer kMobile = 38;
constexpr Integer kVisitDate = 39;
constexpr Integer kAdmission = 42;
constexpr Integer kDischarge = 43;
constexpr Integer kStay = 44;

// Runs longer than these are never looked up; a disease run by its first 16 bytes.
constexpr std::size_t kSymptomRunBytes = 16;
constexpr std::size_t kDiseaseRunBytes = 17;
constexpr Integer kDiseaseCodeBytes = 16;

// The template whose address always goes into its first address field.
constexpr char kFirstAddressTemplate[] = "4";
constexpr char kSexUnknown[] = "ER";
constexpr char kAgeUnreadable[] = "Err";

// dynamic_cast of a null pointer gives null, so a missing control reads as empty text and callers
// need not test for it.
String FieldText(const QWidget* control) {
  if (const auto* edit = dynamic_cast<const TDIDOSEdit*>(control)) return edit->Text();
  if (const auto* memo = dynamic_cast<const TDIDOSMemo*>(control)) return memo->Text();
  return String();
}

// A null control is passed over. SetLinked relies on this when LinkedControl finds no field for a
// value.
void SetFieldText(QWidget* control, const String& text) {
  if (auto* edit = dynamic_cast<TDIDOSEdit*>(control)) {
    edit->SetText(text);
  } else if (auto* memo = dynamic_cast<TDIDOSMemo*>(control)) {
    memo->SetText(text);
  }
}

void SetLinked(TCertificatePage& page, Integer group, Integer kind, const String& text) {
  SetFieldText(LinkedControl(page, group, kind), text);
}

void SetEvery(TCertificatePage& page, Integer kind, const String& text) {
  for (Integer i = 1; i <= page.Count(kind); ++i) SetFieldText(page.Control(kind, i), text);
}

// Index of control in its kind's list on the page, 0 when it is none of the kind's.
Integer IndexOf(const TCertificatePage& page, Integer kind, const QWidget* control) {
  if (control == nullptr) return 0;
  // Fields of a kind are numbered from 1 to Count, which leaves 0 free to mean "not found".
  for (Integer i = 1; i <= page.Count(kind); ++i) {
    if (page.Control(kind, i) == control) return i;
  }
  return 0;
}

String Joined(const std::vector<String>& lines) {
  String text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += '\n';
    text += lines[i];
  }
  return text;
}

TDIDOSDiag* Diagnosis(const TCertificatePage& page, Integer index) {
  return page.Field<TDIDOSDiag>(kDiagnosis, index);
}

void CaretToStart(QPlainTextEdit* memo) {
  if (memo != nullptr) memo->moveCursor(QTextCursor::Start);
}

// Lines are compared whole and exactly: a memo line "A011" or "A01 " does not count as "A01".
bool HasLine(const QPlainTextEdit& memo, const String& line) {
  const QString wanted = ToQString(line);
  for (QTextBlock block = memo.document()->begin(); block.isValid(); block = block.next()) {
    if (block.text() == wanted) return true;
  }
  return false;
}

// The code lookups' statements: the first column of the code's row, shared or the user's.
String LookupFirstColumn(TtsQuery& query, const String& column, const String& table, const String& code,
                         const String& baseDataUserID) {
  // Column and table go into the statement unquoted, as identifiers, so callers pass fixed names;
  // the code and the user ID are quoted as values.
  query.Close();
  query.SQL()->Clear();
  query.SQL()->Add("SELECT " + column + " FROM " + table);
  query.SQL()->Add("WHERE (UCODE = " + SqlQuoted(code) + ") and");
  query.SQL()->Add("((USERID = 'ZEZORA') OR (USERID = " + SqlQuoted(baseDataUserID) + "))");
  query.Open();
  String text;
  // Without a row the text stays empty, which the expanders take to mean that the word is not a
  // code.
  if (!query.Eof()) text = FieldAsString(query.Fields()->Fields(0));
  query.Close();
  return text;
}

// Only the space separates words; a tab counts as part of the word it touches.
bool IsBlank(char c) { return c == ' '; }

Integer CaretLine(const QPlainTextEdit& memo) { return memo.textCursor().blockNumber(); }

}  // namespace

TFillInOptions FillInOptionsOf(const THospitalInfo& info) {
  return TFillInOptions{info.LinkedPatient, info.DiseaseNameKorean, info.MainDiseaseOnly,
                        info.BaseDataUserID};
}

QWidget* LinkedControl(const TCertificatePage& page, Integer group, Integer kind) {
  const Integer position = FieldKindInfo(kind).LinkPosition;
  // A link position of 0 marks a kind that takes no part in linking.
  if (position == 0) return nullptr;
  // Without a current group every position reads "1": the first field of each kind.
  const Integer index = group == 0 ? 1 : page.Layout().LinkGroups.Index(group, position);
  // An index outside 1 to Count gives null, so a group without a field of this kind is skipped
  // when the page is filled.
  if (index < 1 || index > page.Count(kind)) return nullptr;
  return page.Control(kind, index);
}

std::optional<TPatientRow> ReadPatientRow(TtsQuery& query, const String& chartNo) {
  query.Close();
  query.SQL()->Clear();
  // The join is an inner one: a patient is found only if PATIENT1 has a row for the chart number
  // too, and otherwise the result is as empty as for an unknown number.
  query.SQL()->Add("SELECT P.*, P1.TEL2 FROM PATIENT AS P JOIN PATIENT1 AS P1 ON P.CNO = P1.CNO ");
  query.SQL()->Add("WHERE P.CNO = " + SqlQuoted(chartNo));
  query.Open();
  if (query.Eof()) return std::nullopt;
  const auto value = [&query](const char* name) { return FieldAsString(query.FieldByName(name)); };
  TPatientRow row;
  row.ChartNo = value("CNO");
  row.Name = value("PATIENT");
  row.Gender = value("GENDER");
  row.RegiNum = value("PREGI");
  row.Address = value("ADDRESS");
  row.InsurerCode = value("UCODE");
  row.InsurerName = value("UNAME");
  row.Telephone = value("TEL");
  row.CardNumber = value("CARDNUM");
  row.Insured = value("FATHER");
  row.InsuredRegiNum = value("FREGI");
  row.Mobile = value("TEL2");
  return row;
}

// The comparison is exact, so an empty or lower-case gender also gives "ER".
String SexText(const String& gender) {
  if (gender == "M") return TextMale;
  if (gender == "F") return TextFemale;
  return kSexUnknown;
}

TBirthAndAge BirthAndAgeOf(const String& regiNum, const TMDate& today) {
  // No number at all leaves both texts empty; a number that cannot be read puts "Err" in the age.
  if (regiNum.empty()) return {};
  // Fewer than six characters start as false, which also keeps the loop from indexing past the
  // end. The substr and StrToInt calls below depend on these six digits.
  bool digits = regiNum.size() >= 6;
  for (std::size_t i = 0; digits && i < 6; ++i) digits = regiNum[i] >= '0' && regiNum[i] <= '9';
  if (!digits) return {String(), kAgeUnreadable};
  // For a number starting 900230 the month is 02 and the day 30. The date rolls over into March,
  // GetMonth gives 3 instead of 2, and the age becomes "Err".
  TMDate birth;
  try {
    birth.SetFromRegiNum(regiNum);
  } catch (const EConvertError&) {
    return {String(), kAgeUnreadable};
  }
  // The date rolls a month or day that does not exist over into another day; such a number holds
  // no date of birth.
  if (birth.GetMonth() != StrToInt(regiNum.substr(2, 2)) || birth.GetDay() != StrToInt(regiNum.substr(4, 2)))
    return {String(), kAgeUnreadable};
  return {birth.GetYmdText(), today.GetAgeText(birth)};
}

// Empty values are written as well: a patient without a telephone number empties the linked field
// instead of leaving an older number in it.
void FillPatient(TCertificatePage& page, Integer group, const String& templateCode, const TPatientRow& row,
                 const TMDate& today) {
  SetLinked(page, group, kChartNo, row.ChartNo);
  SetLinked(page, group, kPatient, row.Name);
  SetLinked(page, group, kRegiNum, row.RegiNum);
  if (templateCode == kFirstAddressTemplate) {
    SetFieldText(page.Control(kAddress, 1), row.Address);
  } else {
    SetLinked(page, group, kAddress, row.Address);
  }
  SetLinked(page, group, kSex, SexText(row.Gender));
  const TBirthAndAge birth = BirthAndAgeOf(row.RegiNum, today);
  SetLinked(page, group, kAge, birth.Age);
  SetLinked(page, group, kBirth, birth.BirthDate);
  SetLinked(page, group, kUnionCode, row.InsurerCode);
  SetLinked(page, group, kUnionName, row.InsurerName);
  SetLinked(page, group, kTelephone, row.Telephone);
  SetLinked(page, group, kCardNumber, row.CardNumber);
  SetLinked(page, group, kInsured, row.Insured);
  SetLinked(page, group, kInsuredRegiNum, row.InsuredRegiNum);
  SetLinked(page, group, kMobile, row.Mobile);
}

String HandOverChartNo(const TIniFile& ini) { return ini.ReadString("PATIENT", "CNO", String()); }

std::vector<THandOverDiagnosis> HandOverDiagnoses(const TIniFile& ini, const TFillInOptions& options) {
  // A count past the section's keys names entries that cannot be there; it bounds the walk.
  TStringList keys;
  ini.ReadSection("DISEASE", &keys);
  // With the keys COUNT, CODE0, KOREAN0 and ENGLISH0, a COUNT of 500 is cut to 4. Entry 0 is read,
  // and 1 to 3 are skipped below because none of their keys exist. A negative COUNT walks nothing.
  const Integer count = std::min<Integer>(ini.ReadInteger("DISEASE", "COUNT", 0), keys.Count());
  const char* const nameKey = options.DiseaseNameKorean ? "KOREAN" : "ENGLISH";
  std::vector<THandOverDiagnosis> diagnoses;
  for (Integer i = 0; i < count; ++i) {
    const String code = "CODE" + IntToStr(i);
    const String name = nameKey + IntToStr(i);
    // Both languages are tested whichever is wanted, so an entry named only in the other language
    // is kept, with an empty name.
    if (!ini.ValueExists("DISEASE", code) && !ini.ValueExists("DISEASE", "KOREAN" + IntToStr(i)) &&
        !ini.ValueExists("DISEASE", "ENGLISH" + IntToStr(i)))
      continue;
    THandOverDiagnosis diagnosis{ini.ReadString("DISEASE", code, String()),
                                 ini.ReadString("DISEASE", name, String())};
    // Code and name must both match for an entry to be dropped, so one code under two names stays
    // twice. The first of the repeated entries keeps its place.
    const bool repeated = std::any_of(diagnoses.begin(), diagnoses.end(), [&](const THandOverDiagnosis& d) {
      return d.Code == diagnosis.Code && d.Name == diagnosis.Name;
    });
    if (repeated) continue;
    diagnoses.push_back(std::move(diagnosis));
    // The stop comes after an entry has been stored, so the main disease is the first entry
    // present, even if that is not number 0.
    if (options.MainDiseaseOnly) break;
  }
  return diagnoses;
}

bool LoadPatient(const TPatientFill& fill, const String& chartNo) {
  // Read before the page is cleared: a read the server does not answer leaves what was typed.
  const std::optional<TPatientRow> row = ReadPatientRow(fill.Query, chartNo);
  fill.Page.ClearFields(false, fill.IssueDate);
  // By now the page has been cleared, so an unknown chart number leaves it empty of the former
  // patient.
  if (!row.has_value()) return false;
  FillPatient(fill.Page, fill.LinkGroup, fill.TemplateCode, *row, TMDate());

  // The ini file's diagnoses belong to the patient named there. Without this comparison, loading
  // another chart number would put one patient's diseases on another's certificate.
  if (!fill.Options.LinkedPatient || HandOverChartNo(fill.Ini) != chartNo) return true;
  std::vector<String> names, codes;
  for (const THandOverDiagnosis& diagnosis : HandOverDiagnoses(fill.Ini, fill.Options)) {
    names.push_back(diagnosis.Name);
    codes.push_back(diagnosis.Code);
  }
  if (TDIDOSDiag* first = Diagnosis(fill.Page, 1)) first->SetText(Joined(names));
  if (TDIDOSDiag* second = Diagnosis(fill.Page, 2)) second->SetText(Joined(codes));
  return true;
}

// The result tells which patient was handed over, not that a row was found: LoadPatient's answer
// is not passed on. Empty text means that linking is off or nobody was handed over.
String LoadChartPatient(const TPatientFill& fill) {
  if (!fill.Options.LinkedPatient) return String();
  const String chartNo = HandOverChartNo(fill.Ini);
  // No patient handed over: whatever the page holds (a patient named at start) stays.
  if (chartNo.empty()) return chartNo;
  const std::vector<THandOverDiagnosis> diagnoses = HandOverDiagnoses(fill.Ini, fill.Options);
  LoadPatient(fill, chartNo);

  const Integer fields = fill.Page.Count(kDiagnosis);
  if (fields == 0) return chartNo;
  // A single field has no room for separate codes, so the names LoadPatient wrote there are
  // replaced by lines holding both: code A01 with name Cholera gives "[A01] Cholera". With more
  // than two fields, what LoadPatient wrote stays.
  if (fields == 1) {
    std::vector<String> lines;
    for (const THandOverDiagnosis& diagnosis : diagnoses)
      lines.push_back("[" + diagnosis.Code + "] " + diagnosis.Name);
    Diagnosis(fill.Page, 1)->SetText(Joined(lines));
  } else if (fields == 2) {
    std::vector<String> names, codes;
    for (const THandOverDiagnosis& diagnosis : diagnoses) {
      names.push_back(diagnosis.Name);
      codes.push_back(diagnosis.Code);
    }
    Diagnosis(fill.Page, 1)->SetText(Joined(names));
    Diagnosis(fill.Page, 2)->SetText(Joined(codes));
  }
  CaretToStart(Diagnosis(fill.Page, 1));
  return chartNo;
}

bool LoadUnion(TCertificatePage& page, TtsQuery& query, Integer group, const String& code) {
  query.Close();
  query.SQL()->Clear();
  query.SQL()->Add("SELECT * FROM JOHAP");
  query.SQL()->Add("WHERE U_CODE = " + SqlQuoted(code));
  query.Open();
  // An unknown code returns before anything is written, so the insurer fields keep their texts.
  if (query.Eof()) return false;
  SetLinked(page, group, kUnionCode, FieldAsString(query.FieldByName("U_CODE")));
  SetLinked(page, group, kUnionName, FieldAsString(query.FieldByName("U_NAME")));
  return true;
}

void FillDoctor(TCertificatePage& page, const String& doctorName, const String& license,
                const String& spLicense, const String& spSubjectName) {
  page.ChooseDoctor({doctorName, license, spLicense, spSubjectName});
}

// Words and stretches of spaces alternate, and joined again they give the line exactly: "A01  B02"
// becomes "A01", "  " and "B02". No run is empty, so the expanders may call front() on them.
std::vector<String> SplitRuns(const String& line) {
  std::vector<String> runs;
  for (std::size_t at = 0; at < line.size();) {
    const bool blank = IsBlank(line[at]);
    std::size_t end = at;
    while (end < line.size() && IsBlank(line[end]) == blank) ++end;
    runs.push_back(line.substr(at, end - at));
    at = end;
  }
  return runs;
}

String LookupSymptom(TtsQuery& query, const String& code, const String& baseDataUserID) {
  return LookupFirstColumn(query, "SYMPTOM", "DBA.SYMPTOMCODE", code, baseDataUserID);
}

// A row whose name is empty in the chosen language gives the same result as no row, and the code
// stays as typed.
String LookupDiseaseName(TtsQuery& query, const String& code, const TFillInOptions& options) {
  return LookupFirstColumn(query, options.DiseaseNameKorean ? "KNAME" : "ENAME", "DBA.DISEACODE", code,
                           options.BaseDataUserID);
}

String LookupDiseaseCode(TtsQuery& query, const String& code, const String& baseDataUserID) {
  return LookupFirstColumn(query, "DISCODE", "DBA.DISEACODE", code, baseDataUserID);
}

bool ExpandSymptomCode(TtsQuery& query, String& line, const String& baseDataUserID) {
  std::vector<String> runs = SplitRuns(line);
  bool changed = false;
  // The line was split beforehand, so words inside a text put in here are not looked up in turn.
  for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
    if (IsBlank(run->front()) || run->size() > kSymptomRunBytes) continue;
    const String text = LookupSymptom(query, *run, baseDataUserID);
    if (text.empty()) continue;
    *run = text;
    changed = true;
  }
  // The stretches of spaces are runs too, so joining them all keeps the line's spacing. With
  // nothing found, line is left untouched.
  if (changed) {
    line.clear();
    for (const String& run : runs) line += run;
  }
  return changed;
}

bool ExpandDiseaseCode(TtsQuery& query, TCertificatePage& page, String& line, const TFillInOptions& options) {
  std::vector<String> runs = SplitRuns(line);
  // Codes are collected only on a page with exactly two diagnosis fields, the second being the
  // codes field. On other pages just the name replaces the typed code.
  TDIDOSDiag* codes = page.Count(kDiagnosis) == 2 ? Diagnosis(page, 2) : nullptr;
  bool found = false;
  for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
    // A run of 17 bytes is still looked up, by its first 16; one of 18 bytes is left as typed.
    if (IsBlank(run->front()) || run->size() > kDiseaseRunBytes) continue;
    const String code = CopyLeftDbcs(*run, kDiseaseCodeBytes);
    const String name = LookupDiseaseName(query, code, options);
    if (name.empty()) continue;
    *run = name;
    found = true;
    if (codes == nullptr || HasLine(*codes, code)) continue;
    // The disease code may differ from the code typed (a user's private code); the codes field
    // holding it already gains no second line of it.
    const String diseaseCode = LookupDiseaseCode(query, code, options.BaseDataUserID);
    if (!diseaseCode.empty() && !HasLine(*codes, diseaseCode)) AddMemoLine(*codes, diseaseCode);
  }
  if (found) {
    line.clear();
    for (const String& run : runs) line += run;
  }
  return found;
}

bool ExpandCodesInLine(TtsQuery& query, TCertificatePage& page, QWidget* field, Integer line,
                       const TFillInOptions& options) {
  auto* memo = dynamic_cast<TDIDOSMemo*>(field);
  if (memo == nullptr || line < 0 || line >= memo->document()->blockCount()) return false;
  // A diagnosis memo takes the disease lookup and a symptom memo the symptom lookup. A normal
  // field is expanded only when its layout sets CodeLookup, and then with the symptom lookup.
  const bool disease = IndexOf(page, kDiagnosis, memo) != 0;
  if (!disease && IndexOf(page, kSymptom, memo) == 0) {
    const Integer normal = IndexOf(page, kNormal, memo);
    const TLayoutField* layout = normal != 0 ? page.Layout().Find(kNormal, normal) : nullptr;
    if (layout == nullptr || !layout->Attribute.CodeLookup) return false;
  }
  String text = memo->Line(line);
  const bool changed = disease ? ExpandDiseaseCode(query, page, text, options)
                               : ExpandSymptomCode(query, text, options.BaseDataUserID);
  if (!changed) return false;
  // Has to be read before the edit below, which can move the memo's caret.
  const bool caretLine = line == CaretLine(*memo);
  QTextCursor cursor(memo->document()->findBlockByNumber(line));
  // The selection ends before the line break, so insertText replaces this line's text and leaves
  // the next line separate.
  cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
  cursor.insertText(ToQString(text));
  // After insertText this cursor stands behind the new text, where typing goes on. A caret on
  // another line is not pulled here.
  if (caretLine) memo->setTextCursor(cursor);
  return true;
}

// The line is taken from the caret, so call this before Enter breaks the line; afterwards the
// caret would stand on the one below.
bool ExpandCodesOnEnter(TtsQuery& query, TCertificatePage& page, QWidget* field,
                        const TFillInOptions& options) {
  const auto* memo = dynamic_cast<const QPlainTextEdit*>(field);
  return memo != nullptr && ExpandCodesInLine(query, page, field, CaretLine(*memo), options);
}

void DeleteDiagnosisLine(TCertificatePage& page, const QPlainTextEdit& memo) {
  // Read once before deleting, since memo may be one of the fields changed below. Taking the same
  // line out of each diagnosis field keeps names and codes level.
  const Integer line = CaretLine(memo);
  for (Integer i = 1; i <= page.Count(kDiagnosis); ++i) DeleteMemoLine(Diagnosis(page, i), line);
}

void DeleteAllDiagnoses(TCertificatePage& page) { SetEvery(page, kDiagnosis, String()); }

void SelectAllDiagnoses(TCertificatePage& page) {
  for (Integer i = 1; i <= page.Count(kDiagnosis); ++i) Diagnosis(page, i)->selectAll();
}

void DeleteSymptomLine(TCertificatePage& page) {
  // The symptom commands work on the first symptom field and do nothing on a page without one.
  if (auto* memo = page.Field<TDIDOSPhenom>(kSymptom, 1)) DeleteMemoLine(memo, CaretLine(*memo));
}

void DeleteAllSymptoms(TCertificatePage& page) {
  if (auto* memo = page.Field<TDIDOSPhenom>(kSymptom, 1)) memo->SetText(String());
}

void SelectAllSymptoms(TCertificatePage& page) {
  if (auto* memo = page.Field<TDIDOSPhenom>(kSymptom, 1)) memo->selectAll();
}

// Does two separate things: the text goes into the focused field if that is of a listed kind, and
// with a count of at least 1 also into the visit fields, or the admission and discharge fields.
// True means that a place for the text was found.
bool InsertHistoryText(TCertificatePage& page, QWidget* focused, const String& text, bool outpatient,
                       Integer count, bool discharged) {
  bool taken = false;
  for (const Integer kind : {kDate, kUnionCode, kUnionName, kDiagnosis, kSymptom, kNormal, kIssueDate}) {
    if (IndexOf(page, kind, focused) == 0) continue;
    if (auto* memo = dynamic_cast<TDIDOSMemo*>(focused)) {
      // A memo keeps its lines: the text goes in at the caret.
      memo->insertPlainText(ToQString(text));
    } else {
      SetFieldText(focused, text);
    }
    taken = true;
    break;
  }
  if (count < 1) return taken;
  if (outpatient) {
    SetEvery(page, kVisitDate, text);
    return taken || page.Present(kVisitDate);
  }
  // An inpatient period needs both kinds on the page; with one missing, only the focused field's
  // result counts.
  if (!page.Present(kAdmission) || !page.Present(kDischarge)) return taken;
  std::vector<String> pieces;
  // "A-B-3" gives the admission A, the discharge B and the stay 3, so the dates themselves must
  // not contain a dash. Text without a dash gives one piece, which is why pieces[0] exists even
  // for empty text.
  for (std::size_t at = 0;;) {
    const std::size_t dash = text.find('-', at);
    pieces.push_back(text.substr(at, dash == String::npos ? String::npos : dash - at));
    if (dash == String::npos) break;
    at = dash + 1;
  }
  SetEvery(page, kAdmission, pieces[0]);
  // For a patient not yet discharged the discharge fields are left alone, though a third piece
  // still fills the stay.
  if (discharged && pieces.size() > 1) SetEvery(page, kDischarge, pieces[1]);
  if (pieces.size() > 2) SetEvery(page, kStay, pieces[2]);
  return true;
}

// The picker opens below the field at its left edge unless that leaves too little room. On a 1000
// by 800 screen, take a 100 by 20 field at x 850, y 600 and a 200 by 200 picker. 1000 - 850 - 100
// - 200 is below 0, so left becomes 650. 800 - 200 - 620 - 20 is below 0 too, so top becomes 400,
// above the field. The 20 keeps a margin at the bottom.
QPoint DatePickerPosition(const QRect& field, const QSize& picker, const QSize& screen) {
  const int fieldBottom = field.y() + field.height();
  int left = field.x();
  if (screen.width() - field.x() - field.width() - picker.width() < 0) left = field.x() - picker.width();
  int top = fieldBottom;
  if (screen.height() - picker.height() - fieldBottom - 20 < 0) top = field.y() - picker.height();
  return {left, top};
}

String FirstChartNo(const TCertificatePage& page) { return FieldText(page.Control(kChartNo, 1)); }

String FirstRegiNum(const TCertificatePage& page) { return FieldText(page.Control(kRegiNum, 1)); }

// A chart number field decides alone when the page has one; the registration number is looked at
// only on pages without it. A page with neither gives no notice.
String PatientKeyNotice(const TCertificatePage& page) {
  if (page.Present(kChartNo)) return FirstChartNo(page).empty() ? MsgChartNoMissing : String();
  if (page.Present(kRegiNum) && FirstRegiNum(page).empty()) return MsgPatientInfoMissing;
  return String();
}

}  // namespace halvoy
