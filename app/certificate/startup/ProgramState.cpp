/*
 * Defines the values the program's windows share and, in ResetProgramState, puts them back to what
 * they are defined with.
 */
#include "app/certificate/startup/ProgramState.h"

#include "app/foundation/settings/UserConfig.h"

namespace halvoy {

TDocumentInfo CurrentTemplate;
String CertificateTableName;
String ReferenceTableName;
String IssueNumberText;
String LoginUserID;
String LoginUserName;
TdmUserConfig* dmUserConfig = nullptr;
String CurrentChartNo;
Integer LastTemplateCode = -1;
Integer ViewRate = 100;
Integer CurrentMemoLine = 0;
Integer CurrentTabPosition = 0;
Integer CurrentLinkGroup = 0;
bool AutoIssueNumbers = false;
bool DateFieldsChecked = false;
TPrintPlacement PrintPlacement;

// Repeats the initial values above by hand, so a variable added there needs its line here too,
// with the same value. dmUserConfig is only set to null, not deleted: the run that made the object
// owns it.
void ResetProgramState() {
  CurrentTemplate.Code = {};
  CurrentTemplate.Name = {};
  CurrentTemplate.FileName = {};
  CurrentTemplate.SDate = {};
  CurrentTemplate.Lines.Clear();
  CertificateTableName = {};
  ReferenceTableName = {};
  IssueNumberText = {};
  LoginUserID = {};
  LoginUserName = {};
  dmUserConfig = nullptr;
  CurrentChartNo = {};
  LastTemplateCode = -1;
  ViewRate = 100;
  CurrentMemoLine = 0;
  CurrentTabPosition = 0;
  CurrentLinkGroup = 0;
  AutoIssueNumbers = false;
  DateFieldsChecked = false;
  PrintPlacement = {};
  ForgetHospitalInfoLoad();
}

}  // namespace halvoy
