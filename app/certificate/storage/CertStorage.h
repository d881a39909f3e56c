// The two tables each certificate template keeps in the clinic's database, derived from its page:
// the certificate table ("JDS" + file name), a row per saved certificate, and the reference-text
// table ("JDSS" + code), named sample fillings. Creating, probing, inserting, updating and loading
// them, and the encoding of every field kind in its column.
#pragma once

#include <map>
#include <set>
#include <vector>

#include "platform/rtl/Exceptions.h"

namespace halvoy {

class TCertificatePage;
class TStrings;
class TtsQuery;

// A value longer than its column: the message names the column and its width.
HALVOY_EXCEPTION(EValueTooLong, Exception)
// A table name, made of template data, that is no plain name.
HALVOY_EXCEPTION(ETableName, Exception)

// Names go into SQL text unquoted, so only plain ones do: upper-case letters A-Z, digits and '_'.
bool IsPlainTableName(const String& name);
// name itself, or ETableName when it is not plain.
const String& CheckedTableName(const String& name);

// Which table of the template a statement is about.
enum TDocumentTable : Integer { docCertificate = 0, docReference = 1 };

// The certificate to load, as the stored-certificate dialogs choose it: issue date, issue number,
// chart number, patient name, sex and age (as shown).
struct TChosenCertificate {
  String IssueDate;
  String IssueNumber;
  String ChartNo;
  String Patient;
  String Sex;
  String Age;
};

// Filled by the stored-certificate dialogs, read by the load and by the numbering.
extern TChosenCertificate ChosenCertificate;
// The reference text to save (its name) or to open (its S_CODE), at most 50 bytes; the
// reference-text dialog fills it.
extern String ReferenceTextKey;
// Both back to empty (tests run many programs in one process).
void ResetChosenCertificate();

// Age as shown to age as stored (direction 0: "11개월" to "11M", "20일" to "20D") and back
// (direction 1), repairing stored units whose second byte a three-byte column cut off.
String ConvertAgeText(const String& text, Integer direction);

// The storage of the current page through the main window's two queries and its list of the
// tables whose primary key was found right or rebuilt in this run.
class TCertificateStore {
 public:
  TCertificateStore(const TCertificatePage& page, TtsQuery& mainQuery, TtsQuery& secondQuery,
                    TStrings& settledKeys);

  // Stores the page into its table, creating the table first when missing. False when the user
  // declined to save over an existing certificate. Database errors rise.
  bool SaveDocument(TDocumentTable which);
  // What a save does before its row: the table made when missing (also when another workstation
  // makes it at the same moment), its primary key settled, the columns the page writes there.
  void PrepareTable(TDocumentTable which);
  // The row was inserted or updated; or a row with the page's keys was found while
  // OverwriteConfirm is set, and left for the question (AskOverwrite) to its caller.
  enum class TRowResult { Stored, Asks };
  // Inserts the page's row, or updates the row with its keys (with mayOverwrite, also while
  // OverwriteConfirm is set).
  TRowResult StoreRow(TDocumentTable which, bool mayOverwrite);
  // The question whether to save over the stored certificate; true for yes.
  static bool AskOverwrite();
  // Keeps other writers off the table until the transaction ends; readers go on.
  void LockTable(const String& table);
  void CreateDocumentTable(TDocumentTable which);
  // Makes sure the column belongs to the certificate table's primary key (tables made before it
  // did); false when the change failed.
  bool CheckPrimaryKey(const String& table, const String& column);
  void InsertDocument(const String& table, TDocumentTable which);
  void UpdateDocument(const String& table, TDocumentTable which);
  void AddLicenseColumn(const String& table);
  // Writes the chosen certificate's (or reference text's) stored values into the fields. False
  // with the notice " 찾는 DATA가 없습니다.! " when there is no such row.
  bool LoadDocument(TDocumentTable which);

  // The numbering gave the certificate a new number: a save over an existing row asks first.
  bool OverwriteConfirm = false;

 private:
  String TableOf(TDocumentTable which) const;
  bool TableExists(const String& table);
  // The key lines of the existence check and the update's WHERE.
  void AddKeyLines(TtsQuery& query, const char* sexLine) const;
  // Whether the table's resident-number column, as last probed, can hold cipher text.
  bool CipherTextFits(const String& table) const;
  using TValues = std::vector<std::pair<String, String>>;
  // The column names and values the page writes, in the statements' order.
  TValues PageValues(TDocumentTable which) const;
  // EValueTooLong for the first value longer than its column.
  void CheckWidths(const String& table, const TValues& values) const;
  // The columns a statement of this page writes that the table lacks, or holds narrower than
  // they are made, are added or widened (a template changed after its table was made; a table
  // altered by hand); once per table and page in a run.
  void EnsureColumns(const String& table, TDocumentTable which);
  String NewReferenceNumber(const String& table);
  String PrimaryKeyList() const;

  const TCertificatePage& page_;
  TtsQuery& query_;
  TtsQuery& query2_;
  TStrings& settled_keys_;
  // "table|columns" whose columns were found complete in this run.
  std::set<String> ensured_;
  // Widths of the character columns per table, as the catalogue gave them (0: none).
  std::map<String, std::map<String, Integer>> widths_;
};

// Widens the insurer-code columns (UNION n, never UNIONN n) of every certificate table that are not
// 15 characters wide to CHAR(15), on the first query listing them and the second changing each;
// a failed change is passed over.
void WidenUnionColumns(TtsQuery& query, TtsQuery& change);

// On PostgreSQL, starts the catalogue probe of WidenUnionColumns on a thread of its own, over the
// one session, while the caller does work that needs no database: a new session's first catalogue
// reads then run on the server beside it. The next WidenUnionColumns takes its answer (an error
// of the probe rises there) instead of asking again. No query may be made or used until
// AwaitUnionColumnsAhead or ForgetUnionColumnsAhead has returned. False when nothing was started
// (another server kind, a probe already pending, no thread).
bool AskUnionColumnsAhead();
// Waits for a pending probe's thread to end; its answer stays for the next WidenUnionColumns.
void AwaitUnionColumnsAhead() noexcept;
// Waits for a pending probe and drops its answer or error.
void ForgetUnionColumnsAhead() noexcept;
// For tests: called on the waiting thread as AwaitUnionColumnsAhead starts to wait for a probe's
// thread that has not been joined yet (nullptr: none).
using TUnionProbeWaitHook = void (*)();
void SetUnionProbeWaitHookForTests(TUnionProbeWaitHook hook) noexcept;

}  // namespace halvoy
