// The one road of text between the program's CP949 strings and Qt's.
#pragma once

#include <QString>
#include <string_view>

#include "platform/rtl/RtlTypes.h"

namespace halvoy {

// CP949 bytes as Qt text; a byte CP949 does not define becomes '?', as the run-time library reads it.
QString ToQString(std::string_view ansi);
// ToQString's text written into target's own buffer where it holds enough and no one shares it:
// a grid reads the same cells again and again, and an allocation per cell cost more than the copy.
void AssignQString(QString& target, std::string_view ansi);
// Qt text as CP949 bytes; a character CP949 cannot hold becomes '?'.
String FromQString(const QString& text);

}  // namespace halvoy
