// How forms ask the engine for a preview of a printer's pages: an interface object whose class can
// be replaced. The base shows nothing; the standard preview form plugs its own in.
#pragma once

#include "platform/rtl/Component.h"

class QWidget;

namespace halvoy {

class TRpPrinter;

class TRpPreviewInterface : public TComponent {
  HALVOY_CLASS(TRpPreviewInterface, TComponent)
 public:
  explicit TRpPreviewInterface(TComponent* owner);

  // The form now showing the printer's pages, not modal; none here.
  virtual QWidget* Show(TRpPrinter* printer);
  // Shows the printer's pages modally and returns the form once it closed; none here.
  virtual QWidget* ShowModal(TRpPrinter* printer);
};

// Makes the preview interface the printer asks for a preview (a class reference).
using TRpPreviewInterfaceClass = TRpPreviewInterface* (*)(TComponent* owner);
TRpPreviewInterfaceClass RpPreviewInterfaceClass() noexcept;
// Puts another class in place (null: the base class) and hands back the one it replaces.
TRpPreviewInterfaceClass SetRpPreviewInterfaceClass(TRpPreviewInterfaceClass value) noexcept;

}  // namespace halvoy
