// Widgets of the editors' forms, placed at fixed pixel positions.
#pragma once

#include <QPushButton>

#include "platform/ui/QtText.h"

namespace halvoy {

// A button that never takes Enter for itself (only a form's default button does).
inline QPushButton* MakeEditorButton(QWidget* parent, const char* name, const char* caption, int x, int y,
                                     int w, int h) {
  auto* button = new QPushButton(ToQString(caption), parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setGeometry(x, y, w, h);
  button->setAutoDefault(false);
  return button;
}

}  // namespace halvoy
