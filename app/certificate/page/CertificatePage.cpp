/*
 * Keeps the widgets of one certificate template in a list per kind number, and builds, zooms,
 * clears and prints the page by walking those lists. Kinds 17 to 26 are made once in the
 * constructor and afterwards only shown or hidden; the other kinds are made and deleted with each
 * template. BuildPage frees the old page, stores the new layout, sends its fields to Place or Make
 * and then sets the tab order. counts_ says how far into a list the page reaches, while left_out_
 * hides a kind from Count without touching its controls. WithField leads from the plain QWidget
 * pointer back to the concrete field class.
 */
#include "app/certificate/page/CertificatePage.h"

#include <QPalette>
#include <QWidget>
#include <functional>
#include <utility>

#include "app/certificate/page/fields/FieldCanvas.h"
#include "app/certificate/page/fields/FieldCtrls.h"
#include "platform/ui/QtText.h"

namespace halvoy {

namespace {

// These ten kinds index the constructor's texts array by their distance from the first, so the
// range and that array must change together.
constexpr Integer kFirstClinicKind = 17;
constexpr Integer kLastClinicKind = 26;
constexpr Integer kComboKind = 27, kRadioKind = 28, kCheckKind = 29, kTextKind = 30;
constexpr Integer kVLineKind = 31, kHLineKind = 32, kBoxKind = 33;

bool IsClinicKind(Integer kind) { return kind >= kFirstClinicKind && kind <= kLastClinicKind; }

// Calls the operation with the control as the one of the nine field classes it is made of;
// their Zoom and PrintField are each class's own.
template <class Operation>
void WithField(QWidget* control, Operation&& operation) {
  // The first class that matches ends the call; for a null pointer or a widget of none of these
  // classes the operation does not run. It is compiled for all nine classes, so whatever it calls
  // must exist in each of them.
  if (auto* edit = dynamic_cast<TDIDOSEdit*>(control)) return operation(*edit);
  if (auto* memo = dynamic_cast<TDIDOSMemo*>(control)) return operation(*memo);
  if (auto* combo = dynamic_cast<TDIDOSComboBox*>(control)) return operation(*combo);
  if (auto* radio = dynamic_cast<TDIDOSRadioButton*>(control)) return operation(*radio);
  if (auto* check = dynamic_cast<TDIDOSCheckBox*>(control)) return operation(*check);
  if (auto* text = dynamic_cast<TDIDOSText*>(control)) return operation(*text);
  if (auto* box = dynamic_cast<TDIDOSBox*>(control)) return operation(*box);
  if (auto* vline = dynamic_cast<TDIDOSVLine*>(control)) return operation(*vline);
  if (auto* hline = dynamic_cast<TDIDOSHLine*>(control)) return operation(*hline);
}

// The class of each kind the page makes a control for; null for the inline kinds and those that
// make nothing.
using TMaker = QWidget* (*)(QWidget*);
template <class T>
QWidget* MakeOf(QWidget* owner) {
  return new T(owner);
}
// A null result makes BuildPage skip the field, as for kinds 35 to 37. The constructor calls the
// result unchecked, so kinds 17 to 26 must each keep a case here. A new kind also needs an entry
// in kPrintOrder, or it is never printed.
TMaker FactoryOf(Integer kind) {
  switch (kind) {
    case 0: return MakeOf<TDIDOSNormal>;
    case 1: return MakeOf<TDIDOSChartNo>;
    case 2: return MakeOf<TDIDOSOrderNum>;
    case 3: return MakeOf<TDIDOSPatient>;
    case 4: return MakeOf<TDIDOSAge>;
    case 5: return MakeOf<TDIDOSSex>;
    case 6: return MakeOf<TDIDOSAddress>;
    case 7: return MakeOf<TDIDOSBirth>;
    case 8: return MakeOf<TDIDOSDate>;
    case 9: return MakeOf<TDIDOSUnion>;
    case 10: return MakeOf<TDIDOSUnionN>;
    case 11: return MakeOf<TDIDOSDiag>;
    case 12: return MakeOf<TDIDOSPhenom>;
    case 13: return MakeOf<TDIDOSFather>;
    case 14: return MakeOf<TDIDOSCardNum>;
    case 15: return MakeOf<TDIDOSTelNumber>;
    case 16: return MakeOf<TDIDOSRegiNum>;
    case 17: return MakeOf<TDIDOSHospital>;
    case 18: return MakeOf<TDIDOSHNum>;
    case 19: return MakeOf<TDIDOSDoctor>;
    case 20: return MakeOf<TDIDOSLicense>;
    case 21: return MakeOf<TDIDOSBusiness>;
    case 22: return MakeOf<TDIDOSBType>;
    case 23: return MakeOf<TDIDOSBBType>;
    // Kinds 24 to 26 share their classes with 6, 15 and 8, so a cast alone cannot tell the
    // clinic's field from the patient's; code that must tell them apart tests the kind number.
    case 24: return MakeOf<TDIDOSAddress>;
    case 25: return MakeOf<TDIDOSTelNumber>;
    case 26: return MakeOf<TDIDOSDate>;
    case kComboKind: return MakeOf<TDIDOSComboBox>;
    case kRadioKind: return MakeOf<TDIDOSRadioButton>;
    case kCheckKind: return MakeOf<TDIDOSCheckBox>;
    case kTextKind: return MakeOf<TDIDOSText>;
    case kVLineKind: return MakeOf<TDIDOSVLine>;
    case kHLineKind: return MakeOf<TDIDOSHLine>;
    case kBoxKind: return MakeOf<TDIDOSBox>;
    case 34: return MakeOf<TDIDOSFatherRegiNum>;
    case 38: return MakeOf<TDIDOSMobile>;
    case 39: return MakeOf<TDIDOSOpdDate>;
    case 40: return MakeOf<TDIDOSSpLicenseNum>;
    case 41: return MakeOf<TDIDOSSpSubject>;
    case 42: return MakeOf<TDIDOSIWDate>;
    case 43: return MakeOf<TDIDOSTWDate>;
    case 44: return MakeOf<TDIDOSHosPeriod>;
    default: return nullptr;
  }
}

// The order in which a page's kinds are printed: drawings first, then the fields.
constexpr std::array<Byte, 42> kPrintOrder = {33, 30, 32, 31, 27, 28, 29, 1,  2,  3,  4,  5,  6,  15,
                                              7,  8,  9,  10, 11, 12, 13, 34, 14, 16, 0,  17, 18, 19,
                                              20, 21, 22, 23, 24, 25, 26, 39, 40, 41, 38, 42, 43, 44};

// The text of an edit or memo; other controls are left alone.
void SetFieldText(QWidget* control, const String& text) {
  if (auto* edit = dynamic_cast<TDIDOSEdit*>(control)) edit->SetText(text);
  if (auto* memo = dynamic_cast<TDIDOSMemo*>(control)) memo->SetText(text);
}

// The ground of the page panel, so the control looks part of the printed form.
void ColourLikePanel(QWidget& control, const QWidget& panel) {
  QPalette palette = control.palette();
  palette.setColor(QPalette::Base, panel.palette().color(QPalette::Window));
  // A memo shows it below its whole lines too.
  palette.setColor(QPalette::Window, panel.palette().color(QPalette::Window));
  control.setPalette(palette);
}

// Bounds and font as the record gives them, at 100 %.
void SetDesignBounds(QWidget& control, const TDIDOSAttribute& a) {
  SetFieldFont(control, a.FontName, a.FontSize);
  control.setGeometry(a.Left, a.Top, a.Width, a.Height);
}

// Make calls this for the fields it creates; Place does not, so the clinic controls take no link
// group from the layout. The last two classes receive the group but no patient lookup.
void SetLinkGroup(QWidget* control, const TDIDOSAttribute& a) {
  if (auto* linked = dynamic_cast<TDIDOSLinkedEdit*>(control)) {
    linked->LinkGroup = a.LinkGroup;
    linked->PatientLookup = a.PatientLookup;
  } else if (auto* address = dynamic_cast<TDIDOSAddress*>(control)) {
    address->LinkGroup = a.LinkGroup;
    address->PatientLookup = a.PatientLookup;
  } else if (auto* diag = dynamic_cast<TDIDOSDiag*>(control)) {
    diag->LinkGroup = a.LinkGroup;
  } else if (auto* phenom = dynamic_cast<TDIDOSPhenom*>(control)) {
    phenom->LinkGroup = a.LinkGroup;
  }
}

void SetBorder(QWidget* control, bool single) {
  if (auto* edit = dynamic_cast<TDIDOSEdit*>(control)) edit->SetBorder(single);
  if (auto* memo = dynamic_cast<TDIDOSMemo*>(control)) memo->SetBorder(single);
}

// Which page the control prints on: by its bottom, a line by its top.
Integer PageOf(Integer kind, const TFieldDesign& design) {
  // A field that crosses the boundary goes wholly to the second page: one that starts 20 units
  // above FirstPageBottom with height 30 ends 10 below it and gives 1, while a line starting at
  // the same top gives 0. A bottom exactly on FirstPageBottom still gives 0.
  const Integer reach =
      kind == kVLineKind || kind == kHLineKind ? design.DesignTop : design.DesignTop + design.DesignHeight;
  return reach > FirstPageBottom ? 1 : 0;
}

}  // namespace

TCertificatePage::TCertificatePage(QWidget& panel, const TClinicTexts& clinic, TDateTime today)
    : panel_(panel), clinic_(clinic) {
  // One text per clinic kind, found by kind - 17: kind 19 takes entry 2, the doctor's name. The
  // empty entries are kinds 18 and 26, whose number and date are set separately, after the text.
  const String texts[] = {clinic.HName,        {},
                          clinic.DoctorName,   clinic.License,
                          clinic.RegiNum,      clinic.BusinessType,
                          clinic.BusinessItem, clinic.Address,
                          clinic.TelNo,        {}};
  // Each round adds one control of every clinic kind, so round 0 gives index 1 of each list, round
  // 1 index 2, and so on.
  for (Integer round = 0; round < ClinicFieldSetCount; ++round) {
    for (Integer kind = kFirstClinicKind; kind <= kLastClinicKind; ++kind) {
      QWidget* control = FactoryOf(kind)(&panel_);
      lists_[kind].push_back(control);
      ColourLikePanel(*control, panel_);
      control->setVisible(false);
      control->setEnabled(kind == kFirstClinicKind);
      SetFieldText(control, texts[kind - kFirstClinicKind]);
      if (auto* numbers = dynamic_cast<TDIDOSHNum*>(control)) {
        numbers->SetNumbers(clinic.YoyangNum, clinic.SjNum, clinic.JbNum);
        numbers->SelectNumber(1);
      }
      // The unchecked cast relies on FactoryOf making a TDIDOSAddress for kind 24.
      if (kind == 24) static_cast<TDIDOSAddress*>(control)->SetFontColor(0xC0C0C0);
      if (auto* date = dynamic_cast<TDIDOSDate*>(control)) date->SetDate(today);
    }
  }
}

TCertificatePage::~TCertificatePage() {
  // Deletes the template's controls and empties their lists, so the loop below meets only the
  // clinic controls and deletes nothing twice.
  FreeFields();
  for (auto& list : lists_) {
    for (QWidget* control : list) delete control;
  }
}

Integer TCertificatePage::Count(Integer kind) const noexcept {
  // ZoomFields, ClearFields and PrintPage read counts_ directly instead, because a kind left out
  // of storage must still be zoomed, cleared and printed.
  return kind >= 0 && kind < FieldKindCount && !left_out_[kind] ? counts_[kind] : 0;
}

QWidget* TCertificatePage::Control(Integer kind, Integer index) const noexcept {
  if (kind < 0 || kind >= FieldKindCount) return nullptr;
  const auto& list = lists_[kind];
  // Looks at the list alone, not at counts_ or left_out_; Place depends on this to reach a clinic
  // control that is still hidden.
  return index >= 1 && index <= static_cast<Integer>(list.size()) ? list[index - 1] : nullptr;
}

Integer TCertificatePage::MadeControlCount() const noexcept {
  Integer made = 0;
  for (Integer kind = 0; kind < FieldKindCount; ++kind) {
    if (!IsClinicKind(kind)) made += static_cast<Integer>(lists_[kind].size());
  }
  return made;
}

void TCertificatePage::FreeFields() {
  for (Integer kind = 0; kind < FieldKindCount; ++kind) {
    auto& list = lists_[kind];
    if (IsClinicKind(kind)) {
      // Hidden controls keep the text, border and bounds of their last use, so Place has to set
      // again whatever a template may change.
      for (QWidget* control : list) control->setVisible(false);
    } else {
      for (QWidget* control : list) delete control;
      // The deleted pointers must leave the list, since Make appends to it and takes the new count
      // from its size.
      list.clear();
    }
  }
  counts_.fill(0);
  left_out_.fill(false);
  layout_ = TPageLayout{};
}

void TCertificatePage::SetLeftOutOfStorage(Integer kind, bool value) {
  // Takes effect only when called after BuildPage or ClearFields, as both reset the flags.
  if (kind >= 0 && kind < FieldKindCount) left_out_[kind] = value;
}

bool TCertificatePage::LeftOutOfStorage(Integer kind) const noexcept {
  return kind >= 0 && kind < FieldKindCount && left_out_[kind];
}

void TCertificatePage::BuildPage(TPageLayout layout) {
  // Resets layout_ too, so a caller passing Layout() is served only because the parameter is
  // already a copy. The new layout must be stored before OrderTabs reads it.
  FreeFields();
  layout_ = std::move(layout);
  for (const TLayoutField& field : layout_.Fields) {
    const Integer kind = field.Attribute.Kind;
    if (IsClinicKind(kind)) {
      Place(field);
    } else if (FactoryOf(kind) != nullptr) {
      Make(field);
    }
  }
  OrderTabs();
}

void TCertificatePage::Make(const TLayoutField& field) {
  const TDIDOSAttribute& a = field.Attribute;
  const Integer kind = a.Kind;
  QWidget* control = FactoryOf(kind)(&panel_);
  lists_[kind].push_back(control);
  // The index comes from the order of making, so the first field of a kind is 1, and Control finds
  // it under that number.
  counts_[kind] = static_cast<Integer>(lists_[kind].size());
  const String caption = field.Items.empty() ? String() : field.Items.front();
  switch (kind) {
    // Lines are always one unit thick, whatever width or height the record gives across them.
    // Lines and boxes also get no font, unlike the default case.
    case kVLineKind: control->setGeometry(a.Left, a.Top, 1, a.Height); break;
    case kHLineKind: control->setGeometry(a.Left, a.Top, a.Width, 1); break;
    case kBoxKind: control->setGeometry(a.Left, a.Top, a.Width, a.Height); break;
    default: SetDesignBounds(*control, a); break;
  }
  control->setEnabled(a.Enabled);
  SetFieldText(control, {});
  SetLinkGroup(control, a);
  if (!a.Border) SetBorder(control, false);
  if (auto* combo = dynamic_cast<TDIDOSComboBox*>(control)) {
    for (const String& item : field.Items) combo->addItem(ToQString(item));
    combo->setCurrentIndex(-1);
  } else if (auto* radio = dynamic_cast<TDIDOSRadioButton*>(control)) {
    radio->SetCaption(caption);
  } else if (auto* check = dynamic_cast<TDIDOSCheckBox*>(control)) {
    check->SetCaption(caption);
  } else if (auto* text = dynamic_cast<TDIDOSText*>(control)) {
    text->SetCaption(caption);
  }
  if (kind == 2) {
    // The issue number is the program's to give.
    ColourLikePanel(*control, panel_);
    // Has to follow the general setEnabled above, because it overrides the record's own setting.
    control->setEnabled(false);
  }
  if (kind == 11) control->setObjectName(QStringLiteral("DIAG%1").arg(field.Index));
  // Kinds 40 and 41 are created anew for every template, so their text is chosen at each build; a
  // chosen doctor goes before the clinic's record.
  if (kind == 40) SetFieldText(control, doctor_chosen_ ? chosen_doctor_.SpLicense : clinic_.SpLicense);
  if (kind == 41)
    SetFieldText(control, doctor_chosen_ ? chosen_doctor_.SpSubjectName : clinic_.SpSubjectName);
  // Runs once the bounds are final and before any zoom, so the design recorded is the one at 100
  // %. The page stays at that size until ZoomFields is called.
  WithField(control, [](auto& f) { f.StoreDesign(); });
  control->setVisible(true);
}

void TCertificatePage::Place(const TLayoutField& field) {
  const TDIDOSAttribute& a = field.Attribute;
  const Integer kind = a.Kind;
  QWidget* control = Control(kind, field.Index);
  if (control == nullptr) return;  // the model places no more than five
  // Holds the highest index placed, so the order of the fields does not matter: index 2 followed
  // by index 1 still leaves 2.
  counts_[kind] = std::max(counts_[kind], field.Index);
  SetDesignBounds(*control, a);
  WithField(control, [](auto& f) { f.StoreDesign(); });
  control->setVisible(true);
  const bool doctor = kind == 19 || kind == 20;
  // Only the doctor's name and licence follow the record; the other clinic kinds are disabled once
  // placed, including kind 17, which the constructor enabled.
  control->setEnabled(doctor && a.Enabled);
  // The control may have been placed without a border by an earlier template.
  SetBorder(control, a.Border);
  if (kind == 19) SetFieldText(control, doctor_chosen_ ? chosen_doctor_.DoctorName : clinic_.DoctorName);
  if (kind == 20) SetFieldText(control, doctor_chosen_ ? chosen_doctor_.License : clinic_.License);
}

void TCertificatePage::ChooseDoctor(const TChosenDoctor& doctor) {
  chosen_doctor_ = doctor;
  doctor_chosen_ = true;
  const std::pair<Integer, const String*> texts[] = {
      {19, &doctor.DoctorName}, {20, &doctor.License}, {40, &doctor.SpLicense}, {41, &doctor.SpSubjectName}};
  // Reaches only fields in use on the page. Later ones get the doctor from Make or Place, which
  // read the copy stored above.
  for (const auto& [kind, text] : texts)
    for (Integer i = 1; i <= Count(kind); ++i) SetFieldText(Control(kind, i), *text);
}

// Qt's tab chain in the order of the tab-order table's entries.
void TCertificatePage::OrderTabs() {
  QWidget* previous = nullptr;
  for (Integer position = 0; position <= layout_.LastTabEntry; ++position) {
    const TTabOrderEntry& entry = layout_.TabOrder[position];
    QWidget* control = Control(entry.EntryKind, entry.ListIndex);
    // A missing control leaves previous as it was, so the chain closes over the gap: for A,
    // missing, C the link runs from A to C.
    if (control == nullptr) continue;
    if (previous != nullptr) QWidget::setTabOrder(previous, control);
    previous = control;
  }
}

void TCertificatePage::ZoomFields(Integer percent) {
  for (Integer kind = 0; kind < FieldKindCount; ++kind) {
    for (Integer i = 1; i <= counts_[kind]; ++i) {
      WithField(Control(kind, i), [percent](auto& f) { f.Zoom(percent); });
    }
  }
}

void TCertificatePage::ClearFields(bool issueNumberToo, const String& issueDate) {
  left_out_.fill(false);
  for (Integer kind = 0; kind < FieldKindCount; ++kind) {
    for (Integer i = 1; i <= counts_[kind]; ++i) {
      QWidget* control = Control(kind, i);
      if (auto* combo = dynamic_cast<TDIDOSComboBox*>(control)) {
        // Goes to the first item, whereas a newly built combo box has none selected; -1 covers an
        // empty list.
        combo->setCurrentIndex(combo->count() > 0 ? 0 : -1);
      } else if (auto* button = dynamic_cast<QAbstractButton*>(control)) {
        SetButtonChecked(*button, false);
      } else if (kind == 26) {
        SetFieldText(control, issueDate);
      } else if (kind == 2) {
        if (issueNumberToo) SetFieldText(control, {});
      } else if (!IsClinicKind(kind) && kind != 40 && kind != 41) {
        SetFieldText(control, {});
      }
    }
  }
}

void TCertificatePage::PrintPage(IFieldCanvas& canvas, const TPrintPlacement& placement, Integer page) const {
  // Kinds are drawn in this order, so boxes, captions and lines come first and the field contents
  // are painted after them.
  for (const Byte kind : kPrintOrder) {
    for (Integer i = 1; i <= counts_[kind]; ++i) {
      WithField(Control(kind, i), [&](const auto& f) {
        // Compares design positions, so the zoom on screen does not move a field to another page.
        if (PageOf(kind, f) == page) f.PrintField(canvas, placement);
      });
    }
  }
}

}  // namespace halvoy
