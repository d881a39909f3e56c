/*
 * Lets the user compose an expression on a main page and insert fields, functions and variables
 * picked on further pages of one stack. A button handler on the main page brings a page to the
 * front, waits in a nested event loop for its result, then inserts the text and returns to the
 * main page. The builder runs as a modal dialog or as a child laid over a host, and a parameter's
 * own builder is such a child, so builders can nest. Waits share one list of loops: whoever
 * changes a result stores it first and then wakes them. As a builder can be deleted during a wait,
 * code that continues after one checks a guarded pointer first.
 */
#include "reports/editors/RpExpBld.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFont>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <algorithm>

#include "platform/db/DataSet.h"
#include "platform/db/Fields.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StringList.h"
#include "platform/ui/Guarded.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Modal.h"
#include "platform/ui/QtText.h"
#include "reports/editors/RpEditorWidgets.h"
#include "reports/editors/RpEditorsConsts.h"
#include "reports/editors/RpEnvEd.h"
#include "reports/expressions/RpEnvironment.h"
#include "reports/expressions/RpLibrary.h"
#include "reports/pages/RpExtra.h"

namespace halvoy {

namespace {

// The running loops, innermost last. They are locals of RpWaitUntil, and the list has no lock:
// waits and wakes belong to the main thread.
std::vector<QEventLoop*> g_waits;

// The title band and a page together give the builder its height: 50 + 290 = 340.
constexpr int kWidth = 381;
constexpr int kPageTop = 50;
constexpr int kPageHeight = 290;

// The edit's line breaks (a pair, or the line feed the edit itself puts) taken out.
String WithoutLineBreaks(const String& text) {
  // Nothing takes the place of a break, so "A+", a line feed and "B" become "A+B". A carriage
  // return without a line feed after it is kept.
  String out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      ++i;
      continue;
    }
    if (text[i] == '\n') continue;
    out += text[i];
  }
  return out;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, int x, int y, int w, int h) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setGeometry(x, y, w, h);
  return label;
}

QLabel* MakeBold(QLabel* label) {
  QFont bold = label->font();
  bold.setBold(true);
  label->setFont(bold);
  return label;
}

QLabel* MakeWrapped(QLabel* label) {
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  return label;
}

QListWidget* MakeList(QWidget* parent, const char* name, int x, int y, int w, int h) {
  auto* list = new QListWidget(parent);
  list->setObjectName(QString::fromLatin1(name));
  list->setGeometry(x, y, w, h);
  return list;
}

QGroupBox* MakeGroup(QWidget* parent, const char* caption, int x, int y, int w, int h) {
  auto* group = new QGroupBox(QString::fromLatin1(caption), parent);
  group->setGeometry(x, y, w, h);
  return group;
}

// The caption of an argument's label, by its letter in the argument code.
const char* ArgumentCaption(char letter) {
  // The letters follow the category digit in the code; one not listed gets the general caption.
  switch (letter) {
    case 'B': return SRpArgumentLogical;
    case 'N': return SRpArgumentNumeric;
    case 'S': return SRpArgumentText;
    default: return SRpArgumentValue;
  }
}

// Prepares an environment for as long as it lives; the release never raises.
class TPrepared {
 public:
  explicit TPrepared(TRpEvEnvironment* environment) : environment_(environment) {
    if (environment_ != nullptr) environment_->PrepareAll();
  }
  // A copy would release the same environment a second time.
  TPrepared(const TPrepared&) = delete;
  TPrepared& operator=(const TPrepared&) = delete;
  ~TPrepared() {
    if (environment_ == nullptr) return;
    // An exception leaving a destructor during another one's unwinding would end the program, so
    // it is reported here instead.
    try {
      environment_->UnprepareAll();
    } catch (...) {
      HandleException(nullptr);
    }
  }

 private:
  TRpEvEnvironment* environment_;
};

}  // namespace

// The condition is checked before a loop is entered, so one that already holds costs no wait.
// After a return the condition need not hold, so callers test their results and don't assume them.
void RpWaitUntil(const std::function<bool()>& done) {
  while (!done()) {
    QEventLoop loop;
    g_waits.push_back(&loop);
    const int code = loop.exec();
    // The entry has to go before the loop does, or the next wake would call into a destroyed
    // object.
    g_waits.erase(std::find(g_waits.begin(), g_waits.end(), &loop));
    // Once the application quits no loop runs until its own has returned: another turn would
    // spin for ever, so the wait ends with its condition unmet.
    if (code < 0) return;
  }
}

// Wakes every wait, not just the one concerned: each tests its own condition and starts a new loop
// if that is unmet. An outer loop cannot return before the ones nested in it have.
void RpWakeWaits() {
  for (QEventLoop* loop : g_waits) loop->exit();
}

TWordWrapEdit::TWordWrapEdit(QWidget* parent) : QPlainTextEdit(parent) {
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Tab moves on to the next control instead of being typed into the expression.
  setTabChangesFocus(true);
}

String TWordWrapEdit::Text() const { return FromQString(toPlainText()); }

void TWordWrapEdit::SetText(const String& text) { setPlainText(ToQString(text)); }

// Evaluates the expression once and returns the text for the message box. Evaluation errors become
// part of that text. Without datasets or without a local environment it is evaluated with what
// remains.
String ValidateExpression(const String& expression, const TStringList* datasets,
                          TRpEvEnvironment* localEnvironment) {
  TRpDataSetList list;
  if (datasets != nullptr) {
    for (Integer i = 0; i < datasets->Count(); ++i) {
      // Entries whose object is not a dataset are left out.
      if (auto* dataset = dynamic_cast<TDataSet*>(datasets->Objects(i))) list.push_back(dataset);
    }
  }
  // The local environment is released before the global one, which it may hold.
  const TPrepared global(GlobalEnvironment());
  const TPrepared local(localEnvironment);
  TRpEvResult value;
  try {
    // Made after the dataset list and both preparations, the evaluator is destroyed before them,
    // while the list it was given the address of still exists.
    TRpEvaluator evaluator;
    evaluator.SetDataSetList(&list);
    evaluator.SetLocalEnvironment(localEnvironment);
    evaluator.EvaluateOnce(WithoutLineBreaks(expression), value);
  } catch (const Exception& e) {
    value.SetError(e.Message());
  } catch (const std::exception& e) {
    value.SetError(e.what());
  }
  const String text = value.IsError() ? String() : RpEvResultText(value);
  if (!text.empty()) return SRpNoErrors + text;
  return SRpErrorPrefix + value.Text;
}

// A host makes the builder an embedded child, no host a dialog. All pages have to be built before
// Reset, which goes through the whole page array, and the function page before the first category
// is chosen.
TRpExpressionBuilder::TRpExpressionBuilder(TComponent* datasetForm, TRpEvEnvironment* localEnvironment,
                                           QWidget* host)
    : QDialog(host, host != nullptr ? Qt::Widget : Qt::Dialog),
      datasetForm_(datasetForm),
      environment_(localEnvironment),
      embedded_(host != nullptr),
      topPanel_(new QWidget(this)),
      stack_(new QStackedWidget(this)) {
  setObjectName(QStringLiteral("TRpExpressionBuilder"));
  setFixedSize(kWidth, kPageTop + kPageHeight);
  setAutoFillBackground(true);
  topPanel_->setObjectName(QStringLiteral("TopPanel"));
  topPanel_->setGeometry(0, 0, kWidth, kPageTop);
  // Without the fill the band would not paint its dark blue; the title inherits the white text
  // from this palette.
  topPanel_->setAutoFillBackground(true);
  QPalette panel = topPanel_->palette();
  panel.setColor(QPalette::Window, QColor(0, 0, 128));
  panel.setColor(QPalette::WindowText, Qt::white);
  topPanel_->setPalette(panel);
  auto* picture = new QLabel(topPanel_);
  picture->setGeometry(10, 9, 32, 32);
  picture->setPixmap(style()->standardIcon(QStyle::SP_FileDialogDetailedView).pixmap(32, 32));
  QLabel* title = MakeLabel(topPanel_, "Title", QString::fromLatin1(SRpBuilderTitle), 52, 9, 300, 32);
  QFont bold = title->font();
  bold.setBold(true);
  bold.setPointSize(bold.pointSize() + 4);
  title->setFont(bold);
  stack_->setGeometry(0, kPageTop, kWidth, kPageHeight);
  BuildMainPage();
  BuildDataFieldPage();
  BuildFunctionPage();
  BuildParamsPage();
  BuildVariablePage();
  // All functions, the first shown.
  categories_->setCurrentRow(0);
  if (embedded_) {
    // A dialog given no window type becomes a window; embedded it is a plain child.
    setWindowFlags(Qt::Widget);
    move(0, 0);
    // An embedded builder has its lists from the start; a dialog fills them when it is first
    // shown.
    FillLists();
  }
  Reset();
}

TRpExpressionBuilder::~TRpExpressionBuilder() {
  // A wait for this builder ends: its condition reads the builder through a guarded pointer.
  RpWakeWaits();
}

QWidget* TRpExpressionBuilder::MakePage(TPage page, const char* name) {
  auto* widget = new QWidget;
  widget->setObjectName(QString::fromLatin1(name));
  // The stack becomes the page's parent and so its owner.
  stack_->addWidget(widget);
  pages_[page] = widget;
  return widget;
}

QPushButton* TRpExpressionBuilder::Button(const char* objectName) const {
  // Only the pages are searched: a builder embedded in this one has buttons of the same names.
  for (QWidget* page : pages_) {
    if (auto* button = page->findChild<QPushButton*>(QString::fromLatin1(objectName))) return button;
  }
  return nullptr;
}

// Both buttons only store a result. Reading the choice and inserting it is left to the handler
// waiting in RunPage. The page must already be in the array.
void TRpExpressionBuilder::AddPageButtons(TPage page, const char* okName, const char* okCaption,
                                          const char* cancelName) {
  connect(MakeEditorButton(pages_[page], okName, okCaption, 206, 252, 75, 25), &QPushButton::clicked, this,
          [this, page] { SetPageResult(page, prConfirmed); });
  connect(MakeEditorButton(pages_[page], cancelName, SRpCancel, 286, 252, 75, 25), &QPushButton::clicked,
          this, [this, page] { SetPageResult(page, prCancelled); });
}

void TRpExpressionBuilder::BuildMainPage() {
  QWidget* page = MakePage(MainPage, "MainPage");
  heading_ = MakeLabel(page, "Heading", QString::fromLatin1(SRpEnterExpression), 20, 16, 341, 16);
  edit_ = new TWordWrapEdit(page);
  edit_->setObjectName(QStringLiteral("Expression"));
  edit_->setGeometry(20, 36, 341, 91);
  QGroupBox* group = MakeGroup(page, SRpInsertAtCursor, 20, 133, 341, 110);
  connect(MakeEditorButton(group, "InsertDataFieldBtn", SRpDatabaseFieldBtn, 10, 20, 100, 25),
          &QPushButton::clicked, this, [this] { Guarded([this] { InsertDataFieldBtnClick(); }); });
  connect(MakeEditorButton(group, "InsertFunctionBtn", SRpFunctionBtn, 120, 20, 100, 25),
          &QPushButton::clicked, this, [this] { Guarded([this] { InsertFunctionBtnClick(); }); });
  connect(MakeEditorButton(group, "InsertVariableBtn", SRpVariableBtn, 230, 20, 100, 25),
          &QPushButton::clicked, this, [this] { Guarded([this] { InsertVariableBtnClick(); }); });
  struct TOperator {
    const char* name;
    const char* caption;
  };
  static constexpr TOperator kOperators[] = {
      {"AddPlus", "+"},       {"AddMinus", "-"},         {"AddMul", "*"},    {"AddDiv", "/"},
      {"AddEqual", "="},      {"AddSmaller", "<"},       {"AddLarger", ">"}, {"AddNotEqual", "<>"},
      {"AddLessEqual", "<="}, {"AddGreaterEqual", ">="}, {"AddNot", "Not"},  {"AddAnd", "And"},
      {"AddOr", "Or"}};
  int index = 0;
  for (const TOperator& op : kOperators) {
    // Eight operators to a row. Number 9, ">=", falls into row 1, column 1, at x = 10 + 40 = 50
    // and y = 52 + 27 = 79.
    const int row = index / 8;
    const int column = index % 8;
    QPushButton* button =
        MakeEditorButton(group, op.name, op.caption, 10 + column * 40, 52 + row * 27, 38, 24);
    const String caption = op.caption;
    // An operator goes in with a blank on each side.
    connect(button, &QPushButton::clicked, this, [this, caption] { InsertText(" " + caption + " "); });
    ++index;
  }
  connect(MakeEditorButton(page, "ValidateBtn", SRpValidate, 20, 252, 75, 25), &QPushButton::clicked, this,
          [this] { Guarded([this] { ValidateBtnClick(); }); });
  connect(MakeEditorButton(page, "Clear", SRpClear, 100, 252, 75, 25), &QPushButton::clicked, this,
          [this] { ClearClick(); });
  QPushButton* ok = MakeEditorButton(page, "OK", SRpOK, 206, 252, 75, 25);
  // Enter typed into the expression itself makes a line break there, which Expression() takes out
  // again.
  ok->setDefault(true);
  // The main page's OK and Cancel end the whole builder; those of the other pages end just their
  // page.
  connect(ok, &QPushButton::clicked, this, [this] { Finish(prConfirmed); });
  connect(MakeEditorButton(page, "Cancel", SRpCancel, 286, 252, 75, 25), &QPushButton::clicked, this,
          [this] { Finish(prCancelled); });
}

void TRpExpressionBuilder::BuildDataFieldPage() {
  QWidget* page = MakePage(DataFieldPage, "DataFieldPage");
  QGroupBox* group = MakeGroup(page, SRpInsertField, 20, 8, 341, 236);
  MakeLabel(group, "DatasetLabel", QString::fromLatin1(SRpSelectDataset), 10, 18, 321, 16);
  availableDatasets_ = MakeList(group, "AvailableDatasets", 10, 36, 321, 70);
  MakeLabel(group, "FieldsLabel", QString::fromLatin1(SRpAvailableFields), 10, 112, 321, 16);
  availableFields_ = MakeList(group, "AvailableFields", 10, 130, 321, 96);
  connect(availableDatasets_, &QListWidget::currentRowChanged, this, [this](int row) { ShowFields(row); });
  connect(availableFields_, &QListWidget::itemDoubleClicked, this,
          [this] { SetPageResult(DataFieldPage, prConfirmed); });
  AddPageButtons(DataFieldPage, "DataFieldOKBtn", SRpOK, "DataFieldCancelBtn");
}

void TRpExpressionBuilder::BuildFunctionPage() {
  QWidget* page = MakePage(FunctionPage, "FunctionPage");
  QGroupBox* group = MakeGroup(page, SRpSelectFunction, 20, 8, 341, 236);
  MakeLabel(group, "CategoryLabel", QString::fromLatin1(SRpCategory), 10, 18, 120, 16);
  categories_ = MakeList(group, "Categories", 10, 36, 120, 120);
  // A category's row is also its digit in the argument code, so the table must keep its order.
  for (const char* category : SRpCategories) categories_->addItem(QString::fromLatin1(category));
  MakeLabel(group, "FunctionsLabel", QString::fromLatin1(SRpAvailableFunctions), 140, 18, 191, 16);
  availableFunc_ = MakeList(group, "AvailableFunc", 140, 36, 191, 120);
  funcName_ = MakeBold(MakeLabel(group, "FuncName", QString(), 10, 162, 321, 18));
  funcDescription_ = MakeWrapped(MakeLabel(group, "FuncDescription", QString(), 10, 182, 321, 48));
  connect(categories_, &QListWidget::currentRowChanged, this, [this](int row) {
    if (row >= 0) SelectCategory(row);
  });
  connect(availableFunc_, &QListWidget::currentRowChanged, this, [this](int row) { ShowFunction(row); });
  connect(availableFunc_, &QListWidget::itemDoubleClicked, this,
          [this] { SetPageResult(FunctionPage, prConfirmed); });
  AddPageButtons(FunctionPage, "FunctionOKBtn", SRpContinue, "FunctionCancelBtn");
}

void TRpExpressionBuilder::BuildParamsPage() {
  QWidget* page = MakePage(FuncParamsPage, "FuncParamsPage");
  QGroupBox* group = MakeGroup(page, SRpEnterParameters, 20, 8, 341, 236);
  copyFuncName_ = MakeBold(MakeLabel(group, "CopyFuncName", QString(), 10, 18, 321, 18));
  copyFuncDescription_ = MakeWrapped(MakeLabel(group, "CopyFuncDescription", QString(), 10, 38, 321, 44));
  // Gets its contents per function: BuildParameters sets a widget and FreeParameters takes it
  // away.
  funcParamSB_ = new QScrollArea(group);
  funcParamSB_->setObjectName(QStringLiteral("FuncParamSB"));
  funcParamSB_->setGeometry(10, 86, 321, 140);
  funcParamSB_->setFrameShape(QFrame::NoFrame);
  funcParamSB_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  AddPageButtons(FuncParamsPage, "FuncParamOkBtn", SRpOK, "FuncArgCancelBtn");
}

void TRpExpressionBuilder::BuildVariablePage() {
  QWidget* page = MakePage(VariablePage, "VariablePage");
  QGroupBox* group = MakeGroup(page, SRpSelectVariable, 20, 8, 341, 236);
  availableVariables_ = MakeList(group, "AvailableVariables", 10, 20, 321, 140);
  MakeLabel(group, "ValueLabel", QString::fromLatin1(SRpValue), 10, 166, 321, 16);
  variableValue_ = MakeWrapped(MakeLabel(group, "VariableValue", QString(), 10, 184, 321, 44));
  variableValue_->setFrameShape(QFrame::StyledPanel);
  connect(availableVariables_, &QListWidget::currentRowChanged, this, [this](int row) { ShowVariable(row); });
  connect(availableVariables_, &QListWidget::itemDoubleClicked, this,
          [this] { SetPageResult(VariablePage, prConfirmed); });
  connect(MakeEditorButton(page, "ModifyVariables", SRpModifyVariables, 20, 252, 120, 25),
          &QPushButton::clicked, this, [this] { Guarded([this] { ModifyVariablesClick(); }); });
  AddPageButtons(VariablePage, "VariableOKBtn", SRpOK, "VariableCancelBtn");
}

String TRpExpressionBuilder::Expression() const { return WithoutLineBreaks(edit_->Text()); }

void TRpExpressionBuilder::SetHeading(const String& heading) {
  // An empty heading leaves the default "Enter expression:" in place.
  if (!heading.empty()) heading_->setText(ToQString(heading));
}

void TRpExpressionBuilder::SetExpression(const String& expression) {
  edit_->SetText(expression);
  // With everything selected, typing at once replaces the old expression.
  edit_->selectAll();
}

// Puts the builder back to waiting on its main page. It has to run before a wait starts, as a
// result left from earlier would end that wait immediately.
void TRpExpressionBuilder::Reset() {
  result_ = prWaiting;
  page_results_.fill(prWaiting);
  aborted_ = false;
  SetFront(MainPage);
}

void TRpExpressionBuilder::SetFront(TPage page) {
  front_ = page;
  // Just the front page is enabled, so controls of the others can't act while hidden.
  for (int i = 0; i < PageCount; ++i) pages_[i]->setEnabled(i == page);
  stack_->setCurrentWidget(pages_[page]);
}

void TRpExpressionBuilder::FillLists() {
  // Set so that showing the dialog again does not collect the datasets anew.
  filled_ = true;
  // Assigned before the list is filled, because ShowFields looks up a list row under the same
  // index in this collection.
  datasets_ = CollectDataSets(datasetForm_, true);
  availableDatasets_->clear();
  for (Integer i = 0; i < datasets_->Count(); ++i)
    availableDatasets_->addItem(ToQString(datasets_->Strings(i)));
  if (availableDatasets_->count() > 0) {
    availableDatasets_->setCurrentRow(0);
  } else {
    // With no row to select no signal comes, so the fields are cleared by a direct call; the
    // variable and function lists do the same.
    ShowFields(-1);
  }
  FillVariables();
}

void TRpExpressionBuilder::ShowFields(int row) {
  availableFields_->clear();
  if (row < 0 || datasets_ == nullptr || row >= datasets_->Count()) return;
  auto* dataset = dynamic_cast<TDataSet*>(datasets_->Objects(row));
  if (dataset == nullptr) return;
  for (Integer i = 0; i < dataset->FieldCount(); ++i)
    availableFields_->addItem(ToQString(dataset->Fields()->Fields(i)->FieldName()));
}

void TRpExpressionBuilder::FillVariables() {
  availableVariables_->clear();
  // Local names come first, then global ones. A name found in both environments is listed twice.
  for (TRpEvEnvironment* environment : {environment_, GlobalEnvironment()}) {
    if (environment == nullptr) continue;
    for (int i = 0; i < environment->Count(); ++i)
      availableVariables_->addItem(ToQString(environment->Names(i)));
  }
  if (availableVariables_->count() > 0) {
    availableVariables_->setCurrentRow(0);
  } else {
    ShowVariable(-1);
  }
}

void TRpExpressionBuilder::ShowVariable(int row) {
  String text;
  if (row >= 0) {
    const String name = FromQString(availableVariables_->item(row)->text());
    for (TRpEvEnvironment* environment : {environment_, GlobalEnvironment()}) {
      const int index = environment != nullptr ? environment->IndexOf(name) : -1;
      if (index < 0) continue;
      text = environment->Variables(index)->ExpressionText();
      // The first environment that knows the name decides, so a local variable hides a global one
      // of the same name.
      break;
    }
  }
  variableValue_->setText(ToQString(text));
}

void TRpExpressionBuilder::SelectCategory(int category) {
  functions_.clear();
  availableFunc_->clear();
  if (FunctionLibrary != nullptr) {
    // Category 3 becomes '3' and is compared with the first character of the argument code.
    // Category 0 takes every function, even one with an empty code.
    const char digit = static_cast<char>('0' + category);
    for (int i = 0; i < FunctionLibrary->Count(); ++i) {
      const TRpLibraryEntry& entry = FunctionLibrary->EntryAt(i);
      if (category != 0 && (entry.ArgumentCode.empty() || entry.ArgumentCode[0] != digit)) continue;
      // Keeps the library index belonging to each row. If entries 4 and 9 match, row 1 stands for
      // entry 9.
      functions_.push_back(i);
      availableFunc_->addItem(ToQString(entry.Name));
    }
  }
  if (availableFunc_->count() > 0) {
    availableFunc_->setCurrentRow(0);
  } else {
    ShowFunction(-1);
  }
}

// Translates the list's row through functions_ into a library entry. The result points into the
// library and is not the caller's to free; it is null when nothing is selected.
const TRpLibraryEntry* TRpExpressionBuilder::SelectedFunction() const {
  const int row = availableFunc_->currentRow();
  if (FunctionLibrary == nullptr || row < 0 || row >= static_cast<int>(functions_.size())) return nullptr;
  return &FunctionLibrary->EntryAt(functions_[static_cast<std::size_t>(row)]);
}

void TRpExpressionBuilder::ShowFunction(int row) {
  const TRpLibraryEntry* entry = row >= 0 ? SelectedFunction() : nullptr;
  if (entry == nullptr) {
    funcName_->clear();
    funcDescription_->clear();
    return;
  }
  // The part before the bar is shown as the name, the part after it as the description: "A|B"
  // gives "A" and "B". Without a bar the whole text is the name and the description stays empty.
  const std::size_t bar = entry->Description.find('|');
  funcName_->setText(ToQString(entry->Description.substr(0, bar)));
  funcDescription_->setText(bar == String::npos ? QString() : ToQString(entry->Description.substr(bar + 1)));
}

void TRpExpressionBuilder::SetPageResult(TPage page, TResult result) {
  page_results_[page] = result;
  RpWakeWaits();
}

// Embedded, there is no modal loop to end: the result is stored and the wait in
// RunExpressionBuilder woken. A dialog goes through done(), which sets the result itself.
void TRpExpressionBuilder::Finish(TResult result) {
  if (embedded_) {
    result_ = result;
    RpWakeWaits();
    return;
  }
  done(result == prConfirmed ? mrOk : mrCancel);
}

// False means that the builder was deleted during the wait and no member may be touched any more.
// Whether the page was confirmed is a separate question, answered by page_results_. With
// stopOnAbort, Escape or a blank reaching the form ends the page as well.
bool TRpExpressionBuilder::RunPage(TPage page, bool stopOnAbort) {
  const QPointer<TRpExpressionBuilder> self(this);
  page_results_[page] = prWaiting;
  // A flag raised before this page (a blank that reached the form) must not end it at once.
  aborted_ = false;
  SetFront(page);
  RpWaitUntil(
      [&] { return self == nullptr || page_results_[page] != prWaiting || (stopOnAbort && aborted_); });
  return self != nullptr;
}

// Every way out of a page that leaves the builder alive comes through here. An empty text inserts
// nothing but still brings the main page back.
void TRpExpressionBuilder::InsertText(const String& text) {
  if (!text.empty()) edit_->insertPlainText(ToQString(text));
  SetFront(MainPage);
  edit_->setFocus();
}

void TRpExpressionBuilder::InsertDataFieldBtnClick() {
  if (!RunPage(DataFieldPage, true)) return;
  String text;
  const int dataset = availableDatasets_->currentRow();
  const int field = availableFields_->currentRow();
  // An aborted page is still marked as waiting, so testing for confirmed covers that case too. A
  // dataset Orders and a field Total give "Orders.Total".
  if (page_results_[DataFieldPage] == prConfirmed && dataset >= 0 && field >= 0) {
    text = FromQString(availableDatasets_->item(dataset)->text()) + "." +
           FromQString(availableFields_->item(field)->text());
  }
  InsertText(text);
}

void TRpExpressionBuilder::InsertVariableBtnClick() {
  if (!RunPage(VariablePage, true)) return;
  String text;
  const int row = availableVariables_->currentRow();
  if (page_results_[VariablePage] == prConfirmed && row >= 0)
    text = FromQString(availableVariables_->item(row)->text());
  InsertText(text);
}

// Runs up to two pages: choosing the function, then its arguments. A cancel on either one inserts
// nothing.
void TRpExpressionBuilder::InsertFunctionBtnClick() {
  if (!RunPage(FunctionPage, false)) return;
  // Read after the wait, since the selection can change until the page is confirmed.
  const TRpLibraryEntry* entry = SelectedFunction();
  if (page_results_[FunctionPage] != prConfirmed || entry == nullptr) {
    InsertText({});
    return;
  }
  String text = entry->Name;
  // The code is a category digit followed by one letter per argument. "2NN" has two arguments and
  // gives "Name(a,b)"; a code of one character or none gives the bare name without parentheses.
  if (entry->ArgumentCode.size() > 1) {
    BuildParameters(*entry);
    // After a deletion the parameter widgets are gone with the builder, so nothing is left to free
    // here.
    if (!RunPage(FuncParamsPage, false)) return;
    if (page_results_[FuncParamsPage] == prConfirmed) {
      String arguments;
      for (std::size_t i = 0; i < paramEdits_.size(); ++i) {
        if (i > 0) arguments += ",";
        arguments += FromQString(paramEdits_[i]->text());
      }
      text += "(" + arguments + ")";
    } else {
      text.clear();
    }
    FreeParameters();
  }
  InsertText(text);
}

void TRpExpressionBuilder::BuildParameters(const TRpLibraryEntry& entry) {
  FreeParameters();
  paramFunction_ = entry.Name;
  copyFuncName_->setText(funcName_->text());
  copyFuncDescription_->setText(funcDescription_->text());
  auto* box = new QWidget;
  const int width = funcParamSB_->width();
  // The category digit does not count as an argument.
  const int count = static_cast<int>(entry.ArgumentCode.size()) - 1;
  box->setFixedSize(width, count * 40);
  for (int i = 0; i < count; ++i) {
    const char letter = entry.ArgumentCode[static_cast<std::size_t>(i) + 1];
    // Each argument takes 40 pixels: a label of 15 and an edit of 20 below it. The second one has
    // its label at y = 40 and its edit at y = 55.
    MakeLabel(box, "ParamLabel", ToQString(Format(ArgumentCaption(letter), {i + 1})), 10, i * 40, width - 20,
              15);
    auto* edit = new QLineEdit(box);
    edit->setObjectName(QStringLiteral("ParamEdit%1").arg(i));
    edit->setGeometry(10, i * 40 + 15, width - 60, 20);
    paramEdits_.push_back(edit);
    QPushButton* more = MakeEditorButton(box, "ParamBuilder", SRpEllipsis, width - 40, i * 40 + 15, 20, 20);
    more->setObjectName(QStringLiteral("ParamBuilder%1").arg(i));
    connect(more, &QPushButton::clicked, this,
            [this, i] { Guarded([this, i] { ParameterBuilderClick(i); }); });
  }
  // The scroll area takes ownership of the box and deletes it unless it is taken back first.
  funcParamSB_->setWidget(box);
  // One step of the scroll bar moves by exactly one argument.
  funcParamSB_->verticalScrollBar()->setSingleStep(40);
  if (!paramEdits_.empty()) paramEdits_.front()->setFocus();
}

void TRpExpressionBuilder::FreeParameters() {
  // The pointers are dropped before their edits are deleted with the box. Without a box takeWidget
  // returns null, and deleting that does nothing.
  paramEdits_.clear();
  delete funcParamSB_->takeWidget();
}

// Opens a further builder inside this one for a single argument, with the same datasets and local
// environment. For index 1 the heading asks for parameter 2.
void TRpExpressionBuilder::ParameterBuilderClick(int index) {
  if (index < 0 || index >= static_cast<int>(paramEdits_.size())) return;
  const QPointer<TRpExpressionBuilder> self(this);
  // The edit can disappear on its own, when the parameters are freed while the inner builder runs,
  // so it is guarded apart from the builder.
  const QPointer<QLineEdit> edit(paramEdits_[static_cast<std::size_t>(index)]);
  String value = FromQString(edit->text());
  const bool confirmed = RunExpressionBuilder(Format(SRpParameterHeading, {index + 1, paramFunction_}), value,
                                              datasetForm_, environment_, this);
  if (self == nullptr || edit == nullptr) return;
  if (confirmed) edit->setText(ToQString(value));
  SetFront(FuncParamsPage);
  edit->setFocus();
  edit->selectAll();
}

void TRpExpressionBuilder::ValidateBtnClick() {
  // The raw text will do here, since ValidateExpression takes the line breaks out itself.
  ShowInfoBox(ValidateExpression(edit_->Text(), datasets_.get(), environment_));
}

void TRpExpressionBuilder::ClearClick() { edit_->clear(); }

void TRpExpressionBuilder::ModifyVariablesClick() {
  const QPointer<TRpExpressionBuilder> self(this);
  // Without a local environment the editor shows the global variables alone.
  RunEnvironmentEditor(environment_, true);
  // The names may have changed.
  if (self != nullptr) FillVariables();
}

// Turns whatever is still waiting into a cancel and leaves results already given as they are.
// RunPage sets its page back to waiting, so a cancel here doesn't spoil a later run.
void TRpExpressionBuilder::CancelAll() {
  for (int& result : page_results_) {
    if (result == prWaiting) result = prCancelled;
  }
  if (result_ != prConfirmed) result_ = prCancelled;
  // The search goes through all levels, so deeply nested builders may be cancelled more than once;
  // a repeat has no effect.
  for (TRpExpressionBuilder* inner : findChildren<TRpExpressionBuilder*>()) inner->CancelAll();
  RpWakeWaits();
}

void TRpExpressionBuilder::showEvent(QShowEvent* event) {
  if (!filled_) FillLists();
  QDialog::showEvent(event);
}

void TRpExpressionBuilder::closeEvent(QCloseEvent* event) {
  CancelAll();
  QDialog::closeEvent(event);
}

void TRpExpressionBuilder::done(int result) {
  // Must come before CancelAll, which would otherwise turn the confirmed dialog into a cancelled
  // one.
  if (result == mrOk) result_ = prConfirmed;
  CancelAll();
  QDialog::done(result);
}

// Sees keys that the focused control did not take, so a blank typed into the expression does not
// abort anything.
void TRpExpressionBuilder::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Space) {
    aborted_ = true;
    RpWakeWaits();
    // An embedded builder is ended by the abort flag alone, because RunExpressionBuilder waits for
    // it.
    if (event->key() == Qt::Key_Escape && !embedded_) reject();
    // Left unaccepted, the key would travel on to the host, where Escape could close the
    // surrounding form as well.
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

// Shows the builder over the host, or as a modal dialog without one, and returns once it has
// ended. The expression is both input and output: it is replaced on a confirm and emptied
// otherwise, so a caller wanting to keep the old text needs the return value.
bool RunExpressionBuilder(const String& heading, String& expression, TComponent* datasetForm,
                          TRpEvEnvironment* localEnvironment, QWidget* host) {
  RequireMainThread("The expression builder");
  // As a child of the host the builder may be deleted together with it. The guarded pointer then
  // becomes null, and the delete in TFree does nothing instead of freeing it twice.
  const QPointer<TRpExpressionBuilder> builder(new TRpExpressionBuilder(datasetForm, localEnvironment, host));
  struct TFree {
    const QPointer<TRpExpressionBuilder>& builder;
    ~TFree() { delete builder.data(); }
  } free{builder};
  builder->SetHeading(heading);
  builder->SetExpression(expression);
  builder->Reset();
  bool confirmed = false;
  if (host != nullptr) {
    builder->show();
    builder->raise();
    builder->Edit()->setFocus();
    RpWaitUntil([&] {
      return builder == nullptr || builder->DialogResult() != TRpExpressionBuilder::prWaiting ||
             builder->Aborted();
    });
    // The wait also ends when the builder is deleted or aborted, or the application quits; none of
    // these counts as confirmed.
    confirmed = builder != nullptr && builder->DialogResult() == TRpExpressionBuilder::prConfirmed;
  } else {
    // ShowModal has to run before the pointer is tested, as the builder may be deleted while it is
    // shown.
    confirmed = ShowModal(*builder) == mrOk && builder != nullptr;
  }
  expression = confirmed ? builder->Expression() : String();
  return confirmed;
}

}  // namespace halvoy
