// What the program's windows share for one run: the chosen template and its storage tables, the
// user who logged in, the patient and field the main window stands on, and the print placement.
// Start-up owns these values and sets them; the windows read them. Main thread only.
#pragma once

#include "app/certificate/page/fields/FieldCanvas.h"
#include "platform/rtl/StringList.h"

namespace halvoy {

class TdmUserConfig;

// The template the user chose, filled from its TEMPLATE row by the template choices.
struct TDocumentInfo {
  String Code;        // CODE
  String Name;        // NAME
  String FileName;    // FILENAME
  String SDate;       // SDATE
  TStringList Lines;  // the layout text, a line each
};

extern TDocumentInfo CurrentTemplate;
extern String CertificateTableName;  // "JDS" + FILENAME, at most 50 bytes
extern String ReferenceTableName;    // "JDSS" + the template's code, at most 50 bytes
extern String IssueNumberText;       // the template's next issue number

// The login: LoginUserID and LoginUserName come from the login record; the workstation and the
// copy of the user ID other windows may change live in UserConfig (WorkstationID, CurrentUserID).
extern String LoginUserID;
extern String LoginUserName;
// Start-up's data module, null outside the run. Its resource manager is ResManager() (ResMan.h).
extern TdmUserConfig* dmUserConfig;

// The main window's place on the page.
extern String CurrentChartNo;     // the patient on the page, at most 20 bytes
extern Integer LastTemplateCode;  // INI [LAST FORM] CODE, -1 for none
extern Integer ViewRate;          // zoom percentage in force
extern Integer CurrentMemoLine;   // caret line of the diagnosis or symptom memo last changed
extern Integer CurrentTabPosition;
extern Integer CurrentLinkGroup;
extern bool AutoIssueNumbers;   // THospitalInfo.AutoIssueNumber, refreshed by the main window
extern bool DateFieldsChecked;  // THospitalInfo.OnsetDateAsDate, refreshed by the main window

// Page units to printer units, computed by the main window for the current printer.
extern TPrintPlacement PrintPlacement;

// Everything above back to its value at program start (tests run many programs in one process).
void ResetProgramState();

}  // namespace halvoy
