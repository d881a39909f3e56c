/*
 * Keeps one factory function for the whole program, starting with the base class, whose Show and
 * ShowModal return no form, so a caller must expect null.
 */
#include "reports/preview/RpPreviewInterface.h"

#include <utility>

namespace halvoy {

HALVOY_CLASS_IMPL(TRpPreviewInterface, TComponent)

namespace {

TRpPreviewInterface* CreateBaseInterface(TComponent* owner) { return Create<TRpPreviewInterface>(owner); }

TRpPreviewInterfaceClass previewInterfaceClass = &CreateBaseInterface;

}  // namespace

TRpPreviewInterface::TRpPreviewInterface(TComponent* owner) : TComponent(owner) {}

QWidget* TRpPreviewInterface::Show(TRpPrinter*) { return nullptr; }

QWidget* TRpPreviewInterface::ShowModal(TRpPrinter*) { return nullptr; }

TRpPreviewInterfaceClass RpPreviewInterfaceClass() noexcept { return previewInterfaceClass; }

TRpPreviewInterfaceClass SetRpPreviewInterfaceClass(TRpPreviewInterfaceClass value) noexcept {
  // Null turns into the base factory, so the stored pointer is never null.
  return std::exchange(previewInterfaceClass, value != nullptr ? value : &CreateBaseInterface);
}

}  // namespace halvoy
