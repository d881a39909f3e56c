// The two server kinds' SQL as the program writes it: the pieces that differ between SQL Anywhere
// and PostgreSQL (chosen by DbmsKind), the one quoting routine every value put into SQL text goes
// through, the fields a form adds to a query in code, and the schema probes.
#pragma once

#include "platform/rtl/RtlTypes.h"

namespace halvoy {

class TField;
class TtsQuery;

// "TOP n" on SQL Anywhere (after SELECT), empty on PostgreSQL.
String SqlTopClause(Integer n);
// "Limit n" on PostgreSQL (at the end of the statement), empty on SQL Anywhere.
String SqlLimitClause(Integer n);
String SqlCurrentDate();
// part 0 day, 1 month, 2 year, 3 week, 4 minute; quoted on PostgreSQL.
String SqlDatePart(Integer part);
String SqlIdentityClause();
// The value compared with an encrypted column in a WHERE clause: its cipher text on PostgreSQL,
// the text unchanged on SQL Anywhere.
String EncryptColumnValue(const String& text);

// text as an SQL string literal that reads back exactly as text on the run's server kind: in
// single quotes, single quotes doubled. SQL Anywhere reads a backslash as an escape, so it is
// doubled there; on PostgreSQL a text with a backslash takes the E'' form with the backslash
// doubled, which reads the same whatever standard_conforming_strings says. Every value the
// program puts into SQL text goes through here.
String SqlQuoted(const String& text);
// A LIKE pattern that matches typed text literally between the program's own wildcards (before
// and after, "%" or empty): quoted as above and followed by " ESCAPE '!'", with every typed %, _
// and ! escaped by "!". A backslash is no escape of LIKE then, on either server kind.
String SqlLikePattern(const String& before, const String& typed, const String& after);

// Fields added to a query in code: a definition in its field definitions and a persistent field
// made from it, owned by the query, named by SetAddedFieldName; displayLabel empty means none.
// The string and memo sizes fall back to 20 when not positive.
TField* AddStringField(TtsQuery* query, const String& fieldName, Integer size, const String& displayLabel,
                       bool visible, bool calculated);
TField* AddSmallintField(TtsQuery* query, const String& fieldName, bool calculated,
                         const String& displayLabel, bool visible);
TField* AddIntegerField(TtsQuery* query, const String& fieldName, bool calculated, const String& displayLabel,
                        bool visible);
TField* AddFloatField(TtsQuery* query, const String& fieldName, bool calculated, const String& displayLabel,
                      bool visible);
TField* AddMemoField(TtsQuery* query, const String& fieldName, Integer size, const String& displayLabel,
                     bool visible, bool calculated);
TField* AddDateField(TtsQuery* query, const String& fieldName, bool calculated, const String& displayLabel,
                     bool visible);
TField* AddAutoIncField(TtsQuery* query, const String& fieldName, bool calculated, bool visible);
// Names field number fieldIndex: the query's name without a leading "F"/"f", then fieldName
// (FqryPa and CHARTNO give qryPaCHARTNO).
void SetAddedFieldName(TtsQuery* query, const String& fieldName, Integer fieldIndex);

// The field's text begins with "1", "T", "Y", "t" or "y".
bool FieldAsBoolean(const TField* field);
// The field's text; on PostgreSQL an encrypted column's cipher text decrypted (ColumnPlainText).
String FieldAsString(const TField* field);
void SetFieldAsString(TField* field, const String& text);

// Whether the table (column empty) or the table's column exists, asked of the catalogue of the
// server kind the query was made for. The query's SQL is replaced and the query closed again.
bool TableOrColumnExists(TtsQuery* query, const String& table, const String& column);
// Whether a stored procedure of that name exists (SQL Anywhere's catalogue; the demo database
// answers it through its compatibility view).
bool ProcedureExists(TtsQuery* query, const String& name);

}  // namespace halvoy
