// Version 2.0 of the protocol: server messages carry no length, so each reader takes exactly the
// fields of its message; errors and notices are one text; rows come with a null bitmap.
#include <string.h>  // explicit_bzero

#include "Common/crypto/DalHash.h"
#include "PostgreSql/PgConsts.h"
#include "PostgreSql/protocol/PgAuth.h"
#include "PostgreSql/protocol/PgSQLNet.h"
#include "PostgreSql/protocol/PgSQLProtocol.h"
#include "platform/rtl/Format.h"

namespace halvoy {

// Speaks the older wire format for the shared TPgSQLProtocol machinery. ProcessMessage checks each
// type byte against the current state and passes most messages to the base class, while the
// readers here take the fields in wire order. A row description fills the active statement's
// Fields, and later rows are decoded against them, so the description must come before its rows.
// Reading a byte too many or too few puts every later message out of step, which is why values
// that are not wanted are still read past. The rest covers the start-up packet, password answers,
// function calls, and ending or abandoning a COPY.
HALVOY_CLASS_IMPL(TPgSQLProtocol20, TPgSQLProtocol)

namespace {

// The major version sits in the high 16 bits: 2 * 65536 = 131072.
constexpr Integer kProtocolVersion20 = 131072;

}  // namespace

// ---- Messages ---------------------------------------------------------------------------------

bool TPgSQLProtocol20::ProcessMessage(char type) {
  // Returning false ends the caller's receive loop and true lets it read on. The state checks come
  // before any field is read, so a message that does not fit the state is refused at its type
  // byte.
  switch (type) {
    case 'I':
      // The empty text's zero byte and the ReadyForQuery behind it: an empty query is no error.
      net_->ReadByte();
      if (net_->ReadByte() != 'Z') RaiseProtocolError(String(SPgUnexpectedServerResponse) + " : I");
      // The ReadyForQuery was consumed just above and will not reach its own case, so the ready
      // state has to be set here.
      SetProtocolState(psReady);
      return false;
    // The name is dropped, but it must be read to bring the next type byte to the front.
    case 'P': net_->ReadString(); return true;
    case 'R':
      // The caller reads the request code.
      if (state_ != psAuthenticating) RaiseProtocolError(String(SPgUnexpectedServerResponse) + " : R");
      return true;
    case 'T':
      if (active_statement_ == nullptr) RaiseProtocolError(String(SPgUnexpectedServerResponse) + " : T");
      return TPgSQLProtocol::ProcessMessage(type);
    case 'D':
      if (active_statement_ == nullptr) RaiseProtocolError(String(SPgUnexpectedServerResponse) + " : D");
      return TPgSQLProtocol::ProcessMessage(type);
    case 'V':
      if (state_ != psCallingFunction) RaiseProtocolError(String(SPgUnexpectedServerResponse) + " : V");
      return TPgSQLProtocol::ProcessMessage(type);
    case 'A':
    case 'C':
    case 'E':
    case 'G':
    case 'K':
    case 'N':
    case 'Z': return TPgSQLProtocol::ProcessMessage(type);
    // The 3.0 messages (and binary rows, which no statement of ours asks for) do not occur.
    default: RaiseProtocolError(String(SPgUnexpectedServerResponse) + " : " + String(1, type));
  }
}

// The encoding scope has to be open before the text is read, as it governs how the text is
// decoded. A notice leaves the state as it was; only an error moves it to psErrorState.
TOwned<EPgError> TPgSQLProtocol20::ReadErrorOrNotice(bool isError, bool useClientEncoding) {
  const TMessagesEncodingScope scope(*this, useClientEncoding);
  TOwned<EPgError> error = ErrorFromText(net_->ReadString());
  if (isError) state_ = psErrorState;
  return error;
}

// Replaces the statement's columns and counts the description. Rows carry no column count of their
// own, so the size of their null bitmap and the number of values read both rest on what is stored
// here.
void TPgSQLProtocol20::ReadRowDescription() {
  Assert(active_statement_ != nullptr, SPgNoActiveStatement);
  TPgSQLStatement& statement = *active_statement_;
  const Integer count = net_->ReadWord();
  statement.Fields.assign(count, TPgSQLItemDesc());
  ++statement.Descriptions;
  for (TPgSQLItemDesc& field : statement.Fields) {
    field.Name = net_->ReadString();
    field.TypeOID = net_->ReadUInt32();
    field.TypeSize = net_->ReadInt16();
    field.TypeModifier = net_->ReadInt32();
  }
}

// All fields are read even when no handler is assigned, to keep the stream in step. This version
// sends no payload, so the handler gets an empty one.
void TPgSQLProtocol20::ReadNotification() {
  const Integer processId = net_->ReadInt32();
  const String channel = net_->ReadString();
  if (on_notification_.Assigned()) on_notification_(channel, processId, String());
}

std::vector<Byte> TPgSQLProtocol20::ReadNullBitmap(const TPgSQLStatement& statement) {
  // One bit per column, rounded up to whole bytes: 8 columns take 1 byte, 9 take 2, and a row
  // without columns takes none.
  std::vector<Byte> bitmap(static_cast<std::size_t>((statement.FieldCount() + 7) / 8));
  if (!bitmap.empty()) net_->ReadBytes(bitmap.data(), 0, static_cast<Integer>(bitmap.size()));
  return bitmap;
}

namespace {

// A set bit means a value follows; a clear bit means null. Columns run from the highest bit down:
// column 10 is in byte 1 under the mask 0x80 >> 2 = 0x20.
bool HasValue(const std::vector<Byte>& bitmap, Integer column) {
  return (bitmap[static_cast<std::size_t>(column / 8)] & (0x80 >> (column % 8))) != 0;
}

}  // namespace

Integer TPgSQLProtocol20::ReadValueLength() {
  // The length counts its own four bytes; no value a server keeps is longer than its longest message.
  const Integer length = net_->ReadInt32() - 4;
  // A stated length of 4 is an empty value and 9 is five bytes. A stated 3 would give -1, which
  // the row readers use for null, so it must be refused here.
  if (length < 0 || length > TPgSQLProtocol30::kMaxMessageLength)
    RaiseProtocolError(SPgUnexpectedServerResponse);
  return length;
}

// Hands each value to the callback with its length: -1 for a null, which has no bytes on the wire,
// and 0 for an empty value. Without a callback the row is discarded, but still value by value,
// since only the lengths inside it tell where it ends.
void TPgSQLProtocol20::ReadDataRow(TPgSQLStatement& statement, Integer row, TPgReadValueProc callback,
                                   void* callbackObject, void* data) {
  const std::vector<Byte> bitmap = ReadNullBitmap(statement);
  for (Integer column = 0; column < statement.FieldCount(); ++column) {
    Integer length = -1;
    if (HasValue(bitmap, column)) {
      length = ReadValueLength();
    }
    if (callback == nullptr) {
      if (length > 0) net_->Skip(length);
      continue;
    }
    const Int64 end = net_->ReadOffset() + (length > 0 ? length : 0);
    callback(callbackObject, *buffer_provider_, length, column, row, data);
    // Without lengths to resynchronise on, a reader that took more or less breaks every later message.
    if (net_->ReadOffset() != end) RaiseProtocolError(SPgUnexpectedServerResponse);
  }
}

// Turns the bitmap into explicit lengths. A three-byte value arrives with length 7 and is stored
// as 3 and its bytes; a null is stored as FF FF FF FF, an empty value as four zero bytes.
void TPgSQLProtocol20::ReadDataRowToStream(TPgSQLStatement& statement, TPgSQLReadStream& stream) {
  // The stream holds rows as 3.0 sends them: a length (-1 for a null) before each value.
  const std::vector<Byte> bitmap = ReadNullBitmap(statement);
  for (Integer column = 0; column < statement.FieldCount(); ++column) {
    Integer length = -1;
    if (HasValue(bitmap, column)) {
      length = ReadValueLength();
    }
    Byte bytes[4];
    PutBigEndian32(static_cast<Cardinal>(length), bytes, 0);
    stream.WriteData(bytes, 4);
    if (length > 0) stream.WriteFromNet(*this, length);
  }
}

// ---- Start-up and authentication --------------------------------------------------------------

void TPgSQLProtocol20::WriteFixedString(const String& text, Integer width) {
  // The width counts UTF-8 bytes, not characters. Shorter text is padded with zeros; longer text
  // is cut, and text of exactly the width has no closing zero.
  String bytes = Utf8Of(text);
  bytes.resize(static_cast<std::size_t>(width), '\0');
  net_->WriteBuffer(bytes.data(), 0, width);
}

// The fields have fixed places, so their order and widths must not change: 4 bytes of length, 4 of
// version, then 64 + 32 + 3 * 64, in all 296. The application name has no field here and is
// ignored.
void TPgSQLProtocol20::SendStartup(const String& database, const String& user, const String&) {
  net_->ClearWriteBuffer();
  net_->BeginMessageLength();
  net_->WriteInt32(kProtocolVersion20);
  WriteFixedString(database, 64);
  WriteFixedString(user, 32);
  WriteFixedString(String(), 64);  // options
  WriteFixedString(String(), 64);  // unused
  WriteFixedString(String(), 64);  // tty
  net_->EndMessageLength(true);
  net_->Flush();
}

// The packet has a length but no type byte, so it does not go through BeginMessage. The answer is
// taken by rvalue reference so that the caller's own string is the one wiped.
void TPgSQLProtocol20::SendPasswordPacket(String&& answer) {
  net_->BeginMessageLength();
  net_->WriteCString(answer);
  net_->EndMessageLength(true);
  explicit_bzero(answer.data(), answer.size());
  net_->FlushSecret();
}

void TPgSQLProtocol20::SendPassword(const String& password) { SendPasswordPacket(Utf8Of(password)); }

// The two salt bytes end the authentication request and must be taken before anything is sent. The
// UTF-8 copy of the password is wiped as soon as the hash is made; SendPasswordPacket wipes the
// hash.
void TPgSQLProtocol20::SendCryptPassword(const String& password) {
  char salt[2];
  net_->ReadBytes(salt, 0, 2);
  String utf8 = Utf8Of(password);
  String answer = TUnixCrypt::Crypt(String(salt, 2), utf8);
  explicit_bzero(utf8.data(), utf8.size());
  SendPasswordPacket(std::move(answer));
}

void TPgSQLProtocol20::SendMD5Password(const String& user, const String& password) {
  Byte salt[4];
  net_->ReadBytes(salt, 0, 4);
  SendPasswordPacket(MakeMD5Password(Utf8Of(user), Utf8Of(password), salt));
}

// SASL and SSPI are not offered in this version, so these overrides end the login with an
// unknown-method error.
void TPgSQLProtocol20::AuthenticateSASL(const String&, const String&, bool) {
  RaiseProtocolError(SPgUnknownAuthMethod);
}

void TPgSQLProtocol20::AuthenticateSSPI() { RaiseProtocolError(SPgUnknownAuthMethod); }

void TPgSQLProtocol20::AuthenticateSASLRequest(const String&, const String&) {
  RaiseProtocolError(SPgUnknownAuthMethod);
}

// ---- Sync, function calls and COPY ------------------------------------------------------------

void TPgSQLProtocol20::Sync(bool wait) {
  // This version has no Sync message: an empty query takes its place, and its reply with the
  // ReadyForQuery behind it brings the state back to ready. The reader must have stopped before
  // the connection is used here.
  reader_->WaitForStop();
  TPgSQLStatement statement;
  SendSimpleQuery(statement, String(), wait);
  // The statement goes with this scope: the protocol must not keep pointing at it.
  if (active_statement_ == &statement) {
    active_statement_ = nullptr;
    active_life_.reset();
  }
}

void TPgSQLProtocol20::CallFunction(Integer functionOID, const TPgSQLFuncParams& args,
                                    TPgSQLFuncParam& result) {
  SetProtocolState(psCallingFunction);
  BeginMessage('F');
  net_->WriteCString(" ");
  net_->WriteInt32(functionOID);
  net_->WriteInt32(static_cast<Integer>(args.size()));
  WriteFunctionArgs(args);
  SendMessage();
  ReceiveMessages();
  Assert(state_ == psFunctionResult, SPgUnexpectedServerResponse);
  bool tooLarge = false;
  Integer size = 0;
  // Stays true when the function returns nothing, as then no 'G' comes before the closing '0'.
  result.IsNull = true;
  for (;;) {
    const char code = static_cast<char>(net_->ReadByte());
    if (code == '0') break;
    if (code != 'G') RaiseProtocolError(SPgUnexpectedServerResponse);
    size = net_->ReadInt32();
    result.IsNull = size < 0;
    if (size <= 0) continue;
    if (result.Kind == TPgSQLFuncParam::fkInteger) {
      if (size != 4) RaiseProtocolError(SPgUnexpectedServerResponse);
      result.IntValue = net_->ReadInt32();
      result.Size = size;
    } else if (result.Data == nullptr || size > result.Size) {
      // The caller's buffer bounds the copy: a larger answer is read past, never written.
      net_->Skip(size);
      tooLarge = true;
    } else {
      net_->ReadBytes(result.Data, 0, size);
      result.Size = size;
    }
  }
  // For a byte result Size goes in as the buffer's capacity and comes out as the length received,
  // so a null or empty answer must set it to 0. After an answer that was too large it still holds
  // the capacity, which the error text needs.
  if (result.Kind == TPgSQLFuncParam::fkBytes && !tooLarge && size <= 0) result.Size = 0;
  const Integer bufferSize = result.Size;
  SetProtocolState(psReady);
  ReceiveMessages();
  // Thrown only after the rest of the reply is read, so the connection stays usable. With a
  // 64-byte buffer and a 100-byte answer, 100 bytes are skipped and the error names 100 and 64.
  if (tooLarge) throw EPgError(psError, Format(SPgFunctionResultTooLarge, {size, bufferSize}));
}

// Copy data has no message frame in this version, so there is no length to fill in before sending.
void TPgSQLProtocol20::EndCopyData() {
  TPgSQLProtocol::EndCopyData();
  SendMessage();
}

void TPgSQLProtocol20::EndCopy() {
  TPgSQLProtocol::EndCopy();
  SendMessage();
  ReceiveMessages();
}

void TPgSQLProtocol20::AbandonCopy(const String&) {
  TPgSQLProtocol::EndCopy();
  // Drops data not yet sent, so the end-of-data line is not preceded by part of a row. The reason
  // is not passed on, as this version has no message to carry it.
  net_->ClearWriteBuffer();
  net_->WriteBuffer("\\.\n", 0, 3);
  try {
    EndCopy();
  } catch (const EPgError& error) {
    // An error that leaves the session alive is expected when a COPY is given up and is swallowed;
    // a fatal one must reach the caller.
    if (error.IsFatalError()) throw;
  }
}

}  // namespace halvoy
