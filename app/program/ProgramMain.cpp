// The certificate program: the libraries started lowest first, the application object, the road
// of start-up (app/certificate/startup/Startup.h), and everything stopped again in the reverse order.
#include <QApplication>
#include <QTranslator>

#include "Common/CommonInit.h"
#include "Common/universal/UniversalInit.h"
#include "ODBC/OdbcInit.h"
#include "PostgreSql/services/PgInit.h"
#include "app/certificate/CertificateInit.h"
#include "app/certificate/startup/StartupWindows.h"
#include "app/foundation/FoundationInit.h"
#include "app/foundation/db/QueryHolidayTable.h"
#include "app/foundation/printers/ReportPrinterChecks.h"
#include "platform/db/DbInit.h"
#include "platform/os/OsInit.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/RtlInit.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/UiInit.h"
#include "reports/ReportsInit.h"

using namespace halvoy;

namespace {

// An error nothing on the road handled: shown as the desktop shows an unhandled exception, and
// the run ends.
int RunRoad() {
  TCertificateWindows windows;
  try {
    return ExitCodeOf(RunCertificateProgram(windows));
  } catch (const Exception& error) {
    ShowMessageBox(error.Message(), mtError, mbOKOnly);
  } catch (const std::exception& error) {
    ShowMessageBox(error.what(), mtError, mbOKOnly);
  }
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  InitializeRtl();
  InitializeDbFramework();
  InitializeOs();
  InitializeCommon();
  InitializeUniversal();
  InitializePostgreSql();
  int result = 0;
  {
    QApplication application(argc, argv);
    InitializeOdbc();
    InitializeUi();
    // The report engine is registered for what may print with it; certificates print without it.
    InitializeReports();
    InitializeAppFoundation();
    InitializeCertificate();
    const std::unique_ptr<QTranslator> qtTexts = InstallQtTranslations();
    InstallQueryHolidayTables();
    InstallReportPrinterChecks();
    result = RunRoad();
    FinalizeCertificate();
    FinalizeAppFoundation();
    FinalizeReports();
    FinalizeUi();
    FinalizeOdbc();
  }
  FinalizePostgreSql();
  FinalizeUniversal();
  FinalizeCommon();
  FinalizeOs();
  FinalizeDbFramework();
  FinalizeRtl();
  return result;
}
