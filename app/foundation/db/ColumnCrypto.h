// The suite's column encryption: on PostgreSQL the personal columns (registration numbers and a
// few more) hold the crypto module's cipher text; on SQL Anywhere they hold clear text and nothing
// is encrypted. Main thread only.
#pragma once

#include "platform/rtl/RtlTypes.h"

namespace halvoy {

// The crypto module's cipher text of text (blanks and control characters trimmed), or empty text
// when the module or its function is missing or refuses.
String EncryptText(const String& text);
// The clear text, under the same rules.
String DecryptText(const String& text);
// Whether fieldName is one of the encrypted columns, ignoring case.
bool IsEncryptedColumn(const String& fieldName);
// The text a reader sees of a stored value of column fieldName: on PostgreSQL, a value of an
// encrypted column longer than 20 characters is decrypted; a shorter one is clear text already
// (cipher text never is that short) and shows as it is.
String ColumnPlainText(const String& fieldName, const String& stored);

// Every data grid of the program shows the encrypted columns as ColumnPlainText.
void InstallGridDecryption();
// Frees the crypto module (at shut-down); the next call loads it again and, when it is missing,
// says so once more.
void FreeCryptoModule();

}  // namespace halvoy
