// The visit history and the prescription viewer as the main window's fill-in reaches them: windows
// of their own beside the main window, made once by a factory and made again after the user
// closed them. Until the windows exist the factories make nothing and the commands stop after
// their checks.
#pragma once

#include <functional>
#include <memory>

#include "platform/rtl/RtlTypes.h"

namespace halvoy {

class TDIDOSMemo;
class TfmMain;

class IVisitHistory {
 public:
  virtual ~IVisitHistory() = default;
  // False once the user closed the window.
  virtual bool IsOpen() const = 0;
  // Shows the patient's visits of the years; what the user takes comes back through
  // TfmMain::InsertHistoryText.
  virtual void Execute(const String& chartNo, const String& regiNum, Integer beginYear, Integer endYear) = 0;
};

class IPrescriptionViewer {
 public:
  virtual ~IPrescriptionViewer() = default;
  virtual bool IsOpen() const = 0;
  // The chart number the viewer shows.
  virtual String ChartNo() const = 0;
  // Shows the patient's prescriptions of the years up to today ("YYYY-MM-DD"); the diagnoses the
  // user takes go into the two diagnosis fields (either may be null).
  virtual void Execute(const String& chartNo, const String& regiNum, Integer startYear, Integer endYear,
                       const String& today, TDIDOSMemo* diagnoses, TDIDOSMemo* codes) = 0;
};

using TVisitHistoryFactory = std::function<std::unique_ptr<IVisitHistory>(TfmMain& owner)>;
using TPrescriptionViewerFactory = std::function<std::unique_ptr<IPrescriptionViewer>(TfmMain& owner)>;
// Installs the factories (empty: none).
void SetVisitHistoryFactory(TVisitHistoryFactory factory);
void SetPrescriptionViewerFactory(TPrescriptionViewerFactory factory);
// The windows made so far, null when none is open; freed by FreeFillInViewers (start-up's
// shut-down and tests).
IVisitHistory* OpenVisitHistory();
IPrescriptionViewer* OpenPrescriptionViewer();
void FreeFillInViewers();

}  // namespace halvoy
