// The clinic's template registry as both template-choice dialogs show it: the registered
// templates (TEMPLATE) with the template library (DOCLIB) beside them, registering and removing
// templates, their list positions, sorting by a column title and searching.
#pragma once

#include <QDialog>
#include <memory>

#include "app/certificate/ReadFailure.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Object.h"
#include "platform/rtl/RtlTypes.h"

class QAction;
class QLineEdit;
class QPushButton;
class QTableView;

namespace halvoy {

class TDataGridModel;
class TDataSource;
class TtsQuery;

// What a list is ordered by, which also decides what its search box matches.
enum TTemplateSort : Integer { tsCode = 0, tsName = 1, tsSequence = 2 };

// The two dialogs spell their statements and captions a little apart.
struct TRegistrySpelling {
  const char* CountSql;     // the count of registered templates
  const char* ShowCaption;  // UTF-8; the caption before " [등록된 서식수: n개]" when shown
  bool SelCert2;            // TfmSelCert2's spellings of the lists, searches and removals
};

class TTemplateRegistryDialog : public QDialog {
 public:
  ~TTemplateRegistryDialog() override;

  // The registered list's statement as the dialog first shows it: templates with a list position
  // first, in that order, then the others by code.
  static String RegisteredListSql(bool selCert2, bool postgreSql);

  QTableView* GridTemplate() const noexcept { return grid_template_; }
  QTableView* GridDocLib() const noexcept { return grid_doclib_; }
  TDataGridModel& TemplateModel() const noexcept { return *template_model_; }
  TDataGridModel& DocLibModel() const noexcept { return *doclib_model_; }
  TtsQuery* QryTemplate() const noexcept { return qry_template_.get(); }
  TtsQuery* QryDocLib() const noexcept { return qry_doclib_.get(); }
  QLineEdit* EdTSearch() const noexcept { return ed_tsearch_; }
  QLineEdit* EdLSearch() const noexcept { return ed_lsearch_; }
  QPushButton* BtnTSearch() const noexcept { return btn_tsearch_; }
  QPushButton* BtnLSearch() const noexcept { return btn_lsearch_; }
  // "선택" (TfmSelCert) or "확인" (TfmSelCert2).
  QPushButton* BtnChoose() const noexcept { return btn_choose_; }
  QPushButton* BtnCancel() const noexcept { return btn_cancel_; }
  // "서식등록" / "등록닫기".
  QPushButton* BtnLibrary() const noexcept { return btn_library_; }
  QPushButton* SbAdd() const noexcept { return sb_add_; }
  QPushButton* SbAddAll() const noexcept { return sb_add_all_; }
  QPushButton* SbDelete() const noexcept { return sb_delete_; }
  QPushButton* SbDeleteAll() const noexcept { return sb_delete_all_; }
  QWidget* PanTemplate() const noexcept { return pan_template_; }
  QWidget* PanDocLib() const noexcept { return pan_doclib_; }
  // The registered list's menu: "삭제" and "서식 순서 변경".
  QAction* MenuDelete() const noexcept { return menu_delete_; }
  QAction* MenuChangeSequence() const noexcept { return menu_change_sequence_; }
  Integer TemplateSort() const noexcept { return template_sort_; }
  Integer DocLibSort() const noexcept { return doclib_sort_; }
  bool LibraryShown() const noexcept { return library_shown_; }

  // The panels' widths; the dialog is the registered panel's width + 6, with the library panel's
  // width added while that is shown.
  static constexpr int kTemplatePanelWidth = 330;
  static constexpr int kDocLibPanelWidth = 300;
  static constexpr int kPanelHeight = 430;

 protected:
  TTemplateRegistryDialog(const TRegistrySpelling& spelling, QWidget* parent);

  // A command of the dialog as an event runs it: a database error that reaches it is shown as
  // the application shows errors, since it cannot pass through the event loop.
  template <class F>
  auto Command(F command) {
    return [command](auto&&...) {
      try {
        command();
      } catch (const Exception&) {
        HandleException(nullptr);
      }
    };
  }

  // Commands that read the registered list or the library: a database error is told as a list
  // not read, with the server's reason, and marked over that list's own grid.
  template <class F>
  auto ReadTemplatesCommand(F command) {
    return Command([this, command] { template_reading_->Read(command); });
  }
  template <class F>
  auto ReadDocLibCommand(F command) {
    return Command([this, command] { doclib_reading_->Read(command); });
  }

  // The number of registered templates (the first query), kept as TemplateCount().
  Integer CountTemplates();
  Integer TemplateCount() const noexcept { return count_; }
  // The caption with the count; TfmSelCert's spelling after a registration, the dialog's own when
  // shown.
  void ShowCount(Integer count, bool afterRegistration);
  // Opens the registered list in its first order (list positions, then codes).
  void OpenTemplateList();
  // Hook after the registered list opened in its first order (TfmSelCert2 moves to its template).
  virtual void TemplateListOpened() {}
  // A click on a column title of either list.
  void SortTemplates(Integer column);
  void SortDocLib(Integer column);
  void SearchTemplates();
  void SearchDocLib();
  // Shows or hides the library panel, widening or narrowing the dialog about its centre; the
  // library is read as it is shown.
  void ToggleLibrary();
  // Registers the library's current row; the notice when it is registered already.
  void RegisterCurrent();
  // Registers every library row not yet registered, then runs the show step again.
  void RegisterAll();
  virtual void ShowStep() = 0;
  // Removes the registered list's current template, or all, after the question.
  void DeleteTemplates(bool all);
  // Edits the current template's list position.
  void ChangeSequence();
  // The current registered template's TEMPLATE row into CurrentTemplate (with its layout text as
  // lines when asked); false when the list stands on no template that is still registered.
  bool ReadChosen(bool withLines);
  // Enter in the registered list: TfmSelCert chooses, TfmSelCert2 cancels.
  virtual void TemplateListEnter() = 0;

  bool eventFilter(QObject* watched, QEvent* event) override;

  TRegistrySpelling spelling_;
  TOwned<TtsQuery> qry_count_;     // counts, probes and statements
  TOwned<TtsQuery> qry_template_;  // the registered list
  TOwned<TtsQuery> qry_doclib_;    // the library list
  std::unique_ptr<TListReading> template_reading_;
  std::unique_ptr<TListReading> doclib_reading_;

 private:
  void Build();
  void MakeListPanel(QWidget*& panel, const char* name, int left, int width, QLineEdit*& search,
                     const char* searchName, QPushButton*& button, const char* buttonName, QTableView*& grid,
                     const char* gridName);
  void ColourGrid(QTableView& grid, TDataGridModel& model, const Integer& sort);
  void ReopenList(TtsQuery& query, const String& sql);
  // The current row's code; empty when the list stands on no row.
  static String CurrentCode(TtsQuery& query);
  bool IsRegistered(const String& code);
  void CopyFromLibrary(const String& code);

  TOwned<TDataSource> ds_template_;
  TOwned<TDataSource> ds_doclib_;
  TDataGridModel* template_model_ = nullptr;
  TDataGridModel* doclib_model_ = nullptr;
  QWidget* pan_template_ = nullptr;
  QWidget* pan_doclib_ = nullptr;
  QTableView* grid_template_ = nullptr;
  QTableView* grid_doclib_ = nullptr;
  QLineEdit* ed_tsearch_ = nullptr;
  QLineEdit* ed_lsearch_ = nullptr;
  QPushButton* btn_tsearch_ = nullptr;
  QPushButton* btn_lsearch_ = nullptr;
  QPushButton* btn_choose_ = nullptr;
  QPushButton* btn_cancel_ = nullptr;
  QPushButton* btn_library_ = nullptr;
  QPushButton* sb_add_ = nullptr;
  QPushButton* sb_add_all_ = nullptr;
  QPushButton* sb_delete_ = nullptr;
  QPushButton* sb_delete_all_ = nullptr;
  QAction* menu_delete_ = nullptr;
  QAction* menu_change_sequence_ = nullptr;
  Integer template_sort_ = tsCode;
  Integer doclib_sort_ = tsCode;
  bool library_shown_ = false;
  Integer count_ = 0;
};

}  // namespace halvoy
