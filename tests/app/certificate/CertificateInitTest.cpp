// Qt's own texts in Korean: the edit fields' menu, the standard buttons and the print dialog's
// texts once the program's translator is installed, English again once it is gone.
#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTranslator>
#include <QVBoxLayout>
#include <memory>

#include "app/certificate/CertificateInit.h"
#include "tests/support/ui/Screenshot.h"

namespace halvoy::test {
namespace {

// Reads five texts of Qt's own three times: before the translator is installed, while it is held
// and after it is released. Each reading builds fresh widgets, so no text survives from an earlier
// state. The order matters: English comes first as the baseline, and the last reading shows that
// letting go of the translator is enough to undo it.
struct TQtTexts {
  QString undo;
  QString paste;
  QString ok;
  QString cancel;
  QString print;
};

TQtTexts ReadQtTexts() {
  QLineEdit edit;
  // The caller owns the menu Qt returns. Declared after the edit, it is deleted before it.
  const std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
  TQtTexts texts;
  // Undo, Redo, a separator, Cut, Copy, Paste, ...
  const QList<QAction*> actions = menu->actions();
  // With fewer than six actions both texts stay empty, which fails the checks instead of reading
  // past the list.
  if (actions.size() > 5) {
    texts.undo = actions[0]->text();
    texts.paste = actions[5]->text();
  }
  QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  texts.ok = buttons.button(QDialogButtonBox::Ok)->text();
  texts.cancel = buttons.button(QDialogButtonBox::Cancel)->text();
  // Looked up by context, so no print dialog has to be built; without a translation the source
  // text comes back.
  texts.print = QCoreApplication::translate("QPrintDialog", "Print");
  return texts;
}

// One precomposed syllable is enough; single jamo lie outside this range.
bool HasHangul(const QString& text) {
  for (const QChar c : text)
    if (c.unicode() >= 0xAC00 && c.unicode() <= 0xD7A3) return true;
  return false;
}

TEST(QtTexts, AreKoreanWhileTheTranslatorIsInstalled) {
  const TQtTexts english = ReadQtTexts();
  EXPECT_TRUE(english.undo.startsWith("&Undo")) << english.undo.toStdString();
  std::unique_ptr<QTranslator> translator = InstallQtTranslations();
  ASSERT_NE(nullptr, translator) << "the system's Korean translation of Qt (scripts/setup installs it)";
  const TQtTexts korean = ReadQtTexts();
  for (const QString& text : {korean.undo, korean.paste, korean.ok, korean.cancel, korean.print})
    EXPECT_TRUE(HasHangul(text)) << text.toStdString();

  QWidget shown;
  auto* layout = new QVBoxLayout(&shown);
  layout->addWidget(new QLineEdit(korean.undo + " / " + korean.paste + " / " + korean.print, &shown));
  layout->addWidget(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &shown));
  shown.resize(480, 90);
  SaveScreenshot(shown, "korean");

  translator.reset();
  EXPECT_TRUE(ReadQtTexts().undo.startsWith("&Undo")) << "gone with its translator";
}

}  // namespace
}  // namespace halvoy::test
