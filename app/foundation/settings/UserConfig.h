// The program's own INI values (texts, integers, window bounds) and the clinic record: the clinic's
// and the issuing doctor's details and the print options, from the option store, HOSINFO and
// USERINFO. Main thread only.
#pragma once

#include "platform/rtl/Object.h"
#include "platform/rtl/RtlTypes.h"

class QWidget;

namespace halvoy {

class TDlgID;
class TtsQuery;
struct TLoginRecord;

// The INI file's values by section and key; every call opens the file, reads or writes one value
// and closes it again.
class TdmUserConfig {
 public:
  // iniFile empty: IniFileName().
  explicit TdmUserConfig(String iniFile = {});
  ~TdmUserConfig();
  TdmUserConfig(const TdmUserConfig&) = delete;
  TdmUserConfig& operator=(const TdmUserConfig&) = delete;

  // "TTTT LLLL HHHH WWWW": top, left, height, width. A missing key, or a value whose four numbers
  // do not all read, leaves the control where it is.
  void ReadBounds(const String& section, const String& key, QWidget& control) const;
  // A control reaching past 1024 pixels is first moved left to end there.
  void WriteBounds(const String& section, const String& key, QWidget& control) const;
  // Default 0; a value that is no number reads as 0.
  void ReadInteger(const String& section, const String& key, Integer& value) const;
  void WriteInteger(const String& section, const String& key, Integer value) const;
  bool ReadString(const String& section, const String& key, String& text) const;
  bool WriteString(const String& section, const String& key, const String& text) const;
  // Zeros in front up to width; a wider number unchanged; a negative one "0000".
  static String PadNumber(Integer number, Integer width);

  TDlgID* DlgID() const noexcept { return dlg_id_.get(); }
  // Start-up's login record; not owned.
  TLoginRecord* LoginRecord = nullptr;

 private:
  String ini_file_;
  TOwned<TDlgID> dlg_id_;
};

struct THospitalInfo {
  String YoyangNum;
  String HName;
  String DpName;
  String DoctorName;
  String RegiNum;
  String PostNum;
  String Address;
  String TelNo;
  String FaxNo;
  String SjNum;
  String JbNum;
  String SujNum;
  String License;
  String BusinessType;
  String BusinessItem;
  String BaseDataUserID;
  String MarginX;
  String MarginY;
  String SpLicense;
  String SpSubjectName;
  bool AutoIssueNumber = false;
  bool OnsetDateAsDate = false;
  bool LinkedPatient = false;
  bool DiseaseNameKorean = false;
  Integer PrinterIndex = 0;
  String PrinterName;
  bool AutoSaveOnPrint = false;
  bool AskBeforePrint = false;
  bool AskPrintCount = false;
  bool MainDiseaseOnly = false;
};

THospitalInfo& HospitalInfo();

// The logged-in user (the doctor's name and licence keys end with it) and the workstation (its
// first 10 bytes name the printer options' user); start-up sets them after the login.
const String& CurrentUserID();
void SetCurrentUserID(const String& userID);
const String& WorkstationID();
void SetWorkstationID(const String& workstationID);

// Fills HospitalInfo from the option store, HOSINFO (through query, whose SQL is replaced) and
// USERINFO; an option without a row keeps the record's value. Database errors of HOSINFO and
// USERINFO rise from the query class.
void LoadHospitalInfo(const String& room, const String& user, TtsQuery* query);
// Writes the option part of HospitalInfo.
void SaveHospitalInfo(const String& room, const String& user);
// Whether HospitalInfo holds what LoadHospitalInfo read for the room and user: a record never read,
// or read for another user, written back would overwrite the stored options with other values.
bool HospitalInfoLoadedFor(const String& room, const String& user);
void ForgetHospitalInfoLoad();

}  // namespace halvoy
