#include "platform/ui/QtText.h"

#include "platform/rtl/CodePage.h"

namespace halvoy {

QString ToQString(std::string_view ansi) {
  const WideString wide = AnsiToWide(ansi);
  return QString::fromUtf16(wide.data(), static_cast<qsizetype>(wide.size()));
}

String FromQString(const QString& text) {
  return WideToAnsi(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                        static_cast<std::size_t>(text.size())));
}

}  // namespace halvoy
