// The main window's toolbar pictures, drawn here rather than read from files.
#pragma once

class QIcon;

namespace halvoy {

enum TToolBarImage {
  tiSelect,
  tiInit,
  tiLoad,
  tiSave,
  tiPhenom,
  tiDisease,
  tiUnion,
  tiOrderNum,
  tiPatientInfo,
  tiTreatment,
  tiSearchPatient,
  tiRefOpen,
  tiRefSave,
  tiConfig,
  tiPrint,
  tiClose,
  tiCalendar,
};

// The picture at 24 and 32 pixels; the disabled look is the icon's own grey.
QIcon ToolBarIcon(TToolBarImage image);

}  // namespace halvoy
