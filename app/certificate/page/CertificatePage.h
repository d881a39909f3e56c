// The certificate page: the controls of the current template, listed per kind as the layout's
// model places them, and the clinic's hidden controls that the templates place. Everything that
// fills, saves, prints, zooms or clears a certificate walks these lists by kind.
#pragma once

#include <array>
#include <vector>

#include "app/certificate/template/LayoutText.h"
#include "platform/rtl/DateTime.h"

class QWidget;

namespace halvoy {

class IFieldCanvas;
struct TPrintPlacement;

// What the clinic's hidden controls show: the clinic record's texts.
struct TClinicTexts {
  String HName;
  String YoyangNum;  // the three institution numbers; the first is shown
  String SjNum;
  String JbNum;
  String DoctorName;
  String License;
  String RegiNum;
  String BusinessType;
  String BusinessItem;
  String Address;
  String TelNo;
  String SpLicense;
  String SpSubjectName;
};

// The doctor chosen in the doctor list: who issues the certificate instead of the clinic
// record's doctor, with that doctor's numbers.
struct TChosenDoctor {
  String DoctorName;
  String License;
  String SpLicense;
  String SpSubjectName;
};

// The first page unit of the second A4 page.
inline constexpr Integer SecondPageTop = FirstPageBottom + 1;

class TCertificatePage {
 public:
  // Makes the five hidden controls of every clinic kind on the panel; the issue-date ones show
  // the day given. The panel outlives the page.
  TCertificatePage(QWidget& panel, const TClinicTexts& clinic, TDateTime today);
  ~TCertificatePage();
  TCertificatePage(const TCertificatePage&) = delete;
  TCertificatePage& operator=(const TCertificatePage&) = delete;

  // Frees the previous template's controls and makes one control per field of the layout, in
  // the layout's order; the tab order follows the layout's tab-order table. The layout is taken
  // by value, so the page's own (Layout()) builds the same page again.
  void BuildPage(TPageLayout layout);
  // The clinic's texts the next placements show (the doctor, licence and specialist fields),
  // once the clinic record or the chosen doctor changed. The hidden controls keep theirs.
  void SetClinicTexts(const TClinicTexts& clinic) { clinic_ = clinic; }
  // The doctor the doctor, licence and specialist fields show from now on, on this page and on
  // every page built after it, until forgotten (then the clinic record's again). Sets the
  // fields on the page at once.
  void ChooseDoctor(const TChosenDoctor& doctor);
  void ForgetChosenDoctor() noexcept { doctor_chosen_ = false; }
  // Frees every control made for the template and hides the placed clinic controls.
  void FreeFields();
  void ZoomFields(Integer percent);
  // Empties the fields the user fills (the issue number only when asked) and gives the placed
  // issue-date fields the text.
  void ClearFields(bool issueNumberToo, const String& issueDate);
  // The fields of page 0 or 1 with their PrintField, in the printing order of the kinds. A field
  // belongs to the second page when its bottom (a line: its top) lies below the first page.
  void PrintPage(IFieldCanvas& canvas, const TPrintPlacement& placement, Integer page) const;

  const TPageLayout& Layout() const noexcept { return layout_; }
  bool TwoPage() const noexcept { return layout_.TwoPage; }
  // Fields of the kind on the page (for the clinic kinds: those placed); none for a kind left out
  // of storage.
  Integer Count(Integer kind) const noexcept;
  bool Present(Integer kind) const noexcept { return Count(kind) > 0; }
  // Leaves the kind out of what reads the page by Count and Present (loading, saving, fill-in)
  // until the next build or clearing, or until taken back; its controls stay on the page and are
  // cleared, zoomed, printed and freed with the others.
  void SetLeftOutOfStorage(Integer kind, bool value);
  bool LeftOutOfStorage(Integer kind) const noexcept;
  // The kind's control at the 1-based index, or null; the clinic kinds' hidden controls are
  // indices 1 to 5 whether placed or not.
  QWidget* Control(Integer kind, Integer index) const noexcept;
  template <class T>
  T* Field(Integer kind, Integer index) const {
    return dynamic_cast<T*>(Control(kind, index));
  }
  // The controls made for the current template, the hidden clinic controls not counted.
  Integer MadeControlCount() const noexcept;

 private:
  void Make(const TLayoutField& field);
  void Place(const TLayoutField& field);
  void OrderTabs();

  QWidget& panel_;
  TClinicTexts clinic_;
  TChosenDoctor chosen_doctor_;
  bool doctor_chosen_ = false;
  // The controls per kind; each clinic kind holds its five hidden controls.
  std::array<std::vector<QWidget*>, FieldKindCount> lists_;
  std::array<Integer, FieldKindCount> counts_{};
  std::array<bool, FieldKindCount> left_out_{};
  TPageLayout layout_;
};

}  // namespace halvoy
