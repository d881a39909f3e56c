// The expression builder: composes a report expression from data fields, functions, variables
// and operators, and tests it. It runs as a modal dialog, or embedded in a host window (another
// builder, the variable editor) where it waits in a nested event loop of its own.
#pragma once

#include <QDialog>
#include <QPlainTextEdit>
#include <array>
#include <functional>
#include <vector>

#include "platform/rtl/Object.h"
#include "platform/rtl/RtlTypes.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QScrollArea;
class QStackedWidget;

namespace halvoy {

class TComponent;
class TRpEvEnvironment;
class TStringList;
struct TRpLibraryEntry;

// Runs the event loop until done() holds; every wake-up checks it again. The waits of the
// editors nest, and each ends only when its own condition holds, or when the application quits
// (its condition unmet then).
void RpWaitUntil(const std::function<bool()>& done);
// Wakes every running wait so that it checks its condition.
void RpWakeWaits();

// A multi-line edit that wraps words and never scrolls sideways.
class TWordWrapEdit : public QPlainTextEdit {
 public:
  explicit TWordWrapEdit(QWidget* parent);
  String Text() const;
  void SetText(const String& text);
};

class TRpExpressionBuilder : public QDialog {
 public:
  enum TPage { MainPage, DataFieldPage, FunctionPage, FuncParamsPage, VariablePage, PageCount };
  // Results of the dialog and of each page.
  enum TResult { prWaiting = 0, prConfirmed = 1, prCancelled = 2 };

  // With a host the builder is embedded in it and fills its lists at once; otherwise when it is
  // first shown.
  TRpExpressionBuilder(TComponent* datasetForm, TRpEvEnvironment* localEnvironment, QWidget* host);
  ~TRpExpressionBuilder() override;

  bool Embedded() const noexcept { return embedded_; }
  TPage FrontPage() const noexcept { return front_; }
  int DialogResult() const noexcept { return result_; }
  int PageResult(TPage page) const { return page_results_.at(page); }
  bool Aborted() const noexcept { return aborted_; }
  // The expression as typed, line breaks removed.
  String Expression() const;
  void SetHeading(const String& heading);
  void SetExpression(const String& expression);
  // Clears the results and the abort flag and brings the main page to the front.
  void Reset();
  void FillLists();

  // The commands behind the buttons.
  void InsertDataFieldBtnClick();
  void InsertFunctionBtnClick();
  void InsertVariableBtnClick();
  void ValidateBtnClick();
  void ClearClick();
  void ModifyVariablesClick();
  // Shows the functions of a category (0 all) and the first of them.
  void SelectCategory(int category);
  // Marks every page and the dialog cancelled (unless confirmed), also in the builders embedded
  // in this one, and wakes the waits.
  void CancelAll();

  TWordWrapEdit* Edit() const noexcept { return edit_; }
  QLabel* Heading() const noexcept { return heading_; }
  QWidget* Page(TPage page) const { return pages_.at(page); }
  QPushButton* Button(const char* objectName) const;
  QListWidget* AvailableDatasets() const noexcept { return availableDatasets_; }
  QListWidget* AvailableFields() const noexcept { return availableFields_; }
  QListWidget* Categories() const noexcept { return categories_; }
  QListWidget* AvailableFunc() const noexcept { return availableFunc_; }
  QLabel* FuncName() const noexcept { return funcName_; }
  QLabel* FuncDescription() const noexcept { return funcDescription_; }
  QLabel* CopyFuncName() const noexcept { return copyFuncName_; }
  QScrollArea* FuncParamSB() const noexcept { return funcParamSB_; }
  // The parameter edits of the function being inserted.
  const std::vector<QLineEdit*>& ParamEdits() const noexcept { return paramEdits_; }
  QListWidget* AvailableVariables() const noexcept { return availableVariables_; }
  QLabel* VariableValue() const noexcept { return variableValue_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void done(int result) override;

 private:
  QWidget* MakePage(TPage page, const char* name);
  // The page's confirming and cancelling buttons.
  void AddPageButtons(TPage page, const char* okName, const char* okCaption, const char* cancelName);
  void BuildMainPage();
  void BuildDataFieldPage();
  void BuildFunctionPage();
  void BuildParamsPage();
  void BuildVariablePage();
  void SetFront(TPage page);
  // Shows the page and waits for its result; false when the builder went meanwhile.
  bool RunPage(TPage page, bool stopOnAbort);
  void SetPageResult(TPage page, TResult result);
  void Finish(TResult result);
  // Puts text at the cursor (over the selection) and returns to the main page.
  void InsertText(const String& text);
  void ShowFunction(int row);
  void ShowFields(int row);
  void ShowVariable(int row);
  void FillVariables();
  const TRpLibraryEntry* SelectedFunction() const;
  void BuildParameters(const TRpLibraryEntry& entry);
  void FreeParameters();
  void ParameterBuilderClick(int index);

  TComponent* datasetForm_;
  TRpEvEnvironment* environment_;
  bool embedded_;
  bool filled_ = false;
  int result_ = prWaiting;
  std::array<int, PageCount> page_results_{};
  bool aborted_ = false;
  TPage front_ = MainPage;
  TOwned<TStringList> datasets_;
  // Library positions of the functions listed.
  std::vector<int> functions_;
  String paramFunction_;

  QWidget* topPanel_;
  QStackedWidget* stack_;
  std::array<QWidget*, PageCount> pages_{};
  QLabel* heading_ = nullptr;
  TWordWrapEdit* edit_ = nullptr;
  QListWidget* availableDatasets_ = nullptr;
  QListWidget* availableFields_ = nullptr;
  QListWidget* categories_ = nullptr;
  QListWidget* availableFunc_ = nullptr;
  QLabel* funcName_ = nullptr;
  QLabel* funcDescription_ = nullptr;
  QLabel* copyFuncName_ = nullptr;
  QLabel* copyFuncDescription_ = nullptr;
  QScrollArea* funcParamSB_ = nullptr;
  std::vector<QLineEdit*> paramEdits_;
  QListWidget* availableVariables_ = nullptr;
  QLabel* variableValue_ = nullptr;
};

// Runs the builder on expression: modally, or embedded in host when one is given. A non-empty
// heading replaces "Enter expression:". Confirmed, expression becomes the text typed without
// line breaks; otherwise it becomes empty. The builder is freed before the return.
bool RunExpressionBuilder(const String& heading, String& expression, TComponent* datasetForm,
                          TRpEvEnvironment* localEnvironment, QWidget* host);

// The text a validation shows for the expression: "There are no errors. The result is : "
// and the value, or "ERROR: " and the reason.
String ValidateExpression(const String& expression, const TStringList* datasets,
                          TRpEvEnvironment* localEnvironment);

}  // namespace halvoy
