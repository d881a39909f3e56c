/*
 * Turns a chosen template into a built page plus the names, texts and button states its window
 * needs. ReadTemplateRow fetches the row and BuildTemplatePage takes the result, so a missing row
 * is settled before the page is touched. The layout read from the row's text goes to the page
 * first, and the answers are then taken from the layout the page holds.
 */
#include "app/certificate/template/TemplateBuild.h"

#include "app/certificate/CertificateConsts.h"
#include "app/certificate/page/CertificatePage.h"
#include "app/foundation/db/SqlDialect.h"
#include "app/foundation/db/TsQuery.h"
#include "platform/db/Fields.h"
#include "platform/os/IniFile.h"
#include "platform/rtl/AnsiStrings.h"

namespace halvoy {

namespace {

constexpr std::size_t kTableNameBytes = 50;
constexpr std::size_t kIssueNumberBytes = 20;
constexpr Integer kIssueNumberKind = 2;

// The short strings the names are kept in; a Korean letter is never split.
String Cut(const String& text, std::size_t bytes) { return text.substr(0, AnsiCutLength(text, bytes)); }

}  // namespace

std::optional<TTemplateRow> ReadTemplateRow(TtsQuery& query, const String& code) {
  query.Close();
  query.SQL()->Clear();
  query.SQL()->Add("SELECT * FROM DBA.TEMPLATE");
  query.SQL()->Add("WHERE CODE = " + SqlQuoted(code));
  query.Open();
  if (query.Eof()) return std::nullopt;
  return TTemplateRow{FieldAsString(query.FieldByName("FILENAME")), FieldAsString(query.FieldByName("DID"))};
}

TTemplateBuild BuildTemplatePage(TCertificatePage& page, const String& code,
                                 const std::optional<TTemplateRow>& row, const TIniFile& ini) {
  TTemplateBuild build;
  if (!row.has_value()) {
    build.Notice = MsgTemplateNotFound;
    return build;
  }
  build.Found = true;
  // The prefix leaves 47 bytes for the file name. With 24 two-byte Korean letters the whole is 51
  // bytes and is cut to 49, since 50 would split the last letter.
  build.CertificateTableName = Cut("JDS" + row->FileName, kTableNameBytes);
  build.ReferenceTableName = Cut("JDSS" + code, kTableNameBytes);
  page.BuildPage(ReadLayoutText(row->Did));
  const TPageLayout& layout = page.Layout();
  build.Notice = LayoutNotice(layout);
  // A wrong header leaves the caption empty and the buttons off, though the table names are
  // already set; the other outcomes, a stopped read included, go on with what was built.
  if (layout.Outcome == TLayoutOutcome::WrongHeader) return build;
  build.Caption = String(TextIssueCaption) + " [  " + layout.Title + "  ]";
  build.DiseaseButton = layout.DiagnosisSeen;
  build.SymptomButton = layout.SymptomSeen;
  build.PatientButton = layout.PatientLookupSeen;
  build.PrintButton = true;
  build.TwoPage = layout.TwoPage;
  if (page.Present(kIssueNumberKind)) {
    // The section is the table name after cutting, and an INI without the key gives the number 1.
    build.IssueNumberText =
        Cut(ini.ReadString(build.CertificateTableName, "ORDERNUM", "1"), kIssueNumberBytes);
  }
  return build;
}

}  // namespace halvoy
