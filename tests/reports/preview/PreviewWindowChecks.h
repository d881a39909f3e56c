// What the engine's preview windows (the standard preview and the document viewer) show whole:
// the side panel's tab labels and the tool bar's buttons.
#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>

namespace halvoy::test {

// Both tab labels read whole, and the panel's pane is the tabs, with no empty strip beside them.
inline void ExpectTabLabelsWhole(const QTabWidget& tabs, int least) {
  const QTabBar& bar = *tabs.tabBar();
  ASSERT_EQ(bar.count(), 2);
  EXPECT_GE(tabs.width(), least);
  for (int i = 0; i < bar.count(); ++i) {
    const QRect tab = bar.tabRect(i);
    EXPECT_GE(tab.left(), 0) << i;
    EXPECT_LE(tab.right(), bar.width() - 1) << i;
    EXPECT_LE(bar.width(), tabs.width()) << i;
    EXPECT_GE(tab.width(), bar.fontMetrics().horizontalAdvance(bar.tabText(i))) << i;
  }
  const auto* splitter = qobject_cast<const QSplitter*>(tabs.parentWidget());
  ASSERT_NE(splitter, nullptr);
  EXPECT_EQ(splitter->sizes().front(), tabs.width());
}

// Every button shown on the bar itself, none only behind its extension arrow.
inline void ExpectWholeToolBar(const QToolBar& bar) {
  for (QAction* action : bar.actions()) {
    if (!action->isVisible() || action->isSeparator()) continue;
    const QWidget* button = bar.widgetForAction(action);
    ASSERT_NE(button, nullptr) << action->objectName().toStdString();
    EXPECT_TRUE(button->isVisible()) << action->objectName().toStdString();
    EXPECT_LE(button->geometry().right(), bar.width() - 1) << action->objectName().toStdString();
  }
}

}  // namespace halvoy::test
