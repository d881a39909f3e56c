// The certificate page made from a template's model: one control per field, of the kind's class,
// where and as the template says; the clinic's hidden controls placed; the tab order; rebuilding,
// zooming, clearing and printing the whole page.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPageSize>
#include <QPrinter>
#include <cctype>
#include <cmath>
#include <memory>
#include <set>
#include <sstream>
#include <typeinfo>

#include "app/certificate/page/CertificatePage.h"
#include "app/certificate/page/fields/FieldCanvas.h"
#include "app/certificate/page/fields/FieldCtrls.h"
#include "platform/rtl/CodePage.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/QtText.h"
#include "tests/app/certificate/CertificateTestSupport.h"
#include "tests/app/certificate/page/PdfPrinting.h"
#include "tests/app/certificate/page/RecordingCanvas.h"
#include "tests/support/PythonOracle.h"
#include "tests/support/ui/PdfWords.h"
#include "tests/support/ui/Screenshot.h"

namespace halvoy::test {
namespace {

TClinicTexts Clinic() {
  TClinicTexts c;
  c.HName = K("행복의원");
  c.YoyangNum = "11100011";
  c.SjNum = "22200022";
  c.JbNum = "33300033";
  c.DoctorName = K("김의사선생님께서");  // longer than the doctor field takes by typing
  c.License = "12345";
  c.RegiNum = "123-45-67890";
  c.BusinessType = K("의료업");
  c.BusinessItem = K("의원");
  c.Address = K("서울시 중구 1번지");
  c.TelNo = "02-123-4567";
  c.SpLicense = "777";
  c.SpSubjectName = K("내과");
  return c;
}

const TDateTime kPageToday = EncodeDate(2024, 3, 5);

// A white page panel of the page's size at 100 %, with the page on it.
struct PageBed {
  PageBed() {
    panel.setAutoFillBackground(true);
    QPalette palette = panel.palette();
    palette.setColor(QPalette::Window, Qt::white);
    panel.setPalette(palette);
    panel.resize(564, 830);
    page = std::make_unique<TCertificatePage>(panel, Clinic(), kPageToday);
  }
  QWidget panel;
  std::unique_ptr<TCertificatePage> page;
};

String TextOf(const QWidget* control) {
  if (auto* edit = dynamic_cast<const TDIDOSEdit*>(control)) return edit->Text();
  if (auto* memo = dynamic_cast<const TDIDOSMemo*>(control)) return memo->Text();
  if (auto* combo = dynamic_cast<const TDIDOSComboBox*>(control)) return combo->Text();
  ADD_FAILURE() << "no text control";
  return {};
}

void SetTextOf(QWidget* control, const String& text) {
  if (auto* edit = dynamic_cast<TDIDOSEdit*>(control)) edit->SetText(text);
  if (auto* memo = dynamic_cast<TDIDOSMemo*>(control)) memo->SetText(text);
}

const TFieldDesign* DesignOf(const QWidget* control) { return dynamic_cast<const TFieldDesign*>(control); }

// The class each kind's control must have.
const std::type_info& ClassOf(int kind) {
  switch (kind) {
    case 0: return typeid(TDIDOSNormal);
    case 1: return typeid(TDIDOSChartNo);
    case 2: return typeid(TDIDOSOrderNum);
    case 3: return typeid(TDIDOSPatient);
    case 4: return typeid(TDIDOSAge);
    case 5: return typeid(TDIDOSSex);
    case 6: return typeid(TDIDOSAddress);
    case 7: return typeid(TDIDOSBirth);
    case 8: return typeid(TDIDOSDate);
    case 9: return typeid(TDIDOSUnion);
    case 10: return typeid(TDIDOSUnionN);
    case 11: return typeid(TDIDOSDiag);
    case 12: return typeid(TDIDOSPhenom);
    case 13: return typeid(TDIDOSFather);
    case 14: return typeid(TDIDOSCardNum);
    case 15: return typeid(TDIDOSTelNumber);
    case 16: return typeid(TDIDOSRegiNum);
    case 17: return typeid(TDIDOSHospital);
    case 18: return typeid(TDIDOSHNum);
    case 19: return typeid(TDIDOSDoctor);
    case 20: return typeid(TDIDOSLicense);
    case 21: return typeid(TDIDOSBusiness);
    case 22: return typeid(TDIDOSBType);
    case 23: return typeid(TDIDOSBBType);
    case 24: return typeid(TDIDOSAddress);
    case 25: return typeid(TDIDOSTelNumber);
    case 26: return typeid(TDIDOSDate);
    case 27: return typeid(TDIDOSComboBox);
    case 28: return typeid(TDIDOSRadioButton);
    case 29: return typeid(TDIDOSCheckBox);
    case 30: return typeid(TDIDOSText);
    case 31: return typeid(TDIDOSVLine);
    case 32: return typeid(TDIDOSHLine);
    case 33: return typeid(TDIDOSBox);
    case 34: return typeid(TDIDOSFatherRegiNum);
    case 38: return typeid(TDIDOSMobile);
    case 39: return typeid(TDIDOSOpdDate);
    case 40: return typeid(TDIDOSSpLicenseNum);
    case 41: return typeid(TDIDOSSpSubject);
    case 42: return typeid(TDIDOSIWDate);
    case 43: return typeid(TDIDOSTWDate);
    case 44: return typeid(TDIDOSHosPeriod);
    default: return typeid(void);
  }
}

// Every field of the model has its control, checked against its record.
void ExpectPageMatchesModel(const TCertificatePage& page, const TPageLayout& layout) {
  for (int kind = 0; kind < FieldKindCount; ++kind) EXPECT_EQ(page.Count(kind), layout.Counts[kind]) << kind;
  std::set<const QWidget*> seen;
  for (const TLayoutField& field : layout.Fields) {
    const TDIDOSAttribute& a = field.Attribute;
    SCOPED_TRACE("line " + std::to_string(field.Line) + " kind " + std::to_string(a.Kind));
    const QWidget* control = page.Control(a.Kind, field.Index);
    ASSERT_NE(control, nullptr);
    EXPECT_TRUE(seen.insert(control).second) << "two fields share a control";
    EXPECT_EQ(typeid(*control), ClassOf(a.Kind));
    EXPECT_FALSE(control->isHidden());
    const TFieldDesign& design = *DesignOf(control);
    EXPECT_EQ(design.DesignLeft, a.Left);
    EXPECT_EQ(design.DesignTop, a.Top);
    EXPECT_EQ(design.DesignWidth, a.Kind == 31 ? 1 : a.Width);
    EXPECT_EQ(design.DesignHeight, a.Kind == 32 ? 1 : a.Height);
    EXPECT_EQ(control->geometry(),
              QRect(design.DesignLeft, design.DesignTop, design.DesignWidth, design.DesignHeight));
    if (a.Kind < 31) EXPECT_EQ(design.DesignFontSize, a.FontSize);
    const bool clinic = a.Kind >= 17 && a.Kind <= 26;
    const bool enabled = a.Kind == 2 ? false
                         : clinic    ? (a.Kind == 19 || a.Kind == 20) && a.Enabled
                                     : a.Enabled;
    EXPECT_EQ(control->isEnabled(), enabled);
    if (auto* linked = dynamic_cast<const TDIDOSLinkedEdit*>(control)) {
      EXPECT_EQ(linked->LinkGroup, a.LinkGroup);
      EXPECT_EQ(linked->PatientLookup, a.PatientLookup);
    }
    if (auto* address = dynamic_cast<const TDIDOSAddress*>(control); address != nullptr && !clinic) {
      EXPECT_EQ(address->LinkGroup, a.LinkGroup);
    }
    if (auto* diag = dynamic_cast<const TDIDOSDiag*>(control)) EXPECT_EQ(diag->LinkGroup, a.LinkGroup);
    if (auto* edit = dynamic_cast<const TDIDOSEdit*>(control)) EXPECT_EQ(edit->Border(), a.Border);
    if (auto* memo = dynamic_cast<const TDIDOSMemo*>(control)) EXPECT_EQ(memo->Border(), a.Border);
    const String caption = field.Items.empty() ? String() : field.Items.front();
    if (auto* combo = dynamic_cast<const TDIDOSComboBox*>(control)) {
      ASSERT_EQ(combo->count(), static_cast<int>(field.Items.size()));
      for (std::size_t i = 0; i < field.Items.size(); ++i) {
        EXPECT_EQ(FromQString(combo->itemText(static_cast<int>(i))), field.Items[i]);
      }
      EXPECT_EQ(combo->Text(), "");
    }
    if (auto* radio = dynamic_cast<const TDIDOSRadioButton*>(control)) EXPECT_EQ(radio->Caption(), caption);
    if (auto* check = dynamic_cast<const TDIDOSCheckBox*>(control)) EXPECT_EQ(check->Caption(), caption);
    if (auto* text = dynamic_cast<const TDIDOSText*>(control)) EXPECT_EQ(text->Caption(), caption);
  }
  // Tab keys step through the table's fields in the order of their positions.
  std::vector<QWidget*> expected;
  for (int position = 0; position <= layout.LastTabEntry; ++position) {
    const TTabOrderEntry& entry = layout.TabOrder[position];
    if (entry.ListIndex > 0) expected.push_back(page.Control(entry.EntryKind, entry.ListIndex));
  }
  if (expected.empty()) return;
  const std::set<QWidget*> entries(expected.begin(), expected.end());
  std::vector<QWidget*> chain = {expected.front()};
  for (QWidget* w = expected.front()->nextInFocusChain();
       w != expected.front() && chain.size() < expected.size(); w = w->nextInFocusChain()) {
    if (entries.count(w) > 0) chain.push_back(w);
  }
  EXPECT_EQ(chain, expected);
}

// Fills every text field with something to look at: its kind's name.
void FillForTheEye(TCertificatePage& page) {
  for (int kind = 0; kind < FieldKindCount; ++kind) {
    if (kind >= 17 && kind <= 26) continue;
    for (int i = 1; i <= page.Count(kind); ++i) {
      QWidget* control = page.Control(kind, i);
      if (dynamic_cast<TDIDOSEdit*>(control) != nullptr || dynamic_cast<TDIDOSMemo*>(control) != nullptr) {
        SetTextOf(control, FieldKindInfo(kind).Name);
      }
    }
  }
}

TEST(CertificatePageTest, DemoTemplatesBuildTheirModelsPages) {
  for (const char* name : {"jindan.did", "sogyeon.did", "eysc.did", "admcert.did"}) {
    SCOPED_TRACE(name);
    PageBed bed;
    const TPageLayout layout = ReadLayoutText(DemoTemplate(name));
    ASSERT_EQ(layout.Outcome, TLayoutOutcome::Built);
    bed.page->BuildPage(layout);
    bed.panel.resize(564, layout.TwoPage ? 1660 : 830);
    bed.panel.show();
    ExpectPageMatchesModel(*bed.page, layout);
    EXPECT_EQ(bed.page->TwoPage(), layout.TwoPage);
    FillForTheEye(*bed.page);
    // As the window shows it at 100 %: the view rate applied after the build.
    bed.page->ZoomFields(100);
    SaveScreenshot(bed.panel, std::string(name, std::string(name).find('.')));
  }
}

// The clinic kinds use the hidden controls, which show the clinic's texts; the ones the template
// does not place stay hidden, and the next template places them afresh.
TEST(CertificatePageTest, ClinicControlsArePlacedNotMade) {
  PageBed bed;
  for (int kind = 17; kind <= 26; ++kind) {
    for (int i = 1; i <= ClinicFieldSetCount; ++i) {
      ASSERT_NE(bed.page->Control(kind, i), nullptr);
      EXPECT_TRUE(bed.page->Control(kind, i)->isHidden());
    }
    EXPECT_EQ(bed.page->Control(kind, ClinicFieldSetCount + 1), nullptr);
    EXPECT_EQ(bed.page->Count(kind), 0);
  }
  bed.panel.show();
  const TPageLayout layout = ReadLayoutText(LayoutOf({
      Record(17, 0, 10, 10, 200, 18),
      Record(18, 0, 10, 30, 100, 18),
      Record(19, 0, 10, 50, 100, 18, {"0037"}),  // no border here; the next template's has one
      Record(19, 0, 10, 70, 100, 18),
      Record(20, 0, 120, 50, 100, 18),
      Record(21, 0, 10, 90, 100, 18),
      Record(22, 0, 10, 110, 100, 18),
      Record(23, 0, 10, 130, 100, 18),
      Record(24, 0, 10, 150, 300, 36),
      Record(25, 0, 10, 190, 100, 18),
      Record(26, 0, 10, 210, 100, 18),
      Record(26, 0, 10, 230, 100, 18),
      Record(40, 0, 10, 250, 100, 18),
      Record(41, 0, 10, 270, 100, 18),
  }));
  bed.page->BuildPage(layout);
  ExpectPageMatchesModel(*bed.page, layout);
  struct Shown {
    int kind, index;
    const char* text;  // UTF-8
  };
  const Shown shown[] = {
      {17, 1, "행복의원"},
      {18, 1, "11100011"},
      {19, 1, "김의사선생님께서"},
      {19, 2, "김의사선생님께서"},
      {20, 1, "12345"},
      {21, 1, "123-45-67890"},
      {22, 1, "의료업"},
      {23, 1, "의원"},
      {24, 1, "서울시 중구 1번지"},
      {25, 1, "02-123-4567"},
      {26, 1, "2024-03-05"},
      {26, 2, "2024-03-05"},
      {40, 1, "777"},
      {41, 1, "내과"},
  };
  for (const Shown& s : shown) {
    EXPECT_EQ(AnsiToUtf8(TextOf(bed.page->Control(s.kind, s.index))), s.text) << s.kind << "/" << s.index;
  }
  EXPECT_TRUE(bed.page->Control(19, 3)->isHidden());
  EXPECT_EQ(bed.page->MadeControlCount(), 2);  // the specialist fields; the clinic's are placed

  // The next template places fewer: the rest are hidden again, none freed. What the last one
  // made of a control (its border) is not carried over.
  const TPageLayout next = ReadLayoutText(LayoutOf({Record(19, 0, 300, 300, 80, 20)}));
  bed.page->BuildPage(next);
  ExpectPageMatchesModel(*bed.page, next);
  EXPECT_TRUE(bed.page->Field<TDIDOSDoctor>(19, 1)->Border());
  EXPECT_EQ(bed.page->Count(19), 1);
  EXPECT_EQ(bed.page->Count(17), 0);
  EXPECT_TRUE(bed.page->Control(17, 1)->isHidden());
  EXPECT_TRUE(bed.page->Control(19, 2)->isHidden());
  EXPECT_EQ(bed.page->Control(19, 1)->geometry(), QRect(300, 300, 80, 20));
  EXPECT_EQ(bed.page->MadeControlCount(), 0);

  // Once the clinic's record changed, the next templates show its new doctor and specialist.
  TClinicTexts changed = Clinic();
  changed.DoctorName = K("박의사");
  changed.License = "67890";
  changed.SpLicense = "888";
  changed.SpSubjectName = K("외과");
  bed.page->SetClinicTexts(changed);
  bed.page->BuildPage(layout);
  for (const Shown& s : std::vector<Shown>{{19, 1, "박의사"},
                                           {19, 2, "박의사"},
                                           {20, 1, "67890"},
                                           {40, 1, "888"},
                                           {41, 1, "외과"},
                                           {17, 1, "행복의원"}}) {
    EXPECT_EQ(AnsiToUtf8(TextOf(bed.page->Control(s.kind, s.index))), s.text) << s.kind << "/" << s.index;
  }

  // A doctor chosen in the doctor list stays the page's doctor through every later build, with
  // that doctor's numbers (none of a specialist here), until forgotten.
  bed.page->ChooseDoctor({K("이내과"), "23456", "", ""});
  bed.page->BuildPage(layout);
  for (const Shown& s :
       std::vector<Shown>{{19, 1, "이내과"}, {19, 2, "이내과"}, {20, 1, "23456"}, {40, 1, ""}, {41, 1, ""}})
    EXPECT_EQ(AnsiToUtf8(TextOf(bed.page->Control(s.kind, s.index))), s.text) << s.kind << "/" << s.index;
  bed.page->ForgetChosenDoctor();
  bed.page->BuildPage(layout);
  for (const Shown& s :
       std::vector<Shown>{{19, 1, "박의사"}, {20, 1, "67890"}, {40, 1, "888"}, {41, 1, "외과"}})
    EXPECT_EQ(AnsiToUtf8(TextOf(bed.page->Control(s.kind, s.index))), s.text) << s.kind << "/" << s.index;
}

// Rebuilding frees every control of the previous template: the panel holds as many objects after
// a hundred rebuilds as after the first.
TEST(CertificatePageTest, RebuildingFreesThePreviousPage) {
  PageBed bed;
  const TPageLayout first = ReadLayoutText(SampleLayout("jindan.did"));
  const TPageLayout second = ReadLayoutText(SampleLayout("sogyeon.did"));
  bed.page->BuildPage(first);
  const auto objects = bed.panel.findChildren<QObject*>().size();
  const Integer made = bed.page->MadeControlCount();
  for (int round = 0; round < 100; ++round) {
    bed.page->BuildPage(round % 2 == 0 ? second : first);
  }
  bed.page->BuildPage(first);
  EXPECT_EQ(bed.panel.findChildren<QObject*>().size(), objects);
  EXPECT_EQ(bed.page->MadeControlCount(), made);
  ExpectPageMatchesModel(*bed.page, first);
  // Built again from its own model (after the clinic's texts changed, say): the same page.
  bed.page->BuildPage(bed.page->Layout());
  EXPECT_EQ(bed.page->MadeControlCount(), made);
  ExpectPageMatchesModel(*bed.page, first);

  // A page the layout could not give is empty, the clinic's controls hidden.
  bed.page->BuildPage(ReadLayoutText(LinesOf({"not a template"})));
  EXPECT_EQ(bed.page->MadeControlCount(), 0);
  for (int kind = 0; kind < FieldKindCount; ++kind) EXPECT_EQ(bed.page->Count(kind), 0);
  for (QWidget* child : bed.panel.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    EXPECT_TRUE(child->isHidden());
}

// The navy text's pixels the control shows.
int NavyPixels(QWidget& control) {
  const QImage image = control.grab().toImage();
  int count = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (c.blue() > 80 && c.red() < 60 && c.green() < 60) ++count;
    }
  }
  return count;
}

// A one-line memo as tall as the one-line edits (the clinic's address, 18 units) shows its text
// whole, as a taller one does.
TEST(CertificatePageTest, OneLineMemoShowsItsTextWhole) {
  PageBed bed;
  bed.page->BuildPage(ReadLayoutText(LayoutOf({
      Record(24, 0, 10, 10, 280, 18),
      Record(24, 0, 10, 60, 280, 40),
      Record(6, 1, 10, 110, 280, 18),
      Record(6, 2, 10, 160, 280, 40),
  })));
  SetTextOf(bed.page->Control(6, 1), K("서울시 중구 1번지"));
  SetTextOf(bed.page->Control(6, 2), K("서울시 중구 1번지"));
  bed.page->ZoomFields(100);
  bed.panel.show();
  for (const int kind : {24, 6}) {
    SCOPED_TRACE(kind);
    const int whole = NavyPixels(*bed.page->Control(kind, 2));
    EXPECT_GT(whole, 0);
    EXPECT_EQ(NavyPixels(*bed.page->Control(kind, 1)), whole);
  }
}

// Zooming rescales every field and its font from its design and keeps its text; 100 % restores
// the design (a narrow insurer code shows its smaller font).
TEST(CertificatePageTest, ZoomFieldsRescalesEveryField) {
  for (const char* name : {"jindan.did", "sogyeon.did"}) {
    PageBed bed;
    const TPageLayout layout = ReadLayoutText(SampleLayout(name));
    bed.page->BuildPage(layout);
    FillForTheEye(*bed.page);
    for (const int percent : {50, 75, 150, 200, 100}) {
      SCOPED_TRACE(std::string(name) + " " + std::to_string(percent));
      bed.page->ZoomFields(percent);
      for (const TLayoutField& field : layout.Fields) {
        const QWidget* control = bed.page->Control(field.Attribute.Kind, field.Index);
        const TFieldDesign& d = *DesignOf(control);
        EXPECT_EQ(control->x(), ZoomValue(percent, d.DesignLeft)) << field.Line;
        EXPECT_EQ(control->y(), ZoomValue(percent, d.DesignTop)) << field.Line;
        const int kind = field.Attribute.Kind;
        if (kind != 31) EXPECT_EQ(control->width(), ZoomValue(percent, d.DesignWidth)) << field.Line;
        if (kind != 32 && kind != 30)
          EXPECT_EQ(control->height(), ZoomValue(percent, d.DesignHeight)) << field.Line;
        if (kind < 31) EXPECT_EQ(FieldFontSize(*control), ZoomValue(percent, d.DesignFontSize)) << field.Line;
        if (dynamic_cast<const TDIDOSEdit*>(control) != nullptr && kind != 2 && (kind < 17 || kind > 26)) {
          EXPECT_EQ(TextOf(control), FieldKindInfo(kind).Name);
        }
      }
    }
  }
}

// Clearing empties what the user fills, keeps the issue number unless asked, gives the placed
// issue dates the text, and leaves the clinic's and the specialist's fields alone.
TEST(CertificatePageTest, ClearFieldsEmptiesWhatTheUserFills) {
  const TPageLayout layout = ReadLayoutText(LayoutOf({
      Record(2, 1, 10, 10, 80, 18),
      Record(3, 2, 10, 30, 80, 18),
      Record(0, 3, 10, 50, 200, 40),
      Record(27, 4, 10, 100, 100, 20, {"0034", "2", "가", "나"}),
      Record(28, 5, 10, 130, 80, 20),
      Record(28, 6, 100, 130, 80, 20),
      Record(29, 7, 10, 160, 80, 20),
      Record(27, 8, 200, 100, 100, 20),
      Record(26, 0, 10, 200, 100, 18),
      Record(26, 0, 10, 220, 100, 18),
      Record(17, 0, 10, 240, 200, 18),
      Record(40, 0, 10, 260, 100, 18),
      Record(38, 0, 10, 280, 100, 18),
      Record(44, 0, 10, 300, 100, 18),
  }));
  for (const bool issueNumberToo : {false, true}) {
    SCOPED_TRACE(issueNumberToo);
    PageBed bed;
    bed.page->BuildPage(layout);
    SetTextOf(bed.page->Control(2, 1), "00042");
    for (const auto& [kind, index] : std::vector<std::pair<int, int>>{{3, 1}, {0, 1}, {38, 1}, {44, 1}}) {
      SetTextOf(bed.page->Control(kind, index), K("내용"));
    }
    bed.page->Field<TDIDOSComboBox>(27, 1)->setCurrentIndex(1);
    bed.page->Field<TDIDOSRadioButton>(28, 2)->setChecked(true);
    bed.page->Field<TDIDOSCheckBox>(29, 1)->setChecked(true);

    bed.page->ClearFields(issueNumberToo, "2025-01-02");
    EXPECT_EQ(TextOf(bed.page->Control(2, 1)), issueNumberToo ? "" : "00042");
    for (const auto& [kind, index] : std::vector<std::pair<int, int>>{{3, 1}, {0, 1}, {38, 1}, {44, 1}}) {
      EXPECT_EQ(TextOf(bed.page->Control(kind, index)), "") << kind;
    }
    EXPECT_EQ(bed.page->Field<TDIDOSComboBox>(27, 1)->Text(), K("가"));
    EXPECT_EQ(bed.page->Field<TDIDOSComboBox>(27, 2)->Text(), "");
    EXPECT_FALSE(bed.page->Field<TDIDOSRadioButton>(28, 2)->isChecked());
    EXPECT_FALSE(bed.page->Field<TDIDOSCheckBox>(29, 1)->isChecked());
    EXPECT_EQ(TextOf(bed.page->Control(26, 1)), "2025-01-02");
    EXPECT_EQ(TextOf(bed.page->Control(26, 2)), "2025-01-02");
    EXPECT_EQ(TextOf(bed.page->Control(26, 3)), "2024-03-05");  // not placed
    EXPECT_EQ(TextOf(bed.page->Control(17, 1)), K("행복의원"));
    EXPECT_EQ(TextOf(bed.page->Control(40, 1)), "777");
    // Radio buttons are exclusive again once cleared.
    bed.page->Field<TDIDOSRadioButton>(28, 1)->click();
    bed.page->Field<TDIDOSRadioButton>(28, 2)->click();
    EXPECT_FALSE(bed.page->Field<TDIDOSRadioButton>(28, 1)->isChecked());
  }
}

// A field goes to the second page when its bottom passes 829, a line when its top does; the
// kinds print in the page's order, drawings first, placed clinic fields only.
TEST(CertificatePageTest, PrintPageSplitsByBottomAndOrdersByKind) {
  PageBed bed;
  bed.page->BuildPage(ReadLayoutText(LayoutOf({
      Record(3, 1, 10, 811, 80, 18, {"0033", "1"}),  // bottom 829: page 1
      Record(4, 2, 10, 812, 80, 18, {"0033", "1"}),  // bottom 830: page 2
      Record(31, 0, 300, 820, 1, 100),               // a line by its top: page 1
      Record(32, 0, 300, 830, 100, 1),               // page 2
      Record(33, 0, 5, 5, 500, 500),                 // printed first
      Record(19, 0, 10, 100, 100, 18),
  })));
  SetTextOf(bed.page->Control(3, 1), "P1");
  SetTextOf(bed.page->Control(4, 1), "P2");
  const TPrintPlacement placement{1, 1, 0, 0};
  const auto pageCalls = [&](int page) {
    TRecordingCanvas canvas;
    bed.page->PrintPage(canvas, placement, page);
    std::vector<std::string> kept;
    for (const std::string& call : canvas.Calls()) {
      if (call.rfind("text", 0) == 0 || call.rfind("rect", 0) == 0 || call.rfind("move", 0) == 0) {
        kept.push_back(call);
      }
    }
    return kept;
  };
  const std::vector<std::string> first = pageCalls(0);
  const std::vector<std::string> second = pageCalls(1);
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first.front(), "move 5,5");  // the box's outline
  const auto has = [](const std::vector<std::string>& calls, const std::string& part) {
    for (const std::string& c : calls) {
      if (c.find(part) != std::string::npos) return true;
    }
    return false;
  };
  EXPECT_TRUE(has(first, " P1"));
  EXPECT_FALSE(has(first, " P2"));
  EXPECT_TRUE(has(second, " P2"));
  EXPECT_FALSE(has(second, " P1"));
  EXPECT_TRUE(has(first, "move 300,820"));
  EXPECT_FALSE(has(second, "move 300,820"));
  EXPECT_TRUE(has(first, "김의사선생님께서"));
  EXPECT_FALSE(has(first, "행복의원"));  // the clinic name is not placed
}

// Places, sizes and font sizes near int's limits overflowed the sums the page makes of them (the
// bottom that picks a field's page, the frame, the printed marks) and wrapped printed positions.
// Held at reading, every field builds, zooms and prints within reach of the page.
TEST(CertificatePageTest, GeometryNearIntsLimitsStaysNearThePage) {
  PageBed bed;
  const std::string max = "2147483647", min = "-2147483648";
  std::vector<std::vector<std::string>> records;
  for (const int kind : {3, 11, 19, 27, 28, 29, 30, 31, 32, 33}) {
    for (const std::string& n : {max, min}) {
      records.push_back({"002", std::to_string(kind), std::to_string(kind + (n == max ? 0 : 50)), n, n, n, n,
                         "0031", "Arial", n, "0034", "1", "x", "004"});
    }
  }
  const TPageLayout layout = ReadLayoutText(LayoutOf(records));
  ASSERT_EQ(layout.Fields.size(), records.size());
  bed.page->BuildPage(layout);
  EXPECT_EQ(bed.page->MadeControlCount(),
            static_cast<Integer>(records.size()) - 2);  // less the placed doctors
  const int held = MaxLayoutUnits;
  EXPECT_EQ(bed.page->Control(33, 1)->geometry(), QRect(held, held, held, held));
  bed.page->ZoomFields(200);
  EXPECT_EQ(bed.page->Control(33, 1)->x(), 2 * MaxLayoutUnits);
  bed.page->ZoomFields(100);
  SetTextOf(bed.page->Control(3, 1), "P");
  const TPrintPlacement placement{600.0 / 72, 600.0 / 72, 100, 100};
  const double reach = 2 * MaxLayoutUnits * placement.PrintScaleX + 2 * placement.PrintOffsetX;
  std::size_t calls = 0;
  for (const int page : {0, 1}) {
    TRecordingCanvas canvas;
    bed.page->PrintPage(canvas, placement, page);
    for (const std::string& call : canvas.Calls()) {
      std::istringstream numbers(call.substr(call.find(' ') + 1));
      for (std::string word; std::getline(numbers, word, ' ');) {
        std::istringstream pair(word);
        for (std::string number; std::getline(pair, number, ',');) {
          if (number.empty() ||
              (number.front() != '-' && !std::isdigit(static_cast<unsigned char>(number.front()))))
            continue;
          EXPECT_LT(std::abs(std::stod(number)), reach) << call;
        }
      }
      ++calls;
    }
  }
  EXPECT_GT(calls, records.size());
}

// A built page printed on two A4 pages at 600 dpi, read back with poppler: every text field
// stands where the printer's placement puts its corner, on its own page.
TEST(CertificatePageTest, PrintsABuiltPageOntoPdfPages) {
  PageBed bed;
  const TPageLayout layout = ReadLayoutText(SampleLayout("sogyeon.did"));
  ASSERT_TRUE(layout.TwoPage);
  bed.page->BuildPage(layout);
  // One distinct word a field, to find it again.
  std::vector<std::pair<const TLayoutField*, std::string>> written;
  for (const TLayoutField& field : layout.Fields) {
    const int kind = field.Attribute.Kind;
    QWidget* control = bed.page->Control(kind, field.Index);
    if (dynamic_cast<TDIDOSEdit*>(control) == nullptr && dynamic_cast<TDIDOSMemo*>(control) == nullptr)
      continue;
    const std::string word = "W" + std::to_string(kind) + "x" + std::to_string(field.Index);
    SetTextOf(control, word);
    written.emplace_back(&field, word);
  }
  ASSERT_GE(written.size(), 5u);

  TPdfPrinter out(ArtifactPath("pdf").string());
  const std::string& pdf = out.pdf;
  const TPrintPlacement& placement = out.placement;
  {
    TCanvas canvas(out.printer);
    TFieldCanvas fields(canvas);
    bed.page->PrintPage(fields, placement, 0);
    out.printer.newPage();
    bed.page->PrintPage(fields, placement, 1);
  }
  RunCommand("pdftoppm -png -r 60 " + ShellQuote(pdf) + " " +
             ShellQuote(ArtifactPath("pdf").replace_extension().string()));

  const std::vector<TWord> words = PdfWords(pdf);
  const auto points = [](int device) { return device * 72.0 / 600; };
  for (const auto& [field, word] : written) {
    SCOPED_TRACE(word);
    const TWord* w = FindWord(words, word);
    ASSERT_NE(w, nullptr);
    const TDIDOSAttribute& a = field->Attribute;
    const bool second = a.Top + a.Height > FirstPageBottom;
    EXPECT_EQ(w->page, second ? 2 : 1);
    // The text's corner three units into the field, the top reduced on the second page.
    const int top = a.Top > FirstPageBottom ? a.Top - FirstPageBottom : a.Top;
    EXPECT_NEAR(w->xMin, points(placement.X(a.Left + 3)), 1.0);
    EXPECT_NEAR(w->yMin, points(placement.Y(top + 3)), a.FontSize * 0.35);
  }
}

}  // namespace
}  // namespace halvoy::test
