// The client side of the PostgreSQL frontend/backend protocol: statements and their column
// descriptions, the message loop with its dispatch, errors and notices, command tags, the
// simple-query path with server-side cursors, row fetching, connecting and authenticating, the
// server version, large-object calls and the character-set table. TPgSQLProtocol30 speaks 3.0.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "Common/vio/DalVioSocket.h"
#include "PostgreSql/protocol/PgError.h"
#include "PostgreSql/protocol/PgSQLReadStream.h"
#include "platform/rtl/Method.h"
#include "platform/rtl/SyncObjs.h"

namespace halvoy {

class Encoding;
class TPgSQLNet;
class TPgBufferProvider;
class TPgNetBufferProvider;
class TStringList;
class TDalIOHandler;
class TSSLOptions;
class TProxyOptions;
class THttpOptions;
class TPgSQLProtocol;

enum TSSLMode : Byte { smDisable, smRequire, smPrefer, smAllow, smVerifyCA, smVerifyFull };
HALVOY_ENUM_INFO(TSSLMode, smDisable, smRequire, smPrefer, smAllow, smVerifyCA, smVerifyFull)

// Protocol states; 4 and 7 are not used.
enum TPgProtocolState : Byte {
  psNone = 0,
  psErrorState = 1,
  psAuthenticating = 2,
  psAuthenticated = 3,
  psReady = 5,
  psPreparing = 6,
  psExecuting = 8,
  psFetching = 9,
  psCallingFunction = 10,
  psFunctionResult = 11,
  psCopyIn = 12,
};

// Parsed statement kinds the protocol tells apart.
inline constexpr Byte kPgKindSelect = 2;
inline constexpr Byte kPgKindCursor = 3;
inline constexpr Byte kPgKindInsert = 4;
inline constexpr Byte kPgKindUpdate = 5;
inline constexpr Byte kPgKindDelete = 6;
inline constexpr Byte kPgKindSelectFunction = 13;

inline constexpr Cardinal kPgVoidTypeOID = 2278;

// One column or parameter.
struct TPgSQLItemDesc {
  String Name;
  Cardinal TableOID = 0;
  SmallInt ColumnNumber = 0;
  Cardinal TypeOID = 0;
  SmallInt TypeSize = 0;
  Integer TypeModifier = 0;
  SmallInt FormatCode = 0;  // 0 text, 1 binary
  // What the command works out for binding.
  String TypeName;
  String TypeNamespace;
  Integer DataType = 0;
  Integer SubDataType = 0;
  Integer Size = 0;
  Integer Scale = 0;
};
using TPgSQLItemDescs = std::vector<TPgSQLItemDesc>;

// A statement's read-ahead rows, made at the first use: its first page is 64 KB, and most
// statements never read ahead.
class TPgLazyReadStream {
 public:
  explicit TPgLazyReadStream(TPgSQLStatement* statement) noexcept : statement_(statement) {}
  TPgSQLReadStream* operator->() const { return &Get(); }
  TPgSQLReadStream& operator*() const { return Get(); }
  // The rows read ahead go; the next use makes a stream anew.
  void Reset() noexcept { stream_.reset(); }

 private:
  TPgSQLReadStream& Get() const {
    if (stream_ == nullptr) stream_ = std::make_unique<TPgSQLReadStream>(statement_);
    return *stream_;
  }
  TPgSQLStatement* statement_;
  mutable std::unique_ptr<TPgSQLReadStream> stream_;
};

// The protocol-level state of one statement.
class TPgSQLStatement : public TObject {
  HALVOY_CLASS(TPgSQLStatement, TObject)
 public:
  TPgSQLStatement();
  ~TPgSQLStatement() override;
  TPgSQLStatement(const TPgSQLStatement&) = delete;
  TPgSQLStatement& operator=(const TPgSQLStatement&) = delete;

  bool SimpleQueryExecuted = false;
  String StatementID;
  String StatementName;
  String PortalName;
  Byte ParsedKind = 0;
  String CommandTag;
  Int64 LastInsertOID = 0;
  Integer RowsAffected = 0;
  // Each command tag's first word and count since RowsAffected was last set to 0.
  std::vector<std::pair<String, Integer>> CommandCounts;
  bool FetchAll = true;
  Integer FetchSize = 0;
  Integer PrefetchSize = 0;
  bool Prepared = false;
  bool WithHold = false;
  bool NoData = true;
  // Its rows need the transaction after they are read (large objects read with each block): a
  // result that ends in an implicit transaction's first block makes it a block all the same.
  bool KeepsTransaction = false;
  TPgSQLItemDescs Params;
  TPgSQLItemDescs Fields;
  // Row descriptions read for it: each result set of a text of several queries brings its own.
  Integer Descriptions = 0;
  String FinalSQL;
  std::vector<Integer> ParamTypes;
  // Read-ahead rows, kept between blocks.
  TPgLazyReadStream ReadStream{this};
  // Lets a protocol that still names this statement as its active one see that it is gone: the
  // token expires with the object, and the generation moves on when it is reset.
  const std::shared_ptr<const bool> Life = std::make_shared<const bool>(true);
  UInt64 Generation = 0;

  // Back to the state of a new statement (but for Generation, which moves on), keeping the
  // storage of its texts: a cursor uses one statement for each of its executions. A protocol that
  // names it as its active one sees it gone.
  void Reset() noexcept;

  Integer ParamCount() const noexcept { return static_cast<Integer>(Params.size()); }
  Integer FieldCount() const noexcept { return static_cast<Integer>(Fields.size()); }
  // Before a description of count columns: Fields takes the storage a freed statement left on
  // this thread when its own is smaller. Its columns are to be made anew.
  void TakeSpareColumns(std::size_t count);

 private:
  // Fields' storage goes to this thread's spare when larger than the spare's.
  void GiveBackColumns() noexcept;
};

// Writes one Bind value: the int32 length (-1 for NULL) and the bytes.
using TPgWriteValueProc = void (*)(void* data, TPgSQLNet& net, Integer index, const TPgSQLItemDesc& param);

using TPgNoticeEvent = TMethod<void(TPgErrors* notices)>;
using TPgNotificationEvent = TMethod<void(const String& channel, Integer processId, const String& payload)>;

// One argument or the result of a function call.
struct TPgSQLFuncParam {
  enum TKind : Byte { fkInteger = 0, fkBytes = 1 };
  bool IsNull = false;
  Integer Size = 0;
  TKind Kind = fkInteger;
  Integer IntValue = 0;
  // Bytes of an argument, or the caller's buffer for a result (Size bytes long when given).
  Byte* Data = nullptr;
};
using TPgSQLFuncParams = std::vector<TPgSQLFuncParam>;

// An internal query whose every value is kept as text.
class TPgSQLResultSet : public TObject {
  HALVOY_CLASS(TPgSQLResultSet, TObject)
 public:
  explicit TPgSQLResultSet(TPgSQLProtocol* protocol) : protocol_(protocol) {}
  void ExecuteSQL(const String& sql);
  const String& GetValue(Integer column, Integer row) const;
  Integer RecordCount() const noexcept { return record_count_; }
  Integer FieldCount() const noexcept { return field_count_; }
  // The first word of the last statement's command tag.
  const String& CommandTag() const noexcept { return command_tag_; }

 private:
  static void StoreValue(void* object, TPgBufferProvider& provider, Integer length, Integer column,
                         Integer row, void* data);
  TPgSQLProtocol* protocol_;
  std::vector<String> values_;
  Integer record_count_ = 0;
  Integer field_count_ = 0;
  String command_tag_;
};

// OIDs of the server's large-object functions; 0 when the server has none of that name.
struct TPgSQLLargeObjectsAPI {
  Integer lo_creat = 0, lo_create = 0, lo_open = 0, lowrite = 0, loread = 0, lo_lseek = 0, lo_tell = 0,
          lo_close = 0, lo_unlink = 0, lo_truncate = 0;
  bool Loaded = false;
};

// The protocol lock.
class TPgSQLCriticalSection : public TCriticalSection {
  HALVOY_CLASS(TPgSQLCriticalSection, TCriticalSection)
};

class TPgSQLProtocol : public TObject {
  HALVOY_CLASS(TPgSQLProtocol, TObject)
 public:
  TPgSQLProtocol();
  ~TPgSQLProtocol() override;
  TPgSQLProtocol(const TPgSQLProtocol&) = delete;
  TPgSQLProtocol& operator=(const TPgSQLProtocol&) = delete;

  // ---- Net objects ----
  void CreateNetObjects();
  void FreeNetObjects();
  void ResetNetObjects();
  // A reader thread in the middle of a reply holds its lock across a read that may wait on a
  // silent server without limit: closing the transport ends that read at once. True when it did.
  bool CloseUnderReader();
  TPgSQLNet* Net() const noexcept { return net_.get(); }
  TPgBufferProvider* BufferProvider() const noexcept;
  TPgSQLReader* Reader() const noexcept { return reader_.get(); }

  // ---- Locking ----
  void Lock();
  void Unlock();

  // ---- Settings ----
  void SetTransportOptions(TSSLMode sslMode, TDalIOHandler* ioHandler, TSSLOptions* sslOptions,
                           TProxyOptions* proxyOptions, THttpOptions* httpOptions);
  void SetTimeout(Integer seconds);
  // The transport's receive wait when it opened.
  Integer OpenedTimeout() const noexcept { return opened_timeout_; }
  void SetUseUnicode(bool on);
  void SetClientEncoding(Encoding* encoding);
  void SetMessagesCharset(const String& name) { messages_charset_ = name; }
  void SetImmediateNotices(bool on) noexcept { immediate_notices_ = on; }
  void SetReducedProtocol(bool on) noexcept { reduced_protocol_ = on; }
  bool ReducedProtocol() const noexcept { return reduced_protocol_; }
  void SetOnNotice(TPgNoticeEvent handler) { on_notice_ = handler; }
  void SetOnNotification(TPgNotificationEvent handler) { on_notification_ = handler; }
  TSSLMode SSLMode() const noexcept { return ssl_mode_; }

  // ---- Statements ----
  TPgSQLItemDescs& GetParams(TPgSQLStatement* statement);
  TPgSQLItemDescs& GetFields(TPgSQLStatement* statement);
  Int64 GetLastInsertOID(const TPgSQLStatement& statement) const { return statement.LastInsertOID; }
  Integer GetRowsAffected(const TPgSQLStatement& statement) const { return statement.RowsAffected; }
  void SetRowsAffected(TPgSQLStatement& statement, Integer value) {
    statement.RowsAffected = value;
    statement.CommandCounts.clear();
  }
  bool GetNoData(const TPgSQLStatement& statement) const { return statement.NoData; }
  bool GetHasMoreResultSets() const noexcept { return has_more_result_sets_; }
  static bool StatementReturnsRows(const TPgSQLStatement& statement);
  static bool IsVoidResult(const TPgSQLStatement& statement);
  String GetServerParameter(const String& name) const;
  // Counts the server's reports of its parameters (at the start, then at each change of one a
  // client follows: DateStyle after a SET, say).
  Cardinal ParameterReports() const noexcept { return parameter_reports_; }
  TPgProtocolState State() const noexcept { return state_; }
  TPgSQLStatement* ActiveStatement() const noexcept { return active_statement_; }
  // The active statement when it still exists.
  TPgSQLStatement* LiveActiveStatement() const noexcept {
    // No statement is named while the answers to messages sent ahead are read, the token kept.
    if (active_life_.expired() || active_statement_ == nullptr) return nullptr;
    return active_statement_->Generation == active_generation_ ? active_statement_ : nullptr;
  }

  // ---- Message loop ----
  // Reads and dispatches server messages (see the loop's rules in the source); a server error
  // is raised after the loop, once the reply is read to its stopping message.
  void ReceiveMessages(char type = 0, bool whileSame = false, bool wait = false);
  // After a row of the rows being read: ReceiveMessages, or, when the next row follows in the read
  // buffer, only its type byte taken, all the loop would do for it.
  void ReceiveAfterRow() {
    if (!TakeNextDataRow()) ReceiveMessages();
  }
  // Reads the deferred replies; the state and active statement are left as the caller set them.
  void ReadDeferredReplies();
  [[noreturn]] void RaiseError(const EPgError& error);
  [[noreturn]] void RaiseProtocolError(const String& text);
  void SetProtocolState(TPgProtocolState state, TPgSQLStatement* statement = nullptr);

  // ---- Simple query and cursors ----
  void SendSimpleQuery(TPgSQLStatement& statement, const String& sql, bool wait);
  virtual void ExecuteSimpleQuery(TPgSQLStatement& statement, const String& sql, Byte parsedKind);
  virtual void FetchCursor(TPgSQLStatement& statement);
  virtual void CloseCursor(TPgSQLStatement& statement);
  static String MakeFetchSQL(const String& id, bool fetchAll, Integer count);
  String GenerateStatementID();
  // As GenerateStatementID, into id (whose storage a kept statement reuses).
  void AssignStatementID(String& id);
  // Reads rows up to rowLimit starting at firstRow; the index after the last row read.
  virtual Integer FetchRows(TPgSQLStatement& statement, Integer rowLimit, TPgReadValueProc callback,
                            void* callbackObject, void* data, Integer firstRow);
  // While set, rows FetchRows reads with a callback whose message lies whole in the read buffer
  // go to reader first (with the callback's object and data); the values it leaves go to the
  // callback. nullptr: every value to the callback.
  void SetRowReader(TPgReadRowProc reader) noexcept { row_reader_ = reader; }

  // ---- Extended query (3.0 only) ----
  virtual void PrepareStatement(TPgSQLStatement& statement, const String& sql,
                                const std::vector<Integer>& paramTypes, Byte parsedKind);
  virtual void UnprepareStatement(TPgSQLStatement& statement);
  // The same, but the close travels with whatever is sent next (a COMMIT, say), and its answer is
  // read, ahead of that one's, by the next read; its errors go unreported, as unprepare's do.
  virtual void UnprepareStatementWithNext(TPgSQLStatement& statement) { UnprepareStatement(statement); }
  // Writes a simple query that travels with whatever is sent next, its answer read, ahead of that
  // one's, by the next read (a spare session's BEGIN goes out with its first statement); its errors
  // go unreported. False, with nothing written, where the protocol cannot send it so.
  virtual bool WriteQueryWithNext(const String&) { return false; }
  // Sends a COMMIT at once without waiting for its answer (the transaction ends as soon as the
  // server reads it); the answer is read by SettleDeferred or, ahead of the next statement's, by
  // the next read, and a failed COMMIT is kept for SettleDeferred. False, with nothing written,
  // where the protocol cannot send it so.
  virtual bool WriteCommitWithNext() { return false; }
  // Whether a COMMIT sent without waiting has an answer not yet read, or one read by a statement
  // sent on this session since whose failure nobody has settled yet.
  bool CommitUnread() const noexcept { return deferred_commit_at_ > 0 || commit_failure_ != nullptr; }
  // Whether such a COMMIT's answer is still to be read.
  bool CommitAnswerUnread() const noexcept { return deferred_commit_at_ > 0; }
  // The failure of a COMMIT sent ahead whose answer has been read, for the statement that read it
  // to tell; nullptr when none failed.
  TOwned<EPgError> TakeCommitFailure() noexcept { return std::move(commit_failure_); }
  // A transaction the next ExecuteDescribing opens itself: its messages end with a Flush, so the
  // server's implicit transaction, and the portal in it, live while the first block is read. A
  // result that ends within that block is committed by a Sync sent at once without waiting (its
  // answer read as a deferred COMMIT's); a portal that suspends makes the transaction a block with
  // a BEGIN sent at once, so it keeps the portal. The level is the server's default, as the
  // statement runs before any BEGIN. False, with nothing armed, where the protocol cannot.
  // itFailed: a server error ended it, rolled back by the Sync that followed the error.
  enum TImplicitState : Byte { itNone, itArmed, itOpen, itEnded, itFailed, itBegun };
  virtual bool ArmImplicitTransaction() { return false; }
  TImplicitState ImplicitState() const noexcept { return implicit_; }
  void ClearImplicitState() noexcept { implicit_ = itNone; }
  // Reads every answer sent ahead, before anything else is sent; hands back the failure of a
  // COMMIT among them (its error, or the ROLLBACK the server answers in its place), nullptr when
  // it committed. A broken session raises.
  TOwned<EPgError> SettleDeferred();
  virtual void BindStatement(TPgSQLStatement& statement, TPgWriteValueProc writer, void* writerData);
  virtual void ExecutePortal(TPgSQLStatement& statement);
  virtual void BindAndExecute(TPgSQLStatement& statement, bool parseAgain, TPgWriteValueProc writer,
                              void* writerData);
  // Parses, binds and executes a statement without parameters in one exchange: its columns are
  // asked for in text, as their types are not known yet, and described by the answer ahead of
  // its first rows. The statement is then as PrepareStatement and BindAndExecute leave it.
  virtual void ExecuteDescribing(TPgSQLStatement& statement, const String& sql, Byte parsedKind);
  virtual void Sync(bool wait) = 0;
  virtual void CallFunction(Integer functionOID, const TPgSQLFuncParams& args, TPgSQLFuncParam& result) = 0;

  // ---- COPY FROM STDIN, after the COPY statement put the protocol in the copy-in state ----
  // The net to write one piece of data into.
  virtual TPgSQLNet* BeginCopyData();
  // Sends what was written since BeginCopyData.
  virtual void EndCopyData();
  // Ends the data and reads the server's answer.
  virtual void EndCopy();
  // Gives up a COPY whose data is not to be ended: what was not sent yet is dropped and the
  // session is brought back to ReadyForQuery. A server error for the data is not raised.
  virtual void AbandonCopy(const String& reason) = 0;

  // ---- Connecting ----
  // Connect ends with the version query unless the caller runs it (with columns of its own).
  void SetCallerReadsVersion(bool on) noexcept { caller_reads_version_ = on; }
  void Connect(const String& server, Integer port, Integer connectionTimeout, const String& database,
               const String& user, const String& password, const String& applicationName,
               TIPVersion ipVersion);
  void Disconnect();
  // From another thread while a statement runs: asks the server on a second connection to cancel.
  void SendCancelRequest();
  Integer ProcessID() const noexcept { return process_id_; }

  // ---- Server ----
  // Asks the server's version text, with more columns of the same one-row query when given
  // (expressions); their values, in order.
  std::vector<String> ReadServerVersion(const std::vector<String>& moreColumns = {});
  const String& ServerVersionFull() const noexcept { return server_version_full_; }
  const String& ServerVersion() const noexcept { return server_version_; }
  Integer MajorVersion() const noexcept { return major_version_; }
  Integer MinorVersion() const noexcept { return minor_version_; }
  bool IsRedshiftServer() const noexcept { return is_redshift_; }

  // ---- Large objects ----
  void LoadLargeObjectAPI();
  Integer CallLargeObjectFunction(Integer oid, std::initializer_list<Integer> values);
  Integer LOCreate(Integer mode);
  Integer LOOpen(Integer oid, Integer mode);
  Integer LOWrite(Integer fd, const Byte* data, Integer length);
  // Reads at most length bytes into buffer; the count read.
  Integer LORead(Integer fd, Byte* buffer, Integer length);
  Integer LOSeek(Integer fd, Integer offset, Integer whence);
  Integer LOClose(Integer fd);
  Integer LOUnlink(Integer oid);
  Integer LOTruncate(Integer fd, Integer length);
  // How often the server reported no open transaction: a large-object descriptor opened inside a
  // transaction is gone (and its number may name another object) once this moved.
  Cardinal IdleReports() const noexcept { return idle_reports_; }
  // Ends a waiting loop from another thread: the flag, then a Sync; errors are swallowed.
  void BreakWait();

  // ---- Character sets ----
  static Integer GetCodePageByCharset(const String& name);
  static String GetCharsetByCodePage(Integer codePage);
  static String GetAnsiCharset();

  virtual bool IsVersionClass() const { return false; }
  // Copies the waiting DataRow's values raw into the stream.
  virtual void ReadDataRowToStream(TPgSQLStatement& statement, TPgSQLReadStream& stream) = 0;

 protected:
  Cardinal idle_reports_ = 0;

  virtual void BeginMessage(char type);
  virtual void EndMessage() {}
  virtual bool SendMessage();
  virtual bool ProcessMessage(char type);
  // The next message's type byte taken and handled when it starts one more DataRow of the rows being
  // read and lies in the read buffer; false takes nothing.
  virtual bool TakeNextDataRow() { return false; }
  virtual Integer ReadMessageLength() = 0;
  virtual TOwned<EPgError> ReadErrorOrNotice(bool isError, bool useClientEncoding) = 0;
  virtual void SendStartup(const String& database, const String& user, const String& applicationName) = 0;
  virtual void SendPassword(const String& password) = 0;
  virtual void SendCryptPassword(const String& password) = 0;
  virtual void SendMD5Password(const String& user, const String& password) = 0;
  virtual void AuthenticateSASL(const String& user, const String& password, bool channelBinding) = 0;
  virtual void AuthenticateSSPI() = 0;
  virtual void ReadRowDescription() = 0;
  virtual void ReadNotification() = 0;
  virtual void ReadDataRow(TPgSQLStatement& statement, Integer row, TPgReadValueProc callback,
                           void* callbackObject, void* data) = 0;
  virtual void ProcessCommandComplete();

  // A new connected transport for the current settings (tests give a scripted one).
  virtual TOwned<TDalVio> CreateVio();
  // The TLS transport for the SSL mode and options.
  TOwned<TDalVio> CreateTLSVio() const;
  void OpenSession(bool retryWithSSL, const String& database, const String& user,
                   const String& applicationName);
  void RequestSSL(TPgSQLNet& net);
  void Authenticate(const String& user, const String& password);
  // The SASL request's mechanism list; raises "Unknown auth method" for none we speak.
  virtual void AuthenticateSASLRequest(const String& user, const String& password) = 0;
  // Decodes server messages with the messages charset when one is set.
  Encoding* MessagesEncoding(bool useClientEncoding) const;
  // While it lives, the net decodes text in the messages charset (when one applies).
  class TMessagesEncodingScope {
   public:
    TMessagesEncodingScope(TPgSQLProtocol& protocol, bool useClientEncoding);
    ~TMessagesEncodingScope();
    TMessagesEncodingScope(const TMessagesEncodingScope&) = delete;
    TMessagesEncodingScope& operator=(const TMessagesEncodingScope&) = delete;

   private:
    TPgSQLNet* net_;
    Encoding* saved_;
  };
  // The severity a word names; known tells whether it named one (else ERROR).
  static TPgSeverity SeverityOf(const String& word, bool& known);
  // An error or notice sent as one text, "SEVERITY:  message" (without a colon: an ERROR).
  static TOwned<EPgError> ErrorFromText(const String& text);
  // The arguments of a function call: a null as length -1, an integer as length 4 and the value,
  // bytes as their count and the bytes.
  void WriteFunctionArgs(const TPgSQLFuncParams& args);
  // Start-up and password texts travel in UTF-8 whatever the client encoding.
  static String Utf8Of(const String& text);

  std::unique_ptr<TPgSQLNet> net_;
  std::unique_ptr<TPgNetBufferProvider> buffer_provider_;
  std::unique_ptr<TPgSQLReader> reader_;
  TPgProtocolState state_ = psNone;
  TPgSQLStatement* active_statement_ = nullptr;
  // The active statement's life token: a statement freed while still named here is not touched.
  std::weak_ptr<const bool> active_life_;
  // The active statement's generation when it became the active one.
  UInt64 active_generation_ = 0;
  bool has_more_result_sets_ = false;
  TPgReadRowProc row_reader_ = nullptr;
  // Replies, each ended by ReadyForQuery, to messages sent ahead of the next statement.
  Integer deferred_replies_ = 0;
  // The place, counted from the oldest, among those replies of the one whose error is reported
  // (a deferred BEGIN's), 0 for none; and that error, kept until the waiting statement's reply
  // is read: a statement refused in the block that BEGIN failed to set up reports the cause.
  Integer deferred_reported_at_ = 0;
  TOwned<EPgError> deferred_error_;
  // The place among those replies of a COMMIT's answer, 0 for none; and how it failed.
  Integer deferred_commit_at_ = 0;
  TOwned<EPgError> commit_failure_;
  // Takes that answer's command tag; made once, as nearly every statement on a spare session
  // reads one.
  TOwned<TPgSQLStatement> commit_reply_;
  TImplicitState implicit_ = itNone;
  TOwned<EPgError> pending_error_;
  TOwned<TPgErrors> pending_notices_;
  std::atomic<bool> terminated_{false};  // set by BreakWait from another thread
  bool reduced_protocol_ = false;
  Integer secret_key_ = 0;
  Integer process_id_ = 0;
  String server_;
  Integer port_ = 0;
  Integer connection_timeout_ = 0;
  // The transport's receive wait when it opened.
  Integer opened_timeout_ = 0;
  TIPVersion ip_version_ = ivIPv4;
  TSSLMode ssl_mode_ = smDisable;
  TDalIOHandler* io_handler_ = nullptr;
  TSSLOptions* ssl_options_ = nullptr;
  TProxyOptions* proxy_options_ = nullptr;
  THttpOptions* http_options_ = nullptr;
  String messages_charset_;
  TPgNotificationEvent on_notification_;

 private:
  TOwned<TStringList> server_parameters_;
  Cardinal parameter_reports_ = 0;
  String server_version_full_;
  String server_version_;
  Integer major_version_ = 0;
  Integer minor_version_ = 0;
  bool is_redshift_ = false;
  bool caller_reads_version_ = false;
  UInt64 statement_counter_ = 0;
  // "ST" and the session's address, which every name starts with: made at the first name.
  String statement_id_prefix_;
  bool immediate_notices_ = false;
  TPgNoticeEvent on_notice_;
  TPgSQLLargeObjectsAPI lo_api_;
  TPgSQLCriticalSection lock_;
};

// Version 3.0 of the protocol.
class TPgSQLProtocol30 : public TPgSQLProtocol {
  HALVOY_CLASS(TPgSQLProtocol30, TPgSQLProtocol)
 public:
  // The longest message a server may send (its allocations stop at 1 GB).
  static constexpr Integer kMaxMessageLength = 0x40000000;
  // Messages that carry only settings and tags are never longer than this.
  static constexpr Integer kMaxShortMessageLength = 30000;

  TPgSQLProtocol30() = default;

  bool IsVersionClass() const override { return true; }
  char TransactionStatus() const noexcept { return transaction_status_; }

  void FetchCursor(TPgSQLStatement& statement) override { ExecutePortal(statement); }
  void CloseCursor(TPgSQLStatement& statement) override;
  Integer FetchRows(TPgSQLStatement& statement, Integer rowLimit, TPgReadValueProc callback,
                    void* callbackObject, void* data, Integer firstRow) override;
  void PrepareStatement(TPgSQLStatement& statement, const String& sql, const std::vector<Integer>& paramTypes,
                        Byte parsedKind) override;
  void UnprepareStatement(TPgSQLStatement& statement) override;
  void UnprepareStatementWithNext(TPgSQLStatement& statement) override;
  bool WriteQueryWithNext(const String& sql) override;
  bool WriteCommitWithNext() override;
  bool ArmImplicitTransaction() override;
  void BindStatement(TPgSQLStatement& statement, TPgWriteValueProc writer, void* writerData) override;
  void ExecutePortal(TPgSQLStatement& statement) override;
  void BindAndExecute(TPgSQLStatement& statement, bool parseAgain, TPgWriteValueProc writer,
                      void* writerData) override;
  void ExecuteDescribing(TPgSQLStatement& statement, const String& sql, Byte parsedKind) override;
  void Sync(bool wait) override;
  void CallFunction(Integer functionOID, const TPgSQLFuncParams& args, TPgSQLFuncParam& result) override;
  void ReadDataRowToStream(TPgSQLStatement& statement, TPgSQLReadStream& stream) override;
  TPgSQLNet* BeginCopyData() override;
  void EndCopyData() override;
  void EndCopy() override;
  // CopyFail: the server refuses the whole COPY.
  void AbandonCopy(const String& reason) override;

  // Message writers.
  void WriteParse(const String& statementName, const String& query, const std::vector<Integer>& paramTypes);
  void WriteDescribeStatement(const String& name);
  void WriteDescribePortal(const String& name);
  void WriteBind(const String& statementName, const String& portalName, TPgWriteValueProc writer,
                 void* writerData, const TPgSQLItemDescs& params, const TPgSQLItemDescs& fields);
  void WriteFormatCodes(const TPgSQLItemDescs& descs);
  void WriteExecute(const String& portal, Integer rowLimit);
  void WriteClosePortal(const String& name);
  void WriteCloseStatement(const String& name);
  void WriteSync();
  void WriteFlush();
  void SendSyncAndWait();
  void SendFlushAndWait();
  // Ends the implicit transaction's first reply at its CommandComplete, PortalSuspended or error.
  bool EndImplicitReply(char type);

 protected:
  void BeginMessage(char type) override;
  void EndMessage() override;
  bool ProcessMessage(char type) override;
  bool TakeNextDataRow() override;
  Integer ReadMessageLength() override;
  TOwned<EPgError> ReadErrorOrNotice(bool isError, bool useClientEncoding) override;
  void SendStartup(const String& database, const String& user, const String& applicationName) override;
  void SendPassword(const String& password) override;
  void SendCryptPassword(const String& password) override;
  void SendMD5Password(const String& user, const String& password) override;
  void AuthenticateSASL(const String& user, const String& password, bool channelBinding) override;
  // The server certificate's hash for channel binding (tls-server-end-point).
  TBytes ServerCertificateHash();
  void AuthenticateSSPI() override;
  void AuthenticateSASLRequest(const String& user, const String& password) override;
  void ReadRowDescription() override;
  void ReadParameterDescription();
  void ReadNotification() override;
  void ReadDataRow(TPgSQLStatement& statement, Integer row, TPgReadValueProc callback, void* callbackObject,
                   void* data) override;
  void ReadCopyInResponse();

 private:
  // Checks a message's length against its type and marks where it ends.
  Integer ReadLengthOf(char type);
  // A DataRow's length, as ReadLengthOf('D') takes it, then its column count.
  Integer ReadDataRowHead();
  // Skips what a reader left of the current message; raises when it read past it.
  void EndOfMessage();
  // Bytes of the current message not read yet.
  Int64 MessageRemaining() const;
  // The body of the next Authentication message: its length after the request code.
  Integer ReadAuthenticationReply();
  // Sends the answer as a password message; the answer and the sent bytes are zeroed after.
  void SendPasswordMessage(String&& answer);
  // Names the statement and its portal; with named false the statement is the unnamed one.
  void NameStatement(TPgSQLStatement& statement, bool named = true);
  void CloseNamedStatement(TPgSQLStatement& statement);
  // Writes the closes of the statement and its portal with a Sync whose answer the next read
  // takes; the statement forgets its names.
  void WriteCloseWithNext(TPgSQLStatement& statement);

  char transaction_status_ = 0;
  char message_type_ = 0;
  // The error in hand came in the 2.0 style: one text, no length.
  bool old_style_error_ = false;
};

// Version 2.0 of the protocol: messages without lengths, a fixed-size start-up packet, errors as
// one text, rows with a null bitmap, COPY data as raw lines. There is no extended query.
class TPgSQLProtocol20 : public TPgSQLProtocol {
  HALVOY_CLASS(TPgSQLProtocol20, TPgSQLProtocol)
 public:
  static constexpr Integer kStartupPacketSize = 296;

  TPgSQLProtocol20() = default;

  bool IsVersionClass() const override { return true; }
  // An empty query; its reply is read when wait is set.
  void Sync(bool wait) override;
  void CallFunction(Integer functionOID, const TPgSQLFuncParams& args, TPgSQLFuncParam& result) override;
  void ReadDataRowToStream(TPgSQLStatement& statement, TPgSQLReadStream& stream) override;
  void EndCopyData() override;
  void EndCopy() override;
  // 2.0 has no way to refuse a COPY from the client: the data is ended, so the rows sent stay.
  void AbandonCopy(const String& reason) override;
  // The UTF-8 bytes of text cut or padded with zero bytes to exactly width bytes.
  void WriteFixedString(const String& text, Integer width);

 protected:
  bool ProcessMessage(char type) override;
  Integer ReadMessageLength() override { return 0; }
  TOwned<EPgError> ReadErrorOrNotice(bool isError, bool useClientEncoding) override;
  void SendStartup(const String& database, const String& user, const String& applicationName) override;
  void SendPassword(const String& password) override;
  void SendCryptPassword(const String& password) override;
  void SendMD5Password(const String& user, const String& password) override;
  void AuthenticateSASL(const String& user, const String& password, bool channelBinding) override;
  void AuthenticateSSPI() override;
  void AuthenticateSASLRequest(const String& user, const String& password) override;
  void ReadRowDescription() override;
  void ReadNotification() override;
  void ReadDataRow(TPgSQLStatement& statement, Integer row, TPgReadValueProc callback, void* callbackObject,
                   void* data) override;

 private:
  // A password packet: the length counting itself, the text and a zero byte; wiped once sent.
  void SendPasswordPacket(String&& answer);
  // The row's null bitmap: a set bit, from the most significant of the first byte on, is a value.
  std::vector<Byte> ReadNullBitmap(const TPgSQLStatement& statement);
  // The byte count of a non-null value; a damaged length raises.
  Integer ReadValueLength();
};

}  // namespace halvoy
