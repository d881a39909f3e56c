// Building the page of a chosen template: the names of its storage tables, its next issue number,
// the window's caption and which commands its fields call for, around the page's own build.
#pragma once

#include <optional>

#include "platform/rtl/RtlTypes.h"

namespace halvoy {

class TCertificatePage;
class TIniFile;
class TtsQuery;

// The values of the template's TEMPLATE row that the build reads.
struct TTemplateRow {
  String FileName;  // FILENAME
  String Did;       // DID: the layout text
};

// Reads the TEMPLATE row of the code through the caller's query (its SQL is replaced); none when
// the table has no such row.
std::optional<TTemplateRow> ReadTemplateRow(TtsQuery& query, const String& code);

struct TTemplateBuild {
  bool Found = false;           // the row exists; without it nothing else changed
  String CertificateTableName;  // "JDS" + FILENAME, at most 50 bytes
  String ReferenceTableName;    // "JDSS" + the template's code, at most 50 bytes
  String IssueNumberText;       // the INI's next number, only with an issue-number field
  String Caption;               // 증명서 발급 [  title  ]; empty when the layout is unreadable
  String Notice;                // the message the user gets, empty for none
  bool DiseaseButton = false;   // a diagnosis field is on the page
  bool SymptomButton = false;   // a symptom field is on the page
  bool PatientButton = false;   // a field opens the patient finder
  bool PrintButton = false;
  bool TwoPage = false;
};

// Builds the page from the row read for the code (none: the page stays as it was). The issue
// number is read from the program's INI file, section the certificate table, key "ORDERNUM".
TTemplateBuild BuildTemplatePage(TCertificatePage& page, const String& code,
                                 const std::optional<TTemplateRow>& row, const TIniFile& ini);

}  // namespace halvoy
