/*
 * Runs the part of a PostgreSQL session that does not hinge on the protocol version. A request is
 * written to the net and flushed; ReceiveMessages then reads replies one by one and hands them to
 * ProcessMessage, which moves state_, fills the active statement and collects errors and notices.
 * An error is raised once the loop has ended, so that the stream stands between messages. Rows are
 * not read by the loop: it stops at a row, and FetchRows takes it from there. The internal result
 * set and the large object calls are built on this same path.
 */
#include "PostgreSql/protocol/PgSQLProtocol.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <iterator>
#include <string_view>

#include "Common/base/Encoding.h"
#include "Common/vio/DalVioSocket.h"
#include "PostgreSql/PgConsts.h"
#include "PostgreSql/protocol/PgSQLNet.h"
#include "platform/rtl/AnsiStrings.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/StringList.h"

namespace halvoy {

HALVOY_CLASS_IMPL(TPgSQLStatement, TObject)
HALVOY_CLASS_IMPL(TPgSQLResultSet, TObject)
HALVOY_CLASS_IMPL(TPgSQLCriticalSection, TCriticalSection)
HALVOY_CLASS_IMPL(TPgSQLProtocol, TObject)

namespace {

// Only a to z are folded, whatever the locale: 'a' (97) becomes 65, and bytes of 128 and up must
// match exactly. The lengths are compared first, so "SELECT" does not match a longer word that
// starts with it.
bool SameTextAscii(std::string_view a, const char* b) {
  const std::size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char x = static_cast<unsigned char>(a[i]);
    const unsigned char y = static_cast<unsigned char>(b[i]);
    if ((x >= 'a' && x <= 'z' ? x - 32 : x) != (y >= 'a' && y <= 'z' ? y - 32 : y)) return false;
  }
  return true;
}

// from_chars leaves value untouched when it finds no digits or the number does not fit T, so such
// text, and empty text, gives 0. It stops at the first character that is no digit: "12beta" gives
// 12.
template <class T>
T ParseNumber(std::string_view text) {
  T value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// The table's order settles a name that has several rows: EUC_JIS_2004 gives 20932, its first,
// while 50220, 50221 and 50222 each still lead to EUC_JIS_2004 when searched by number.
struct TPgCodePageRec {
  Integer CodePage;
  const char* Name;
};

// Searched in this order: names without regard to case, code pages to the first match.
constexpr TPgCodePageRec kCodePages[] = {
    {866, "WIN866"},
    {874, "WIN874"},
    {936, "GBK"},
    {949, "UHC"},
    {950, "BIG5"},
    {1361, "JOHAB"},
    {1250, "WIN1250"},
    {1251, "WIN1251"},
    {1252, "WIN1252"},
    {1253, "WIN1253"},
    {1254, "WIN1254"},
    {1255, "WIN1255"},
    {1256, "WIN1256"},
    {1257, "WIN1257"},
    {1258, "WIN1258"},
    {20866, "KOI8R"},
    {21866, "KOI8U"},
    {28595, "ISO_8859_5"},
    {28596, "ISO_8859_6"},
    {28597, "ISO_8859_7"},
    {28598, "ISO_8859_8"},
    {28591, "LATIN1"},
    {28592, "LATIN2"},
    {28593, "LATIN3"},
    {28594, "LATIN4"},
    {28599, "LATIN5"},
    {28600, "LATIN6"},
    {28603, "LATIN7"},
    {28604, "LATIN8"},
    {28605, "LATIN9"},
    {54936, "GB18030"},
    {932, "SJIS"},
    {20932, "EUC_JIS_2004"},
    {50220, "EUC_JIS_2004"},
    {50221, "EUC_JIS_2004"},
    {50222, "EUC_JIS_2004"},
    {51932, "EUC_JP"},
    {51936, "EUC_CN"},
    {51949, "EUC_KR"},
    {51950, "EUC_TW"},
    {65001, "UTF8"},
};
// An edit that adds or drops a row does not compile until this count is changed with it.
static_assert(std::size(kCodePages) == 41);

}  // namespace

TPgSQLStatement::TPgSQLStatement() = default;

namespace {

// The storage of the largest column list a statement let go on this thread, empty: the next
// statement's description takes it instead of a block of a few kilobytes from the heap.
struct TSpareColumns {
  TPgSQLItemDescs columns;
  ~TSpareColumns();
};

thread_local TSpareColumns spare_columns;
// Trivially destructible: a statement freed after the thread's objects are gone sees the flag.
thread_local bool spare_columns_gone = false;

// The body runs before the columns member is destroyed, so the flag is up before the storage goes.
TSpareColumns::~TSpareColumns() { spare_columns_gone = true; }

}  // namespace

TPgSQLStatement::~TPgSQLStatement() { GiveBackColumns(); }

// The larger of the two storages becomes the spare. With room for 40 against a spare of 10 they
// change places and the statement is left with the empty 10; with room for 8 nothing moves and
// Fields keeps its elements, so a caller that wants it empty must see to that itself.
void TPgSQLStatement::GiveBackColumns() noexcept {
  if (Fields.capacity() == 0 || spare_columns_gone) return;
  TPgSQLItemDescs& spare = spare_columns.columns;
  if (Fields.capacity() > spare.capacity()) {
    // Cleared before the swap: the spare must hold storage only, as TakeSpareColumns hands it to
    // another statement without emptying it.
    Fields.clear();
    spare.swap(Fields);
  }
}

// Puts a kept statement back to its starting values. The names of its cursor, prepared statement
// and portal are forgotten here, so whatever has to be closed on the server by name must be closed
// before.
void TPgSQLStatement::Reset() noexcept {
  SimpleQueryExecuted = false;
  StatementID.clear();
  StatementName.clear();
  PortalName.clear();
  ParsedKind = 0;
  CommandTag.clear();
  LastInsertOID = 0;
  RowsAffected = 0;
  CommandCounts.clear();
  FetchAll = true;
  FetchSize = 0;
  PrefetchSize = 0;
  Prepared = false;
  WithHold = false;
  NoData = true;
  KeepsTransaction = false;
  Params.clear();
  // The columns' storage is let go as a freed statement's is, so a kept statement holds no more.
  GiveBackColumns();
  // Swapping with a temporary frees what GiveBackColumns left behind, be it the former spare or a
  // list too small to replace it; clearing alone would keep the storage.
  TPgSQLItemDescs().swap(Fields);
  Descriptions = 0;
  // A long text's storage goes: an idle cursor holds no copy of a large statement.
  constexpr std::size_t kKeptTextCapacity = 4096;
  // Capacity is tested rather than length, so a short text sitting in a buffer that once held a
  // long one is let go too.
  if (FinalSQL.capacity() > kKeptTextCapacity)
    String().swap(FinalSQL);
  else
    FinalSQL.clear();
  ParamTypes.clear();
  ReadStream.Reset();
  // Whoever took it for active before sees it gone, as a freed statement.
  ++Generation;
}

// Helps only when the statement's own storage is too small and the spare is large enough: for 20
// columns a spare of 50 is taken, for 60 it stays where it is and Fields grows in the ordinary
// way. Old descriptions are dropped only when the swap happens. The statement's smaller storage
// becomes the new spare.
void TPgSQLStatement::TakeSpareColumns(std::size_t count) {
  if (Fields.capacity() >= count || spare_columns_gone) return;
  TPgSQLItemDescs& spare = spare_columns.columns;
  if (spare.capacity() < count) return;
  Fields.clear();
  Fields.swap(spare);
}

// ---- Object management ------------------------------------------------------------------------

TPgSQLProtocol::TPgSQLProtocol() : server_parameters_(MakeOwned<TStringList>()) { CreateNetObjects(); }

TPgSQLProtocol::~TPgSQLProtocol() { FreeNetObjects(); }

// The provider keeps a bare pointer to the net, so the two are always made and freed together: a
// net replaced alone would leave the provider reading through a dead one.
void TPgSQLProtocol::CreateNetObjects() {
  net_ = std::make_unique<TPgSQLNet>();
  reader_ = std::make_unique<TPgSQLReader>(this);
  buffer_provider_ = std::make_unique<TPgNetBufferProvider>(net_.get());
}

void TPgSQLProtocol::FreeNetObjects() {
  // The reader thread reads through the net: it goes first, its read cut short.
  CloseUnderReader();
  reader_.reset();
  buffer_provider_.reset();
  net_.reset();
}

// Leaves a new net with empty buffers and no transport; only the client encoding and the Unicode
// setting are carried over. The deferred counts belong to the old connection: one left standing
// would make the next ReceiveMessages wait for replies that never come.
void TPgSQLProtocol::ResetNetObjects() {
  deferred_replies_ = 0;
  deferred_reported_at_ = 0;
  deferred_error_.reset();
  deferred_commit_at_ = 0;
  commit_failure_.reset();
  implicit_ = itNone;
  // Taken before FreeNetObjects, after which there is no net to ask. The net does not own the
  // encoding, so the pointer outlives it.
  Encoding* encoding = net_ != nullptr ? net_->ClientEncoding() : nullptr;
  const bool unicode = net_ != nullptr && net_->UseUnicode();
  FreeNetObjects();
  CreateNetObjects();
  net_->SetClientEncoding(encoding);
  net_->SetUseUnicode(unicode);
}

TPgBufferProvider* TPgSQLProtocol::BufferProvider() const noexcept { return buffer_provider_.get(); }

// The lock is taken first, then the reader thread is waited for: it reads through the same net,
// and two readers would each get parts of the other's messages.
void TPgSQLProtocol::Lock() {
  lock_.Enter();
  reader_->WaitForStop();
}

void TPgSQLProtocol::Unlock() { lock_.Leave(); }

// ---- Settings ---------------------------------------------------------------------------------

void TPgSQLProtocol::SetTransportOptions(TSSLMode sslMode, TDalIOHandler* ioHandler, TSSLOptions* sslOptions,
                                         TProxyOptions* proxyOptions, THttpOptions* httpOptions) {
  ssl_mode_ = sslMode;
  io_handler_ = ioHandler;
  ssl_options_ = sslOptions;
  proxy_options_ = proxyOptions;
  http_options_ = httpOptions;
}

// A transport must be attached. For 0, one that then reports 0 is left alone, while one that still
// reports, say, 30 is given opened_timeout_ instead.
void TPgSQLProtocol::SetTimeout(Integer seconds) {
  Assert(net_->Vio() != nullptr, SPgNoTransport);
  TDalVio* vio = net_->Vio();
  vio->SetTimeout(seconds);
  // A transport that has no unlimited wait keeps some limit for 0: "no limit" is then the wait it
  // opened with, not that limit.
  if (seconds == 0 && vio->GetTimeout() != 0) vio->SetTimeout(opened_timeout_);
}

// True only when a socket was closed here under a running reader. The transport object itself
// stays in the net, closed, until the net is freed or given another.
bool TPgSQLProtocol::CloseUnderReader() {
  if (reader_ == nullptr || reader_->IsStopped() || net_ == nullptr) return false;
  // Only a socket's close is safe beside a read in another thread (it wakes the read and frees
  // nothing the read uses); the HTTP tunnel's frees its answer and timer, and waits at most its
  // receive wait anyway.
  auto* socket = dynamic_cast<TDalVioSocket*>(net_->Vio());
  if (socket == nullptr) return false;
  socket->Close();
  return true;
}

// The encoding is chosen only when there is none yet, so one set earlier wins. It also means that
// a second call does not change it: after true has chosen UTF-8, false leaves UTF-8 in place.
void TPgSQLProtocol::SetUseUnicode(bool on) {
  net_->SetUseUnicode(on);
  if (net_->ClientEncoding() == nullptr) net_->SetClientEncoding(on ? Encoding::UTF8() : Encoding::Default());
}

void TPgSQLProtocol::SetClientEncoding(Encoding* encoding) { net_->SetClientEncoding(encoding); }

// nullptr tells the caller to keep the client encoding: it was asked for, no charset for messages
// is set, or its name is not in the table.
Encoding* TPgSQLProtocol::MessagesEncoding(bool useClientEncoding) const {
  if (useClientEncoding || messages_charset_.empty()) return nullptr;
  const Integer codePage = GetCodePageByCharset(messages_charset_);
  return codePage == 0 ? nullptr : Encoding::GetEncoding(static_cast<Cardinal>(codePage));
}

// Holds a bare pointer to the net, so ResetNetObjects must not run while the scope lives. When
// MessagesEncoding gives nothing, the client encoding stays as it is.
TPgSQLProtocol::TMessagesEncodingScope::TMessagesEncodingScope(TPgSQLProtocol& protocol,
                                                               bool useClientEncoding)
    : net_(protocol.net_.get()), saved_(net_->ClientEncoding()) {
  if (Encoding* messages = protocol.MessagesEncoding(useClientEncoding)) net_->SetClientEncoding(messages);
}

// Runs also when reading the message throws, so later text is not decoded with the messages'
// encoding.
TPgSQLProtocol::TMessagesEncodingScope::~TMessagesEncodingScope() { net_->SetClientEncoding(saved_); }

// The index of the word is cast to the enumeration, so the list must keep the order of
// TPgSeverity: "WARNING" is index 3. The match is exact, case included. An unknown word gives
// psError, and only known tells it from a real "ERROR".
TPgSeverity TPgSQLProtocol::SeverityOf(const String& word, bool& known) {
  static constexpr const char* kWords[] = {"ERROR",  "FATAL", "PANIC", "WARNING",
                                           "NOTICE", "DEBUG", "INFO",  "LOG"};
  for (Byte i = 0; i < std::size(kWords); ++i) {
    if (word == kWords[i]) {
      known = true;
      return static_cast<TPgSeverity>(i);
    }
  }
  known = false;
  return psError;
}

// "FATAL:  no such user" is split at its first colon into the severity FATAL and the message "no
// such user". Later colons stay in the message, and text without a colon is taken whole as a
// psError.
TOwned<EPgError> TPgSQLProtocol::ErrorFromText(const String& text) {
  const auto trimmed = [](const String& part) {
    std::size_t first = 0;
    std::size_t last = part.size();
    while (first < last && static_cast<unsigned char>(part[first]) <= ' ') ++first;
    while (last > first && static_cast<unsigned char>(part[last - 1]) <= ' ') --last;
    return part.substr(first, last - first);
  };
  const std::size_t colon = text.find(':');
  bool known = false;
  const TPgSeverity severity =
      colon == String::npos ? psError : SeverityOf(trimmed(text.substr(0, colon)), known);
  return MakeOwned<EPgError>(severity, trimmed(colon == String::npos ? text : text.substr(colon + 1)));
}

// Each argument goes out as a 32-bit length followed by that many bytes. The integer 7 is written
// as 00 00 00 04 00 00 00 07; a null is the length -1 with no bytes after it. The number of
// arguments is not written here.
void TPgSQLProtocol::WriteFunctionArgs(const TPgSQLFuncParams& args) {
  for (const TPgSQLFuncParam& arg : args) {
    if (arg.IsNull) {
      net_->WriteInt32(-1);
    } else if (arg.Kind == TPgSQLFuncParam::fkInteger) {
      net_->WriteInt32(4);
      net_->WriteInt32(arg.IntValue);
    } else {
      net_->WriteInt32(arg.Size);
      net_->WriteBuffer(arg.Data, 0, arg.Size);
    }
  }
}

// Goes through UTF-16: in code page 1252 the byte E9 becomes U+00E9 and then the two bytes C3 A9.
String TPgSQLProtocol::Utf8Of(const String& text) {
  const WideString wide = Encoding::Default()->GetWideString(TBytes(text.begin(), text.end()));
  const TBytes bytes = Encoding::UTF8()->GetBytesOfWideString(wide);
  return String(bytes.begin(), bytes.end());
}

// ---- Statements -------------------------------------------------------------------------------

TPgSQLItemDescs& TPgSQLProtocol::GetParams(TPgSQLStatement* statement) {
  Assert(statement != nullptr, SPgNoActiveStatement);
  return statement->Params;
}

TPgSQLItemDescs& TPgSQLProtocol::GetFields(TPgSQLStatement* statement) {
  Assert(statement != nullptr, SPgNoActiveStatement);
  return statement->Fields;
}

// The parsed kind answers for a SELECT whose columns have not been described yet, when the field
// count is still 0.
bool TPgSQLProtocol::StatementReturnsRows(const TPgSQLStatement& statement) {
  return statement.FieldCount() >= 1 || statement.ParsedKind == kPgKindSelect ||
         statement.ParsedKind == kPgKindSelectFunction;
}

// A function returning void still comes back as one column, so the count of fields alone would
// take it for a real result.
bool TPgSQLProtocol::IsVoidResult(const TPgSQLStatement& statement) {
  return statement.FieldCount() == 1 && statement.Fields[0].TypeOID == kPgVoidTypeOID;
}

String TPgSQLProtocol::GetServerParameter(const String& name) const {
  return server_parameters_->Values(name);
}

// ---- Message loop -----------------------------------------------------------------------------

void TPgSQLProtocol::ReceiveMessages(char type, bool whileSame, bool wait) {
  // Reads until ProcessMessage answers false. A non-zero type adds a second stop: after the first
  // message of that type or, with whileSame, after the first of another type; the message that
  // ends the loop has been processed by then. With wait set the loop runs on past ReadyForQuery
  // until BreakWait ends it. Notices and errors are collected meanwhile and delivered at the end.
  Assert(pending_error_ == nullptr && pending_notices_ == nullptr, "Message loop entered twice");
  if (net_->Vio() == nullptr) return;
  // Replies arrive in the order the messages were sent, so those to messages sent ahead must be
  // read first, or the caller would take them for its own.
  if (deferred_replies_ > 0) ReadDeferredReplies();
  try {
    for (;;) {
      // Waits only when the buffer is empty: bytes already received do not wake the transport
      // again, and a message in hand would lie unread. Once the flag is seen, waiting is switched
      // off and the loop reads on as an ordinary one to the ReadyForQuery that answers the Sync.
      if (wait && net_->GetReadAvailable() == 0) {
        net_->Vio()->WaitForData(-1);
        if (terminated_) {
          terminated_ = false;
          wait = false;
        }
      }
      const char received = net_->ReadMessageType();
      const bool goOn = ProcessMessage(received);
      // goOn is not looked at while waiting: a ReadyForQuery then means only that the server is
      // idle, and notifications may still follow it.
      if (wait) {
        // The ReadyForQuery that answers BreakWait's Sync may come in the same read as the
        // messages before it, so the wait for more data above never sees the flag: it ends here.
        if (received == 'Z' && terminated_.exchange(false)) break;
        continue;
      }
      if (!goOn) break;
      if (type != 0) {
        if (!whileSame && received == type) break;
        if (whileSame && received != type) break;
      }
    }
  } catch (...) {
    // A transport or protocol failure wins over what the loop had collected.
    pending_error_.reset();
    pending_notices_.reset();
    deferred_error_.reset();
    throw;
  }
  // Notices reach the handler before the error is raised. Those already delivered one by one under
  // immediate_notices_ were cleared from the list, so a count of 0 brings no second call.
  if (pending_notices_ != nullptr) {
    TOwned<TPgErrors> notices = std::move(pending_notices_);
    if (on_notice_.Assigned() && notices->Count() > 0) on_notice_(notices.get());
  }
  // Kept only for a reply that fails: a refused statement after it reports the deferred cause.
  TOwned<EPgError> deferredError = std::move(deferred_error_);
  if (pending_error_ != nullptr) {
    const TOwned<EPgError> error =
        deferredError != nullptr ? std::move(deferredError) : std::move(pending_error_);
    // Still set when the deferred cause was raised in its place. It must be empty before the
    // throw, as the next ReceiveMessages asserts that.
    pending_error_.reset();
    RaiseError(*error);
  }
}

// Reads one whole reply for each message sent ahead. Positions count from 1, and 0 means none.
// With 3 replies, the COMMIT at 2 and the reported one at 3, an error in reply 1 is dropped, one
// in reply 2 goes to commit_failure_ and one in reply 3 to deferred_error_. Nothing but a fatal
// error or a failure of another kind is thrown.
void TPgSQLProtocol::ReadDeferredReplies() {
  const TPgProtocolState state = state_;
  TPgSQLStatement* const statement = active_statement_;
  const std::weak_ptr<const bool> life = active_life_;
  const UInt64 generation = active_generation_;
  // Each ReadyForQuery read below sets state_ and the active statement anew, though the caller had
  // already set them for its own request. They must be put back on every way out, the throwing
  // ones included.
  const auto restore = [&] {
    state_ = state;
    active_statement_ = statement;
    active_life_ = life;
    active_generation_ = generation;
  };
  // Normally sent already, with the message whose reply the caller waits for.
  net_->Flush();
  // Their command tags are not the waiting statement's.
  active_statement_ = nullptr;
  const Integer reportedAt = deferred_reported_at_;
  deferred_reported_at_ = 0;
  const Integer commitAt = deferred_commit_at_;
  deferred_commit_at_ = 0;
  // Counted off before reading: the loop below reads each reply without nesting this one.
  const Integer count = deferred_replies_;
  deferred_replies_ = 0;
  TOwned<EPgError> reported;
  // The COMMIT's command tag: a transaction that had failed is answered ROLLBACK.
  TPgSQLStatement* commit = nullptr;
  if (commitAt > 0) {
    // Made for the first deferred COMMIT and used again, so what an earlier reply left is cleared:
    // an old ROLLBACK tag would be taken for a failure further down.
    if (commit_reply_ == nullptr) commit_reply_ = MakeOwned<TPgSQLStatement>();
    commit = commit_reply_.get();
    commit->CommandTag.clear();
    commit->CommandCounts.clear();
    commit->RowsAffected = 0;
    commit->Fields.clear();
  }
  for (Integer at = 1; at <= count; ++at) {
    // Set again in each round because the ReadyForQuery that ended the last reply replaced it.
    // With no statement, ProcessCommandComplete reads the tag and drops it.
    active_statement_ = at == commitAt ? commit : nullptr;
    // The waiting statement's token stays: the COMMIT's stand-in is live while that token is.
    active_generation_ = active_statement_ != nullptr ? active_statement_->Generation : 0;
    try {
      ReceiveMessages();
    } catch (const EPgError& error) {
      // A server error belongs to the deferred message; a broken session ends the read.
      if (error.IsFatalError()) {
        restore();
        throw;
      }
      if (at == reportedAt) reported = MakeOwned<EPgError>(error);
      if (at == commitAt) commit_failure_ = MakeOwned<EPgError>(error);
    } catch (...) {
      restore();
      throw;
    }
  }
  restore();
  // The server does not send an error in this case, so the tag is the only sign that the work was
  // lost. An error already recorded keeps its own text.
  if (commit != nullptr && commit_failure_ == nullptr && SameTextAscii(commit->CommandTag, "ROLLBACK"))
    commit_failure_ = MakeOwned<EPgError>(psError, SPgCommitRolledBack);
  // Stored only after the last reply: ReceiveMessages takes and drops deferred_error_ on each run,
  // so one set inside the loop would be gone by the next round.
  deferred_error_ = std::move(reported);
}

// Hands over the failure of a deferred COMMIT and forgets it, so it is reported once; nullptr when
// there was none. A fatal error met on the way is thrown instead.
TOwned<EPgError> TPgSQLProtocol::SettleDeferred() {
  if (deferred_replies_ > 0) ReadDeferredReplies();
  // No statement waits here to be told of a refused message sent ahead.
  deferred_error_.reset();
  return std::move(commit_failure_);
}

void TPgSQLProtocol::RaiseError(const EPgError& error) {
  error.Raise();
  throw EPgError(error);  // not reached: Raise always throws
}

// Fatal severity makes ReadDeferredReplies and other callers that test it treat the session as
// broken, not the statement as refused.
void TPgSQLProtocol::RaiseProtocolError(const String& text) { throw EPgError(psFatal, text); }

// Only psReady, psPreparing and psExecuting replace the active statement; in the other states it
// is kept, so a row or a copy still belongs to the statement that asked for it. Life and
// Generation are noted beside the address to tell a statement that was freed or reset from the one
// meant here.
void TPgSQLProtocol::SetProtocolState(TPgProtocolState state, TPgSQLStatement* statement) {
  state_ = state;
  // Also for the same address: a freed statement's successor may sit where it was.
  if (state == psReady || state == psPreparing || state == psExecuting) {
    active_statement_ = statement;
    active_life_ = statement != nullptr ? statement->Life : nullptr;
    active_generation_ = statement != nullptr ? statement->Generation : 0;
  }
  // A first row proves there is data. The statement may have been freed or reset since it was
  // sent, hence LiveActiveStatement and not the bare pointer.
  if (state == psFetching) {
    if (TPgSQLStatement* active = LiveActiveStatement()) active->NoData = false;
  }
}

void TPgSQLProtocol::BeginMessage(char type) { net_->WriteMessageType(type); }

bool TPgSQLProtocol::SendMessage() { return net_->Flush(); }

// Called with the type byte already read. True asks for the next message, false hands control back
// because the caller has something to do or the server is ready. After 'D' the row itself is still
// unread, for FetchRows to take.
bool TPgSQLProtocol::ProcessMessage(char type) {
  switch (type) {
    case 'A': ReadNotification(); return true;
    case 'C': ProcessCommandComplete(); return true;
    case 'D': SetProtocolState(psFetching); return false;
    case 'E': {
      pending_error_ = ReadErrorOrNotice(true, state_ != psAuthenticating && state_ != psAuthenticated);
      // After an ordinary error the server still sends ReadyForQuery, so reading goes on to it and
      // the error is raised with the stream in step. After a fatal one it closes the connection
      // and nothing more would come.
      return !pending_error_->IsFatalError();
    }
    case 'G': SetProtocolState(psCopyIn); return false;
    case 'I': pending_error_ = MakeOwned<EPgError>(psError, SPgNoSQLStatement); return true;
    case 'K':
      process_id_ = net_->ReadInt32();
      secret_key_ = net_->ReadInt32();
      return true;
    case 'N': {
      TOwned<EPgError> notice = ReadErrorOrNotice(false, true);
      if (pending_notices_ == nullptr) pending_notices_ = MakeOwned<TPgErrors>();
      pending_notices_->Add(notice.release());
      // The handler runs inside the message loop here, so it must not start another exchange on
      // this protocol: ReceiveMessages would find the pending list and assert.
      if (immediate_notices_ && on_notice_.Assigned()) {
        on_notice_(pending_notices_.get());
        pending_notices_->Clear();
      }
      return true;
    }
    case 'S': {
      const String name = net_->ReadString();
      const String value = net_->ReadString();
      server_parameters_->SetValues(name, value);
      ++parameter_reports_;
      return true;
    }
    case 'T':
      // Columns described while rows are still being fetched open another result set in the same
      // reply. FetchRows stops at the flag, so rows of the two are not mixed.
      has_more_result_sets_ = state_ == psFetching;
      ReadRowDescription();
      // A simple query is followed at once by its rows or its completion, so reading goes on;
      // otherwise the description was itself the awaited answer.
      return active_statement_ != nullptr && active_statement_->SimpleQueryExecuted;
    case 'V': SetProtocolState(psFunctionResult); return false;
    case 'Z': SetProtocolState(psReady); return false;
    // This message has no body beyond its length word, which is read to leave the stream at the
    // next type byte.
    case 'n': net_->ReadInt32(); return false;
    case 's':
      net_->ReadInt32();
      // The portal has given as many rows as were asked for and can give more, so the statement
      // stays active, unlike at ReadyForQuery.
      SetProtocolState(psReady, active_statement_);
      return false;
    default: RaiseProtocolError(String(SPgUnexpectedServerResponse) + " : " + String(1, type));
  }
}

void TPgSQLProtocol::ProcessCommandComplete() {
  if (state_ == psCallingFunction || state_ == psFunctionResult) return;
  // Read even when no statement is there to receive it: left in the buffer, its bytes would be
  // taken for the next message.
  const String tag = net_->ReadString();
  TPgSQLStatement* statement = active_statement_;
  if (statement == nullptr) return;
  // A tag's words: the command, and for some of them an OID and a count; read where they lie.
  std::string_view words[3];
  std::size_t wordCount = 0;
  // "UPDATE 3" gives "UPDATE" (0 to 6) and "3" (7 to 8), then at is 9 and the loop ends. The <=
  // lets an empty tag yield one empty word, so words[0] is always set. Words past the third are
  // counted but not kept. The views point into tag, which must stay unchanged while they are used.
  for (std::size_t at = 0; at <= tag.size();) {
    std::size_t space = tag.find(' ', at);
    if (space == String::npos) space = tag.size();
    if (wordCount < std::size(words)) words[wordCount] = std::string_view(tag).substr(at, space - at);
    ++wordCount;
    at = space + 1;
  }
  statement->CommandTag = words[0];
  const bool insert = SameTextAscii(words[0], "INSERT");
  // In "INSERT 0 5" the second word is the OID and the third the count, so the count of an INSERT
  // is at 2 and that of the other commands at 1.
  statement->LastInsertOID = insert && wordCount > 1 ? ParseNumber<Int64>(words[1]) : 0;
  std::size_t countAt = 0;
  if (insert) {
    countAt = 2;
  } else if (SameTextAscii(words[0], "UPDATE") || SameTextAscii(words[0], "DELETE") ||
             SameTextAscii(words[0], "SELECT")) {
    countAt = 1;
  }
  // Position 0 is the command itself, so 0 stands for no count. Counts add up over a text of
  // several commands: "UPDATE 3" and "DELETE 2" give 5, while a CREATE after them sets the sum
  // back to 0. A bare "SELECT" enters neither branch and changes nothing.
  if (countAt == 0) {
    statement->RowsAffected = 0;
    statement->CommandCounts.emplace_back(String(words[0]), 0);
  } else if (countAt < wordCount) {
    // Counts past the int32 range (a server counts in 64 bits) stop at its top instead of wrapping.
    const Int64 count = ParseNumber<Int64>(words[countAt]);
    const Int64 sum = Int64{statement->RowsAffected} + count;
    statement->RowsAffected = static_cast<Integer>(std::clamp<Int64>(sum, INT32_MIN, INT32_MAX));
    statement->CommandCounts.emplace_back(String(words[0]),
                                          static_cast<Integer>(std::clamp<Int64>(count, 0, INT32_MAX)));
  }
}

// ---- Simple query and cursors -----------------------------------------------------------------

void TPgSQLProtocol::SendSimpleQuery(TPgSQLStatement& statement, const String& sql, bool wait) {
  // Text the client encoding cannot carry is refused before anything is under way.
  const String text = net_->EncodedString(sql);
  // Set before anything is sent, because the replies are credited to the active statement. With
  // wait false the caller has to run ReceiveMessages itself.
  SetProtocolState(psExecuting, &statement);
  statement.SimpleQueryExecuted = true;
  BeginMessage('Q');
  net_->WriteCString(text);
  EndMessage();
  SendMessage();
  if (wait) ReceiveMessages();
}

// For kPgKindCursor the sql is the name of an open cursor, which is only fetched from. A SELECT
// not fetched whole is wrapped, with sizes 25 and 0, as "DECLARE <id> CURSOR FOR ... ;FETCH
// FORWARD 25 FROM <id>", both in one message. Anything else is sent as it stands.
void TPgSQLProtocol::ExecuteSimpleQuery(TPgSQLStatement& statement, const String& sql, Byte parsedKind) {
  statement.StatementID.clear();
  String text;
  if (parsedKind == kPgKindCursor) {
    statement.StatementID = sql;
  } else if (parsedKind == kPgKindSelect && !statement.FetchAll) {
    statement.ParsedKind = kPgKindSelect;
    AssignStatementID(statement.StatementID);
    // The line break before the semicolon ends a "--" comment on the last line of the sql, which
    // would otherwise swallow the semicolon and the FETCH after it.
    text = "DECLARE " + statement.StatementID + " CURSOR " + (statement.WithHold ? "WITH HOLD " : "") +
           "FOR " + sql + "\r\n;";
  }
  if (!statement.StatementID.empty()) {
    text +=
        MakeFetchSQL(statement.StatementID, statement.FetchAll, statement.FetchSize + statement.PrefetchSize);
  } else {
    text = sql;
  }
  SendSimpleQuery(statement, text, true);
}

void TPgSQLProtocol::FetchCursor(TPgSQLStatement& statement) {
  SendSimpleQuery(
      statement,
      MakeFetchSQL(statement.StatementID, statement.FetchAll, statement.FetchSize + statement.PrefetchSize),
      true);
}

void TPgSQLProtocol::CloseCursor(TPgSQLStatement& statement) {
  // An empty StatementID means that no cursor was opened, as for a statement sent unwrapped.
  if (statement.StatementID.empty()) return;
  try {
    SendSimpleQuery(statement, "CLOSE " + statement.StatementID, true);
  } catch (const Exception&) {
    // Closing is tidying up: the cursor goes with the transaction anyway.
  }
}

String TPgSQLProtocol::MakeFetchSQL(const String& id, bool fetchAll, Integer count) {
  return fetchAll ? "FETCH ALL FROM " + id : "FETCH FORWARD " + std::to_string(count) + " FROM " + id;
}

String TPgSQLProtocol::GenerateStatementID() {
  String id;
  AssignStatementID(id);
  return id;
}

// The name is "ST", this object's address in decimal and a running number: address 4096 and number
// 2 give "ST40962". The address keeps apart the protocol objects living in one process, the number
// the statements of one object.
void TPgSQLProtocol::AssignStatementID(String& id) {
  if (statement_id_prefix_.empty()) {
    // 20 digits are enough for the largest unsigned 64-bit value.
    char text[2 + 20] = {'S', 'T'};
    char* end = std::to_chars(text + 2, std::end(text), reinterpret_cast<std::uintptr_t>(this)).ptr;
    statement_id_prefix_.assign(text, end);
  }
  // The counter wraps to 0 after its largest value, as unsigned arithmetic does.
  const UInt64 number = statement_counter_++;
  char digits[20];
  char* end = std::to_chars(std::begin(digits), std::end(digits), number).ptr;
  id.assign(statement_id_prefix_).append(digits, end);
}

Integer TPgSQLProtocol::FetchRows(TPgSQLStatement& statement, Integer rowLimit, TPgReadValueProc callback,
                                  void* callbackObject, void* data, Integer firstRow) {
  // Cleared on entry: the flag raised by the description that opened this result set would
  // otherwise end the loop after its first row.
  has_more_result_sets_ = false;
  // No row stands ready. With FetchAll everything has been delivered, so nothing is read;
  // otherwise the next portion is asked for, through the cursor or the portal. The return value is
  // the index after the last row read, so firstRow itself means none.
  if (state_ != psFetching) {
    if (statement.FetchAll) return firstRow;
    if (statement.SimpleQueryExecuted) {
      SendSimpleQuery(statement,
                      "FETCH FORWARD " + std::to_string(statement.FetchSize + statement.PrefetchSize) +
                          " FROM " + statement.StatementID,
                      true);
    } else {
      ExecutePortal(statement);
    }
  }
  Integer row = firstRow;
  while (row < rowLimit && state_ == psFetching) {
    // Another statement has been started since, and its rows would be read with this one's
    // columns.
    if (active_statement_ != &statement) RaiseProtocolError(SPgUnexpectedServerResponse);
    ReadDataRow(statement, row, callback, callbackObject, data);
    ReceiveAfterRow();
    ++row;
    if (has_more_result_sets_) break;
  }
  // A portion that ends short of rowLimit was the last. Rows 0 to 24 with a limit of 25 leave
  // NoData false; if the next call, from 25 to 50, gets none, row stays 25 and NoData becomes
  // true. With FetchAll the state tells it: rows have ended or another result set has begun.
  statement.NoData = statement.FetchAll ? (state_ != psFetching || has_more_result_sets_) : row != rowLimit;
  return row;
}

// This and the calls below up to ExecuteDescribing belong to the extended query flow of protocol
// 3.0. Here they refuse by assertion, so they are usable only where a derived class overrides
// them.
void TPgSQLProtocol::PrepareStatement(TPgSQLStatement&, const String&, const std::vector<Integer>&, Byte) {
  AssertFailed(SPgSupported30Only);
}
void TPgSQLProtocol::UnprepareStatement(TPgSQLStatement&) { AssertFailed(SPgSupported30Only); }
void TPgSQLProtocol::BindStatement(TPgSQLStatement&, TPgWriteValueProc, void*) {
  AssertFailed(SPgSupported30Only);
}
void TPgSQLProtocol::ExecutePortal(TPgSQLStatement&) { AssertFailed(SPgSupported30Only); }
void TPgSQLProtocol::BindAndExecute(TPgSQLStatement&, bool, TPgWriteValueProc, void*) {
  AssertFailed(SPgSupported30Only);
}
void TPgSQLProtocol::ExecuteDescribing(TPgSQLStatement&, const String&, Byte) {
  AssertFailed(SPgSupported30Only);
}

// Gives out the net itself, not owned by the caller, for the copy data to be written to directly.
// Allowed only after the server's 'G' has set psCopyIn.
TPgSQLNet* TPgSQLProtocol::BeginCopyData() {
  Assert(state_ == psCopyIn, SPgNotCopying);
  return net_.get();
}

void TPgSQLProtocol::EndCopyData() { Assert(state_ == psCopyIn, SPgNotCopying); }

void TPgSQLProtocol::EndCopy() { Assert(state_ == psCopyIn, SPgNotCopying); }

// ---- Internal result set ----------------------------------------------------------------------

void TPgSQLResultSet::StoreValue(void* object, TPgBufferProvider& provider, Integer length,
                                 Integer /*column*/, Integer /*row*/, void* /*data*/) {
  // FetchRows' callback. Values are appended row after row in column order, the layout GetValue
  // computes its index from, so one must be pushed for a null too. Null and empty both become an
  // empty string.
  auto* self = static_cast<TPgSQLResultSet*>(object);
  self->values_.push_back(length > 0 ? provider.ReadEncodedString(length) : String());
}

void TPgSQLResultSet::ExecuteSQL(const String& sql) {
  values_.clear();
  record_count_ = 0;
  TPgSQLStatement statement;
  statement.FetchAll = true;
  protocol_->SendSimpleQuery(statement, sql, true);
  field_count_ = statement.FieldCount();
  // NoData turns false with the first row, so a command without rows skips the loop.
  while (!statement.NoData) {
    values_.reserve(values_.size() + static_cast<std::size_t>(25) * field_count_);
    // FetchRows returns the index after the last row, which is the running total: 60 rows give 25,
    // 50 and 60.
    record_count_ =
        protocol_->FetchRows(statement, record_count_ + 25, StoreValue, this, nullptr, record_count_);
  }
  protocol_->CloseCursor(statement);
  command_tag_ = statement.CommandTag;
}

// Rows lie one after another: with 3 fields, column 1 of row 2 is value 1 + 2 * 3 = 7.
const String& TPgSQLResultSet::GetValue(Integer column, Integer row) const {
  const std::size_t at = static_cast<std::size_t>(column) + static_cast<std::size_t>(row) * field_count_;
  if (column < 0 || row < 0 || at >= values_.size()) throw ArgumentException("Argument out of range");
  return values_[at];
}

// ---- Server -----------------------------------------------------------------------------------

std::vector<String> TPgSQLProtocol::ReadServerVersion(const std::vector<String>& moreColumns) {
  // The version comes first and the caller's expressions after it, all in one round trip; the
  // values of the latter are returned in their order.
  String sql = "SELECT VERSION()";
  for (const String& column : moreColumns) sql += ", " + column;
  TPgSQLResultSet result(this);
  result.ExecuteSQL(sql);
  Assert(result.RecordCount() == 1 && result.FieldCount() >= 1, SPgNoServerVersion);
  std::vector<String> values;
  for (Integer column = 1; column < result.FieldCount(); ++column)
    values.push_back(result.GetValue(column, 0));
  server_version_full_ = result.GetValue(0, 0);
  const String& text = server_version_full_;
  const auto separator = [](char c) { return c == ' ' || c == ','; };
  server_version_.clear();
  std::size_t first = 0;
  while (first < text.size() && !separator(text[first])) ++first;
  // The version is the second word: "PostgreSQL 9.6.3 on ..." gives "9.6.3". It must have a space
  // or comma after it, otherwise server_version_ stays empty and both numbers come out as 0.
  if (first < text.size()) {
    std::size_t second = first + 1;
    while (second < text.size() && !separator(text[second])) ++second;
    if (second < text.size()) server_version_ = text.substr(first + 1, second - first - 1);
  }
  const String& v = server_version_;
  std::size_t at = 0;
  const auto digits = [&](std::size_t from) {
    std::size_t to = from;
    while (to < v.size() && v[to] >= '0' && v[to] <= '9') ++to;
    return to;
  };
  // For "9.6.3" the major number is 9, at moves to 2 and end to 3, so the minor is 6. For "13.2"
  // end reaches the length 4 and the minor stays 0.
  std::size_t end = digits(0);
  major_version_ = ParseNumber<Integer>(v.substr(0, end));
  at = end;
  while (at < v.size() && !(v[at] >= '0' && v[at] <= '9')) ++at;
  end = digits(at);
  // The minor number counts only when something follows it (9.6.3, not 13.2).
  minor_version_ = end > at && end < v.size() ? ParseNumber<Integer>(v.substr(at, end - at)) : 0;
  is_redshift_ = text.find("Redshift") != String::npos;
  return values;
}

// ---- Large objects ----------------------------------------------------------------------------

void TPgSQLProtocol::LoadLargeObjectAPI() {
  if (lo_api_.Loaded) return;
  // The query names pg_namespace, which servers have from 7.3 on.
  Assert(major_version_ > 7 || (major_version_ == 7 && minor_version_ >= 3), "Large objects need server 7.3");
  TPgSQLResultSet result(this);
  result.ExecuteSQL(
      "select proname, oid from pg_catalog.pg_proc where proname in ('lo_open','lo_close', "
      "'lo_creat','lo_create', "
      "'lo_unlink', 'lo_lseek','lo_tell','loread','lowrite','lo_truncate') and pronamespace = (select oid "
      "from "
      "pg_catalog.pg_namespace where nspname = 'pg_catalog')");
  struct Slot {
    const char* name;
    Integer TPgSQLLargeObjectsAPI::*oid;
  };
  // Rows come in no set order, so each is matched by name and its OID stored through the member
  // pointer. A function the server lacks leaves its field untouched.
  static constexpr Slot kSlots[] = {
      {"lo_creat", &TPgSQLLargeObjectsAPI::lo_creat},   {"lo_create", &TPgSQLLargeObjectsAPI::lo_create},
      {"lo_open", &TPgSQLLargeObjectsAPI::lo_open},     {"lowrite", &TPgSQLLargeObjectsAPI::lowrite},
      {"loread", &TPgSQLLargeObjectsAPI::loread},       {"lo_lseek", &TPgSQLLargeObjectsAPI::lo_lseek},
      {"lo_tell", &TPgSQLLargeObjectsAPI::lo_tell},     {"lo_close", &TPgSQLLargeObjectsAPI::lo_close},
      {"lo_unlink", &TPgSQLLargeObjectsAPI::lo_unlink}, {"lo_truncate", &TPgSQLLargeObjectsAPI::lo_truncate},
  };
  for (Integer row = 0; row < result.RecordCount(); ++row) {
    for (const Slot& slot : kSlots) {
      if (result.GetValue(0, row) == slot.name)
        lo_api_.*slot.oid = ParseNumber<Integer>(result.GetValue(1, row));
    }
  }
  // Set last, so a lookup that threw is tried again at the next call.
  lo_api_.Loaded = true;
}

Integer TPgSQLProtocol::CallLargeObjectFunction(Integer oid, std::initializer_list<Integer> values) {
  TPgSQLFuncParams args;
  for (const Integer value : values) {
    TPgSQLFuncParam arg;
    arg.Kind = TPgSQLFuncParam::fkInteger;
    arg.Size = 4;
    arg.IntValue = value;
    args.push_back(arg);
  }
  TPgSQLFuncParam result;
  result.Kind = TPgSQLFuncParam::fkInteger;
  CallFunction(oid, args, result);
  return result.IntValue;
}

Integer TPgSQLProtocol::LOCreate(Integer mode) {
  LoadLargeObjectAPI();
  return CallLargeObjectFunction(lo_api_.lo_creat, {mode});
}

// The descriptor returned lives only until the current transaction ends, when the server closes
// it.
Integer TPgSQLProtocol::LOOpen(Integer oid, Integer mode) {
  LoadLargeObjectAPI();
  return CallLargeObjectFunction(lo_api_.lo_open, {oid, mode});
}

// The descriptor argument relies on the default Kind being fkInteger. The const_cast is only for
// the shared Data field: WriteFunctionArgs reads the bytes and does not change them.
Integer TPgSQLProtocol::LOWrite(Integer fd, const Byte* data, Integer length) {
  LoadLargeObjectAPI();
  TPgSQLFuncParams args(2);
  args[0].Size = 4;
  args[0].IntValue = fd;
  args[1].Kind = TPgSQLFuncParam::fkBytes;
  args[1].Size = length;
  args[1].Data = const_cast<Byte*>(data);
  TPgSQLFuncParam result;
  CallFunction(lo_api_.lowrite, args, result);
  return result.IntValue;
}

// The buffer must have room for length bytes. result.Size goes in as that room and is read back as
// the count of bytes received.
Integer TPgSQLProtocol::LORead(Integer fd, Byte* buffer, Integer length) {
  LoadLargeObjectAPI();
  TPgSQLFuncParams args(2);
  args[0].Size = 4;
  args[0].IntValue = fd;
  args[1].Size = 4;
  args[1].IntValue = length;
  TPgSQLFuncParam result;
  result.Kind = TPgSQLFuncParam::fkBytes;
  result.Data = buffer;
  result.Size = length;
  CallFunction(lo_api_.loread, args, result);
  return result.Size;
}

Integer TPgSQLProtocol::LOSeek(Integer fd, Integer offset, Integer whence) {
  LoadLargeObjectAPI();
  return CallLargeObjectFunction(lo_api_.lo_lseek, {fd, offset, whence});
}

Integer TPgSQLProtocol::LOClose(Integer fd) {
  LoadLargeObjectAPI();
  return CallLargeObjectFunction(lo_api_.lo_close, {fd});
}

Integer TPgSQLProtocol::LOUnlink(Integer oid) {
  LoadLargeObjectAPI();
  return CallLargeObjectFunction(lo_api_.lo_unlink, {oid});
}

// An OID of 0 means the server has no lo_truncate. No call is made then, so a result of 0 alone
// does not tell that the object was shortened.
Integer TPgSQLProtocol::LOTruncate(Integer fd, Integer length) {
  LoadLargeObjectAPI();
  if (lo_api_.lo_truncate == 0) return 0;
  return CallLargeObjectFunction(lo_api_.lo_truncate, {fd, length});
}

// Called while another thread waits in ReceiveMessages. The flag goes up before the Sync is sent,
// so it is already set when the reply wakes the loop; the other way round the loop could read the
// ReadyForQuery and go back to waiting. The reply is left for that loop to read.
void TPgSQLProtocol::BreakWait() {
  terminated_ = true;
  try {
    Sync(false);
  } catch (const Exception&) {
    // The waiting loop ends by the flag whatever the write says.
  }
}

// ---- Character sets ---------------------------------------------------------------------------

Integer TPgSQLProtocol::GetCodePageByCharset(const String& name) {
  // "utf8" gives 65001, but "UTF-8" gives 0, the answer for an unknown name, as punctuation
  // counts.
  for (const TPgCodePageRec& rec : kCodePages) {
    if (SameTextAscii(name, rec.Name)) return rec.CodePage;
  }
  return 0;
}

// Empty when the table has no such page, which GetAnsiCharset passes on for an ANSI code page that
// is not listed.
String TPgSQLProtocol::GetCharsetByCodePage(Integer codePage) {
  for (const TPgCodePageRec& rec : kCodePages) {
    if (rec.CodePage == codePage) return rec.Name;
  }
  return String();
}

String TPgSQLProtocol::GetAnsiCharset() { return GetCharsetByCodePage(static_cast<Integer>(GetACP())); }

}  // namespace halvoy
