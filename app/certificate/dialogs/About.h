// The program's information window: product, version and legal texts of the program file's version
// record, the logged-in user and workstation, the warranty of the installation, and the suite's
// modules beside the program with their dates. Main thread only.
#pragma once

#include <QDialog>

#include "platform/rtl/Object.h"
#include "platform/rtl/RtlTypes.h"

class QLabel;
class QPushButton;
class QTreeWidget;

namespace halvoy {

class TtsQuery;

class TfmCtAbout : public QDialog {
 public:
  explicit TfmCtAbout(QWidget* parent = nullptr);
  ~TfmCtAbout() override;

  // Reads the user's name, the delivery date and the warranty years, then shows the window
  // modally. A database error rises from the query class.
  void Execute(const String& userID);

  // The file whose version record, date and folder the window shows: the module holding this
  // code (the program's file) unless one was set.
  const String& ModuleFile() const noexcept { return module_file_; }
  void SetModuleFile(const String& fileName) {
    module_file_ = fileName;
    module_folder_.clear();
  }
  // The folder whose modules are listed: a module file's own, or for the program's file the
  // suite's Exe folder, where the program loads the suite's modules from.
  const String& ModuleFolder() const noexcept { return module_folder_; }

  // Handlers.
  void FormCreate();
  void FormShow();
  void FormClose();
  void FormDestroy();
  void BtnOKClick();

  const String& UserName() const noexcept { return user_name_; }
  const String& DeliveryDate() const noexcept { return delivery_date_; }
  const String& WarrantyYears() const noexcept { return warranty_years_; }

  QLabel* LabProgramName() const noexcept { return labProgramName_; }
  QLabel* LabVersion() const noexcept { return labVersion_; }
  QLabel* LabFileDate() const noexcept { return labFileDate_; }
  QLabel* LabComment() const noexcept { return labComment_; }
  QLabel* LabCopyright() const noexcept { return labCopyright_; }
  QLabel* LabUserID() const noexcept { return labUserID_; }
  QLabel* LabUserName() const noexcept { return labUserName_; }
  QLabel* LabPc() const noexcept { return labPc_; }
  QLabel* LabAsInfo() const noexcept { return labAsInfo_; }
  QTreeWidget* LViewDllList() const noexcept { return lViewDllList_; }
  QPushButton* BtnOK() const noexcept { return btnOK_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  // The first value of the statement's first column; def without a row.
  String FirstValue(const String& line1, const String& line2, const String& def);

  TOwned<TtsQuery> query_;
  String user_id_;
  String user_name_;
  String workstation_address_;
  String delivery_date_;
  String warranty_years_;
  String module_file_;
  String module_folder_;

  QLabel* labProgramName_ = nullptr;
  QLabel* labVersion_ = nullptr;
  QLabel* labFileDate_ = nullptr;
  QLabel* labComment_ = nullptr;
  QLabel* labCopyright_ = nullptr;
  QLabel* labUserID_ = nullptr;
  QLabel* labUserName_ = nullptr;
  QLabel* labPc_ = nullptr;
  QLabel* labAsInfo_ = nullptr;
  QTreeWidget* lViewDllList_ = nullptr;
  QPushButton* btnOK_ = nullptr;
};

}  // namespace halvoy
