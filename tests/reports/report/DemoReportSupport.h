// Test helper: the demo database's patients by insurer office as a report built in code, the
// report the demo tests print, preview and export.
#pragma once

#include "Common/universal/OmniConnection.h"
#include "Common/universal/OmniDataSet.h"
#include "platform/ui/QtText.h"
#include "reports/controls/RpExprControl.h"
#include "reports/controls/RpShape.h"
#include "tests/reports/ReportsTestSupport.h"
#include "tests/reports/report/ReportTestSupport.h"

namespace halvoy::test {

// The demo's eight patients (tests may add others), by insurer office, with a fee made from the
// chart number so the sums are known.
inline constexpr const char* PatientsSql =
    "SELECT cno, patient, uname, address || ' ' || pmemo AS memo, CAST(cno AS integer) * 12500 AS fee "
    "FROM patient WHERE cno BETWEEN '0000001' AND '0000008' ORDER BY uname, cno";

// A text of the source as the engine's code page.

inline TFont Gothic(Integer size) {
  TFont font;
  font.SetName("NanumGothic");
  font.SetSize(size);
  return font;
}

template <class T>
T* Text(TCustomBandReport& report, TRpCustomBand* band, const char* name, Extended left, Extended width) {
  T* control = Place<T>(report, band, name, left, 0, width, 50);
  control->SetFont(Gothic(10));
  return control;
}

// Lines wrapped in the control's width, stretching its band; the width set again, as sizing the
// text to itself narrowed it.
inline void Wrap(TRpCustomLabel& control, Extended left, Extended width) {
  control.SetAutoSize(false);
  control.SetWordWrap(true);
  control.SetAutoStretch(true);
  control.Size().ReadStoredValues({50, left, 0, width});
  control.Size().PushToControl();
}

inline TRpExpr* Expr(TCustomBandReport& report, TRpCustomBand* band, const char* name, const char* expression,
                     Extended left, Extended width, const char* mask = "") {
  TRpExpr* control = Text<TRpExpr>(report, band, name, left, width);
  control->SetExpression(expression);
  control->SetMask(mask);
  return control;
}

// The report: a page header with a rule, a title that wraps, a group per insurer office with its
// count and fee sum, a detail whose note wraps and stretches the band, a summary and the page
// number in the page footer.
struct TPatientReport {
  TOwned<TBandReport> report = MakeOwned<TBandReport>(nullptr);
  TRpCustomBand* detail = nullptr;
  TRpExpr* note = nullptr;

  explicit TPatientReport(TDataSet* data) {
    TBandReport& r = *report;
    r.SetShowProgress(false);
    r.SetDataSet(data);
    auto* header = test::AddBand(r, TRpBandType::rbPageHeader, "PH", 120);
    Text<TRpLabel>(r, header, "Heading", 0, 1000)->SetCaption(Ansi("환자목록"));
    Place<TRpShape>(r, header, "Rule", 0, 80, 1900, 20)->SetShape(TRpShapeType::rpsHorLine);
    auto* title = test::AddBand(r, TRpBandType::rbTitle, "T", 60);
    auto* intro = Text<TRpLabel>(r, title, "Intro", 0, 600);
    Wrap(*intro, 0, 600);
    intro->SetCaption(Ansi("보험 지사별로 환자를 묶어 지사마다 환자 수와 진료비 합계를 보여 줍니다."));
    auto* group = test::AddOwnBand<TRpGroup>(r, "G", 200);
    group->SetExpression("UNAME");
    Expr(r, group, "Office", "UNAME", 0, 1000);
    detail = test::AddBand(r, TRpBandType::rbDetail, "D", 100);
    detail->SetKeepOnOnePage(true);
    detail->SetPreCaluculateBandHeight(true);
    Expr(r, detail, "Chart", "CNO", 0, 300);
    Expr(r, detail, "Name", "PATIENT", 300, 300);
    note = Expr(r, detail, "Note", "MEMO", 700, 350);
    Wrap(*note, 700, 350);
    // The box first: its white brush would hide a text drawn before it.
    Place<TRpShape>(r, detail, "Box", 1450, 0, 450, 60);
    Expr(r, detail, "Fee", "FEE", 1500, 400, "#,##0");
    auto* footer = test::AddBand(r, TRpBandType::rbGroupFooter, "F", 200);
    group->SetFooterBand(footer);
    Expr(r, footer, "Count", "'n='+STR(COUNT)", 0, 300)->SetResetAfterPrint(true);
    Expr(r, footer, "Sum", "SUM(FEE)", 1500, 400, "#,##0")->SetResetAfterPrint(true);
    auto* summary = test::AddBand(r, TRpBandType::rbSummary, "S", 100);
    Expr(r, summary, "Total", "'total='+STR(COUNT)", 0, 500);
    Expr(r, summary, "Money", "SUM(FEE)", 1500, 400, "%m");
    auto* pageFooter = test::AddBand(r, TRpBandType::rbPageFooter, "PF", 100);
    Expr(r, pageFooter, "PageNo", "'page-'+STR(PAGENUMBER)", 0, 500);
  }
};

inline TOwned<TOmniQuery> DemoQuery(TOmniConnection& connection, const String& sql) {
  auto query = MakeOwned<TOmniQuery>(nullptr);
  query->SetConnection(&connection);
  query->SQL()->SetText(sql);
  return query;
}

}  // namespace halvoy::test
