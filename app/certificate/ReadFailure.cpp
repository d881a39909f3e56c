/*
 * Turns a database error raised during a read into a message box and, for list readings, into
 * closed data sets and a visible mark. The two free functions keep no state. TListReading
 * remembers in failed_ whether its last read failed, and that decides whether a further failure is
 * told again.
 */
#include "app/certificate/ReadFailure.h"

#include <QAbstractScrollArea>
#include <QLabel>

#include "app/certificate/EventHandlerRunner.h"
#include "platform/db/DataSet.h"
#include "platform/db/DbConsts.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/QtText.h"

namespace halvoy {

void TellNotRead(const char* text, const Exception& error) {
  ShowMessageBox(String(text) + "\r\n\r\n" + error.Message(), mtError, mbOKOnly);
}

bool ReadOrTell(const std::function<void()>& read, const char* text) {
  try {
    read();
    return true;
  } catch (const EDatabaseError& error) {
    TellNotRead(text, error);
    return false;
  }
}

TListReading::TListReading(QWidget& parent, std::initializer_list<TDataSet*> lists)
    : mark_(new QLabel(ToQString(MsgListNotRead), &parent)), lists_(lists) {
  mark_->setObjectName("lbNotRead");
  mark_->setStyleSheet("color: #C00000; font-weight: bold;");
  mark_->adjustSize();
  mark_->hide();
}

TListReading::TListReading(QAbstractScrollArea& grid, std::initializer_list<TDataSet*> lists)
    : TListReading(*grid.viewport(), lists) {
  mark_->move(6, 6);
}

bool TListReading::Read(const std::function<void()>& read, TTelling telling) {
  try {
    read();
    failed_ = false;
    mark_->hide();
    return true;
  } catch (const EDatabaseError& error) {
    for (TDataSet* list : lists_) list->Close();
    // Must be worked out before failed_ is set below: with OncePerFailure a first failure gives
    // false and shows the box, a second gives true and leaves only the mark.
    const bool told = failed_ && telling == TTelling::OncePerFailure;
    failed_ = true;
    mark_->show();
    if (!told) TellNotRead(MsgListNotRead, error);
    return false;
  }
}

void TListReading::Run(const std::function<void()>& read, TTelling telling) {
  RunEventHandler([&] { Read(read, telling); });
}

}  // namespace halvoy
