#include "platform/ui/QtText.h"

#include "platform/rtl/CodePage.h"

namespace halvoy {

QString ToQString(std::string_view ansi) {
  // Most cell texts are plain ASCII, which every code page reads as itself: no decoding then.
  bool ascii = true;
  for (const char c : ansi) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) return QString::fromLatin1(ansi.data(), static_cast<qsizetype>(ansi.size()));
  const WideString wide = AnsiToWide(ansi);
  return QString(reinterpret_cast<const QChar*>(wide.data()), static_cast<qsizetype>(wide.size()));
}

String FromQString(const QString& text) {
  return WideToAnsi(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                        static_cast<std::size_t>(text.size())));
}

}  // namespace halvoy
