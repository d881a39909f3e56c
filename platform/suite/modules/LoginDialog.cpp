/*
 * Asks for a user ID and password in a modal Qt dialog that is built anew for each call and lives
 * on the stack. The caller's strings are written only after OK, so a cancel leaves both as they
 * were.
 */
#include "platform/suite/modules/LoginDialog.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include "platform/suite/SuiteFiles.h"
#include "platform/ui/QtText.h"

namespace halvoy {

bool RunLoginDialog(const String& title, String& userID, String& password) {
  // A dialog needs a QApplication; with none, or only a QCoreApplication, the cast gives null and
  // the caller sees the same false as for a cancel.
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
    SuiteLog("HLVResource", "no application to show the login dialog in");
    return false;
  }
  QDialog dialog;
  dialog.setObjectName(kLoginDialogName);
  dialog.setWindowTitle(title.empty() ? QString::fromUtf8("로그인") : ToQString(title));
  auto* userEdit = new QLineEdit(ToQString(userID), &dialog);
  userEdit->setObjectName(kLoginUserEditName);
  userEdit->setMaxLength(255);
  // Starts empty even when the caller passes a password in.
  auto* passwordEdit = new QLineEdit(&dialog);
  passwordEdit->setObjectName(kLoginPasswordEditName);
  passwordEdit->setEchoMode(QLineEdit::Password);
  passwordEdit->setMaxLength(255);
  // Has no parent until addLayout puts it under the dialog's layout, which then owns it.
  auto* fields = new QFormLayout;
  fields->addRow(QString::fromUtf8("사용자 ID"), userEdit);
  fields->addRow(QString::fromUtf8("비밀번호"), passwordEdit);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  auto* layout = new QVBoxLayout(&dialog);
  layout->addLayout(fields);
  layout->addWidget(buttons);
  (userID.empty() ? userEdit : passwordEdit)->setFocus();
  if (dialog.exec() != QDialog::Accepted) return false;
  userID = FromQString(userEdit->text());
  password = FromQString(passwordEdit->text());
  return true;
}

}  // namespace halvoy
