/*
 * Turns the rows of a connection's tables, or of one query, into a script of INSERT statements,
 * with optional DELETEs. TDADump checks that a connection is set and hands the work to a processor
 * made on first use, which writes the header, walks the tables and formats each field as a
 * literal. Finished lines pass through Add, which picks the stream or the SQL lines. The processor
 * keeps one internal query for its SQL info, needed to quote and parse names, while the rows come
 * from a separate data set per table. Changing or losing the connection drops the processor
 * together with that query.
 */
#include "Common/components/DADump.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "Common/CommonConsts.h"
#include "Common/components/DAConnectionString.h"
#include "Common/components/DADataSet.h"
#include "Common/components/DADataSetService.h"
#include "Common/components/DATransaction.h"
#include "Common/server/DalAccess.h"
#include "Common/server/DalRecordSet.h"
#include "Common/server/DalSqlInfo.h"
#include "platform/db/Fields.h"
#include "platform/rtl/Bcd.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateFormat.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/LiteralFormatSettings.h"
#include "platform/rtl/SqlTimeStamp.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/StringList.h"

namespace halvoy {

// The processor is registered with the metaclass whose Create takes the dump; with a plain one the
// reference cast in DumpProcessorClassOf would throw.
HALVOY_DUMP_PROCESSOR_IMPL(TDADumpProcessor, TObject)
HALVOY_CLASS_IMPL(TDADump, TComponent)

TDADumpProcessorClass AsDumpProcessorClass(TClass cls) { return dynamic_cast<TDADumpProcessorClass>(cls); }

namespace {

// Doubling the inner quotes keeps the literal closed where it should be: O'Neil becomes 'O''Neil'.
String Quoted(const String& text) { return "'" + StringReplace(text, "'", "''", {rfReplaceAll}) + "'"; }

// The shortest text that reads back as the same double; the words servers read for NaN and the
// infinities go in quotes, since bare they are names.
String FloatLiteral(Double value) {
  if (std::isnan(value)) return "'NaN'";
  if (std::isinf(value)) return value > 0 ? "'Infinity'" : "'-Infinity'";
  // The longest shortest form of a double, such as -1.7976931348623157e+308, has 24 characters, so
  // 32 are enough.
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  return String(buf, r.ptr);
}

// Milliseconds are written with three digits (12:00:00.005), and only when there are any.
String DateTimeLiteral(const String& format, TDateTime value) {
  const TFormatSettings& settings = LiteralFormatSettings();
  const String withMs = FormatDateTime(format + ".zzz", value, settings);
  // The test looks at the formatted text, so it agrees with whatever rounding the formatting did:
  // 12:00:00.000 loses its last four characters, 12:00:00.005 stays whole.
  if (withMs.size() >= 4 && withMs.compare(withMs.size() - 4, 4, ".000") == 0)
    return Quoted(withMs.substr(0, withMs.size() - 4));
  return Quoted(withMs);
}

}  // namespace

// ---- the processor

TDADumpProcessor::TDADumpProcessor(TDADump* owner) : owner_(owner) {}

TDADumpProcessor::~TDADumpProcessor() = default;

void TDADumpProcessor::Add(const String& line) {
  if (TStream* stream = owner_->Stream()) {
    const String text = line + "\r\n";
    stream->WriteBuffer(text.data(), static_cast<Integer>(text.size()));
  } else {
    owner_->SQL()->Add(line);
  }
}

void TDADumpProcessor::Backup(const String& query) {
  const String text = Trim(query);
  // Checked before anything is cleared, so a refused query leaves the previous script in place.
  CheckBackupQuery(text);
  TStringList* lines = owner_->SQL();
  lines->BeginUpdate();
  try {
    // The SQL lines are emptied even when the script goes to a stream. After a failure further
    // down, the lines written so far remain, without a footer.
    lines->Clear();
    if (owner_->Options().GenerateHeader) {
      // The header may hold several lines; splitting it sends each through Add, so the stream gets
      // the same line ends as for the rest.
      TStringList header;
      header.SetText(owner_->GenerateHeader());
      for (Integer i = 0; i < header.Count(); ++i) Add(header.Strings(i));
    }
    // Called whatever GenerateHeader says, so a derived processor can put statements here that the
    // script needs.
    AddHeader();
    BackupObjects(text);
    AddFooter();
  } catch (...) {
    lines->EndUpdate();
    throw;
  }
  lines->EndUpdate();
}

void TDADumpProcessor::CheckBackupQuery(const String& query) {
  if (!query.empty() && owner_->TableNames()->Count() > 1) throw EDatabaseError(SBackupQueryOneTable);
}

TOwned<TCustomDADataSet> TDADumpProcessor::CreateQuery() {
  TCustomDAConnection* connection = owner_->Connection();
  if (connection == nullptr) throw EDatabaseError(SConnectionNotDefined);
  TOwned<TCustomDADataSet> query = connection->CreateDataSet();
  TDBAccessUtils::CheckConnected(query.get());
  query->Options()->SetExtendedFieldsInfo(false);
  return query;
}

TOwned<TCustomDADataSet> TDADumpProcessor::GetBackupQuery() { return CreateQuery(); }

TCustomDADataSet* TDADumpProcessor::PrepareQuery() {
  if (query_ == nullptr) query_ = CreateQuery();
  // Bound again on each call, since a reused query may have been given another connection in the
  // meantime.
  query_->SetConnection(owner_->Connection());
  return query_.get();
}

void TDADumpProcessor::BackupObjects(const String& query) {
  // Must come first: NormalizeName, QuoteName and the parsing in BackupData all go through
  // GetSQLInfo, which asserts while there is no internal query.
  PrepareQuery();
  if (!query.empty()) {
    BackupData(String(), query, 1, 1);
    return;
  }
  TStringList tables;
  const bool own = owner_->TableNames()->Count() > 0;
  if (own) {
    // Working on a copy keeps the loop steady if a progress handler edits TableNames during the
    // dump.
    tables.Assign(owner_->TableNames());
  } else {
    owner_->Connection()->GetTableNames(&tables);
  }
  const Integer count = tables.Count();
  for (Integer i = 0; i < count; ++i) {
    const String name = own ? GetSQLInfo()->NormalizeName(tables.Strings(i), owner_->Options().QuoteNames)
                            : QuoteName(tables.Strings(i));
    BackupData(name, String(), count, i + 1);
  }
}

void TDADumpProcessor::BackupData(const String& tableName, const String& query, Integer tableCount,
                                  Integer tableNum) {
  TOwned<TCustomDADataSet> data = GetBackupQuery();
  data->SQL()->SetText(query.empty() ? "SELECT * FROM " + tableName : query);
  data->Open();
  // For a query the target table is parsed from its text, and exactly one is accepted: a join of
  // two tables raises SQueryOneTable before any INSERT is written.
  String table = tableName;
  if (table.empty()) {
    TDalTablesInfo tables(TableInfoClassOf<TDalTableInfo>());
    GetSQLInfo()->ParseTablesInfo(query, &tables);
    if (tables.GetCount() != 1) throw EDatabaseError(SQueryOneTable);
    table = GetSQLInfo()->NormalizeName(tables.GetItem(0)->TableName(), owner_->Options().QuoteNames);
  }
  Add(String());
  // Written before the test for rows, so restoring the dump of an empty table still empties the
  // target.
  if (owner_->Options().AddDelete) Add("DELETE FROM " + table + ";");
  if (data->Eof()) return;
  String prefix = "INSERT INTO " + table;
  TFields* fields = data->Fields();
  // A query may pick or reorder columns, so its INSERTs name them even without CompleteInsert, as
  // in INSERT INTO T(ID, Name) VALUES (1, 'a');
  if (owner_->Options().CompleteInsert || !query.empty()) {
    String names;
    for (Integer i = 0; i < fields->Count(); ++i) {
      if (i > 0) names += ", ";
      names += QuoteName(fields->Fields(i)->FieldName());
    }
    prefix += "(" + names + ")";
  }
  prefix += " VALUES (";
  Integer recCount = data->RecordCount();
  // A one-way query holds one block of rows at a time, so its record count is that block's: the
  // rows are counted on the server instead, and only when someone follows the progress.
  if (owner_->OnBackupProgress && data->UniDirectional() && !data->IsFetchComplete()) {
    if (auto* service = dynamic_cast<TDADataSetService*>(data->DataSetService()))
      recCount = std::max(recCount, service->GetRecCount());
  }
  Integer recNo = 0;
  for (; !data->Eof(); data->Next()) {
    String values;
    for (Integer i = 0; i < fields->Count(); ++i) {
      if (i > 0) values += ", ";
      values += GetFieldStringValue(fields->Fields(i));
    }
    Add(prefix + values + ");");
    // Reported after the row is written, with the count already raised: four rows give 25, 50, 75
    // and 100 percent.
    ReportProgress(table, tableNum, tableCount, ++recNo, recCount);
  }
  data->Close();
}

void TDADumpProcessor::ReportProgress(const String& tableName, Integer tableNum, Integer tableCount,
                                      Integer recNo, Integer recCount) const {
  if (!owner_->OnBackupProgress) return;
  // The product is taken in 64 bits because row 30,000,000 times 100 exceeds a 32-bit Integer. The
  // division truncates, so row 1 of 3 gives 33, and an unknown count of 0 gives 0 percent.
  const Integer percent = recCount > 0 ? static_cast<Integer>(Int64{recNo} * 100 / recCount) : 0;
  owner_->OnBackupProgress(owner_, tableName, tableNum, tableCount, percent);
}

String TDADumpProcessor::GetFieldStringValue(TField* field) {
  // Tested first, so the typed reads below meet only real values; NULL stays unquoted to be the
  // keyword and not a text.
  if (field->IsNull()) return "NULL";
  const TFormatSettings& settings = LiteralFormatSettings();
  switch (field->DataType()) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftLargeint: return IntToStr(field->AsLargeInt());
    // Quoted digits: a Boolean column reads '1' and '0' where it refuses a bare number.
    case ftBoolean: return field->AsBoolean() ? "'1'" : "'0'";
    case ftFloat: return FloatLiteral(field->AsFloat());
    case ftCurrency:
    case ftBCD: return CurrToStr(field->AsCurrency(), settings);
    case ftDate: return Quoted(FormatDateTime("yyyy-mm-dd", field->AsDateTime(), settings));
    case ftTime: return DateTimeLiteral("hh:nn:ss", field->AsDateTime());
    case ftDateTime: return DateTimeLiteral("yyyy-mm-dd hh:nn:ss", field->AsDateTime());
    case ftTimeStamp: {
      const TSQLTimeStamp stamp = field->AsSQLTimeStamp();
      // Here the stamp's own fraction decides, not the formatted text: 5 milliseconds are written
      // as .005, and 0 leaves the part out.
      const String format = stamp.Fractions != 0 ? "yyyy-mm-dd hh:nn:ss.zzz" : "yyyy-mm-dd hh:nn:ss";
      return Quoted(SQLTimeStampToStr(format, stamp, settings));
    }
    case ftFMTBcd: return BcdToStr(field->AsBCD(), settings);
    // Types not listed above are written as quoted text; a derived processor overrides this method
    // where its server needs another form.
    default: return Quoted(field->AsString());
  }
}

TSQLInfo* TDADumpProcessor::GetSQLInfo() {
  if (query_ == nullptr || query_->ServerCommand() == nullptr) AssertFailed("Assertion failure");
  return query_->ServerCommand()->GetSQLInfo();
}

String TDADumpProcessor::QuoteName(const String& name) {
  // An empty name comes back before the SQL info is asked for, so it never turns into a pair of
  // empty quotes.
  if (name.empty()) return name;
  TSQLInfo* info = GetSQLInfo();
  return owner_->Options().QuoteNames || info->QuotesNeeded(name) ? info->Quote(name) : name;
}

bool TDADumpProcessor::SetProp(Integer prop, const Variant&) { AssertFailed(IntToStr(Int64{prop})); }

bool TDADumpProcessor::GetProp(Integer prop, Variant&) { AssertFailed(IntToStr(Int64{prop})); }

// ---- the dump component

TDADump::TDADump(TComponent* owner)
    : TComponent(owner), sql_(MakeOwned<TStringList>()), table_names_(MakeOwned<TStringList>()) {}

// Going through the setter withdraws the free notification, so the connection does not keep a
// pointer to a destroyed dump.
TDADump::~TDADump() { SetConnection(nullptr); }

void TDADump::SetConnection(TCustomDAConnection* value) {
  // Setting the same connection again keeps the processor and its internal query.
  if (value == connection_) return;
  if (connection_ != nullptr) connection_->RemoveFreeNotification(this);
  connection_ = value;
  if (connection_ != nullptr) connection_->FreeNotification(this);
  // The processor's query belongs to the old connection and its class may differ.
  FreeProcessor();
}

void TDADump::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation == opRemove && component == connection_) {
    // The connection is going away, so the processor's query is released first and the pointer is
    // cleared after it; later backups then raise SConnectionNotDefined.
    FreeProcessor();
    connection_ = nullptr;
  }
}

namespace {

// The server as the header shows it. A server given as a driver's connect string may hold a
// password: its value is masked, whatever the key's case, braced values ("{a;b}", "}}" for a
// brace) included. A line break would end the comment and leave the rest to run as SQL when the
// dump is restored, so it becomes a blank.
String HeaderServer(const String& server) {
  String text;
  for (const TDriverStringPair& pair : DriverStringPairs(server)) {
    // The separators lie outside the pairs, so one is put back after each pair except one that
    // reaches the end of the text. For example, Server=a;PWD={x;y} becomes Server=a;PWD=***.
    const bool last = pair.End >= server.size();
    // A part without an equals sign is copied as it stands, so a plain host name appears
    // unchanged.
    if (pair.Equals == String::npos) {
      text.append(server, pair.Start, pair.End - pair.Start);
      if (!last) text += ';';
      continue;
    }
    // Trimmed for the comparison only; the header keeps the blanks around the key as they were
    // given.
    const String key = Trim(server.substr(pair.Start, pair.Equals - pair.Start));
    text.append(server, pair.Start, pair.Equals + 1 - pair.Start);
    if (SameText(key, "PWD") || SameText(key, "Password"))
      text += "***";
    else
      text.append(server, pair.Equals + 1, pair.End - pair.Equals - 1);
    if (!last) text += ';';
  }
  for (char& ch : text)
    if (ch == '\r' || ch == '\n') ch = ' ';
  return text;
}

}  // namespace

String TDADump::GenerateHeader() const {
  String header = "-- Dump of the tables";
  if (connection_ != nullptr) header += " of " + HeaderServer(connection_->Server());
  return header;
}

TDADumpProcessorClass TDADump::GetProcessorClass() const { return DumpProcessorClassOf<TDADumpProcessor>(); }

TDADumpProcessor* TDADump::Processor() {
  // The class is asked for only when there is no processor, so a change in the answer of
  // GetProcessorClass takes effect after FreeProcessor.
  if (processor_ == nullptr) processor_.reset(GetProcessorClass()->Create(this));
  return processor_.get();
}

void TDADump::FreeProcessor() { processor_.reset(); }

void TDADump::Backup() {
  if (connection_ == nullptr) throw EDatabaseError(SConnectionNotDefined);
  Processor()->Backup(String());
}

void TDADump::BackupQuery(const String& query) {
  if (connection_ == nullptr) throw EDatabaseError(SConnectionNotDefined);
  // The processor trims the query, so an empty or blank one does the same as Backup and dumps the
  // tables.
  Processor()->Backup(query);
}

}  // namespace halvoy
