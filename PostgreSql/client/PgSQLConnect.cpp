// Opening and closing a session: the transport, the TLS request, the start-up, the
// authentication loop and the cancel request.
#include <pwd.h>
#include <unistd.h>

#include "Common/base/Encoding.h"
#include "Common/vio/DalVioHandler.h"
#include "Common/vio/DalVioHttp.h"
#include "Common/vio/DalVioOptions.h"
#include "Common/vio/DalVioTcp.h"
#include "Common/vio/DalVioTcpSSL.h"
#include "PostgreSql/PgConsts.h"
#include "PostgreSql/protocol/PgSQLNet.h"
#include "PostgreSql/protocol/PgSQLProtocol.h"
#include "platform/rtl/Format.h"

namespace halvoy {

namespace {

constexpr Integer kSSLRequestCode = 80877103;
constexpr Integer kCancelRequestCode = 80877102;
constexpr const char* kUndefinedObjectState = "42704";

bool AsksForTLS(TSSLMode mode) {
  return mode == smRequire || mode == smPrefer || mode == smVerifyCA || mode == smVerifyFull;
}

}  // namespace

TOwned<TDalVio> TPgSQLProtocol::CreateVio() {
  TOwned<TDalVio> vio;
  const bool handler = io_handler_ != nullptr && io_handler_->GetHandlerType() != "ssl";
  if (handler) {
    vio = MakeOwned<TDalVioHandler>(server_, port_, io_handler_, http_options_, proxy_options_, ssl_options_,
                                    nullptr, ip_version_);
  } else if (ssl_mode_ != smDisable) {
    if (io_handler_ != nullptr) {
      vio = MakeOwned<TDalVioHandler>(server_, port_, io_handler_, http_options_, proxy_options_,
                                      ssl_options_, nullptr, ip_version_);
    } else if (http_options_ != nullptr && http_options_->Enabled()) {
      throw EPgError(psError, SPgSSLViaHttp);
    } else {
      vio = CreateTLSVio();
    }
  } else if (http_options_ != nullptr && http_options_->Enabled()) {
    vio = MakeOwned<TDalVioHttp>(io_handler_, ip_version_, port_, server_, proxy_options_, http_options_);
  }
  if (vio == nullptr) vio = MakeOwned<TDalVioTcp>(proxy_options_, String(), server_, port_, ip_version_);
  vio->SetConnectionTimeout(connection_timeout_);
  try {
    vio->Connect();
  } catch (const SocketException& e) {
    String text = vio->LastError();
    Integer code = vio->LastErrorCode();
    if (text.empty()) {
      text = e.Message();
      code = e.ErrorCode();
    }
    throw EPgError(psFatal, text, code);
  }
  return vio;
}

TOwned<TDalVio> TPgSQLProtocol::CreateTLSVio() const {
  const TSSLOptions* options = ssl_options_;
  const String none;
  TOwned<TDalVioTcpSSL> vio;
  try {
    vio = MakeOwned<TDalVioTcpSSL>(server_, port_, ip_version_, options ? options->Cipher() : none, none,
                                   options ? options->CA() : none, options ? options->Cert() : none,
                                   options ? options->Key() : none, proxy_options_);
  } catch (const Exception& e) {
    // OpenSSL could not be loaded.
    throw EPgError(psFatal, e.Message());
  }
  // The verifying modes check the server's certificate against the authorities (and its name).
  if (ssl_mode_ == smVerifyCA || ssl_mode_ == smVerifyFull)
    vio->SetVerification(ssl_mode_ == smVerifyCA ? svCA : svFull,
                         options ? options->ExpectedServerName() : none);
  return vio;
}

void TPgSQLProtocol::RequestSSL(TPgSQLNet& net) {
  net.WriteInt32(8);
  net.WriteInt32(kSSLRequestCode);
  net.Flush();
  const Byte answer = net.ReadByte();
  if (answer == 'S') {
    // Bytes behind the answer came before the handshake, unprotected: someone between us and the
    // server may have put them there.
    if (net.GetReadAvailable() > 0 || (net.Vio() != nullptr && net.Vio()->Buffered() > 0))
      throw EPgError(psFatal, SPgUnencryptedAfterSSLAnswer);
    if (auto* handler = dynamic_cast<TDalVioHandler*>(net.Vio())) {
      handler->SetSecure(true);
      return;
    }
    auto* tls = dynamic_cast<TDalVioTcpSSL*>(net.Vio());
    if (tls == nullptr) throw EPgError(psFatal, SPgTLSNotAvailable);
    try {
      tls->SetSecure(true);
    } catch (const EPgError&) {
      throw;
    } catch (const Exception& e) {
      throw EPgError(psFatal, e.Message());
    }
    return;
  }
  if (ssl_mode_ == smRequire || ssl_mode_ == smVerifyCA || ssl_mode_ == smVerifyFull) {
    throw EPgError(psFatal, SPgSSLNotAllowed);
  }
}

void TPgSQLProtocol::OpenSession(bool retryWithSSL, const String& database, const String& user,
                                 const String& applicationName) {
  net_->SetVio(CreateVio());
  opened_timeout_ = net_->Vio()->GetTimeout();
  // A server that says no to the TLS request answers with one byte; smPrefer then goes on.
  if (retryWithSSL || AsksForTLS(ssl_mode_)) RequestSSL(*net_);
  String name = user;
  if (name.empty()) {
    // The account this process runs as stands in for the logged-on user.
    passwd entry{};
    passwd* found = nullptr;
    char buffer[1024];
    if (getpwuid_r(geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr)
      name = found->pw_name;
  }
  SendStartup(database, name, applicationName);
}

void TPgSQLProtocol::Connect(const String& server, Integer port, Integer connectionTimeout,
                             const String& database, const String& user, const String& password,
                             const String& applicationName, TIPVersion ipVersion) {
  server_ = server;
  port_ = port;
  connection_timeout_ = connectionTimeout;
  ip_version_ = ipVersion;
  bool retryWithSSL = false;
  String appName = applicationName;
  for (;;) {
    pending_error_.reset();
    pending_notices_.reset();
    state_ = psNone;
    try {
      OpenSession(retryWithSSL, database, user, appName);
      Authenticate(user, password);
    } catch (const Exception& e) {
      const auto* pg = dynamic_cast<const EPgError*>(&e);
      if (!retryWithSSL && ssl_mode_ == smAllow && (pg == nullptr || pg->Severity() == psFatal)) {
        retryWithSSL = true;
        continue;
      }
      // A session the server ended without a word: tell the likely cause.
      const bool silent = e.Message().empty() ||
                          (pg != nullptr && pg->ErrorCode() == 0 && e.Message() == SPgConnectionClosed);
      if (!silent) throw;
      String text = SPgForciblyClosed;
      if (database.empty()) text += String(". ") + SPgSpecifyDatabase;
      if (pg != nullptr) throw EPgError(psFatal, text, pg->ErrorCode());
      throw Exception(text);
    }
    if (state_ == psAuthenticated) {
      try {
        ReceiveMessages('K');
      } catch (const EPgError& e) {
        if (e.Severity() == psFatal && e.ErrorCodeText() == kUndefinedObjectState && !appName.empty()) {
          // An older server refuses the application_name start-up parameter.
          appName.clear();
          continue;
        }
        throw;
      }
    }
    break;
  }
  if (!reduced_protocol_) ReceiveMessages('N', true);
  if (!caller_reads_version_) ReadServerVersion();
}

void TPgSQLProtocol::Authenticate(const String& user, const String& password) {
  SetProtocolState(psAuthenticating);
  for (;;) {
    const char type = net_->ReadMessageType();
    if (type == 'E') {
      // Read as a message of the loop would be, in the messages charset.
      net_->SetReadLimit(TPgSQLNet::kNoReadLimit);
      pending_error_.reset();
      ProcessMessage('E');
      const TOwned<EPgError> error = std::move(pending_error_);
      if (error != nullptr) RaiseError(*error);
      RaiseProtocolError(SPgUnexpectedServerResponse);
    }
    if (type != 'R') RaiseProtocolError(SPgUnexpectedServerResponse);
    ProcessMessage('R');
    const Integer code = net_->ReadInt32();
    switch (code) {
      case 0: SetProtocolState(psAuthenticated); return;
      case 3: SendPassword(password); break;
      case 4: SendCryptPassword(password); break;
      case 5: SendMD5Password(user, password); break;
      case 9: AuthenticateSSPI(); break;
      case 10: AuthenticateSASLRequest(user, password); break;
      default: RaiseProtocolError(SPgUnknownAuthMethod);
    }
  }
}

void TPgSQLProtocol::Disconnect() {
  // The reader thread may be in the middle of a reply on this session: it lets go of the
  // connection before the connection goes. Its read may wait on a silent server without limit,
  // so the transport is closed under it first; the session then ends without its goodbye.
  const bool cut = CloseUnderReader();
  reader_->StopReading();
  if (!cut && net_->Vio() != nullptr) {
    try {
      net_->ClearWriteBuffer();
      net_->WriteByte('X');
      net_->WriteInt32(4);
      net_->Flush();
    } catch (const EPgError&) {
      // The session ends whether or not the server heard the goodbye.
    }
  }
  net_->SetVio(nullptr);
  // A reply still being read is cut here: its rows end with an error, not as if they were all (the
  // reader may have stopped between two rows, with nothing failed).
  TPgSQLStatement* active = LiveActiveStatement();
  if (state_ == psFetching && active != nullptr) {
    TPgSQLReadStream& stream = *active->ReadStream;
    if (!stream.LastRow()) stream.EndWithError(MakeOwned<EPgError>(psFatal, SPgConnectionNotOpen));
  }
  state_ = psNone;
  active_statement_ = nullptr;
  active_life_.reset();
}

void TPgSQLProtocol::SendCancelRequest() {
  TPgSQLNet net;
  net.SetVio(CreateVio());
  if (AsksForTLS(ssl_mode_)) RequestSSL(net);
  net.WriteInt32(16);
  net.WriteInt32(kCancelRequestCode);
  net.WriteInt32(process_id_);
  net.WriteInt32(secret_key_);
  net.Flush();
}

}  // namespace halvoy
