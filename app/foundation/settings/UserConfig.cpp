/*
 * Fills and saves the clinic record shared by the whole process, and gives access to single values
 * and control bounds in the INI file. LoadHospitalInfo gathers the record from HOSINFO, USERINFO
 * and three option sets (the user's, the shared one and the workstation's), then settles the
 * printer against a list fetched on another thread. SaveHospitalInfo writes the option values back
 * under the same keys. The current user and the workstation must be set before either runs,
 * because they form part of option keys and set names.
 */
#include "app/foundation/settings/UserConfig.h"

#include <QWidget>
#include <array>
#include <future>

#include "app/foundation/db/SqlDialect.h"
#include "app/foundation/db/TsQuery.h"
#include "app/foundation/printers/PrinterSelection.h"
#include "app/foundation/routines/CommonRoutines.h"
#include "app/foundation/settings/DlgID.h"
#include "app/foundation/settings/MOption.h"
#include "platform/db/Fields.h"
#include "platform/os/IniFile.h"
#include "platform/os/Program.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/StringList.h"
#include "platform/ui/PrinterBackend.h"

namespace halvoy {

namespace {

// Controls reaching past this are moved back before their bounds are written.
constexpr Integer kBoundsScreenWidth = 1024;
constexpr const char* kNoBounds = "ERROR";

struct TSession {
  String UserID;
  String WorkstationID;
};

TSession& Session() {
  static TSession session;
  return session;
}

}  // namespace

TdmUserConfig::TdmUserConfig(String iniFile)
    : ini_file_(iniFile.empty() ? IniFileName() : std::move(iniFile)), dlg_id_(MakeOwned<TDlgID>(nullptr)) {}

TdmUserConfig::~TdmUserConfig() = default;

void TdmUserConfig::ReadBounds(const String& section, const String& key, QWidget& control) const {
  const String text = TIniFile(ini_file_).ReadString(section, key, kNoBounds);
  if (text == kNoBounds) return;
  // Top, left, height, width at characters 1, 6, 11 and 16; a damaged value moves nothing.
  std::array<Integer, 4> numbers{};
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    const std::size_t at = i * 5;
    // The length is tested first because substr throws when it starts past the end. All four
    // numbers are parsed before the control is touched.
    if (text.size() < at + 4 || !TryStrToInt(text.substr(at, 4), numbers[i])) return;
  }
  // The text holds top, left, height, width, but setGeometry takes left, top, width, height: "0010
  // 0020 0300 0400" becomes (20, 10, 400, 300).
  control.setGeometry(numbers[1], numbers[0], numbers[3], numbers[2]);
}

void TdmUserConfig::WriteBounds(const String& section, const String& key, QWidget& control) const {
  // Moves the control itself, not only the stored text: at x 900 with width 200 it would reach
  // 1100, so it goes to 824. A control wider than 1024 gets a negative x, which PadNumber writes
  // as 0000.
  if (control.x() + control.width() > kBoundsScreenWidth)
    control.move(kBoundsScreenWidth - control.width(), control.y());
  const String text = PadNumber(control.y(), 4) + " " + PadNumber(control.x(), 4) + " " +
                      PadNumber(control.height(), 4) + " " + PadNumber(control.width(), 4);
  TIniFile(ini_file_).WriteString(section, key, text);
}

void TdmUserConfig::ReadInteger(const String& section, const String& key, Integer& value) const {
  value = TIniFile(ini_file_).ReadInteger(section, key, 0);
}

void TdmUserConfig::WriteInteger(const String& section, const String& key, Integer value) const {
  TIniFile(ini_file_).WriteInteger(section, key, value);
}

bool TdmUserConfig::ReadString(const String& section, const String& key, String& text) const {
  text = TIniFile(ini_file_).ReadString(section, key, String());
  return true;
}

bool TdmUserConfig::WriteString(const String& section, const String& key, const String& text) const {
  TIniFile(ini_file_).WriteString(section, key, text);
  return true;
}

// 5 with width 4 gives "0005". A longer number comes back uncut, so the columns five apart that
// ReadBounds counts on hold only up to 9999. A negative number gives four zeros whatever the
// width.
String TdmUserConfig::PadNumber(Integer number, Integer width) {
  if (number < 0) return "0000";
  String text = IntToStr(number);
  if (static_cast<Integer>(text.size()) < width)
    text.insert(0, static_cast<std::size_t>(width) - text.size(), '0');
  return text;
}

THospitalInfo& HospitalInfo() {
  static THospitalInfo info;
  return info;
}

namespace {

// The room and user the record was last read for; empty room: never read.
struct TLoadedFor {
  String Room;
  String User;
};

TLoadedFor& LoadedFor() {
  static TLoadedFor loaded;
  return loaded;
}

}  // namespace

bool HospitalInfoLoadedFor(const String& room, const String& user) {
  return !LoadedFor().Room.empty() && LoadedFor().Room == room && LoadedFor().User == user;
}

void ForgetHospitalInfoLoad() { LoadedFor() = {}; }

const String& CurrentUserID() { return Session().UserID; }
void SetCurrentUserID(const String& userID) { Session().UserID = userID; }
const String& WorkstationID() { return Session().WorkstationID; }
void SetWorkstationID(const String& workstationID) { Session().WorkstationID = workstationID; }

namespace {

String Column(const TtsQuery& query, const char* name) { return FieldAsString(query.FieldByName(name)); }

void ReadString(const TMOption& options, const String& key, String& field) {
  // The field's present value is the default, so a key the set lacks leaves the field as it was;
  // the record is not cleared between loads.
  field = options.ReadString(key, field);
}
void ReadBool(const TMOption& options, const String& key, bool& field) {
  field = options.ReadBool(key, field);
}

void LoadHospitalRow(const TMOption& options, TtsQuery& query, THospitalInfo& info) {
  info.YoyangNum = Column(query, "YOYANGNUM");
  info.HName = Column(query, "HNAME");
  info.DpName = Column(query, "DPNAME");
  // The current user's ID is part of this key and of the DOC LICENSE key, so a load finds what
  // SaveHospitalInfo wrote only under the same ID.
  ReadString(options, "DOC NAME" + CurrentUserID(), info.DoctorName);
  info.RegiNum = Column(query, "REGINUM");
  info.PostNum = Column(query, "POSTNUM");
  info.Address = Column(query, "ADDRESS");
  info.TelNo = Column(query, "TELNO");
  info.FaxNo = Column(query, "FAXNO");
  info.SjNum = Column(query, "SJNUM");
  info.JbNum = Column(query, "JBNUM");
  info.SujNum = Column(query, "SUJNUM");
  ReadString(options, "DOC LICENSE" + CurrentUserID(), info.License);
  ReadString(options, "DOC TYPE1", info.BusinessType);
  ReadString(options, "DOC TYPE2", info.BusinessItem);
  ReadString(options, "DOC MARGINX", info.MarginX);
  ReadString(options, "DOC MARGINY", info.MarginY);
  ReadString(options, "DOC UID", info.BaseDataUserID);
  ReadBool(options, "DOC CHKDATE", info.OnsetDateAsDate);
  ReadBool(options, "DOC AUTOSAVE ONPRINT", info.AutoSaveOnPrint);
  ReadBool(options, "DOC BPATIENT", info.LinkedPatient);
  ReadBool(options, "DOC DISLANG", info.DiseaseNameKorean);
  ReadBool(options, "DOC CHKDISEASE", info.MainDiseaseOnly);
}

// The clinic record's statements are read whole (OpenAll): a read in blocks would take a session
// of its own while the start dialog is being made.
void LoadSpecialty(const String& user, THospitalInfo& info) {
  const auto query = MakeOwned<TtsQuery>(nullptr);
  query->SQL()->Add("SELECT COUNT(*) AS CNT ");
  query->SQL()->Add("FROM SYSCOLUMNS ");
  query->SQL()->Add("WHERE TNAME = " + SqlQuoted("USERINFO"));
  query->SQL()->Add("      AND CNAME LIKE " + SqlQuoted("SP%"));
  query->OpenAll();
  // The statement below names two SP columns and would fail if the table lacked one. With a count
  // of 0 or 1 they cannot both exist, so the specialty fields stay as they are.
  if (DigitsToInt(Column(*query, "CNT")) <= 1) return;
  query->Close();
  query->SQL()->Clear();
  query->SQL()->Add("SELECT SPLICENSE, SPSUBJECT");
  query->SQL()->Add("FROM USERINFO");
  query->SQL()->Add("WHERE USERID = " + SqlQuoted(user));
  query->OpenAll();
  if (query->Eof()) return;
  const String license = Column(*query, "SPLICENSE");
  if (!license.empty()) info.SpLicense = license;
  const String subject = Column(*query, "SPSUBJECT");
  // A number past the table names no specialty: the field stays.
  if (!subject.empty() && !SpecialtySubjectName(DigitsToInt(subject)).empty())
    info.SpSubjectName = SpecialtySubjectName(DigitsToInt(subject));
}

// The print service's printer list, asked on a thread of its own as soon as this is made and
// read by Count: the service's session (a thread and a connection to the service) then runs while
// the clinic record's statements wait for the server, not after them. A thread that cannot be
// started leaves the list to be asked where it is read, as before.
class TPrinterListAhead {
 public:
  TPrinterListAhead() {
    try {
      // Both members exist before the constructor body runs, so the thread can fill printers_ at
      // once. It reaches the list through this, so the object must stay in place, which the
      // deleted copies ensure.
      count_ = std::async(std::launch::async, [this] { return ListPrinterNames(printers_); });
    } catch (const std::system_error&) {
      // Asked by Count.
    }
  }
  TPrinterListAhead(const TPrinterListAhead&) = delete;
  TPrinterListAhead& operator=(const TPrinterListAhead&) = delete;

  // The number of printers listed; a failure of the list is raised here.
  Integer Count() { return count_.valid() ? count_.get() : ListPrinterNames(printers_); }
  // Complete only after Count has returned; until then the thread may still be writing to it.
  const TStringList& Printers() const noexcept { return printers_; }

 private:
  // Before the future, whose end waits for the thread that fills it.
  TStringList printers_;
  std::future<Integer> count_;
};

void ChooseCertificatePrinter(THospitalInfo& info, TPrinterListAhead& list) {
  const Integer count = list.Count();
  const TStringList& printers = list.Printers();
  // With no printer listed, the stored index and name stay untouched.
  if (count <= 0) return;
  // A damaged stored index below -1 names no printer either.
  if (info.PrinterIndex >= count || info.PrinterIndex < -1) info.PrinterIndex = -1;
  // With three printers 0 to 2 are kept, while 3 or -5 has become -1 above. The default printer is
  // then looked up in the list, because the record keeps a position in it; if it is not found, the
  // index stays -1 and the name is left alone.
  if (info.PrinterIndex == -1) {
    String name;
    if (PrinterBackend() == nullptr ||
        PrinterBackend()->GetDefaultPrinter(name).outcome != TPrinterOutcome::poOk)
      return;
    const Integer index = printers.IndexOf(name);
    if (index < 0) return;
    info.PrinterIndex = index;
    info.PrinterName = printers.Strings(index);
  } else if (info.PrinterName.empty()) {
    info.PrinterName = printers.Strings(info.PrinterIndex);
  }
}

// "RECEPTION-PC2" becomes "RECEPTION-". Load and save both take the name from here, so they reach
// the same set.
String WorkstationOptionUser() { return CopyLeftDbcs(WorkstationID(), kOptionUserBytes); }

}  // namespace

void LoadHospitalInfo(const String& room, const String& user, TtsQuery* query) {
  THospitalInfo& info = HospitalInfo();
  // The mark is removed before the first read and set again on the last line, so a load that
  // raises midway counts as not done and HospitalInfoLoadedFor answers false.
  ForgetHospitalInfoLoad();
  TPrinterListAhead printers;
  {
    const TMOption options(room, user);
    // Read ahead of the query because the number picks the HOSINFO row; without one the statement
    // has no WHERE and the first row returned is used.
    ReadString(options, "DOC YOYANG", info.YoyangNum);
    query->Close();
    query->SQL()->Clear();
    query->SQL()->Add("SELECT * FROM HOSINFO");
    if (!info.YoyangNum.empty()) query->SQL()->Add("WHERE YOYANGNUM = " + SqlQuoted(info.YoyangNum));
    query->OpenAll();
    // The user's other options are read inside LoadHospitalRow, so without a row they are skipped
    // too. The specialty is looked up either way.
    if (!query->Eof()) LoadHospitalRow(options, *query, info);
    LoadSpecialty(user, info);
  }
  {
    const TMOption shared(room, kSharedOptionName);
    info.AutoIssueNumber = shared.ReadString("FORM NUMBER", "AUTO") == "AUTO";
    info.AskBeforePrint = shared.ReadBool("ZEPRA PRINT QUEST", false);
    info.AskPrintCount = shared.ReadBool("ZEPRA PRINTCOUNT QUEST", true);
  }
  const TMOption workstation(room, WorkstationOptionUser());
  info.PrinterIndex = workstation.ReadInteger("ZEPRA PRINTER", -1);
  info.PrinterName = workstation.ReadString("ZEPRA PRINTER NAME", String());
  ChooseCertificatePrinter(info, printers);
  LoadedFor() = {room, user};
}

void SaveHospitalInfo(const String& room, const String& user) {
  const THospitalInfo& info = HospitalInfo();
  {
    // The block ends this set's life early, so writes that failed are tried again before the
    // shared set is made.
    TMOption options(room, user);
    options.WriteString("DOC LICENSE" + CurrentUserID(), info.License);
    options.WriteString("DOC TYPE1", info.BusinessType);
    options.WriteString("DOC TYPE2", info.BusinessItem);
    options.WriteBool("DOC CHKDATE", info.OnsetDateAsDate);
    options.WriteString("DOC MARGINX", info.MarginX);
    options.WriteString("DOC MARGINY", info.MarginY);
    options.WriteBool("DOC AUTOSAVE ONPRINT", info.AutoSaveOnPrint);
    options.WriteBool("DOC BPATIENT", info.LinkedPatient);
    options.WriteString("DOC UID", info.BaseDataUserID);
    options.WriteString("DOC NAME" + CurrentUserID(), info.DoctorName);
    // Of the values read from HOSINFO only this number is saved, as the choice of row for the next
    // load; name, address and the rest are not written back.
    options.WriteString("DOC YOYANG", info.YoyangNum);
    options.WriteBool("DOC DISLANG", info.DiseaseNameKorean);
    options.WriteBool("DOC CHKDISEASE", info.MainDiseaseOnly);
  }
  {
    TMOption shared(room, kSharedOptionName);
    // Written in both cases, since LoadHospitalInfo takes a missing key as AUTO.
    shared.WriteString("FORM NUMBER", info.AutoIssueNumber ? "AUTO" : "");
    shared.WriteBool("ZEPRA PRINT QUEST", info.AskBeforePrint);
    shared.WriteBool("ZEPRA PRINTCOUNT QUEST", info.AskPrintCount);
  }
  TMOption workstation(room, WorkstationOptionUser());
  // An index of -1 is stored as it is and makes the next load look for the default printer again.
  workstation.WriteInteger("ZEPRA PRINTER", info.PrinterIndex);
  workstation.WriteEscapedString("ZEPRA PRINTER NAME", info.PrinterName);
}

}  // namespace halvoy
