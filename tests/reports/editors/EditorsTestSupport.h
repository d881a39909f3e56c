// Helpers for the editors' tests: steps run from the event loop while a nested wait runs.
#pragma once

#include <QCoreApplication>
#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/QtText.h"

namespace halvoy::test {

// Runs act once ready() holds, checking from the event loop (a nested wait the test drives);
// gives up after 2000 turns, so a timer whose wait never came does not stay for good.
inline void When(std::function<bool()> ready, std::function<void()> act) {
  auto* timer = new QTimer;
  timer->setInterval(1);
  auto tries = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, timer,
                   [timer, tries, ready = std::move(ready), act = std::move(act)] {
                     const bool now = ready();
                     if (now || ++*tries > 2000) {
                       timer->stop();
                       timer->deleteLater();
                     }
                     if (now) act();
                   });
  timer->start();
}

// A key pressed on the widget, as a user's key reaches it.
inline void Press(QWidget* widget, Qt::Key key, const QString& text = {}) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
  QCoreApplication::sendEvent(widget, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
  QCoreApplication::sendEvent(widget, &release);
}

// Characters typed into the widget one by one.
inline void Type(QWidget* widget, const char* text) {
  for (const char* c = text; *c != 0; ++c) {
    const QChar ch = QLatin1Char(*c);
    const auto key = ch.isDigit() ? Qt::Key(Qt::Key_0 + (*c - '0')) : Qt::Key(ch.toUpper().unicode());
    Press(widget, key, QString(ch));
  }
}

// Selects the row of the list whose text is text; false when none has it.
inline bool SelectText(QListWidget& list, const char* text) {
  const auto found = list.findItems(QString::fromLatin1(text), Qt::MatchExactly);
  if (found.isEmpty()) return false;
  list.setCurrentItem(found.front());
  return true;
}

inline std::vector<std::string> Texts(const QListWidget& list) {
  std::vector<std::string> texts;
  for (int i = 0; i < list.count(); ++i) texts.push_back(list.item(i)->text().toStdString());
  return texts;
}

}  // namespace halvoy::test
