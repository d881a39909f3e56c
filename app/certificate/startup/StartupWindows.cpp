#include "app/certificate/startup/StartupWindows.h"

#include <QDialog>

#include "app/certificate/fillin/FindDis.h"
#include "app/certificate/fillin/FindDoctor.h"
#include "app/certificate/fillin/FindPa.h"
#include "app/certificate/fillin/FindPhe.h"
#include "app/certificate/fillin/FindUnion.h"
#include "app/certificate/main/Main.h"
#include "app/certificate/storage/AutoNum.h"
#include "app/certificate/storage/FindSample.h"
#include "app/certificate/storage/LoadCert.h"
#include "app/certificate/storage/SearchPa.h"
#include "app/certificate/template/ChangeSequence.h"
#include "app/certificate/template/SelCert.h"
#include "app/certificate/template/SelCert2.h"
#include "app/certificate/viewers/History.h"
#include "app/certificate/viewers/TRView.h"
#include "platform/ui/Modal.h"

namespace halvoy {

TCertificateWindows::TCertificateWindows() = default;

TCertificateWindows::~TCertificateWindows() { FreeWindows(); }

bool TCertificateWindows::ChooseTemplate() {
  const auto choice = std::make_unique<TfmSelCert>();
  return ShowModal(*choice) == mrOk;
}

template <class T>
void TCertificateWindows::Make(T*& global) {
  auto dialog = std::make_unique<T>(main_.get());
  global = dialog.get();
  dialogs_.push_back({std::move(dialog), [&global] { global = nullptr; }});
}

QWidget& TCertificateWindows::CreateWindows() {
  // The main window is fmMain from its creation on.
  main_ = std::make_unique<TfmMain>();
  Make(fmSelCert2);
  Make(fmLoadCert);
  Make(fmAutoNum);
  Make(fmSample);
  Make(fmFindPa);
  Make(fmFindPhe);
  Make(fmFindDis);
  Make(fmFindUnion);
  Make(frmSearchPa);
  Make(frmChangeSequence);
  Make(frmDoctorList);
  // The prescription viewer and the visit history are windows of their own, no children of the
  // main window, made when its commands first ask for them.
  SetPrescriptionViewerFactory([](TfmMain&) { return std::make_unique<TfmTRView>(); });
  SetVisitHistoryFactory(MakeVisitHistory);
  return *main_;
}

void TCertificateWindows::FreeWindows() {
  // The viewers hand their texts to the main window: they go first.
  FreeFillInViewers();
  SetPrescriptionViewerFactory(nullptr);
  SetVisitHistoryFactory({});
  while (!dialogs_.empty()) {
    dialogs_.back().forget();
    dialogs_.pop_back();
  }
  main_.reset();
}

}  // namespace halvoy
