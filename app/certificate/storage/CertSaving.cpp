/*
 * Saves the certificate on the page and settles its issue number, which is counted within the year
 * of issue. SaveWithChecks drives it: it reads the issue date, checks the required fields, has
 * AssignIssueNumber propose a number, asks the user where needed, and lets StoreCertificate write
 * the row in a transaction that locks the table. proposed_ and IssueNumberText carry the number
 * between these steps, and store_.OverwriteConfirm tells whether it is new or kept. The date must
 * be read first, because the number queries filter by issue_year_.
 */
#include "app/certificate/storage/CertSaving.h"

#include <algorithm>

#include "app/certificate/page/CertificatePage.h"
#include "app/certificate/page/fields/FieldCtrls.h"
#include "app/certificate/startup/ProgramState.h"
#include "app/certificate/storage/AutoNum.h"
#include "app/certificate/storage/CertStorage.h"
#include "app/certificate/storage/StorageConsts.h"
#include "app/foundation/db/SqlDialect.h"
#include "app/foundation/db/TsQuery.h"
#include "app/foundation/routines/MDate.h"
#include "app/foundation/settings/UserConfig.h"
#include "platform/db/Fields.h"
#include "platform/os/IniFile.h"
#include "platform/rtl/StrUtils.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Modal.h"

namespace halvoy {

namespace {

constexpr Integer kIssueNumberKind = 2, kChartKind = 1, kPatientKind = 3, kSexKind = 5, kAgeKind = 4;
constexpr Integer kIssueDateKind = 26;
// A save whose session was lost before its commit is run again this often in all.
constexpr Integer kSaveAttempts = 3;

// Statements are built by adding lines, so the previous text has to go first or the new one would
// be appended to it.
void Reset(TtsQuery& query) {
  query.Close();
  query.SQL()->Clear();
}

// Fields of a kind are numbered from 1. The result can be null, so a caller either tests it or has
// checked Present first.
TDIDOSEdit* EditOf(const TCertificatePage& page, Integer kind, Integer index) {
  return page.Field<TDIDOSEdit>(kind, index);
}

String FirstText(const TCertificatePage& page, Integer kind) {
  const TDIDOSEdit* edit = EditOf(page, kind, 1);
  return edit == nullptr ? String() : edit->Text();
}

void Notice(const String& text) { ShowMessageBox(text, mtInformation, TMsgDlgButtons{mbOK}); }

// The clerk is told the certificate was not stored, with the server's reason under it.
void NoticeNotSaved(const Exception& error) { Notice(String(MsgSaveError) + "\r\n\r\n" + error.Message()); }

}  // namespace

// True when the function exists or could be created; a failed creation is swallowed and gives
// false, and numbering then goes by the row count alone. The function walks the text character by
// character and returns 1 when it meets only digits: "0012" gives 1, "12A" and "-5" give 0.
bool CreateIsIntegerFunction(TtsQuery& query, const String& name) {
  if (ProcedureExists(&query, name)) return true;
  Reset(query);
  for (const String& line :
       {"create function DBA." + name + "(in astring varchar(10))", String("returns smallint begin"),
        String("  declare len integer;"), String("  declare cnt integer;"), String("  declare ach char(1);"),
        String("  set len=length(astring);"), String("  set cnt=1;"), String("  while(cnt <= len) loop"),
        String("    set ach=substring(astring,cnt,1);"), String("    if(ach < '0') or (ach > '9') then"),
        String("        return 0;"), String("    end if;"), String("    set cnt=cnt+1"),
        String("  end loop;"), String("  return 1;"), String("end")})
    query.SQL()->Add(line);
  try {
    query.ExecSQL();
  } catch (const Exception&) {
    return false;
  }
  return true;
}

TCertificateSaving::TCertificateSaving(const TCertificatePage& page, TCertificateStore& store,
                                       TtsQuery& query, TIniFile& ini)
    : page_(page), store_(store), query_(query), ini_(ini) {}

// Without a DateBoxText callback an empty text is parsed. The year is the first four characters of
// the date text, the same part the queries cut from BRKDATE.
void TCertificateSaving::ReadIssueDate() {
  TMDate date;
  date.ParseText(DateBoxText ? DateBoxText() : String());
  issue_date_ = date.GetYmdText();
  issue_year_ = issue_date_.substr(0, 4);
}

void TCertificateSaving::SetIssueDateFields(const String& date) const {
  for (Integer n = 1; n <= page_.Count(kIssueDateKind); ++n)
    if (TDIDOSEdit* edit = EditOf(page_, kIssueDateKind, n)) edit->SetText(date);
}

Integer TCertificateSaving::YearCount(const String& table) {
  Reset(query_);
  query_.SQL()->Add("select count(*) as CNT ");
  query_.SQL()->Add("from " + table);
  query_.SQL()->Add("where substring(BRKDATE, 1, 4) = " + SqlQuoted(issue_year_));
  query_.Open();
  const Integer count = query_.FieldByName("CNT")->AsInteger();
  query_.Close();
  return count;
}

// The column is tested first, so the function is not created for a table that HighestNumber could
// not read anyway.
bool TCertificateSaving::HighestReadable(const String& table) {
  return TableOrColumnExists(&query_, table, "ORDERNUM") && CreateIsIntegerFunction(query_, "IsInteger");
}

// Compares as integers, since as text "9" would rank above "10". Rows whose number is not all
// digits are left out, and a year without a usable number gives 0.
Integer TCertificateSaving::HighestNumber(const String& table) {
  Reset(query_);
  query_.SQL()->Add("select coalesce(max(CAST(ORDERNUM AS integer)), 0) as MAXVAL ");
  query_.SQL()->Add("from " + table);
  query_.SQL()->Add("where substring(BRKDATE, 1, 4) = " + SqlQuoted(issue_year_));
  query_.SQL()->Add("and IsInteger(ORDERNUM) = 1 ");
  query_.Open();
  const Integer highest = StrToIntDef(Trim(FieldAsString(query_.Fields()->Fields(0))), 0);
  query_.Close();
  return highest;
}

// Returns false only when the user declines to overwrite; errors leave as exceptions. newNumber
// may be true only if the page has an issue-number field, which is used below without a null test.
// Each pass of the loop starts a fresh transaction and, for a new number, counts again.
bool TCertificateSaving::StoreCertificate(bool newNumber) {
  const String& table = CheckedTableName(CertificateTableName);
  bool mayOverwrite = false;
  for (Integer attempt = 1;; ++attempt) {
    store_.PrepareTable(docCertificate);
    // Read before the transaction: a failed creation of the function would end it.
    const bool highest = newNumber && HighestReadable(table);
    TtsTransaction transaction(query_);
    try {
      transaction.Start();
      // The number and the row that takes it hold the lock together: no other workstation
      // numbers or writes between them.
      store_.LockTable(table);
      if (newNumber) {
        // The larger of the two is used because either can lag: deleted rows lower the count, and
        // numbers that are not integers are missing from the maximum. With 7 rows and a highest
        // number of 12 the next is 13; with 10 rows and a highest of 8 it is 11.
        IssueNumberText = IntToStr(std::max(YearCount(table), highest ? HighestNumber(table) : 0) + 1);
        proposed_ = IssueNumberText;
        EditOf(page_, kIssueNumberKind, 1)->SetText(IssueNumberText);
      }
      if (store_.StoreRow(docCertificate, mayOverwrite) == TCertificateStore::TRowResult::Asks) {
        // A number typed by hand that a stored certificate of the patient has: asked without
        // the lock, and stored again.
        transaction.Rollback();
        if (!TCertificateStore::AskOverwrite()) return false;
        mayOverwrite = true;
        continue;
      }
      transaction.Commit();
      return true;
    } catch (const Exception&) {
      // With the session still alive the error is about the save itself, and running it again
      // would not help.
      if (!transaction.SessionLost() && query_.GetConnected()) throw;
      // The session went: the commit may have been kept before it did, and a save run again
      // would store the certificate twice.
      const TtsTransaction::TOutcome outcome = transaction.OutcomeAfterLoss();
      if (outcome == TtsTransaction::TOutcome::Committed) return true;
      // Any other outcome on attempt 1 or 2 falls through to another pass; the third attempt
      // passes the error on.
      if (outcome == TtsTransaction::TOutcome::Unknown || attempt >= kSaveAttempts) throw;
    }
  }
}

// Returns false only when the user cancels the question about a number already in the field. The
// table is read here without a lock, so the result is a proposal that another workstation may take
// before the save.
bool TCertificateSaving::AssignIssueNumber() {
  ReadIssueDate();
  const String table = CertificateTableName;
  const bool numbered = page_.Present(kIssueNumberKind);
  proposed_.clear();
  if (!table.empty() && TableOrColumnExists(&query_, CheckedTableName(table), "")) {
    if (SetSearchDates) SetSearchDates(issue_date_);
    const Integer count = YearCount(table);
    const Integer highest = HighestReadable(table) ? HighestNumber(table) : 0;
    if (numbered) proposed_ = IntToStr(std::max(count, highest) + 1);
  }
  if (!numbered) return true;

  TDIDOSEdit* field = EditOf(page_, kIssueNumberKind, 1);
  const String shown = Trim(field->Text());
  // An empty field asks nothing and is treated like the answer "no": it gets the new number.
  TModalResult answer = mrNo;
  if (!shown.empty()) {
    const String lineBreak = "\r\r\n";
    answer = ShowMessageBox(String(MsgSameNumberHead) + field->Text() + MsgSameNumberTail + lineBreak +
                                MsgSameNumberAsk + lineBreak + MsgSameNumberYes + lineBreak + MsgSameNumberNo,
                            mtConfirmation, TMsgDlgButtons{mbYes, mbNo, mbCancel});
  }
  if (answer == mrNo) {
    IssueNumberText = proposed_.empty() ? String("1") : proposed_;
    field->SetText(IssueNumberText);
    store_.OverwriteConfirm = true;
  } else if (answer == mrYes) {
    proposed_ = field->Text();
    // A number typed by hand (no certificate loaded) keeps the issue date: without a date the
    // search for the stored row would match that number of every year.
    if (!ChosenCertificate.IssueDate.empty()) SetIssueDateFields(ChosenCertificate.IssueDate);
    store_.OverwriteConfirm = false;
  } else {
    return false;
  }
  return true;
}

bool TCertificateSaving::SaveWithChecks(bool notify) {
  ReadIssueDate();
  SetIssueDateFields(issue_date_);
  AutoIssueNumbers = HospitalInfo().AutoIssueNumber;

  const struct {
    Integer Kind;
    const char* Message;
  } required[] = {{kChartKind, MsgNeedChartNo},
                  {kPatientKind, MsgNeedPatient},
                  {kSexKind, MsgNeedSex},
                  {kAgeKind, MsgNeedAge}};
  // A field counts as required only if the page has it, and the first empty one ends the save with
  // its own message.
  for (const auto& [kind, message] : required) {
    if (page_.Present(kind) && FirstText(page_, kind).empty()) {
      Notice(message);
      return false;
    }
  }
  try {
    if (!AssignIssueNumber()) return true;
  } catch (const EDatabaseError& error) {
    NoticeNotSaved(error);
    return false;
  }

  const bool numbered = page_.Present(kIssueNumberKind);
  // The numbering's own number, not one kept or typed by hand: taken again under the lock.
  bool newNumber = numbered && store_.OverwriteConfirm && AutoIssueNumbers;
  if (numbered) {
    // AssignIssueNumber leaves proposed_ empty when the certificate table does not exist yet, so
    // numbering starts at 1.
    if (proposed_.empty()) proposed_ = "1";
    IssueNumberText = proposed_;
    TDIDOSEdit* field = EditOf(page_, kIssueNumberKind, 1);
    if (AutoIssueNumbers) {
      field->SetText(IssueNumberText);
    } else if (store_.OverwriteConfirm) {
      TfmAutoNum own;
      TfmAutoNum& prompt = fmAutoNum != nullptr ? *fmAutoNum : own;
      if (WindowFont != nullptr) prompt.setFont(*WindowFont);
      prompt.SetNumber(IssueNumberText);
      const TModalResult result = ShowModal(prompt);
      if (result == mrNo) {
        field->SetText(prompt.AutoNumber());
        // The number may have been taken while the prompt was open, so StoreCertificate counts
        // again under the lock; the stored number can be higher than the one shown.
        newNumber = true;
      } else if (result == mrYes) {
        field->SetText(prompt.ManualNumber());
      } else {
        return false;
      }
    }
  }

  try {
    if (!StoreCertificate(newNumber)) {
      Notice(MsgSaveFailed);
      return false;
    }
  } catch (const EValueTooLong& error) {
    // This handler stands before the general one because handlers are tried in order; its message
    // is shown alone, without the server-error text.
    Notice(error.Message());
    return false;
  } catch (const Exception& error) {
    NoticeNotSaved(error);
    return false;
  }
  if (notify) Notice(MsgSaved);
  if (numbered) {
    // A kept number that is not an integer (a loaded certificate's) has no successor: the row is
    // stored, and the counters stay as they were.
    Integer next = 0;
    if (!TryStrToInt(Trim(IssueNumberText), next)) return true;
    // From here IssueNumberText is the next number, no longer the stored one: after 13 is saved,
    // 14 goes to the INI section named after the table.
    IssueNumberText = IntToStr(next + 1);
    // Remembered so that a later save which keeps this number also puts this date back in
    // AssignIssueNumber.
    if (store_.OverwriteConfirm && page_.Present(kIssueDateKind))
      ChosenCertificate.IssueDate = FirstText(page_, kIssueDateKind);
    ini_.WriteString(CertificateTableName, "ORDERNUM", IssueNumberText);
    ini_.WriteString(CertificateTableName, "ORDERYEAR", issue_year_);
  }
  return true;
}

}  // namespace halvoy
