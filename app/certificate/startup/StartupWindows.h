// The program's own windows of a run: the start dialog that chooses the template, then the main
// window and the eleven dialogs that live as long as it, each reached through its global.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "app/certificate/startup/Startup.h"

class QDialog;

namespace halvoy {

class TfmMain;

class TCertificateWindows : public IProgramWindows {
 public:
  TCertificateWindows();
  ~TCertificateWindows() override;

  // TfmSelCert, made without an owner, shown modally and freed.
  bool ChooseTemplate() override;
  // TfmMain, then TfmSelCert2, TfmLoadCert, TfmAutoNum, TfmSample, TfmFindPa, TfmFindPhe,
  // TfmFindDis, TfmFindUnion, TfrmSearchPa, TfrmChangeSequence and TfrmDoctorList, each set in its
  // global. The dialogs belong to the main window's window (they stay over it), not to its object
  // tree's life: they are freed first.
  QWidget& CreateWindows() override;
  // The dialogs, the last made first, then the main window (whose destruction writes its
  // settings); each global back to null.
  void FreeWindows() override;

 private:
  template <class T>
  void Make(T*& global);

  struct TMadeDialog {
    std::unique_ptr<QDialog> dialog;
    std::function<void()> forget;  // sets the global back to null
  };
  std::unique_ptr<TfmMain> main_;
  std::vector<TMadeDialog> dialogs_;
};

}  // namespace halvoy
