// Saving a certificate: the issue date stamped, the identifying fields required, the issue number
// settled (the running number of a template's certificates in a calendar year) and the page
// stored, with the template's next number kept in the program's INI file.
#pragma once

#include <functional>

#include "platform/rtl/RtlTypes.h"

class QFont;

namespace halvoy {

class TCertificatePage;
class TCertificateStore;
class TIniFile;
class TtsQuery;

// Creates the SQL function that tells a text of digits alone (or empty) with 1, else 0, unless
// the catalogue lists it; true when it exists or was made.
bool CreateIsIntegerFunction(TtsQuery& query, const String& name);

class TCertificateSaving {
 public:
  TCertificateSaving(const TCertificatePage& page, TCertificateStore& store, TtsQuery& query, TIniFile& ini);

  // The toolbar's date box; its text is the issue date.
  std::function<String()> DateBoxText;
  // The stored-certificate dialog's search dates take the issue date (none: nothing to set).
  std::function<void(const String&)> SetSearchDates;
  // The main window's font, for the prompt; null: the prompt's own.
  const QFont* WindowFont = nullptr;

  // The save procedure; false when a required field is empty, the prompt was cancelled, or the
  // save was declined or failed. The success notice only when notify.
  bool SaveWithChecks(bool notify);
  // Settles the issue number; false when the user cancelled.
  bool AssignIssueNumber();

  const String& IssueDate() const noexcept { return issue_date_; }
  const String& IssueYear() const noexcept { return issue_year_; }
  // The number the database proposes; empty while the template has no table.
  const String& ProposedNumber() const noexcept { return proposed_; }

 private:
  void ReadIssueDate();
  // The year's certificates, and their highest number that is an integer.
  Integer YearCount(const String& table);
  Integer HighestNumber(const String& table);
  // The table has issue numbers and the database the function that tells an integer.
  bool HighestReadable(const String& table);
  // Stores the page in one transaction under the table's lock, a new number taken again there;
  // a session lost before the commit runs it again. False when the user declined to save over
  // a stored certificate.
  bool StoreCertificate(bool newNumber);
  void SetIssueDateFields(const String& date) const;

  const TCertificatePage& page_;
  TCertificateStore& store_;
  TtsQuery& query_;
  TIniFile& ini_;
  String issue_date_;
  String issue_year_;
  String proposed_;
};

}  // namespace halvoy
