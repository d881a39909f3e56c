// Filling a certificate from the chart and the database: the patient by chart number into the
// fields of one link group, the diagnoses the chart program hands over through the program's INI
// file, the insurer by its code, the doctor chosen, codes typed into the diagnosis and symptom
// fields, the lines of those fields and the texts the visit history hands back. Everything works
// on the page and a query, so the main window's commands are thin and the rules are tested
// without it.
#pragma once

#include <optional>
#include <vector>

#include "platform/rtl/RtlTypes.h"

class QPlainTextEdit;
class QPoint;
class QRect;
class QSize;
class QWidget;

namespace halvoy {

class TCertificatePage;
class TIniFile;
class TMDate;
class TtsQuery;
struct THospitalInfo;

// The clinic record's settings the fill-in follows.
struct TFillInOptions {
  bool LinkedPatient = false;      // take the chart program's patient and diagnoses
  bool DiseaseNameKorean = false;  // Korean disease names, else English
  bool MainDiseaseOnly = false;    // only the first diagnosis handed over
  String BaseDataUserID;           // whose private codes are searched besides the shared ones
};
TFillInOptions FillInOptionsOf(const THospitalInfo& info);

// The field of the kind that belongs to link group group (0: none, which stands for the first
// field of every kind), or null: the group has no field of the kind, or names an index the page
// does not hold. The kind's link position is its own (the mobile field's too).
QWidget* LinkedControl(const TCertificatePage& page, Integer group, Integer kind);

// A patient's row of PATIENT joined with PATIENT1, as the fields take it (registration numbers in
// clear text).
struct TPatientRow {
  String ChartNo;         // CNO
  String Name;            // PATIENT
  String Gender;          // GENDER
  String RegiNum;         // PREGI
  String Address;         // ADDRESS
  String InsurerCode;     // UCODE
  String InsurerName;     // UNAME
  String Telephone;       // TEL
  String CardNumber;      // CARDNUM
  String Insured;         // FATHER
  String InsuredRegiNum;  // FREGI
  String Mobile;          // TEL2
};

// Reads the patient of the chart number through query (its SQL is replaced); none when no row.
std::optional<TPatientRow> ReadPatientRow(TtsQuery& query, const String& chartNo);

// "남" for "M", "여" for "F", "ER" for anything else (lower case and empty too).
String SexText(const String& gender);

// The date of birth in a registration number and the age it gives on a day.
struct TBirthAndAge {
  String BirthDate;  // "yyyy-mm-dd", empty when the number holds no date
  String Age;        // years, months with "개월" or days with "일"; "Err" for no date
};
// An empty number gives neither; one whose first six characters are no "yymmdd" of a day that
// exists gives "Err" as its age.
TBirthAndAge BirthAndAgeOf(const String& regiNum, const TMDate& today);

// Writes the row into the group's fields of every kind on the page. On the template of code "4"
// the address goes into the first address field whatever the group.
void FillPatient(TCertificatePage& page, Integer group, const String& templateCode, const TPatientRow& row,
                 const TMDate& today);

// One diagnosis the chart program handed over.
struct THandOverDiagnosis {
  String Code;
  String Name;  // Korean or English, as the options ask
};
// "PATIENT"/"CNO" of the hand-over, empty when absent.
String HandOverChartNo(const TIniFile& ini);
// The diagnoses of section "DISEASE": "COUNT" entries of "CODE" i, "KOREAN" i and "ENGLISH" i, the
// first alone with MainDiseaseOnly. An entry the section lacks is passed over, and so is a repeat
// of an earlier entry's code and name.
std::vector<THandOverDiagnosis> HandOverDiagnoses(const TIniFile& ini, const TFillInOptions& options);

// Where a fill-in by chart number writes and what it reads besides the database.
struct TPatientFill {
  TCertificatePage& Page;
  TtsQuery& Query;        // the main window's query
  const TIniFile& Ini;    // the program's INI file with the hand-over sections
  Integer LinkGroup = 0;  // the current group
  String TemplateCode;
  String IssueDate;  // the toolbar's date, for the issue-date fields
  TFillInOptions Options;
};

// Clears the page, fills the patient's fields and, when the chart program handed over this
// patient, the diagnosis fields (one field: the names; two or more: the names and the codes).
// False when no patient has the chart number: the fields stay cleared.
bool LoadPatient(const TPatientFill& fill, const String& chartNo);
// The chart program's patient when the main window comes up (LinkedPatient only): its patient and
// its diagnoses as "[code] name" lines of a single diagnosis field, or names and codes line by line
// in two. Returns the chart number handed over, which becomes the current one.
String LoadChartPatient(const TPatientFill& fill);

// The insurer of the code into the group's insurer code and name fields; false when JOHAP has no
// such code (nothing changes).
bool LoadUnion(TCertificatePage& page, TtsQuery& query, Integer group, const String& code);

// The chosen doctor into every doctor, licence, specialist-number and specialist-subject field.
void FillDoctor(TCertificatePage& page, const String& doctorName, const String& license,
                const String& spLicense, const String& spSubjectName);

// Runs of a line: maximal sequences of blanks and of other characters, in order.
std::vector<String> SplitRuns(const String& line);
// The first column of the code's SYMPTOMCODE or DISEACODE row, shared or the base-data user's;
// empty when there is none. Each runs on query and closes it.
String LookupSymptom(TtsQuery& query, const String& code, const String& baseDataUserID);
String LookupDiseaseName(TtsQuery& query, const String& code, const TFillInOptions& options);
String LookupDiseaseCode(TtsQuery& query, const String& code, const String& baseDataUserID);
// Every run of at most 16 bytes that is a symptom code becomes its text; true when any did.
bool ExpandSymptomCode(TtsQuery& query, String& line, const String& baseDataUserID);
// Every run of at most 17 bytes whose first 16 are a disease code becomes its name; with exactly
// two diagnosis fields the second gains the disease code as a line unless it has it already.
// True when any run was a code.
bool ExpandDiseaseCode(TtsQuery& query, TCertificatePage& page, String& line, const TFillInOptions& options);
// Line line (from 0) of a diagnosis field expanded as diseases, of a symptom field or a
// normal-text field with code lookup as symptoms, and replaced when a code was found. False for
// any other field or when nothing changed.
bool ExpandCodesInLine(TtsQuery& query, TCertificatePage& page, QWidget* field, Integer line,
                       const TFillInOptions& options);
// Enter in a field: its caret's line expanded.
bool ExpandCodesOnEnter(TtsQuery& query, TCertificatePage& page, QWidget* field,
                        const TFillInOptions& options);

// The caret's line of memo (from 0) deleted from every diagnosis field, so names and codes stay
// line by line together.
void DeleteDiagnosisLine(TCertificatePage& page, const QPlainTextEdit& memo);
void DeleteAllDiagnoses(TCertificatePage& page);
void SelectAllDiagnoses(TCertificatePage& page);
// The same for the first symptom field.
void DeleteSymptomLine(TCertificatePage& page);
void DeleteAllSymptoms(TCertificatePage& page);
void SelectAllSymptoms(TCertificatePage& page);

// A text the visit history hands back. The focused field, when it is a date, insurer, diagnosis,
// symptom, normal-text or placed issue-date field, gets it; an outpatient text with visits goes
// into every visit-date field; an inpatient text with visits on a page with admission and
// discharge fields is cut at "-" into admission date, discharge date (when discharged) and stay.
// False when no field took it.
bool InsertHistoryText(TCertificatePage& page, QWidget* focused, const String& text, bool outpatient,
                       Integer count, bool discharged);

// Where the date picker opens for a field (its rectangle on the screen): below its left edge, left
// of it near the screen's right edge, above it near the bottom.
QPoint DatePickerPosition(const QRect& field, const QSize& picker, const QSize& screen);

// The notice that stops the visit history and the prescription viewer, empty when the page names
// the patient: chart-number fields with the first empty, or without them registration-number
// fields with the first empty.
String PatientKeyNotice(const TCertificatePage& page);
// The first chart-number and registration-number fields' texts (empty without such fields).
String FirstChartNo(const TCertificatePage& page);
String FirstRegiNum(const TCertificatePage& page);

}  // namespace halvoy
