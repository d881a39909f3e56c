#include "app/certificate/storage/CertStorage.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <algorithm>
#include <array>
#include <exception>
#include <map>
#include <memory>
#include <system_error>
#include <thread>
#include <tuple>
#include <vector>

#include "app/certificate/page/CertificatePage.h"
#include "app/certificate/page/fields/FieldCtrls.h"
#include "app/certificate/startup/ProgramState.h"
#include "app/certificate/storage/StorageConsts.h"
#include "app/foundation/db/SqlDialect.h"
#include "app/foundation/db/TsQuery.h"
#include "app/foundation/routines/CommonRoutines.h"
#include "app/foundation/routines/MDate.h"
#include "app/foundation/settings/UserConfig.h"
#include "platform/db/Fields.h"
#include "platform/rtl/AnsiStrings.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/StringList.h"
#include "platform/ui/MessageBox.h"

namespace halvoy {

HALVOY_CLASS_IMPL(EValueTooLong, Exception)
HALVOY_CLASS_IMPL(ETableName, Exception)

TChosenCertificate ChosenCertificate;
String ReferenceTextKey;

void ResetChosenCertificate() {
  ChosenCertificate = TChosenCertificate{};
  ReferenceTextKey.clear();
}

namespace {

constexpr Integer kIssueNumberKind = 2, kChartKind = 1, kPatientKind = 3, kSexKind = 5, kAgeKind = 4;
constexpr Integer kDoctorKind = 19, kLicenseKind = 20, kRegiKind = 16, kIssueDateKind = 26;
constexpr Integer kComboKind = 27, kRadioKind = 28, kCheckKind = 29;
// The longest value of an encrypted column that is clear text; cipher text is longer.
constexpr Integer kLongestClearText = 20;

// A stored kind: its column stem, the spelling the insert and update use, the type of its first
// column and of the others, and the tables that hold it.
struct TStoredKind {
  Integer Kind;
  const char* Stem;
  const char* Spelling;
  const char* FirstType;
  const char* OtherType;
  bool Reference;  // also in the reference-text table
  bool KeyFirst;   // its first column is in the key, with a default
};

// In the order of the insert's and the update's columns.
constexpr std::array<TStoredKind, 29> kStored = {{
    {kChartKind, "CHARTNO", "ChartNo", "VARCHAR(10)", "CHAR(8)", false, true},
    {kPatientKind, "PATIENT", "Patient", "VARCHAR(16)", "CHAR(10)", false, true},
    {kSexKind, "SEX", "Sex", "VARCHAR(2)", "CHAR(2)", false, true},
    {kAgeKind, "AGE", "Age", "VARCHAR(3)", "CHAR(3)", false, true},
    {kDoctorKind, "DOCTOR", "DOCTOR", "VARCHAR(16)", "CHAR(16)", false, true},
    {kLicenseKind, "LICENSE", "LICENSE", "VARCHAR(10)", "CHAR(10)", false, true},
    {7, "BIRTH", "Birth", "CHAR(10)", "CHAR(10)", false, false},
    {8, "DATED", "Dated", "CHAR(10)", "CHAR(10)", false, false},
    {9, "UNION", "Union", "CHAR(15)", "CHAR(15)", false, false},
    {10, "UNIONN", "UnionN", "CHAR(20)", "CHAR(20)", false, false},
    {13, "FATHER", "Father", "VARCHAR(16)", "VARCHAR(16)", false, false},
    {34, "FATREG", "FatReg", "VARCHAR(20)", "VARCHAR(20)", false, false},
    {14, "CARDNUM", "CardNum", "VARCHAR(20)", "VARCHAR(20)", false, false},
    {15, "TEL", "Tel", "VARCHAR(20)", "VARCHAR(20)", false, false},
    {kRegiKind, "PREGI", "PREGI", "VARCHAR(20)", "VARCHAR(20)", false, true},
    {kComboKind, "COMBO", "Combo", "CHAR(3)", "CHAR(3)", true, false},
    {kCheckKind, "CHECK", "Check", "CHAR(1)", "CHAR(1)", true, false},
    {kRadioKind, "RADIO", "Radio", "CHAR(1)", "CHAR(1)", true, false},
    {6, "ADDRESS", "Address", "VARCHAR(60)", "VARCHAR(60)", false, false},
    {11, "DIAG", "Diag", "TEXT", "TEXT", true, false},
    {12, "PHENON", "Phenon", "TEXT", "TEXT", true, false},
    {0, "NORMAL", "NORMAL", "TEXT", "TEXT", true, false},
    {39, "OPDDATE", "OPDDATE", "CHAR(10)", "CHAR(10)", true, false},
    {40, "SPLICENSENUM", "SPLICENSENUM", "CHAR(10)", "CHAR(10)", true, false},
    {41, "SPSUBJECT", "SPSUBJECT", "CHAR(10)", "CHAR(10)", true, false},
    {38, "MOBILE", "MOBILE", "CHAR(15)", "CHAR(15)", true, false},
    {42, "IWDATE", "IWDATE", "CHAR(10)", "CHAR(10)", true, false},
    {43, "TWDATE", "TWDATE", "CHAR(10)", "CHAR(10)", true, false},
    {44, "HOSPERIOD", "HOSPERIOD", "CHAR(10)", "CHAR(10)", true, false},
}};

const TStoredKind& StoredKind(Integer kind) {
  for (const TStoredKind& stored : kStored)
    if (stored.Kind == kind) return stored;
  return kStored[0];
}

bool InTable(const TStoredKind& stored, TDocumentTable which) {
  return which == docCertificate || stored.Reference;
}

// The first column's type with its default when it is a key column.
String FirstColumnType(const TStoredKind& stored) {
  if (!stored.KeyFirst) return stored.FirstType;
  const bool zero = stored.Kind == kChartKind || stored.Kind == kPatientKind || stored.Kind == kSexKind ||
                    stored.Kind == kAgeKind;
  return String(stored.FirstType) + " DEFAULT " + SqlQuoted(zero ? "0" : "");
}

// The text of an edit or memo of the page, empty for a missing control.
String TextOf(const TCertificatePage& page, Integer kind, Integer index) {
  QWidget* control = page.Control(kind, index);
  if (auto* edit = dynamic_cast<TDIDOSEdit*>(control)) return edit->Text();
  if (auto* memo = dynamic_cast<TDIDOSMemo*>(control)) return memo->Text();
  return {};
}

// The value a control stores in its column.
String StoredValue(const TCertificatePage& page, Integer kind, Integer index) {
  QWidget* control = page.Control(kind, index);
  if (auto* combo = dynamic_cast<TDIDOSComboBox*>(control)) return IntToStr(combo->currentIndex());
  if (auto* check = dynamic_cast<QAbstractButton*>(control)) return check->isChecked() ? "1" : "0";
  if (kind == kAgeKind) return ConvertAgeText(TextOf(page, kind, index), 0);
  return TextOf(page, kind, index);
}

// A stored value into its control.
void LoadValue(const TCertificatePage& page, Integer kind, Integer index, const String& stored) {
  QWidget* control = page.Control(kind, index);
  if (auto* combo = dynamic_cast<TDIDOSComboBox*>(control)) {
    // A value that is no item's index (a damaged row) selects nothing.
    Integer item = -1;
    if (!TryStrToInt(Trim(stored), item) || item < -1 || item >= combo->count()) item = -1;
    combo->setCurrentIndex(item);
  } else if (auto* button = dynamic_cast<QAbstractButton*>(control)) {
    SetButtonChecked(*button, stored == "1");
  } else if (auto* edit = dynamic_cast<TDIDOSEdit*>(control)) {
    edit->SetText(kind == kAgeKind ? ConvertAgeText(stored, 1) : stored);
  } else if (auto* memo = dynamic_cast<TDIDOSMemo*>(control)) {
    memo->SetText(stored);
  }
}

// Characters as the server counts them in a column's width: characters (PostgreSQL's UTF-8), or
// code page 949 bytes.
Integer TextLength(const String& text, bool characters) {
  if (!characters) return static_cast<Integer>(text.size());
  Integer length = 0;
  for (std::size_t i = 0; i < text.size(); ++length)
    i += static_cast<unsigned char>(text[i]) >= 0x81 && i + 1 < text.size() ? 2 : 1;
  return length;
}

String ColumnName(const TStoredKind& stored, Integer index) { return String(stored.Stem) + IntToStr(index); }

// A date as "yyyy-mm-dd", through the clerk's reader.
String YmdText(const String& text) {
  TMDate date;
  date.ParseText(text);
  return date.GetYmdText();
}

void Reset(TtsQuery& query) {
  query.Close();
  query.SQL()->Clear();
}

// The width a type names, 0 for one without ("TEXT").
Integer TypeWidth(const String& type) {
  const auto open = type.find('(');
  return open == String::npos ? 0 : StrToIntDef(type.substr(open + 1, type.size() - open - 2), 0);
}

// The hourglass while the fields are filled.
class TWaitCursor {
 public:
  TWaitCursor() {
    if (QGuiApplication::instance() != nullptr) QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  }
  ~TWaitCursor() {
    if (QGuiApplication::instance() != nullptr) QGuiApplication::restoreOverrideCursor();
  }
  TWaitCursor(const TWaitCursor&) = delete;
  TWaitCursor& operator=(const TWaitCursor&) = delete;
};

}  // namespace

bool IsPlainTableName(const String& name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

const String& CheckedTableName(const String& name) {
  if (!IsPlainTableName(name)) throw ETableName(Utf8ToAnsi("테이블 이름이 올바르지 않습니다: ") + name);
  return name;
}

String ConvertAgeText(const String& text, Integer direction) {
  if (IsNumericText(text)) return text;
  const auto before = [&text](const String& mark) { return text.substr(0, text.find(mark)); };
  const auto has = [&text](const String& mark) { return text.find(mark) != String::npos; };
  if (direction == 0) {
    if (has(TextMonthsMark)) return before(TextMonthsMark) + "M";
    if (has(TextMonthMark)) return before(TextMonthMark) + "M";
    if (has(TextDaysMark)) return before(TextDaysMark) + "D";
    return text;
  }
  if (has("M")) return before("M") + TextMonthsMark;
  if (has("D")) return before("D") + TextDaysMark;
  if (has(TextMonthMark)) return before(TextMonthMark) + TextMonthsMark;
  if (has(TextDaysMark)) return before(TextDaysMark) + TextDaysMark;
  // The first byte of "개" or "일" left by a column that cut the second off.
  if (has("\xB0")) return before("\xB0") + TextMonthsMark;
  if (has("\xC0")) return before("\xC0") + TextDaysMark;
  return KeepDigitsAndPoint(text);
}

TCertificateStore::TCertificateStore(const TCertificatePage& page, TtsQuery& mainQuery, TtsQuery& secondQuery,
                                     TStrings& settledKeys)
    : page_(page), query_(mainQuery), query2_(secondQuery), settled_keys_(settledKeys) {}

String TCertificateStore::TableOf(TDocumentTable which) const {
  return CheckedTableName(which == docCertificate ? CertificateTableName : ReferenceTableName);
}

String TCertificateStore::PrimaryKeyList() const {
  String keys = "BRKDATE";
  if (page_.Present(kIssueNumberKind)) keys += ",ORDERNUM";
  for (const Integer kind : {kChartKind, kPatientKind, kSexKind, kAgeKind, kDoctorKind, kRegiKind})
    if (page_.Present(kind)) keys += "," + ColumnName(StoredKind(kind), 1);
  if (page_.Present(kLicenseKind)) keys += ",LICENSE1";
  return keys;
}

void TCertificateStore::CreateDocumentTable(TDocumentTable which) {
  const String table = TableOf(which);
  Reset(query_);
  TStrings& sql = *query_.SQL();
  sql.Add("CREATE TABLE " + table + "(");
  const auto columns = [&](Integer kind, Integer from) {
    const TStoredKind& stored = StoredKind(kind);
    for (Integer n = from; n <= page_.Count(kind); ++n)
      sql.Add("," + ColumnName(stored, n) + " " +
              (n == 1 ? FirstColumnType(stored) : String(stored.OtherType)));
  };
  if (which == docCertificate) {
    sql.Add("JDSID INTEGER " + SqlIdentityClause() + " NOT NULL,");
    sql.Add("BRKDATE DATE DEFAULT " + SqlCurrentDate() + ",");
    sql.Add("DOCTORUID CHAR(10)");
    if (page_.Present(kIssueNumberKind)) sql.Add(",ORDERNUM VARCHAR(6) DEFAULT " + SqlQuoted("0"));
    for (const Integer kind : {kChartKind, kPatientKind, kSexKind, kAgeKind, kDoctorKind, kRegiKind})
      if (page_.Present(kind))
        sql.Add("," + ColumnName(StoredKind(kind), 1) + " " + FirstColumnType(StoredKind(kind)));
    columns(kDoctorKind, 2);
    columns(kLicenseKind, 1);
    for (const Integer kind : {kChartKind, kPatientKind, kSexKind, kAgeKind}) columns(kind, 2);
    for (const Integer kind : {7, 8, 9, 10, 13, 34, 14, 15}) columns(kind, 1);
    columns(kRegiKind, 2);
  } else {
    sql.Add("JDSID Integer " + SqlIdentityClause() + " NOT NULL,");
    sql.Add("S_CODE VARCHAR(5) DEFAULT " + SqlQuoted("0"));
    sql.Add(",S_NAME VARCHAR(40)");
  }
  for (const Integer kind : {kComboKind, kCheckKind, kRadioKind, 6, 11, 12, 0, 39, 40, 41, 38, 42, 43, 44})
    if (InTable(StoredKind(kind), which)) columns(kind, 1);
  sql.Add(which == docCertificate ? ",PRIMARY KEY (" + PrimaryKeyList() + "));"
                                  : String(",PRIMARY KEY (S_CODE));"));
  query_.ExecSQL();
}

void TCertificateStore::AddKeyLines(TtsQuery& query, const char* sexLine) const {
  TStrings& sql = *query.SQL();
  const auto first = [this](Integer kind) { return SqlQuoted(TextOf(page_, kind, 1)); };
  if (page_.Present(kPatientKind)) sql.Add(" AND PATIENT1 = " + first(kPatientKind));
  if (page_.Present(kIssueNumberKind)) sql.Add(" AND ORDERNUM = " + first(kIssueNumberKind));
  const String issueDate = TextOf(page_, kIssueDateKind, 1);
  if (!issueDate.empty()) sql.Add(" AND BRKDATE = " + SqlQuoted(issueDate));
  if (page_.Present(kChartKind)) sql.Add(" AND CHARTNO1 = " + first(kChartKind));
  if (page_.Present(kSexKind)) sql.Add(sexLine + first(kSexKind));
  if (page_.Present(kAgeKind)) sql.Add(" AND AGE1 = " + SqlQuoted(StoredValue(page_, kAgeKind, 1)));
  // This program stores the number as typed, and its column is too narrow for cipher text. A
  // column made wider (another program of the suite) may hold a row with the cipher text on
  // PostgreSQL: that row is found too, and the update stores the number as typed.
  if (page_.Present(kRegiKind)) {
    const String typed = TextOf(page_, kRegiKind, 1);
    const String cipher = CipherTextFits(CertificateTableName) ? EncryptColumnValue(typed) : String();
    if (cipher.empty() || cipher == typed)
      sql.Add(" AND PREGI1 = " + SqlQuoted(typed));
    else
      sql.Add(" AND PREGI1 IN (" + SqlQuoted(typed) + ", " + SqlQuoted(cipher) + ")");
  }
}

bool TCertificateStore::CipherTextFits(const String& table) const {
  if (!query_.IsPostgreSql()) return false;
  const auto found = widths_.find(AnsiUpperCase(table));
  if (found == widths_.end()) return false;
  const auto width = found->second.find("PREGI1");
  // No width: a text column.
  return width != found->second.end() && (width->second <= 0 || width->second > kLongestClearText);
}

bool TCertificateStore::TableExists(const String& table) {
  Reset(query_);
  query_.SQL()->Add("SELECT * FROM SYSTABLE");
  query_.SQL()->Add("WHERE TABLE_NAME = " + SqlQuoted(table));
  query_.Open();
  const bool exists = !query_.Eof();
  query_.Close();
  return exists;
}

void TCertificateStore::PrepareTable(TDocumentTable which) {
  const String table = TableOf(which);
  if (!TableExists(table)) {
    try {
      CreateDocumentTable(which);
    } catch (const Exception&) {
      // Another workstation's first save of the template made it at the same moment.
      if (!TableExists(table)) throw;
    }
  }
  if (which == docCertificate && page_.Present(kRegiKind)) {
    try {
      CheckPrimaryKey(table, "PREGI1");
    } catch (const Exception&) {
      // The key stays as it was; the save goes on.
    }
  }
  // The columns the key lines name are there, and the resident number's width is known.
  if (which == docCertificate) EnsureColumns(table, which);
}

void TCertificateStore::LockTable(const String& table) {
  Reset(query_);
  query_.SQL()->Add("LOCK TABLE " + CheckedTableName(table) + " IN EXCLUSIVE MODE");
  query_.ExecSQL();
}

TCertificateStore::TRowResult TCertificateStore::StoreRow(TDocumentTable which, bool mayOverwrite) {
  const String table = TableOf(which);
  Reset(query_);
  query_.SQL()->Add("SELECT * FROM " + table);
  if (which == docReference) {
    query_.SQL()->Add("WHERE S_NAME = " + SqlQuoted(ReferenceTextKey));
    query_.Open();
    const bool found = !query_.Eof();
    query_.Close();
    found ? UpdateDocument(table, which) : InsertDocument(table, which);
    return TRowResult::Stored;
  }
  query_.SQL()->Add("WHERE 1=1 ");
  AddKeyLines(query_, "  AND SEX1 = ");
  query_.Open();
  const bool found = !query_.Eof();
  query_.Close();
  if (!found) {
    InsertDocument(table, which);
    return TRowResult::Stored;
  }
  if (OverwriteConfirm && !mayOverwrite) return TRowResult::Asks;
  UpdateDocument(table, which);
  return TRowResult::Stored;
}

bool TCertificateStore::AskOverwrite() {
  return ShowMessageBox(MsgOverwriteExisting, mtConfirmation, TMsgDlgButtons{mbYes, mbNo}) == mrYes;
}

bool TCertificateStore::SaveDocument(TDocumentTable which) {
  PrepareTable(which);
  if (StoreRow(which, false) == TRowResult::Stored) return true;
  if (!AskOverwrite()) return false;
  UpdateDocument(TableOf(which), which);
  return true;
}

bool TCertificateStore::CheckPrimaryKey(const String& table, const String& column) {
  if (settled_keys_.IndexOf(CheckedTableName(table)) >= 0) return true;
  Reset(query2_);
  TStrings& probe = *query2_.SQL();
  probe.Add("select CNAME from DBA.SYSCOLUMNS ");
  probe.Add("where (1 = 1) ");
  probe.Add("and (tname = " + SqlQuoted(table) + ") ");
  probe.Add("and (cname = " + SqlQuoted(column) + ") ");
  probe.Add("and (in_primary_key = " + SqlQuoted("N") + ") ");
  query2_.Open();
  const bool outside = !query2_.Eof();
  query2_.Close();
  if (!outside) {
    settled_keys_.Add(table);
    return true;
  }
  Reset(query2_);
  query2_.SQL()->Add("alter table " + table);
  query2_.SQL()->Add("delete primary key");
  try {
    query2_.ExecSQL();
  } catch (const Exception& error) {
    if (error.Message().find("has no primary key") == String::npos) return false;
  }
  Reset(query2_);
  TStrings& batch = *query2_.SQL();
  const auto notNull = [&](const String& name, const String& type) {
    batch.Add("update " + table);
    batch.Add("set " + name + " = '' ");
    batch.Add("where " + name + " is null; ");
    batch.Add("alter table " + table);
    batch.Add("modify " + name + " " + type + " NULL DEFAULT " + SqlQuoted("") + " ;");
    batch.Add("alter table " + table);
    batch.Add("modify " + name + " " + type + " NOT NULL DEFAULT " + SqlQuoted("") + " ;");
  };
  notNull("PREGI1", "VARCHAR(20)");
  if (page_.Present(kLicenseKind)) notNull("LICENSE1", "VARCHAR(10)");
  try {
    query2_.ExecSQL();
    Reset(query2_);
    query2_.SQL()->Add("alter table " + table);
    query2_.SQL()->Add("add primary key (" + PrimaryKeyList() + ") ");
    query2_.ExecSQL();
  } catch (const Exception&) {
    return false;
  }
  settled_keys_.Add(table);
  return true;
}

void TCertificateStore::AddLicenseColumn(const String& table) {
  CheckedTableName(table);
  Reset(query2_);
  query2_.SQL()->Add("SELECT COUNT (*) AS CNT ");
  query2_.SQL()->Add("FROM SYSCOLUMNS");
  query2_.SQL()->Add("WHERE  UPPER(TNAME) = UPPER(" + SqlQuoted(table) + ")");
  query2_.SQL()->Add("AND UPPER(CNAME) = UPPER(" + SqlQuoted("LICENSE1") + ")");
  query2_.Open();
  const bool missing = query2_.FieldByName("CNT")->AsInteger() == 0;
  query2_.Close();
  if (!missing) return;
  Reset(query2_);
  query2_.SQL()->Add("ALTER TABLE " + table);
  query2_.SQL()->Add("ADD LICENSE1 VARCHAR(10) NULL ");
  query2_.ExecSQL();
}

void TCertificateStore::EnsureColumns(const String& table, TDocumentTable which) {
  // The columns this page writes with the type each is made with.
  std::map<String, String> wanted;
  for (const TStoredKind& stored : kStored) {
    if (!InTable(stored, which)) continue;
    for (Integer n = 1; n <= page_.Count(stored.Kind); ++n)
      wanted[ColumnName(stored, n)] = n == 1 ? FirstColumnType(stored) : String(stored.OtherType);
  }
  if (which == docCertificate && page_.Present(kIssueNumberKind))
    wanted["ORDERNUM"] = "VARCHAR(6) DEFAULT '0'";
  String signature = table;
  for (const auto& [name, type] : wanted) signature += "|" + name;
  if (ensured_.count(signature) != 0) return;

  Reset(query2_);
  query2_.SQL()->Add("SELECT CNAME, LENGTH FROM SYSCOLUMNS");
  query2_.SQL()->Add("WHERE UPPER(TNAME) = UPPER(" + SqlQuoted(table) + ")");
  query2_.OpenAll();
  std::map<String, Integer> present;
  for (; !query2_.Eof(); query2_.Next())
    present[AnsiUpperCase(Trim(query2_.Fields()->Fields(0)->AsString()))] =
        query2_.Fields()->Fields(1)->AsInteger();
  query2_.Close();
  std::map<String, Integer>& widths = widths_[AnsiUpperCase(table)];
  widths = present;
  for (const auto& [name, type] : wanted) {
    const auto found = present.find(name);
    const String plainType = type.substr(0, type.find(" DEFAULT"));
    String change;
    if (found == present.end()) {
      change = "ADD " + name + " " + type;
    } else if (found->second > 0 && found->second < TypeWidth(plainType)) {
      change =
          query_.IsPostgreSql() ? "ALTER " + name + " TYPE " + plainType : "MODIFY " + name + " " + plainType;
    } else {
      continue;
    }
    Reset(query2_);
    query2_.SQL()->Add("ALTER TABLE " + table);
    query2_.SQL()->Add(change);
    query2_.ExecSQL();
    widths[name] = TypeWidth(plainType);
  }
  ensured_.insert(signature);
}

String TCertificateStore::NewReferenceNumber(const String& table) {
  Reset(query2_);
  query2_.SQL()->Add("SELECT MAX(S_CODE) FROM " + table);
  query2_.SQL()->Add("WHERE LENGTH(S_CODE) IN (SELECT MAX(LENGTH(S_CODE)) FROM " + table + ")");
  query2_.Open();
  const String highest = query2_.Eof() ? String() : Trim(FieldAsString(query2_.Fields()->Fields(0)));
  query2_.Close();
  return highest.empty() ? String("1") : IntToStr(StrToInt(highest) + 1);
}

TCertificateStore::TValues TCertificateStore::PageValues(TDocumentTable which) const {
  TValues values;
  if (which == docCertificate && page_.Present(kIssueNumberKind))
    values.emplace_back("OrderNum", TextOf(page_, kIssueNumberKind, 1));
  for (const TStoredKind& stored : kStored) {
    if (!InTable(stored, which)) continue;
    for (Integer n = 1; n <= page_.Count(stored.Kind); ++n)
      values.emplace_back(String(stored.Spelling) + IntToStr(n), StoredValue(page_, stored.Kind, n));
  }
  return values;
}

void TCertificateStore::CheckWidths(const String& table, const TValues& values) const {
  const auto found = widths_.find(AnsiUpperCase(table));
  if (found == widths_.end()) return;
  const bool characters = query_.IsPostgreSql();
  for (const auto& [name, value] : values) {
    const auto width = found->second.find(AnsiUpperCase(name));
    if (width == found->second.end() || width->second <= 0) continue;
    if (TextLength(value, characters) > width->second)
      throw EValueTooLong(Format(MsgValueTooLong, {AnsiUpperCase(name), width->second}));
  }
}

void TCertificateStore::InsertDocument(const String& table, TDocumentTable which) {
  CheckedTableName(table);
  const bool doctorUid = which == docCertificate && TableOrColumnExists(&query2_, table, "DOCTORUID");
  if (which == docCertificate && page_.Present(kLicenseKind)) AddLicenseColumn(table);
  EnsureColumns(table, which);
  TValues values = PageValues(which);
  // The reference text's name (up to 50 bytes) is held to its column too.
  if (which == docReference) values.insert(values.begin(), {"S_NAME", ReferenceTextKey});
  CheckWidths(table, values);
  // An empty issue date is left to the column's default, today: the server refuses '' as a date.
  const String issueDate = TextOf(page_, kIssueDateKind, 1);
  if (which == docCertificate && !issueDate.empty()) values.insert(values.begin(), {"BRKDATE", issueDate});
  if (which == docReference) values.insert(values.begin(), {"S_CODE", NewReferenceNumber(table)});
  if (doctorUid) values.emplace_back("DOCTORUID", CurrentUserID());
  String names;
  String quoted;
  for (const auto& [name, value] : values) {
    names += (names.empty() ? "" : ",") + name;
    quoted += (quoted.empty() ? "" : ",") + SqlQuoted(value);
  }
  Reset(query_);
  query_.SQL()->Add("INSERT INTO " + table + "(" + names + ")");
  query_.SQL()->Add("VALUES (" + quoted + ")");
  query_.ExecSQL();
}

void TCertificateStore::UpdateDocument(const String& table, TDocumentTable which) {
  CheckedTableName(table);
  const bool doctorUid = which == docCertificate && TableOrColumnExists(&query2_, table, "DOCTORUID");
  if (which == docCertificate && page_.Present(kLicenseKind)) AddLicenseColumn(table);
  EnsureColumns(table, which);
  const TValues values = PageValues(which);
  CheckWidths(table, values);
  String sets;
  const auto set = [&sets](const String& name, const String& value) {
    sets += (sets.empty() ? "" : ",\r\n") + name + " = " + SqlQuoted(value);
  };
  const String issueDate = TextOf(page_, kIssueDateKind, 1);
  if (which == docCertificate && !issueDate.empty()) set("BRKDATE", issueDate);
  for (const auto& [name, value] : values) set(name, value);
  if (doctorUid) set("DOCTORUID", CurrentUserID());
  // A page that stores nothing the update may change leaves the row as it is.
  if (sets.empty()) return;
  Reset(query_);
  query_.SQL()->Add("UPDATE " + table + " SET");
  query_.SQL()->Add(sets);
  if (which == docCertificate) {
    query_.SQL()->Add("WHERE 1=1 ");
    AddKeyLines(query_, " AND SEX1 = ");
  } else {
    query_.SQL()->Add("WHERE S_NAME = " + SqlQuoted(ReferenceTextKey));
  }
  query_.ExecSQL();
}

bool TCertificateStore::LoadDocument(TDocumentTable which) {
  const String table = TableOf(which);
  const bool withDate = which == docCertificate &&
                        (page_.Present(kIssueDateKind) || TableOrColumnExists(&query2_, table, "BRKDATE"));
  Reset(query_);
  TStrings& sql = *query_.SQL();
  sql.Add("SELECT * FROM " + table);
  if (which == docCertificate) {
    sql.Add("WHERE 1=1 ");
    const TChosenCertificate& chosen = ChosenCertificate;
    if (withDate) sql.Add("and BRKDATE = " + SqlQuoted(YmdText(chosen.IssueDate)));
    if (page_.Present(kIssueNumberKind)) sql.Add("and ORDERNUM = " + SqlQuoted(chosen.IssueNumber));
    if (page_.Present(kChartKind)) sql.Add("and CHARTNO1 = " + SqlQuoted(chosen.ChartNo));
    if (page_.Present(kPatientKind)) sql.Add("and PATIENT1 = " + SqlQuoted(chosen.Patient));
    if (page_.Present(kSexKind)) sql.Add("and SEX1 = " + SqlQuoted(chosen.Sex));
    if (page_.Present(kAgeKind)) sql.Add("and AGE1 = " + SqlQuoted(ConvertAgeText(chosen.Age, 0)));
  } else {
    sql.Add("WHERE S_CODE = " + SqlQuoted(ReferenceTextKey));
  }
  query_.Open();
  if (query_.Eof()) {
    query_.Close();
    ShowMessageBox(MsgLoadNoData, mtInformation, TMsgDlgButtons{mbOK});
    return false;
  }
  // Every value is read before a field changes, so a failing read leaves the page as it was.
  std::vector<std::tuple<Integer, Integer, String>> values;
  const auto read = [this](const String& column) {
    // A column the table lacks belongs to a field the template gained after this row was stored.
    const TField* field = query_.FindField(column);
    return field == nullptr ? String() : FieldAsString(field);
  };
  for (const TStoredKind& stored : kStored) {
    if (!InTable(stored, which) || stored.Kind == kLicenseKind) continue;
    for (Integer n = 1; n <= page_.Count(stored.Kind); ++n)
      values.emplace_back(stored.Kind, n, read(ColumnName(stored, n)));
  }
  const String issueNumber = which == docCertificate ? read("ORDERNUM") : String();
  std::vector<String> licences;
  if (which == docCertificate && page_.Present(kLicenseKind)) {
    for (Integer n = 1; n <= page_.Count(kLicenseKind); ++n)
      licences.push_back(read("LICENSE" + IntToStr(n)));
  }
  query_.Close();
  bool licenceColumns = false;
  if (!licences.empty()) {
    Reset(query2_);
    query2_.SQL()->Add("SELECT * ");
    query2_.SQL()->Add("FROM SYSCOLUMNS ");
    query2_.SQL()->Add("WHERE TNAME = " + SqlQuoted(table));
    query2_.SQL()->Add("AND CNAME LIKE " + SqlQuoted("LICENSE%"));
    query2_.Open();
    licenceColumns = !query2_.Eof();
    query2_.Close();
  }

  const TWaitCursor wait;
  const String issueDate =
      which == docCertificate ? YmdText(ChosenCertificate.IssueDate) : TMDate().GetYmdText();
  for (Integer n = 1; n <= page_.Count(kIssueDateKind); ++n) LoadValue(page_, kIssueDateKind, n, issueDate);
  if (which == docCertificate && page_.Present(kIssueNumberKind))
    LoadValue(page_, kIssueNumberKind, 1, issueNumber);
  for (const auto& [kind, index, value] : values) LoadValue(page_, kind, index, value);
  if (licenceColumns) {
    for (Integer n = 1; n <= static_cast<Integer>(licences.size()); ++n)
      if (!licences[n - 1].empty()) LoadValue(page_, kLicenseKind, n, licences[n - 1]);
  }
  return true;
}

namespace {

// Whether a PostgreSQL catalogue may hold an insurer-code column to widen. The information-schema
// list costs tens of milliseconds of planning on a new session, at every start; this probe reads
// the catalogue itself and finds every column the list can hold (and some it cannot: other
// users' tables, other types, the columns of indexes and other kinds of relation). Only a CHAR or
// VARCHAR column of 15 characters (its type modifier is the length + 4) is passed over. The
// probe is the first statement of a new session, whose every operator and function is a first
// lookup in the server's catalogue caches: it names no more of them than it needs. Filters on
// system columns (none is named UNION...) and dropped ones (renamed "........pg.dropped.N........")
// would narrow nothing. Without one on the kind of relation, the index of a table named JDS...
// is read too: a b-tree index's columns keep their column's type, but a hash or BRIN index
// stores another, so such an index on a 15-wide column sends every start to the list (which
// finds nothing to widen).
bool UnionColumnsToCheck(TtsQuery& query) {
  Reset(query);
  TStrings& sql = *query.SQL();
  sql.Add("select 1 from pg_catalog.pg_attribute a join pg_catalog.pg_class c on c.oid = a.attrelid");
  sql.Add("where upper(c.relname) like 'JDS%' and upper(a.attname) like 'UNION%'");
  sql.Add("and not upper(a.attname) like 'UNIONN%'");
  sql.Add("and not (a.atttypid in (1042, 1043) and a.atttypmod = 19) limit 1");
  query.OpenAll();
  const bool found = !query.Eof();
  query.Close();
  return found;
}

// The probe asked ahead: its own query, made and freed on the caller's thread, run on another.
struct TUnionProbeAhead {
  TOwned<TtsQuery> query;
  std::thread thread;
  bool found = false;
  std::exception_ptr error;
};

std::unique_ptr<TUnionProbeAhead>& PendingProbe() {
  static std::unique_ptr<TUnionProbeAhead> pending;
  return pending;
}

TUnionProbeWaitHook probe_wait_hook = nullptr;

// The pending probe once its thread has ended; nullptr when none was asked.
std::unique_ptr<TUnionProbeAhead> TakePendingProbe() noexcept {
  AwaitUnionColumnsAhead();
  return std::move(PendingProbe());
}

bool UnionColumnsToCheckOrAhead(TtsQuery& query) {
  const std::unique_ptr<TUnionProbeAhead> probe = TakePendingProbe();
  if (probe == nullptr) return UnionColumnsToCheck(query);
  if (!probe->error) return probe->found;
  // A session lost under the probe was only closed on its thread: connected again here, the
  // probe is asked again.
  if (!query.GetConnected()) return UnionColumnsToCheck(query);
  std::rethrow_exception(probe->error);
}

}  // namespace

bool AskUnionColumnsAhead() {
  if (PendingProbe() != nullptr) return false;
  auto probe = std::make_unique<TUnionProbeAhead>();
  probe->query = MakeOwned<TtsQuery>(nullptr);
  if (!probe->query->IsPostgreSql()) return false;
  TUnionProbeAhead& running = *probe;
  try {
    probe->thread = std::thread([&running] {
      try {
        running.found = UnionColumnsToCheck(*running.query);
      } catch (...) {
        running.error = std::current_exception();
      }
    });
  } catch (const std::system_error&) {
    return false;
  }
  PendingProbe() = std::move(probe);
  return true;
}

void AwaitUnionColumnsAhead() noexcept {
  TUnionProbeAhead* probe = PendingProbe().get();
  if (probe == nullptr || !probe->thread.joinable()) return;
  if (probe_wait_hook != nullptr) probe_wait_hook();
  probe->thread.join();
}

void SetUnionProbeWaitHookForTests(TUnionProbeWaitHook hook) noexcept { probe_wait_hook = hook; }

void ForgetUnionColumnsAhead() noexcept { TakePendingProbe(); }

void WidenUnionColumns(TtsQuery& query, TtsQuery& change) {
  const bool pg = query.IsPostgreSql();
  if (pg && !UnionColumnsToCheckOrAhead(query)) return;
  Reset(query);
  TStrings& sql = *query.SQL();
  if (pg) {
    sql.Add("select * from information_schema.columns");
    sql.Add("where (upper(table_name) like 'JDS%') ");
    sql.Add("and ((upper(column_name) like 'UNION%') ");
    sql.Add("and (not (upper(column_name) like 'UNIONN%'))) ");
    sql.Add("and (character_maximum_length <> 15) ");
  } else {
    sql.Add("select * from syscolumns ");
    sql.Add("where (upper(tname) like 'JDS%') ");
    sql.Add("and ((upper(cname) like 'UNION%') ");
    sql.Add("and (not (upper(cname) like 'UNIONN%'))) ");
    sql.Add("and (length <> 15) ");
  }
  query.OpenAll();
  for (; !query.Eof(); query.Next()) {
    // PostgreSQL's catalogue names tables in lower case; unquoted, the upper-case name is the same.
    const String table = AnsiUpperCase(Trim(query.FieldByName(pg ? "table_name" : "tname")->AsString()));
    const String column = AnsiUpperCase(Trim(query.FieldByName(pg ? "column_name" : "cname")->AsString()));
    // A name that is not plain (made quoted, by hand) is not put into SQL text.
    if (!IsPlainTableName(table) || !IsPlainTableName(column)) continue;
    Reset(change);
    change.SQL()->Add("alter table " + table);
    change.SQL()->Add(pg ? "ALTER " + column + " TYPE char(15); " : "modify " + column + " char(15); ");
    try {
      change.ExecSQL();
    } catch (const Exception&) {
      // The next column all the same.
    }
  }
  query.Close();
}

}  // namespace halvoy
