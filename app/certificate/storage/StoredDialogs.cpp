/*
 * Helpers that dialogs call to style a grid, title a list, load a query's text, read a field or
 * show a wait cursor. They act on objects the caller passes in and keep no state of their own.
 * SetSqlLines leaves the query closed, so opening or executing it stays with the caller.
 */
#include "app/certificate/storage/StoredDialogs.h"

#include <QApplication>
#include <QHeaderView>
#include <QTableView>

#include "app/foundation/controls/MeLabel.h"
#include "app/foundation/db/SqlDialect.h"
#include "app/foundation/db/TsQuery.h"
#include "platform/db/DataSet.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StringList.h"
#include "platform/ui/QtText.h"

namespace halvoy {

void StyleDialogGrid(QTableView& grid) {
  QPalette palette = grid.palette();
  palette.setColor(QPalette::Base, ColorToQColor(clWindow));
  palette.setColor(QPalette::Text, Qt::black);
  palette.setColor(QPalette::Highlight, ColorToQColor(kGridSelectedColor));
  palette.setColor(QPalette::HighlightedText, Qt::white);
  grid.setPalette(palette);
  grid.horizontalHeader()->setStyleSheet(
      QStringLiteral("QHeaderView::section { background-color: %1; color: black;"
                     " border: 1px solid gray; padding: 2px; }")
          .arg(ColorToQColor(kGridFixedColor).name()));
  grid.verticalHeader()->setVisible(false);
  // Row height comes from the vertical header even while it is hidden.
  grid.verticalHeader()->setDefaultSectionSize(18);
  grid.setSelectionBehavior(QAbstractItemView::SelectRows);
  grid.setSelectionMode(QAbstractItemView::SingleSelection);
  grid.setEditTriggers(QAbstractItemView::NoEditTriggers);
}

void SetListTitleFont(TMeLabel& title, const QFont& font) {
  title.Font().SetName(FromQString(font.family()));
  // QFont reports a pixel size of -1 when it was set in points, so this test picks the unit; 12
  // pixels become height -12.
  if (font.pixelSize() > 0) {
    title.Font().SetHeight(-font.pixelSize());
  } else {
    title.Font().SetSize(static_cast<Integer>(font.pointSize()));
  }
  title.Font().SetStyle(TFontStyles{fsBold});
  title.FontChanged();
}

void SetSqlLines(TtsQuery& query, std::initializer_list<String> lines) {
  query.Close();
  query.SQL()->Clear();
  for (const String& line : lines) query.SQL()->Add(line);
}

String FieldText(const TDataSet& data, const char* name) {
  // A misspelt name raises no error and shows only as blank text.
  const TField* field = data.FindField(name);
  return field != nullptr ? FieldAsString(field) : String();
}

// Qt stacks override cursors, so each construction needs its matching destruction; scopes may
// nest, and an exception still restores the cursor.
THourglass::THourglass() { QApplication::setOverrideCursor(Qt::WaitCursor); }
THourglass::~THourglass() { QApplication::restoreOverrideCursor(); }

}  // namespace halvoy
