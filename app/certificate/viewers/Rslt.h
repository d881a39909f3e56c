// The exam results "검사결과 조회" of one prescription of a visit: its numeric results and its
// findings, shown only while the prescription viewer asks for them.
#pragma once

#include <QDialog>

#include "platform/rtl/RtlTypes.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace halvoy {

class TMePanel;

class TfmRslt : public QDialog {
 public:
  explicit TfmRslt(QWidget* parent = nullptr);

  QLabel* Title() const noexcept { return title_; }
  TMePanel* MePanel1() const noexcept { return me_panel1_; }
  TMePanel* MePanel4() const noexcept { return me_panel4_; }
  QLineEdit* EditSRES1() const noexcept { return edit_sres1_; }
  QLineEdit* EditSRES2() const noexcept { return edit_sres2_; }
  QPlainTextEdit* MemoMRES() const noexcept { return memo_mres_; }

 private:
  QLabel* title_ = nullptr;
  TMePanel* me_panel1_ = nullptr;
  TMePanel* me_panel4_ = nullptr;
  QLineEdit* edit_sres1_ = nullptr;
  QLineEdit* edit_sres2_ = nullptr;
  QPlainTextEdit* memo_mres_ = nullptr;
  QPushButton* btn_close_ = nullptr;
};

// Whether ITEM names an exam: 1001 to 1003, or one of the texts "1101", "1103", "0901", "0902".
bool IsExamItem(const String& item);

// Fills the form with the results of the exam and shows it modally; a prescription that is not an
// exam, or an exam without results, gets its message instead.
void ShowTestResults(TfmRslt& form, const String& examName, const String& sres1, const String& item,
                     const String& mres, const String& sres2);

}  // namespace halvoy
