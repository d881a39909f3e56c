// What the four finders share: a grid over the dialog's own query, a search edit with its button
// and its search kind, the title click, the keys of the edit and the grid, and the window's
// bounds, grid state and sort column kept in the program's INI file.
#pragma once

#include <QDialog>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "app/certificate/ReadFailure.h"
#include "app/foundation/settings/PositionStore.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Object.h"

class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QVBoxLayout;

namespace halvoy {

class TDataGridModel;
class TDataSource;
class TMeLabel;
class TtsQuery;
struct TGridCell;

// A finder's keys: its bounds in "Form Position", its grid in "GRID STATE", its sort column in
// "INDEX VALUE".
struct TFinderKeys {
  const char* Bounds;
  const char* Grid;
  const char* Index;
};

// What a finder is made of; the texts in code page 949.
struct TFinderDesign {
  TFinderKeys Keys;
  const char* Caption;
  const char* Title;
  const char* CodeKind;  // the combo's two search kinds
  const char* NameKind;
  const char* CancelText;
  std::vector<TColumnDefinition> Columns;
  // The columns' widths until the user has a grid state of his own (the state's usual width, 64,
  // cuts codes and names).
  std::vector<Integer> Widths;
};

// The codes of the shared base data and of the clinic's base-data user:
// "(USERID = 'ZEZORA' OR USERID = '<BaseDataUserID>')".
String BaseDataUserCondition();

// A memo column shows its text (a grid shows a memo field's display text "(memo)"); the other
// cells are left alone.
void MemoToStringField(TGridCell& cell);

class TFindDialog : public QDialog {
 public:
  static constexpr Integer kSearchByCode = 0;
  static constexpr Integer kSearchByName = 1;

  ~TFindDialog() override;

  TtsQuery* Query() const noexcept { return query_.get(); }
  TDataGridModel& GridModel() const noexcept { return *model_; }
  QTableView* Grid() const noexcept { return grid_; }
  QLineEdit* SearchEdit() const noexcept { return edit_; }
  QPushButton* SearchButton() const noexcept { return search_button_; }
  QComboBox* CboxSearch() const noexcept { return cbox_search_; }
  QPushButton* OKBtn() const noexcept { return ok_button_; }
  QPushButton* CancelBtn() const noexcept { return cancel_button_; }
  TMeLabel* TitleLabel() const noexcept { return title_; }
  const std::vector<TColumnDefinition>& ColumnTable() const noexcept { return design_.Columns; }
  // Shown over the grid while the last read of the list failed.
  QLabel* NotReadLabel() const noexcept { return reading_->Mark(); }

  // kSearchByCode or kSearchByName.
  Integer SearchKind() const noexcept { return search_kind_; }
  // The grid column whose title click the dialog repeats when shown; written at destruction.
  Integer SavedIndex() const noexcept { return saved_index_; }
  // The field of grid column column; empty outside the grid. Asked for every cell painted, so it is
  // the grid's own text, valid until its columns change.
  const String& ColumnField(Integer column) const;

 protected:
  explicit TFindDialog(TFinderDesign design, QWidget* parent = nullptr);

  // Creation's common part: the bounds, the grid's columns, the saved index, the search kind code
  // and the colours; the query shows in the grid from now on.
  void CreateCommon();
  // Destruction's common part: the bounds, the grid state and the saved index (a negative one as
  // 0) written; the query closed.
  void WritePlaces();
  void SetSavedIndex(Integer value) noexcept { saved_index_ = value; }
  // The search kind, shown in the combo (without its change handler) and in the highlighted
  // column.
  void SetSearchKind(Integer kind);
  // The search edit's text as an SQL pattern: text + "%" quoted, or "%" + text + "%".
  String SearchPattern(bool anywhere) const;
  // The current row's text of a field (an encrypted column decrypted); empty without a row.
  String CurrentText(const char* fieldName) const;
  // Moves the grid's current row by delta rows, within the rows there are.
  void MoveRows(Integer delta);
  // The rows of a page: the grid's client height / 18.
  Integer PageRows() const;
  // Where the grid and the search panel sit, for a dialog that adds to them.
  QVBoxLayout* GridLayout() const noexcept { return grid_layout_; }
  QHBoxLayout* SearchLayout() const noexcept { return search_layout_; }
  // The bold title, then the derived showing.
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

  // The handlers the derived dialogs give.
  virtual void FormShow() = 0;
  virtual void Search() = 0;
  virtual void TitleClick(Integer column) = 0;
  virtual void ComboChange() = 0;
  // Enter in the grid, a double click on it, and the OK button.
  virtual void GridEnter() = 0;
  virtual void GridDblClick() = 0;
  virtual void OKBtnClick() = 0;
  virtual void CancelBtnClick();
  // A single click on a row.
  virtual void GridCellClick() {}
  // The cell colours: the column of the search kind 0xCCFFFF, the others the window colour; memo
  // columns as their text.
  virtual void DrawColumnCell(TGridCell& cell);
  // The fields of the search kinds' columns.
  virtual const char* KindField(Integer kind) const;

 private:
  void BuildForm();
  // Runs a handler that reads the list. A database error closes the list, says so over the grid
  // and in a box with the server's reason: an empty grid would read as "no such rows".
  void ReadList(const std::function<void()>& handler);

  TFinderDesign design_;
  TOwned<TtsQuery> query_;
  TOwned<TDataSource> source_;
  TDataGridModel* model_ = nullptr;
  TMeLabel* title_ = nullptr;
  QTableView* grid_ = nullptr;
  std::unique_ptr<TListReading> reading_;
  QLineEdit* edit_ = nullptr;
  QPushButton* search_button_ = nullptr;
  QComboBox* cbox_search_ = nullptr;
  QPushButton* ok_button_ = nullptr;
  QPushButton* cancel_button_ = nullptr;
  QVBoxLayout* grid_layout_ = nullptr;
  QHBoxLayout* search_layout_ = nullptr;
  Integer search_kind_ = kSearchByCode;
  Integer saved_index_ = 0;
  bool setting_kind_ = false;
  // The columns of the search kind's field (bit n: column n), worked out for the model's columns
  // generation and the kind's field they were found for; checked at the first cell drawn of each
  // row.
  std::uint64_t kind_columns_ = 0;
  Integer kind_columns_row_ = -1;
  std::uint64_t kind_columns_generation_ = ~std::uint64_t{0};
  String kind_columns_field_;
};

}  // namespace halvoy
