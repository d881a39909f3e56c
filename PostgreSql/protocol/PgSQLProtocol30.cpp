// Version 3.0 of the protocol: framing with checked message lengths, the message readers, the
// password answers, and the extended query with its statement and portal names.
#include <string.h>  // explicit_bzero

#include <cstring>

#include "Common/base/Encoding.h"
#include "Common/crypto/DalHash.h"
#include "Common/vio/DalVioTcpSSL.h"
#include "PostgreSql/PgConsts.h"
#include "PostgreSql/protocol/PgAuth.h"
#include "PostgreSql/protocol/PgSQLNet.h"
#include "PostgreSql/protocol/PgSQLProtocol.h"
#include "platform/rtl/Format.h"

namespace halvoy {

HALVOY_CLASS_IMPL(TPgSQLProtocol30, TPgSQLProtocol)

namespace {

constexpr Integer kProtocolVersion30 = 196608;
// "FATA" read as a length.
constexpr Integer kOldStyleFatal = 0x46415441;

// The shortest and longest length a server message of a type may state (its own four bytes
// included); a fixed-size message has both the same.
struct TLengthRange {
  Integer min;
  Integer max;
};

TLengthRange AllowedLength(char type) {
  constexpr Integer kShort = TPgSQLProtocol30::kMaxShortMessageLength;
  constexpr Integer kLong = TPgSQLProtocol30::kMaxMessageLength;
  switch (type) {
    case '1':
    case '2':
    case '3':
    case 'n':
    case 's':
    case 'I': return {4, 4};
    case 'Z': return {5, 5};
    case 'K': return {12, 12};
    case 'R': return {8, kShort};
    case 'S': return {6, kShort};
    case 'C': return {5, kShort};
    case 'G': return {7, kShort};
    case 'E':
    case 'N': return {5, kLong};
    case 'A': return {10, kLong};
    case 'D':
    case 'T':
    case 't': return {6, kLong};
    case 'V': return {8, kLong};
    default: return {4, kLong};
  }
}

}  // namespace

// ---- Framing ----------------------------------------------------------------------------------

void TPgSQLProtocol30::BeginMessage(char type) {
  net_->WriteMessageType(type);
  net_->BeginMessageLength();
}

void TPgSQLProtocol30::EndMessage() { net_->EndMessageLength(true); }

Integer TPgSQLProtocol30::ReadMessageLength() { return ReadLengthOf(message_type_); }

Integer TPgSQLProtocol30::ReadLengthOf(char type) {
  message_type_ = type;
  old_style_error_ = false;
  const Integer length = net_->ReadInt32();
  if (type == 'E' && length == kOldStyleFatal) {
    // A server answering in the 2.0 style: one zero-terminated text with no length.
    old_style_error_ = true;
    net_->SetReadLimit(TPgSQLNet::kNoReadLimit);
    return 0;
  }
  const TLengthRange range = AllowedLength(type);
  if (length < range.min || length > range.max) {
    RaiseProtocolError(Format(SPgBadMessageLength, {length, String(1, type)}));
  }
  net_->SetReadLimit(net_->ReadOffset() + length - 4);
  return length;
}

Integer TPgSQLProtocol30::ReadDataRowHead() {
  // Every row comes this way: its six bytes read where they lie in the read buffer, without a
  // call for each number. Anything else (a length out of range included) goes the general way.
  if (const Byte* head = net_->PeekBuffered(6)) {
    const auto length = static_cast<Integer>((Cardinal{head[0]} << 24) | (Cardinal{head[1]} << 16) |
                                             (Cardinal{head[2]} << 8) | head[3]);
    const TLengthRange range = AllowedLength('D');
    if (length >= range.min && length <= range.max) {
      message_type_ = 'D';
      old_style_error_ = false;
      net_->SkipBuffered(6);
      net_->SetReadLimit(net_->ReadOffset() + length - 6);
      return static_cast<Integer>((Cardinal{head[4]} << 8) | head[5]);
    }
  }
  ReadLengthOf('D');
  return net_->ReadWord();
}

Int64 TPgSQLProtocol30::MessageRemaining() const { return net_->ReadLimit() - net_->ReadOffset(); }

void TPgSQLProtocol30::EndOfMessage() {
  if (net_->ReadLimit() == TPgSQLNet::kNoReadLimit) return;
  const Int64 left = MessageRemaining();
  if (left < 0) RaiseProtocolError(Format(SPgBadMessageLength, {0, String(1, message_type_)}));
  // What a reader did not take (fields a later server adds) is passed over, so the next type byte
  // is read where it is.
  net_->Skip(left);
}

bool TPgSQLProtocol30::TakeNextDataRow() {
  // Anything the loop must see first (replies owed, a transport gone) leaves the row to it.
  if (state_ != psFetching || deferred_replies_ > 0 || active_statement_ == nullptr || net_->Vio() == nullptr)
    return false;
  const Byte* next = net_->PeekBuffered(1);
  if (next == nullptr || *next != 'D') return false;
  net_->SkipBuffered(1);
  // As ProcessMessage takes a DataRow.
  SetProtocolState(psFetching);
  return true;
}

bool TPgSQLProtocol30::ProcessMessage(char type) {
  bool goOn = true;
  switch (type) {
    case 'D':
      // The row is read later by ReadDataRow, which reads its length.
      if (active_statement_ == nullptr) RaiseProtocolError(String(SPgUnexpectedServerResponse) + " : D");
      SetProtocolState(psFetching);
      return false;
    case 'V':
      if (state_ != psCallingFunction) RaiseProtocolError(String(SPgUnexpectedServerResponse) + " : V");
      SetProtocolState(psFunctionResult);
      return false;
    case 'R':
      // The caller reads the request after its length.
      if (state_ != psAuthenticating) RaiseProtocolError(String(SPgUnexpectedServerResponse) + " : R");
      ReadLengthOf('R');
      return true;
    case 'A':
    case 'C':
    case 'E':
    case 'G':
    case 'I':
    case 'K':
    case 'N':
    case 'S':
    case 'T':
    case 'Z':
    case 'n':
    case 's':
    case '1':
    case '2':
    case '3':
    case 't': break;
    default: RaiseProtocolError(String(SPgUnexpectedServerResponse) + " : " + String(1, type));
  }
  ReadLengthOf(type);
  if (implicit_ == itOpen && (type == 'C' || type == 's' || type == 'E')) return EndImplicitReply(type);
  switch (type) {
    case 'Z':
      transaction_status_ = static_cast<char>(net_->ReadByte());
      if (transaction_status_ == 'I') ++idle_reports_;
      SetProtocolState(psReady);
      goOn = false;
      break;
    case 'G':
      ReadCopyInResponse();
      SetProtocolState(psCopyIn);
      goOn = false;
      break;
    case 'n': goOn = false; break;
    case 's':
      SetProtocolState(psReady, active_statement_);
      goOn = active_statement_ == nullptr || !active_statement_->SimpleQueryExecuted;
      break;
    case '1':
    case '2': goOn = false; break;
    case '3': break;
    case 't': ReadParameterDescription(); break;
    case 'T':
      if (active_statement_ == nullptr) RaiseProtocolError(String(SPgUnexpectedServerResponse) + " : T");
      [[fallthrough]];
    default: goOn = TPgSQLProtocol::ProcessMessage(type);
  }
  EndOfMessage();
  return goOn;
}

bool TPgSQLProtocol30::EndImplicitReply(char type) {
  // The reply to messages ended by a Flush: no ReadyForQuery comes until a Sync is sent.
  if (type == 'E') {
    const bool goOn = TPgSQLProtocol::ProcessMessage(type);
    EndOfMessage();
    // The server skips what comes until a Sync, whose ReadyForQuery ends this reply. A session
    // the server ends has no transaction left: the rollback then meets the lost session as
    // after a BEGIN.
    implicit_ = goOn ? itFailed : itNone;
    if (goOn) {
      WriteSync();
      net_->Flush();
    }
    return goOn;
  }
  // A result without columns is refused after it ran: what it changed must be rolled back, so it
  // keeps its transaction as a portal that suspends does, as does one whose rows need it.
  if (type == 'C' && active_statement_ != nullptr && !active_statement_->Fields.empty() &&
      !active_statement_->KeepsTransaction) {
    TPgSQLProtocol::ProcessMessage(type);
    EndOfMessage();
    // Read to its end: the Sync commits at once, its answer is read as a deferred COMMIT's.
    WriteSync();
    ++deferred_replies_;
    deferred_commit_at_ = deferred_replies_;
    implicit_ = itEnded;
    // The portal goes with the transaction, and the statement was the unnamed one.
    active_statement_->StatementID.clear();
    active_statement_->StatementName.clear();
    active_statement_->PortalName.clear();
    SetProtocolState(psReady);
  } else {
    if (type == 'C') TPgSQLProtocol::ProcessMessage(type);
    EndOfMessage();
    // More rows wait in the portal: a BEGIN makes the transaction a block, which keeps it.
    BeginMessage('Q');
    net_->WriteEncodedCString("BEGIN");
    EndMessage();
    ++deferred_replies_;
    deferred_reported_at_ = deferred_replies_;
    implicit_ = itBegun;
    SetProtocolState(psReady, active_statement_);
  }
  net_->Flush();
  return false;
}

// ---- Readers ----------------------------------------------------------------------------------

TOwned<EPgError> TPgSQLProtocol30::ReadErrorOrNotice(bool isError, bool useClientEncoding) {
  const TMessagesEncodingScope scope(*this, useClientEncoding);
  bool known = false;
  TPgSeverity severity = psError;
  if (old_style_error_) {
    if (isError) state_ = psErrorState;
    return ErrorFromText("FATA" + net_->ReadString());
  }
  String state, message, detail, hint, where, file, routine;
  Integer position = 0;
  Integer line = 0;
  // The S word follows the server's message language; V, when the server sends it, never does,
  // so a FATAL in another language still ends the reply.
  bool fromV = false;
  for (;;) {
    const char field = static_cast<char>(net_->ReadByte());
    if (field == 0) break;
    const String value = net_->ReadString();
    switch (field) {
      case 'S':
        if (!fromV) severity = SeverityOf(value, known);
        break;
      case 'V': {
        bool knownV = false;
        const TPgSeverity unlocalised = SeverityOf(value, knownV);
        if (knownV) {
          severity = unlocalised;
          known = fromV = true;
        }
        break;
      }
      case 'C':
        state = value;
        if (!known && state == "28000") {
          severity = psFatal;
          known = true;
        }
        break;
      case 'M': message = value; break;
      case 'D': detail = value; break;
      case 'H': hint = value; break;
      case 'P': position = std::atoi(value.c_str()); break;
      case 'W': where = value; break;
      case 'F': file = value; break;
      case 'L': line = std::atoi(value.c_str()); break;
      case 'R': routine = value; break;
      default: break;
    }
  }
  if (isError) state_ = psErrorState;
  return MakeOwned<EPgError>(
      EPgError::CreateFull(severity, line, position, routine, file, where, hint, detail, message, state));
}

namespace {

// Each column's description where the message lies, when all of it is there and every name is
// plain ASCII text, into a column list of the right length; the bytes taken, or -1 when a column
// was not read so (the general reader then reads the message again from its start).
Integer ReadColumnsInPlace(const Byte* message, Int64 size, TPgSQLItemDescs& columns) {
  const auto be16 = [](const Byte* at) { return static_cast<Word>((at[0] << 8) | at[1]); };
  const auto be32 = [](const Byte* at) {
    return (Cardinal{at[0]} << 24) | (Cardinal{at[1]} << 16) | (Cardinal{at[2]} << 8) | at[3];
  };
  constexpr Int64 kFixedSize = 18;  // the six numbers after the name
  const Byte* at = message;
  const Byte* const end = message + size;
  for (TPgSQLItemDesc& column : columns) {
    const auto* zero = static_cast<const Byte*>(std::memchr(at, 0, static_cast<std::size_t>(end - at)));
    if (zero == nullptr || end - zero - 1 < kFixedSize) return -1;
    const auto length = static_cast<Integer>(zero - at);
    if (!PlainAscii(at, length)) return -1;
    column.Name.assign(reinterpret_cast<const char*>(at), static_cast<std::size_t>(length));
    at = zero + 1;
    column.TableOID = be32(at);
    column.ColumnNumber = static_cast<SmallInt>(be16(at + 4));
    column.TypeOID = be32(at + 6);
    column.TypeSize = static_cast<SmallInt>(be16(at + 10));
    column.TypeModifier = static_cast<Integer>(be32(at + 12));
    column.FormatCode = static_cast<SmallInt>(be16(at + 16));
    // What the command works out later starts afresh, as in a new column.
    column.TypeName.clear();
    column.TypeNamespace.clear();
    column.DataType = 0;
    column.SubDataType = 0;
    column.Size = 0;
    column.Scale = 0;
    at += kFixedSize;
  }
  return static_cast<Integer>(at - message);
}

}  // namespace

void TPgSQLProtocol30::ReadRowDescription() {
  TPgSQLStatement& statement = *active_statement_;
  const Integer count = net_->ReadWord();
  // Each description takes at least 19 bytes: a count beyond that is a damaged message.
  const Int64 rest = MessageRemaining();
  if (static_cast<Int64>(count) * 19 > rest) RaiseProtocolError(SPgUnexpectedServerResponse);
  statement.TakeSpareColumns(static_cast<std::size_t>(count));
  ++statement.Descriptions;
  // A description is read at every open: where it lies whole in the read buffer its names (plain
  // ASCII read alike in every client encoding the net reads names with) are copied from there,
  // with no text made and no call per number.
  Encoding* encoding = net_->TextEncoding();
  if (rest <= TPgSQLNet::kReadBufferSize &&
      (encoding == Encoding::UTF8() || encoding == Encoding::Default())) {
    if (const Byte* message = net_->PeekBuffered(static_cast<Integer>(rest))) {
      statement.Fields.resize(static_cast<std::size_t>(count));
      const Integer taken = ReadColumnsInPlace(message, rest, statement.Fields);
      if (taken >= 0) {
        net_->SkipBuffered(taken);
        return;
      }
    }
  }
  statement.Fields.assign(count, TPgSQLItemDesc());
  for (TPgSQLItemDesc& field : statement.Fields) {
    field.Name = net_->ReadString();
    field.TableOID = net_->ReadUInt32();
    field.ColumnNumber = net_->ReadInt16();
    field.TypeOID = net_->ReadUInt32();
    field.TypeSize = net_->ReadInt16();
    field.TypeModifier = net_->ReadInt32();
    field.FormatCode = net_->ReadInt16();
  }
}

void TPgSQLProtocol30::ReadParameterDescription() {
  if (active_statement_ == nullptr) RaiseProtocolError(String(SPgUnexpectedServerResponse) + " : t");
  const Integer count = net_->ReadWord();
  if (static_cast<Int64>(count) * 4 > MessageRemaining()) RaiseProtocolError(SPgUnexpectedServerResponse);
  active_statement_->Params.assign(count, TPgSQLItemDesc());
  for (TPgSQLItemDesc& param : active_statement_->Params) param.TypeOID = net_->ReadUInt32();
}

void TPgSQLProtocol30::ReadNotification() {
  const Integer processId = net_->ReadInt32();
  const String channel = net_->ReadString();
  const String payload = net_->ReadString();
  if (on_notification_.Assigned()) on_notification_(channel, processId, payload);
}

void TPgSQLProtocol30::ReadDataRow(TPgSQLStatement& statement, Integer row, TPgReadValueProc callback,
                                   void* callbackObject, void* data) {
  if (callback == nullptr) {
    ReadLengthOf('D');
  } else {
    const Integer columns = ReadDataRowHead();
    if (columns != statement.FieldCount()) RaiseProtocolError(SPgUnexpectedServerResponse);
    for (Integer column = 0; column < columns; ++column) {
      if (row_reader_ != nullptr) {
        // The row read where it lies, as far as the reader takes it; the rest value by value.
        const auto rest = static_cast<Integer>(MessageRemaining());
        if (const Byte* values = net_->PeekBuffered(rest)) {
          net_->SkipBuffered(row_reader_(callbackObject, values, rest, column, columns, row, data));
          if (column >= columns) break;
        }
      }
      const Integer length = net_->ReadInt32();
      // A value may not reach into the next message.
      if (length < -1 || length > MessageRemaining()) RaiseProtocolError(SPgUnexpectedServerResponse);
      const Int64 end = net_->ReadOffset() + (length > 0 ? length : 0);
      callback(callbackObject, *buffer_provider_, length, column, row, data);
      if (net_->ReadOffset() != end) {
        // A value its reader left part of (a binary value read as text stops at a zero byte): the
        // row is passed over and the next message taken, as after any row, so the close that
        // drains the reply after the error reads it in step instead of waiting for bytes.
        if (net_->ReadOffset() < end) {
          EndOfMessage();
          ReceiveMessages();
        }
        RaiseProtocolError(SPgUnexpectedServerResponse);
      }
    }
  }
  EndOfMessage();
}

void TPgSQLProtocol30::ReadDataRowToStream(TPgSQLStatement& statement, TPgSQLReadStream& stream) {
  // The stream keeps no message framing: a row whose values do not fill its message exactly would
  // put its reader out of step with every row after it, so each length is checked on the way in.
  const Integer columns = ReadDataRowHead();
  if (columns != statement.FieldCount()) RaiseProtocolError(SPgUnexpectedServerResponse);
  const Int64 rest = MessageRemaining();
  // A row whose message lies whole in the read buffer is checked there; one of ordinary size that
  // does not is checked in a copy. Either goes into the stream in one write, not two per value.
  const Byte* row =
      rest <= TPgSQLNet::kReadBufferSize ? net_->PeekBuffered(static_cast<Integer>(rest)) : nullptr;
  const bool inBuffer = row != nullptr;
  if (inBuffer || rest <= TPgSQLReadStream::kRowCopySize) {
    if (!inBuffer) {
      Byte* copy = stream.RowCopy();
      net_->ReadBytes(copy, 0, static_cast<Integer>(rest));
      row = copy;
    }
    const Byte* at = row;
    const Byte* const end = row + rest;
    for (Integer column = 0; column < columns; ++column) {
      if (end - at < 4) RaiseProtocolError(SPgUnexpectedServerResponse);
      const auto length = static_cast<Integer>((Cardinal{at[0]} << 24) | (Cardinal{at[1]} << 16) |
                                               (Cardinal{at[2]} << 8) | at[3]);
      at += 4;
      // A value first, then the rarer empty value or NULL: each way asks only what it needs.
      if (length > 0) {
        if (length > end - at) RaiseProtocolError(SPgUnexpectedServerResponse);
        at += length;
      } else if (length < -1) {
        RaiseProtocolError(SPgUnexpectedServerResponse);
      }
    }
    // Bytes after the last value are passed over, as on the direct path.
    stream.WriteData(row, static_cast<Integer>(at - row));
    if (inBuffer) net_->SkipBuffered(static_cast<Integer>(rest));
    EndOfMessage();
    return;
  }
  for (Integer column = 0; column < columns; ++column) {
    const Integer length = net_->ReadInt32();
    if (length < -1 || length > MessageRemaining()) RaiseProtocolError(SPgUnexpectedServerResponse);
    Byte bytes[4];
    PutBigEndian32(static_cast<Cardinal>(length), bytes, 0);
    stream.WriteData(bytes, 4);
    if (length > 0) stream.WriteFromNet(*this, length);
  }
  EndOfMessage();
}

void TPgSQLProtocol30::ReadCopyInResponse() {
  net_->ReadByte();
  const Integer columns = net_->ReadWord();
  if (static_cast<Int64>(columns) * 2 > MessageRemaining()) RaiseProtocolError(SPgUnexpectedServerResponse);
  net_->Skip(static_cast<Int64>(columns) * 2);
}

// ---- Start-up and authentication --------------------------------------------------------------

void TPgSQLProtocol30::SendStartup(const String& database, const String& user,
                                   const String& applicationName) {
  // Names and values of the start-up packet are UTF-8 whatever the client encoding.
  const auto utf8 = Utf8Of;
  net_->ClearWriteBuffer();
  net_->BeginMessageLength();
  net_->WriteInt32(kProtocolVersion30);
  net_->WriteCString("user");
  net_->WriteCString(utf8(user));
  net_->WriteCString("database");
  net_->WriteCString(utf8(database));
  if (!applicationName.empty()) {
    net_->WriteCString("application_name");
    net_->WriteCString(utf8(applicationName));
  }
  net_->WriteByte(0);
  net_->EndMessageLength(true);
  net_->Flush();
}

void TPgSQLProtocol30::SendPasswordMessage(String&& answer) {
  BeginMessage('p');
  net_->WriteCString(answer);
  EndMessage();
  explicit_bzero(answer.data(), answer.size());
  net_->FlushSecret();
}

void TPgSQLProtocol30::SendPassword(const String& password) {
  EndOfMessage();
  SendPasswordMessage(Utf8Of(password));
}

void TPgSQLProtocol30::SendCryptPassword(const String& password) {
  char salt[2];
  net_->ReadBytes(salt, 0, 2);
  EndOfMessage();
  String utf8 = Utf8Of(password);
  String answer = TUnixCrypt::Crypt(String(salt, 2), utf8);
  explicit_bzero(utf8.data(), utf8.size());
  SendPasswordMessage(std::move(answer));
}

void TPgSQLProtocol30::SendMD5Password(const String& user, const String& password) {
  Byte salt[4];
  net_->ReadBytes(salt, 0, 4);
  EndOfMessage();
  BeginMessage('p');
  net_->WriteCString(MakeMD5Password(Utf8Of(user), Utf8Of(password), salt));
  EndMessage();
  SendMessage();
}

void TPgSQLProtocol30::AuthenticateSSPI() { throw Exception(SPgSSPINotAvailable); }

void TPgSQLProtocol30::AuthenticateSASLRequest(const String& user, const String& password) {
  // The mechanisms are read to the empty name that ends the list, within the message, however
  // the bytes arrived.
  bool plain = false;
  bool plus = false;
  for (;;) {
    const String name = net_->ReadString();
    if (name.empty()) break;
    if (name == "SCRAM-SHA-256") plain = true;
    if (name == "SCRAM-SHA-256-PLUS") plus = true;
  }
  EndOfMessage();
  // Channel binding needs the TLS transport; over plain TCP the mechanism goes without it.
  if (!plain && !plus) RaiseProtocolError(SPgUnknownAuthMethod);
  const auto* tls = dynamic_cast<const TDalVioTcpSSL*>(net_->Vio());
  AuthenticateSASL(user, password, plus && tls != nullptr && tls->Secure());
}

TBytes TPgSQLProtocol30::ServerCertificateHash() {
  auto* tls = dynamic_cast<TDalVioTcpSSL*>(net_->Vio());
  if (tls == nullptr || !tls->Secure()) throw Exception(SPgChannelBindingNotAvailable);
  try {
    // tls-server-end-point: the certificate's own signature digest, MD5 and SHA-1 raised to SHA-256.
    return tls->PeerCertificateDigest(ChannelBindingDigestName(tls->PeerSignatureDigest()));
  } catch (const Exception&) {
    throw Exception(SPgAuthenticationFailed);
  }
}

Integer TPgSQLProtocol30::ReadAuthenticationReply() {
  ReceiveMessages('R');
  const Integer code = net_->ReadInt32();
  (void)code;
  return static_cast<Integer>(MessageRemaining());
}

void TPgSQLProtocol30::AuthenticateSASL(const String& user, const String& password, bool channelBinding) {
  (void)user;
  TPgScram scram = channelBinding ? TPgScram(String(), Utf8Of(password), ServerCertificateHash())
                                  : TPgScram(String(), Utf8Of(password));
  const String header = scram.Gs2Header();
  const String bare = scram.ClientFirstBare();
  const String mechanism = scram.Mechanism();
  net_->WriteMessageType('p');
  net_->WriteInt32(static_cast<Integer>(header.size() + bare.size() + mechanism.size() + 9));
  net_->WriteCString(mechanism);
  net_->WriteInt32(static_cast<Integer>(header.size() + bare.size()));
  net_->WriteBuffer(header.data(), 0, static_cast<Integer>(header.size()));
  net_->WriteBuffer(bare.data(), 0, static_cast<Integer>(bare.size()));
  net_->Flush();

  String serverFirst(ReadAuthenticationReply(), '\0');
  net_->ReadBytes(serverFirst.data(), 0, static_cast<Integer>(serverFirst.size()));
  EndOfMessage();
  const String clientFinal = scram.ClientFinal(serverFirst);
  net_->WriteMessageType('p');
  net_->WriteInt32(static_cast<Integer>(clientFinal.size() + 4));
  net_->WriteBuffer(clientFinal.data(), 0, static_cast<Integer>(clientFinal.size()));
  net_->Flush();

  String serverFinal(ReadAuthenticationReply(), '\0');
  net_->ReadBytes(serverFinal.data(), 0, static_cast<Integer>(serverFinal.size()));
  EndOfMessage();
  scram.VerifyServerFinal(serverFinal);
}

// ---- Writers ----------------------------------------------------------------------------------

void TPgSQLProtocol30::WriteParse(const String& statementName, const String& query,
                                  const std::vector<Integer>& paramTypes) {
  // Encoded first, so a refused text leaves no half message to go out with the next one; one
  // written as it is (plain ASCII) has nothing to refuse and is not copied.
  const bool asItIs = net_->SameBytesEncoded(query);
  const String text = asItIs ? String() : net_->EncodedString(query);
  BeginMessage('P');
  net_->WriteEncodedCString(statementName);
  net_->WriteCString(asItIs ? std::string_view(query) : std::string_view(text));
  net_->WriteInt16(static_cast<SmallInt>(paramTypes.size()));
  for (const Integer oid : paramTypes) net_->WriteInt32(oid);
  EndMessage();
}

void TPgSQLProtocol30::WriteDescribeStatement(const String& name) {
  BeginMessage('D');
  net_->WriteByte('S');
  net_->WriteEncodedCString(name);
  EndMessage();
}

void TPgSQLProtocol30::WriteDescribePortal(const String& name) {
  BeginMessage('D');
  net_->WriteByte('P');
  net_->WriteEncodedCString(name);
  EndMessage();
}

void TPgSQLProtocol30::WriteFormatCodes(const TPgSQLItemDescs& descs) {
  bool allBinary = true;
  for (const TPgSQLItemDesc& desc : descs) allBinary = allBinary && desc.FormatCode == 1;
  if (allBinary) {
    net_->WriteInt16(1);
    net_->WriteInt16(1);
    return;
  }
  net_->WriteInt16(static_cast<SmallInt>(descs.size()));
  for (const TPgSQLItemDesc& desc : descs) net_->WriteInt16(desc.FormatCode);
}

void TPgSQLProtocol30::WriteBind(const String& statementName, const String& portalName,
                                 TPgWriteValueProc writer, void* writerData, const TPgSQLItemDescs& params,
                                 const TPgSQLItemDescs& fields) {
  BeginMessage('B');
  try {
    net_->WriteEncodedCString(portalName);
    net_->WriteEncodedCString(statementName);
    WriteFormatCodes(params);
    net_->WriteInt16(static_cast<SmallInt>(params.size()));
    for (std::size_t i = 0; i < params.size(); ++i)
      writer(writerData, *net_, static_cast<Integer>(i), params[i]);
    WriteFormatCodes(fields);
  } catch (...) {
    // Nothing half-built may reach the server with the next flush.
    net_->ClearWriteBuffer();
    throw;
  }
  EndMessage();
}

void TPgSQLProtocol30::WriteExecute(const String& portal, Integer rowLimit) {
  BeginMessage('E');
  net_->WriteEncodedCString(portal);
  net_->WriteInt32(rowLimit);
  EndMessage();
}

void TPgSQLProtocol30::WriteClosePortal(const String& name) {
  BeginMessage('C');
  net_->WriteByte('P');
  net_->WriteEncodedCString(name);
  EndMessage();
}

void TPgSQLProtocol30::WriteCloseStatement(const String& name) {
  BeginMessage('C');
  net_->WriteByte('S');
  net_->WriteEncodedCString(name);
  EndMessage();
}

void TPgSQLProtocol30::WriteSync() {
  net_->WriteByte('S');
  net_->WriteInt32(4);
}

void TPgSQLProtocol30::WriteFlush() {
  net_->WriteByte('H');
  net_->WriteInt32(4);
}

void TPgSQLProtocol30::SendSyncAndWait() {
  WriteSync();
  net_->Flush();
  ReceiveMessages();
}

void TPgSQLProtocol30::SendFlushAndWait() {
  WriteFlush();
  net_->Flush();
  ReceiveMessages();
}

// ---- Statements -------------------------------------------------------------------------------

void TPgSQLProtocol30::NameStatement(TPgSQLStatement& statement, bool named) {
  AssignStatementID(statement.StatementID);
  if (named)
    statement.StatementName.assign("PRSTMT").append(statement.StatementID);
  else
    statement.StatementName.clear();
  const Byte kind = statement.ParsedKind;
  if (kind == kPgKindInsert || kind == kPgKindUpdate || kind == kPgKindDelete)
    statement.PortalName.clear();
  else
    statement.PortalName.assign("PORTAL").append(statement.StatementID);
}

void TPgSQLProtocol30::CloseNamedStatement(TPgSQLStatement& statement) {
  if (!reduced_protocol_) {
    WriteClosePortal(statement.PortalName);
    WriteCloseStatement(statement.StatementName);
  }
  SendSyncAndWait();
  statement.StatementID.clear();
  statement.StatementName.clear();
  statement.PortalName.clear();
}

void TPgSQLProtocol30::PrepareStatement(TPgSQLStatement& statement, const String& sql,
                                        const std::vector<Integer>& paramTypes, Byte parsedKind) {
  Assert(statement.StatementID.empty(), "Statement is already prepared");
  SetProtocolState(psPreparing, &statement);
  statement.SimpleQueryExecuted = false;
  statement.FinalSQL = parsedKind == kPgKindCursor ? "FETCH ALL FROM " + sql : sql;
  statement.ParamTypes = paramTypes;
  statement.ParsedKind = parsedKind;
  try {
    NameStatement(statement);
    WriteParse(statement.StatementName, statement.FinalSQL, paramTypes);
    WriteDescribeStatement(statement.StatementName);
    const bool rows =
        parsedKind == kPgKindSelect || parsedKind == kPgKindCursor || parsedKind == kPgKindSelectFunction;
    if (rows && !reduced_protocol_) {
      // Described only: parsed again at each execution.
      WriteClosePortal(statement.PortalName);
      WriteCloseStatement(statement.StatementName);
    }
    SendSyncAndWait();
    ReceiveMessages();
    ReceiveMessages();
    if (rows && !reduced_protocol_) {
      statement.StatementID.clear();
      statement.StatementName.clear();
      statement.PortalName.clear();
    }
  } catch (...) {
    CloseCursor(statement);
    SetProtocolState(psReady);
    throw;
  }
  statement.Prepared = true;
  SetProtocolState(psReady);
}

void TPgSQLProtocol30::UnprepareStatement(TPgSQLStatement& statement) {
  statement.Prepared = false;
  if (statement.SimpleQueryExecuted || statement.StatementID.empty()) return;
  try {
    CloseNamedStatement(statement);
  } catch (const Exception&) {
    // The names go with the session anyway.
    statement.StatementID.clear();
    statement.StatementName.clear();
    statement.PortalName.clear();
  }
}

void TPgSQLProtocol30::UnprepareStatementWithNext(TPgSQLStatement& statement) {
  if (reduced_protocol_ || state_ != psReady) {
    UnprepareStatement(statement);
    return;
  }
  statement.Prepared = false;
  if (statement.SimpleQueryExecuted || statement.StatementID.empty()) return;
  WriteCloseWithNext(statement);
}

void TPgSQLProtocol30::WriteCloseWithNext(TPgSQLStatement& statement) {
  WriteClosePortal(statement.PortalName);
  WriteCloseStatement(statement.StatementName);
  WriteSync();
  ++deferred_replies_;
  statement.StatementID.clear();
  statement.StatementName.clear();
  statement.PortalName.clear();
}

bool TPgSQLProtocol30::WriteQueryWithNext(const String& sql) {
  if (reduced_protocol_ || state_ != psReady) return false;
  const String text = net_->EncodedString(sql);
  BeginMessage('Q');
  net_->WriteCString(text);
  EndMessage();
  ++deferred_replies_;
  deferred_reported_at_ = deferred_replies_;
  return true;
}

bool TPgSQLProtocol30::WriteCommitWithNext() {
  if (reduced_protocol_ || state_ != psReady || CommitUnread()) return false;
  const String text = net_->EncodedString("COMMIT");
  BeginMessage('Q');
  net_->WriteCString(text);
  EndMessage();
  ++deferred_replies_;
  deferred_commit_at_ = deferred_replies_;
  net_->Flush();
  return true;
}

bool TPgSQLProtocol30::ArmImplicitTransaction() {
  if (reduced_protocol_ || state_ != psReady || implicit_ != itNone) return false;
  implicit_ = itArmed;
  return true;
}

void TPgSQLProtocol30::BindStatement(TPgSQLStatement& statement, TPgWriteValueProc writer, void* writerData) {
  WriteClosePortal(statement.PortalName);
  WriteBind(statement.StatementName, statement.PortalName, writer, writerData, statement.Params,
            statement.Fields);
  SendSyncAndWait();
  ReceiveMessages();
}

void TPgSQLProtocol30::ExecutePortal(TPgSQLStatement& statement) {
  SetProtocolState(psExecuting, &statement);
  WriteExecute(statement.PortalName, statement.FetchSize + statement.PrefetchSize);
  SendSyncAndWait();
}

void TPgSQLProtocol30::BindAndExecute(TPgSQLStatement& statement, bool parseAgain, TPgWriteValueProc writer,
                                      void* writerData) {
  const TPgSQLItemDescs savedFields = statement.Fields;
  if (!parseAgain && !statement.PortalName.empty() && !reduced_protocol_)
    WriteClosePortal(statement.PortalName);
  SetProtocolState(psExecuting, &statement);
  statement.SimpleQueryExecuted = false;
  if (parseAgain) {
    NameStatement(statement);
    WriteParse(statement.StatementName, statement.FinalSQL, statement.ParamTypes);
    WriteDescribeStatement(statement.StatementName);
  }
  WriteBind(statement.StatementName, statement.PortalName, writer, writerData, statement.Params, savedFields);
  WriteExecute(statement.PortalName, statement.FetchSize + statement.PrefetchSize);
  SendSyncAndWait();
  if (parseAgain) {
    ReceiveMessages();
    // The new RowDescription does not replace the column formats the caller chose.
    statement.Fields = savedFields;
    ReceiveMessages();
  }
  if (state_ != psReady) ReceiveMessages();
}

void TPgSQLProtocol30::ExecuteDescribing(TPgSQLStatement& statement, const String& sql, Byte parsedKind) {
  Assert(statement.StatementID.empty(), "Statement is already prepared");
  SetProtocolState(psExecuting, &statement);
  statement.SimpleQueryExecuted = false;
  statement.FinalSQL = sql;
  statement.ParamTypes.clear();
  statement.ParsedKind = parsedKind;
  statement.Params.clear();
  statement.Fields.clear();
  const bool implicit = implicit_ == itArmed;
  try {
    // In the implicit transaction the statement is the unnamed one: nothing to close after it.
    // The portal keeps its name, as a BEGIN sent after it would drop an unnamed one.
    NameStatement(statement, !implicit);
    WriteParse(statement.StatementName, statement.FinalSQL, statement.ParamTypes);
    // No parameters, and no result formats: every column comes in text.
    BeginMessage('B');
    net_->WriteEncodedCString(statement.PortalName);
    net_->WriteEncodedCString(statement.StatementName);
    net_->WriteInt16(0);
    net_->WriteInt16(0);
    net_->WriteInt16(0);
    EndMessage();
    WriteDescribePortal(statement.PortalName);
    WriteExecute(statement.PortalName, statement.FetchSize + statement.PrefetchSize);
    // ParseComplete, BindComplete, then the description (or NoData) and the first rows.
    if (implicit) {
      WriteFlush();
      try {
        // Answers sent ahead are read first: their command tags do not end this reply.
        if (deferred_replies_ > 0) ReadDeferredReplies();
        net_->Flush();
      } catch (...) {
        // Lost with the statement sent, or part of it: armed, the give-back would take it for
        // unsent and keep the session. Disarmed, the rollback meets the loss as after a BEGIN.
        implicit_ = itNone;
        throw;
      }
      implicit_ = itOpen;
      ReceiveMessages();
    } else {
      SendSyncAndWait();
    }
    ReceiveMessages();
    if (state_ != psReady) ReceiveMessages();
    if (state_ != psReady && state_ != psFetching) ReceiveMessages();
  } catch (...) {
    // What the server parsed before the error is closed with the next message; a session that
    // failed has nothing left to close, nor has an implicit transaction, which ended with it.
    if (state_ == psReady && !reduced_protocol_ && !implicit) {
      WriteCloseWithNext(statement);
    } else {
      statement.StatementID.clear();
      statement.StatementName.clear();
      statement.PortalName.clear();
    }
    statement.Fields.clear();
    SetProtocolState(psReady);
    throw;
  }
  statement.Prepared = true;
}

Integer TPgSQLProtocol30::FetchRows(TPgSQLStatement& statement, Integer rowLimit, TPgReadValueProc callback,
                                    void* callbackObject, void* data, Integer firstRow) {
  const Integer row =
      TPgSQLProtocol::FetchRows(statement, rowLimit, callback, callbackObject, data, firstRow);
  if (statement.NoData && !statement.StatementID.empty() && !statement.SimpleQueryExecuted) {
    if (state_ != psReady) ReceiveMessages();
    // Read to its end, the statement is closed with whatever is sent next (the spare session's
    // COMMIT, or the next statement): no round trip of its own.
    if (reduced_protocol_)
      CloseNamedStatement(statement);
    else
      WriteCloseWithNext(statement);
  }
  return row;
}

void TPgSQLProtocol30::CloseCursor(TPgSQLStatement& statement) {
  if (statement.SimpleQueryExecuted) TPgSQLProtocol::CloseCursor(statement);
}

void TPgSQLProtocol30::Sync(bool wait) {
  reader_->WaitForStop();
  WriteSync();
  net_->Flush();
  if (wait) ReceiveMessages();
}

TPgSQLNet* TPgSQLProtocol30::BeginCopyData() {
  TPgSQLNet* net = TPgSQLProtocol::BeginCopyData();
  BeginMessage('d');
  return net;
}

void TPgSQLProtocol30::EndCopyData() {
  TPgSQLProtocol::EndCopyData();
  EndMessage();
  SendMessage();
}

void TPgSQLProtocol30::EndCopy() {
  TPgSQLProtocol::EndCopy();
  const bool simpleQuery = active_statement_ != nullptr && active_statement_->SimpleQueryExecuted;
  net_->WriteByte('c');
  net_->WriteInt32(4);
  SendMessage();
  // A COPY run as a simple query has its own ReadyForQuery; the Sync then earns a second one,
  // which is read here so the next statement does not take it for its own, also when the data
  // was refused.
  try {
    SendSyncAndWait();
  } catch (const EPgError& error) {
    if (simpleQuery && !error.IsFatalError()) ReceiveMessages();
    throw;
  }
  if (simpleQuery) ReceiveMessages();
}

void TPgSQLProtocol30::AbandonCopy(const String& reason) {
  TPgSQLProtocol::EndCopy();
  const bool simpleQuery = active_statement_ != nullptr && active_statement_->SimpleQueryExecuted;
  net_->ClearWriteBuffer();
  BeginMessage('f');
  net_->WriteCString(reason);
  EndMessage();
  SendMessage();
  // The refusal comes back as the COPY's error; only a lost session is raised.
  try {
    SendSyncAndWait();
  } catch (const EPgError& error) {
    if (error.IsFatalError()) throw;
  }
  if (simpleQuery) ReceiveMessages();
}

void TPgSQLProtocol30::CallFunction(Integer functionOID, const TPgSQLFuncParams& args,
                                    TPgSQLFuncParam& result) {
  SetProtocolState(psCallingFunction);
  BeginMessage('F');
  net_->WriteInt32(functionOID);
  net_->WriteInt16(1);
  net_->WriteInt16(1);
  net_->WriteInt16(static_cast<SmallInt>(args.size()));
  WriteFunctionArgs(args);
  net_->WriteInt16(1);
  EndMessage();
  SendFlushAndWait();
  if (state_ != psFunctionResult) RaiseProtocolError(SPgUnexpectedServerResponse);
  ReadLengthOf('V');
  const Integer size = net_->ReadInt32();
  if (size > MessageRemaining()) RaiseProtocolError(SPgUnexpectedServerResponse);
  result.IsNull = size < 0;
  if (result.Kind == TPgSQLFuncParam::fkInteger) {
    if (size == 2) {
      result.IntValue = net_->ReadWord();
    } else if (size == 4) {
      result.IntValue = net_->ReadInt32();
    }
    result.Size = size;
  } else if (size > 0) {
    // The caller's buffer bounds the copy: a larger answer is refused, never written past it.
    if (result.Data == nullptr || size > result.Size) {
      EndOfMessage();
      SetProtocolState(psReady);
      ReceiveMessages();
      throw EPgError(psError, Format(SPgFunctionResultTooLarge, {size, result.Size}));
    }
    net_->ReadBytes(result.Data, 0, size);
    result.Size = size;
  } else {
    result.Size = 0;
  }
  EndOfMessage();
  SetProtocolState(psReady);
  ReceiveMessages();
}

}  // namespace halvoy
