// A class for every field kind of a certificate template, so the page tells a field's meaning
// from its class; each has its kind's maximum length (code page 949 bytes, typed text only) and
// five of them a rule for their text when the user leaves them.
#pragma once

#include <array>

#include "app/certificate/page/fields/BasicCtrls.h"
#include "app/foundation/routines/MDate.h"
#include "platform/rtl/DateTime.h"

namespace halvoy {

// Dates typed into date fields (kind 8) are checked on leaving them: the clinic's option, which the
// main window copies here.
extern bool DateFieldsChecked;

// An edit that joins a link group with the patient's or insurer's other fields.
class TDIDOSLinkedEdit : public TDIDOSEdit {
 public:
  TDIDOSLinkedEdit(QWidget* owner, Integer maxLength) : TDIDOSEdit(owner) { SetMaxLength(maxLength); }
  Integer LinkGroup = 0;
  bool PatientLookup = false;
};

// An edit of a fixed maximum length (0: none).
class TDIDOSPlainEdit : public TDIDOSEdit {
 public:
  TDIDOSPlainEdit(QWidget* owner, Integer maxLength) : TDIDOSEdit(owner) { SetMaxLength(maxLength); }
};

// Kind 0: free text.
class TDIDOSNormal : public TDIDOSMemo {
 public:
  explicit TDIDOSNormal(QWidget* owner) : TDIDOSMemo(owner) {}
};

class TDIDOSChartNo : public TDIDOSLinkedEdit {
 public:
  explicit TDIDOSChartNo(QWidget* owner) : TDIDOSLinkedEdit(owner, 8) {}
};

class TDIDOSOrderNum : public TDIDOSPlainEdit {
 public:
  explicit TDIDOSOrderNum(QWidget* owner) : TDIDOSPlainEdit(owner, 5) {}
};

class TDIDOSPatient : public TDIDOSLinkedEdit {
 public:
  explicit TDIDOSPatient(QWidget* owner) : TDIDOSLinkedEdit(owner, 10) {}
};

class TDIDOSAge : public TDIDOSLinkedEdit {
 public:
  explicit TDIDOSAge(QWidget* owner) : TDIDOSLinkedEdit(owner, 3) {}
};

// "남", "1" or "M" become "남"; "여", "2" or "F" become "여".
class TDIDOSSex : public TDIDOSLinkedEdit {
 public:
  explicit TDIDOSSex(QWidget* owner) : TDIDOSLinkedEdit(owner, 2) {}

 protected:
  void DoExit() override;
};

// Kinds 6 and 24: the patient's or the clinic's address.
class TDIDOSAddress : public TDIDOSMemo {
 public:
  explicit TDIDOSAddress(QWidget* owner) : TDIDOSMemo(owner) { SetMaxLength(60); }
  Integer LinkGroup = 0;
  bool PatientLookup = false;
};

// A date of birth, checked on leaving: "yyyy-mm-dd" of a day that exists, else a message, the field
// emptied and the focus back.
class TDIDOSBirth : public TDIDOSLinkedEdit {
 public:
  explicit TDIDOSBirth(QWidget* owner) : TDIDOSLinkedEdit(owner, 10) {}

 protected:
  void DoExit() override;

 private:
  TMDate date_;
};

// Kinds 8 and 26: starts with today's date; checked on leaving as a birth date when
// DateFieldsChecked is set.
class TDIDOSDate : public TDIDOSEdit {
 public:
  explicit TDIDOSDate(QWidget* owner);
  // The text becomes the date's "yyyy-mm-dd".
  void SetDate(TDateTime date);

 protected:
  void DoExit() override;

 private:
  TMDate date_;
};

class TDIDOSUnion : public TDIDOSLinkedEdit {
 public:
  explicit TDIDOSUnion(QWidget* owner) : TDIDOSLinkedEdit(owner, 15) {}
};

class TDIDOSUnionN : public TDIDOSLinkedEdit {
 public:
  explicit TDIDOSUnionN(QWidget* owner) : TDIDOSLinkedEdit(owner, 30) {}
};

// Diagnoses; the group is kept, nothing reads it.
class TDIDOSDiag : public TDIDOSMemo {
 public:
  explicit TDIDOSDiag(QWidget* owner) : TDIDOSMemo(owner) {}
  Integer LinkGroup = 0;
};

class TDIDOSPhenom : public TDIDOSMemo {
 public:
  explicit TDIDOSPhenom(QWidget* owner) : TDIDOSMemo(owner) {}
  Integer LinkGroup = 0;
};

class TDIDOSFather : public TDIDOSLinkedEdit {
 public:
  explicit TDIDOSFather(QWidget* owner) : TDIDOSLinkedEdit(owner, 10) {}
};

class TDIDOSCardNum : public TDIDOSLinkedEdit {
 public:
  explicit TDIDOSCardNum(QWidget* owner) : TDIDOSLinkedEdit(owner, 14) {}
};

// Kinds 15 and 25.
class TDIDOSTelNumber : public TDIDOSLinkedEdit {
 public:
  explicit TDIDOSTelNumber(QWidget* owner) : TDIDOSLinkedEdit(owner, 14) {}
};

// A resident registration number: on leaving, one without a hyphen in its 7th place gets it
// (the first six characters, "-", the next seven, fourteen at most).
class TDIDOSRegiNum : public TDIDOSLinkedEdit {
 public:
  explicit TDIDOSRegiNum(QWidget* owner) : TDIDOSLinkedEdit(owner, 14) {}

 protected:
  void DoExit() override;
};

class TDIDOSHospital : public TDIDOSPlainEdit {
 public:
  explicit TDIDOSHospital(QWidget* owner);
};

// The clinic's three institution numbers (health insurance, industrial accident, car insurance);
// the field shows the selected one.
class TDIDOSHNum : public TDIDOSPlainEdit {
 public:
  explicit TDIDOSHNum(QWidget* owner) : TDIDOSPlainEdit(owner, 0) {}
  void SetNumbers(const String& health, const String& accident, const String& car);
  // 1, 2 or 3; another index changes nothing.
  void SelectNumber(Integer index);
  Integer SelectedNumber() const noexcept { return selected_; }

 private:
  std::array<String, 3> numbers_;
  Integer selected_ = 1;
};

class TDIDOSDoctor : public TDIDOSPlainEdit {
 public:
  explicit TDIDOSDoctor(QWidget* owner) : TDIDOSPlainEdit(owner, 10) {}
};

class TDIDOSLicense : public TDIDOSPlainEdit {
 public:
  explicit TDIDOSLicense(QWidget* owner) : TDIDOSPlainEdit(owner, 0) {}
};

class TDIDOSBusiness : public TDIDOSPlainEdit {
 public:
  explicit TDIDOSBusiness(QWidget* owner) : TDIDOSPlainEdit(owner, 0) {}
};

class TDIDOSBType : public TDIDOSPlainEdit {
 public:
  explicit TDIDOSBType(QWidget* owner) : TDIDOSPlainEdit(owner, 0) {}
};

class TDIDOSBBType : public TDIDOSPlainEdit {
 public:
  explicit TDIDOSBBType(QWidget* owner) : TDIDOSPlainEdit(owner, 0) {}
};

class TDIDOSFatherRegiNum : public TDIDOSLinkedEdit {
 public:
  explicit TDIDOSFatherRegiNum(QWidget* owner) : TDIDOSLinkedEdit(owner, 20) {}
};

class TDIDOSMobile : public TDIDOSLinkedEdit {
 public:
  explicit TDIDOSMobile(QWidget* owner) : TDIDOSLinkedEdit(owner, 14) {}
};

class TDIDOSOpdDate : public TDIDOSPlainEdit {
 public:
  explicit TDIDOSOpdDate(QWidget* owner) : TDIDOSPlainEdit(owner, 10) {}
};

class TDIDOSSpLicenseNum : public TDIDOSPlainEdit {
 public:
  explicit TDIDOSSpLicenseNum(QWidget* owner) : TDIDOSPlainEdit(owner, 20) {}
};

class TDIDOSSpSubject : public TDIDOSPlainEdit {
 public:
  explicit TDIDOSSpSubject(QWidget* owner) : TDIDOSPlainEdit(owner, 20) {}
};

class TDIDOSIWDate : public TDIDOSPlainEdit {
 public:
  explicit TDIDOSIWDate(QWidget* owner) : TDIDOSPlainEdit(owner, 20) {}
};

class TDIDOSTWDate : public TDIDOSPlainEdit {
 public:
  explicit TDIDOSTWDate(QWidget* owner) : TDIDOSPlainEdit(owner, 20) {}
};

class TDIDOSHosPeriod : public TDIDOSPlainEdit {
 public:
  explicit TDIDOSHosPeriod(QWidget* owner) : TDIDOSPlainEdit(owner, 20) {}
};

}  // namespace halvoy
