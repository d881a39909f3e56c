// The main window's road to the template registry.
#include <QPushButton>
#include <memory>

#include "app/certificate/main/Main.h"
#include "app/certificate/template/SelCert2.h"
#include "platform/ui/Modal.h"
#include "platform/ui/QtText.h"

namespace halvoy {

// The run's dialog when start-up made it; else one for this choice.
bool TfmMain::ChooseTemplate(const String& presetCode, const String& cancelCaption) {
  std::unique_ptr<TfmSelCert2> own;
  TfmSelCert2* dialog = fmSelCert2;
  if (dialog == nullptr) {
    own = std::make_unique<TfmSelCert2>(this);
    dialog = own.get();
  }
  dialog->SetTemplateCode(presetCode);
  dialog->BtnCancel()->setText(ToQString(cancelCaption));
  dialog->setFont(font());
  return ShowModal(*dialog) != mrCancel;
}

}  // namespace halvoy
