/*
 * Builds and sets up the widgets of a preview window; the helpers keep no state, and a button is
 * found again by the object name it got when it was added.
 */
#include "reports/preview/RpFormParts.h"

#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/ui/QtText.h"

namespace halvoy {

QAction* AddToolAction(QToolBar& toolBar, const char* name, const char* caption, const char* hint) {
  QAction* action = toolBar.addAction(ToQString(caption));
  action->setObjectName(QString::fromLatin1(name));
  action->setToolTip(ToQString(hint));
  return action;
}

QAction* FindToolAction(const QToolBar& toolBar, const char* name) {
  // QToolBar::addAction makes the tool bar the action's parent, so the direct children are enough.
  return toolBar.findChild<QAction*>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly);
}

String PanelText(const std::vector<QLabel*>& panels, int n) {
  if (n < 1 || n > static_cast<int>(panels.size())) return String();
  return FromQString(panels[static_cast<std::size_t>(n - 1)]->text());
}

void LayOutPreviewWindow(QWidget& window, QToolBar& toolBar, QWidget& middle, QStatusBar& statusBar) {
  auto* layout = new QVBoxLayout(&window);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(&toolBar);
  layout->addWidget(&middle, 1);
  layout->addWidget(&statusBar);
  // Never so narrow that a button of the tool bar is only behind its extension arrow.
  window.setMinimumWidth(toolBar.sizeHint().width());
}

int FitSidePanel(QTabWidget& tabs, int least) {
  // Both settings come before the measuring: a tab bar that may scroll or shorten its labels asks
  // for less width than the whole labels need.
  tabs.tabBar()->setUsesScrollButtons(false);
  tabs.tabBar()->setElideMode(Qt::ElideNone);
  const int width = std::max(least, tabs.minimumSizeHint().width());
  tabs.setMinimumWidth(width);
  return width;
}

void SetUpThumbGrid(QTableWidget& grid) {
  grid.setColumnCount(1);
  grid.horizontalHeader()->hide();
  grid.verticalHeader()->hide();
  grid.horizontalHeader()->setStretchLastSection(true);
  grid.setSelectionBehavior(QAbstractItemView::SelectRows);
  grid.setSelectionMode(QAbstractItemView::SingleSelection);
  grid.setEditTriggers(QAbstractItemView::NoEditTriggers);
  // The row height holds until the preview works one out from the paper's shape.
  grid.verticalHeader()->setDefaultSectionSize(90);
}

}  // namespace halvoy
