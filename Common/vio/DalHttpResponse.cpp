// The HTTP response: the status line and headers, and the body read counted, chunked or to the
// end of the data.
#include <algorithm>
#include <limits>

#include "Common/CommonConsts.h"
#include "Common/base/CLRClasses.h"
#include "Common/base/Encoding.h"
#include "Common/vio/DalHttpClient.h"
#include "Common/vio/DalSecureConnection.h"
#include "Common/vio/DalVio.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StrUtils.h"

namespace halvoy {

// One response holds one connection for its lifetime: Receive attaches it and reads the head, Read
// hands out the body, and Finish gives the connection up. What ReadHead leaves in chunked_ and
// content_length_ decides how the body is read and where it ends.
HALVOY_CLASS_IMPL(TDalHttpWebResponse, TPersistent)

namespace {

// A number's text in a message, cut so a hostile line cannot make it huge.
String Shown(const String& text) { return text.size() > 40 ? text.substr(0, 40) + "..." : text; }

// Decimal digits only, at most 18 of them; -1 otherwise.
Int64 ParseDecimal(const String& text) {
  // Eighteen nines are below the Int64 maximum of about 9.22e18, so the loop needs no overflow
  // check. Signs and blanks are refused too, which is why callers trim header values first.
  if (text.empty() || text.size() > 18) return -1;
  Int64 value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

// Hexadecimal digits only, at most 15 of them (the sum of the sizes stays far from overflow);
// -1 otherwise.
Int64 ParseHex(const String& text) {
  if (text.empty() || text.size() > 15) return -1;
  Int64 value = 0;
  for (const char c : text) {
    Int64 digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return -1;
    }
    // For "1a" the value goes 1, then 1 * 16 + 10 = 26.
    value = value * 16 + digit;
  }
  return value;
}

}  // namespace

TDalHttpWebResponse::TDalHttpWebResponse()
    : headers_(MakeOwned<TScWebResponseHeaderCollection>(this)),
      protocol_version_(MakeOwned<TScVersion>(1, 1)) {}

TDalHttpWebResponse::~TDalHttpWebResponse() { Finish(); }

// The destructor calls Finish again, but by then connection_ is null and that call returns at
// once, so the connection is handed over just once.
void TDalHttpWebResponse::BeforeDestruction() {
  Finish();
  TPersistent::BeforeDestruction();
}

// Takes a reference of the response's own, which Finish later passes to the pool or releases. A
// response can be attached only while it holds no connection.
void TDalHttpWebResponse::SetConnection(TScSecureConnection* connection) {
  Assert(connection_ == nullptr);
  connection->AddRef();
  connection_ = connection;
}

void TDalHttpWebResponse::Finish() noexcept {
  if (connection_ == nullptr) return;
  bool reusable = false;
  try {
    // Drain can throw, from the connection or from a progress handler that cancels; reusable then
    // stays false and the connection is not kept for another request.
    reusable = Drain() && !close_after_;
  } catch (...) {
  }
  // Cleared before the hand-over, so a repeated call cannot give the same reference away twice.
  TScSecureConnection* connection = std::exchange(connection_, nullptr);
  try {
    // A pooled connection goes back to its pool, which takes this reference (and closes one
    // that cannot serve again); any other is released, and freed with its last reference.
    if (connection->Pool() != nullptr && connection->GetConnected()) {
      if (reusable) {
        connection->ReturnToPool();
      } else {
        connection->Close();
      }
      return;
    }
  } catch (...) {
    // The pool may already have taken the reference when the exception came, so it is not released
    // here as well.
    return;
  }
  try {
    connection->Release();
  } catch (...) {
  }
}

void TDalHttpWebResponse::Receive(TScSecureConnection* connection, TScRequestMethod method,
                                  const CancellationToken* token) {
  SetConnection(connection);
  // Must be set before ReadHead, which needs the method to tell whether a body follows, as for
  // HEAD.
  method_ = method;
  ReadHead(token);
}

// ---- Head -------------------------------------------------------------------------------------

void TDalHttpWebResponse::ReadHeaderLines(TScWebHeaderCollection& into, const CancellationToken* token) {
  // Serves both the head and the trailer lines after the last chunk. The two limits apply to each
  // call separately, and the line that crosses one is refused before it is parsed or stored.
  Integer lines = 0;
  Int64 bytes = 0;
  for (;;) {
    const String line = connection_->ReadLine(token);
    if (Trim(line).empty()) return;
    bytes += static_cast<Int64>(line.size());
    if (++lines > TDalHttpWebRequest::kMaxHeaderLines || bytes > TDalHttpWebRequest::kMaxHeaderBytes)
      throw HttpException(SHttpResponseTooLarge);
    String name, value;
    TScHttpParser::ParseHeaderLine(line, name, value);
    into.Add(name, value);
  }
}

void TDalHttpWebResponse::ReadHead(const CancellationToken* token) {
  connection_->ClearReadBuffer();
  for (Integer interim = 0;; ++interim) {
    // Interim answers count as header lines: an endless run of them is refused too.
    if (interim > TDalHttpWebRequest::kMaxHeaderLines) throw HttpException(SHttpResponseTooLarge);
    // Everything is reset on each pass, so headers of an interim answer do not mix with those of
    // the final one. A content_length_ of -1 means the length is unknown and the body runs to the
    // end of the connection.
    status_code_ = 0;
    status_description_.clear();
    retry_after_ = 0;
    content_length_ = -1;
    bytes_read_ = 0;
    chunked_ = false;
    chunk_left_ = 0;
    in_chunk_ = false;
    chunks_done_ = false;
    stream_ended_ = false;
    close_after_ = false;
    headers_->Clear();
    cookies_.clear();
    location_.clear();

    const String line = connection_->ReadLine(token);
    if (line.size() < 5 || UpperCase(line.substr(0, 5)) != "HTTP/") throw HttpException(SHttpUnknownProtocol);
    const std::size_t blank = line.find(' ');
    if (blank == String::npos) throw HttpException(SHttpInvalidStatusLine);
    try {
      // In "HTTP/1.1 200 OK" the first blank is at 8, so the version is the 3 characters from 5,
      // "1.1"; the code is then "200" and the description "OK".
      protocol_version_->Parse(line.substr(5, blank - 5));
    } catch (const EConvertError&) {
      throw HttpException(SHttpUnknownProtocol);
    }
    // The reason phrase may be missing, and its blank with it.
    const std::size_t second = line.find(' ', blank + 1);
    const String code = line.substr(blank + 1, second == String::npos ? String::npos : second - blank - 1);
    // A code of the wrong length or with a non-digit becomes -1, so the single test below 100
    // refuses it together with codes such as "099".
    const Int64 status = code.size() == 3 ? ParseDecimal(code) : -1;
    if (status < 100) throw HttpException(SHttpInvalidStatusLine);
    status_code_ = static_cast<Integer>(status);
    if (second != String::npos) status_description_ = line.substr(second + 1);
    ReadHeaderLines(*headers_, token);
    // An interim answer (100 Continue and the like) is followed by the real one.
    if (status_code_ < 200 && status_code_ != 101) continue;
    break;
  }

  Integer index;
  if (headers_->Find("Set-Cookie", index)) {
    for (const String& part : TScHttpParser::SplitList(headers_->GetValueAt(index), ';'))
      cookies_.push_back(part);
  }
  location_ = headers_->GetValue("Location");
  // Only the form in seconds is understood: "120" gives 120, while a date, a missing header or a
  // number too large for Integer gives 0.
  const Int64 retry = ParseDecimal(Trim(headers_->GetValue("Retry-After")));
  retry_after_ = retry >= 0 && retry <= std::numeric_limits<Integer>::max() ? static_cast<Integer>(retry) : 0;
  // Transfer-Encoding wins over Content-Length, which is not looked at when both are present. For
  // a chunked body content_length_ starts at 0 and NextChunk adds each size; for another encoding
  // it stays -1.
  if (headers_->Find("Transfer-Encoding", index)) {
    if (TScHttpParser::ListContains("chunked", headers_->GetValueAt(index))) {
      chunked_ = true;
      content_length_ = 0;
    }
  } else if (headers_->Find("Content-Length", index)) {
    const String text = Trim(headers_->GetValueAt(index));
    content_length_ = ParseDecimal(text);
    // A length that cannot be parsed is an error, since falling back to -1 would read on until the
    // connection ends.
    if (content_length_ < 0) throw HttpException(Format(SHttpInvalidContentLength, {Shown(text)}));
  }
  if (TScHttpParser::ListContains("close", headers_->GetValue("Connection"))) close_after_ = true;
  // These answers have no body, whatever their headers announce.
  if (method_ == rmHEAD || status_code_ == 204 || status_code_ == 304 ||
      (method_ == rmCONNECT && status_code_ == 200)) {
    // With a length of 0 BodyEnded is true at once, so Read returns 0 and Drain finds the
    // connection reusable without waiting for bytes that will not come.
    chunked_ = false;
    content_length_ = 0;
  }
}

// ---- Body -------------------------------------------------------------------------------------

void TDalHttpWebResponse::Progress() {
  // The handler gets -1 as the length when it is unknown, and for a chunked body the sum of the
  // sizes announced so far, which grows as reading goes on. Cancelling throws out of the Read in
  // progress.
  if (!on_progress_) return;
  bool cancel = false;
  on_progress_(this, cancel, bytes_read_, content_length_);
  if (cancel) throw OperationCanceledException(SHttpDataReadingCanceled);
}

// A failure throws from the call that meets it; later calls see failed_ and return 0.
Integer TDalHttpWebResponse::Read(Byte* buffer, Integer offset, Integer count) {
  if (connection_ == nullptr || failed_ || count <= 0) return 0;
  return chunked_ ? ReadChunked(buffer, offset, count) : ReadCounted(buffer, offset, count);
}

Integer TDalHttpWebResponse::ReadCounted(Byte* buffer, Integer offset, Integer count) {
  if (stream_ended_ || !connection_->GetConnected()) return 0;
  if (content_length_ >= 0) {
    if (bytes_read_ >= content_length_) return 0;
    // Keeps the read inside this body: with length 100, 90 already read and 4096 asked for, count
    // becomes 10.
    count = static_cast<Integer>(std::min<Int64>(count, content_length_ - bytes_read_));
  }
  Integer total = 0;
  for (;;) {
    const Integer n = connection_->Read(buffer, offset + total, count - total);
    if (n <= 0) {
      // A body that ends before its length, or a read that failed (a time-out is no end): an
      // error, never a short body taken for the whole.
      const TDalVio* vio = connection_->Vio();
      if (content_length_ >= 0 || (vio != nullptr && vio->LastErrorCode() != 0)) {
        // Set before the call below, because HandleReadEnd always throws.
        failed_ = true;
        connection_->HandleReadEnd();
      }
      stream_ended_ = true;
      break;
    }
    total += n;
    if (total >= count) break;
    // With no known length, the bytes in hand are returned instead of waiting to fill the buffer.
    // A counted body goes on until count is reached.
    if (content_length_ < 0 && !connection_->WaitForData(0)) break;
  }
  bytes_read_ += total;
  Progress();
  return total;
}

// Reads a chunk's size line, dropping any extension after the semicolon: "1a;name=value" gives 26.
// Returns false at the last chunk, whose size is 0.
bool TDalHttpWebResponse::NextChunk() {
  const String line = connection_->ReadLine();
  const std::size_t semicolon = line.find(';');
  const String text = Trim(semicolon == String::npos ? line : line.substr(0, semicolon));
  const Int64 size = ParseHex(text);
  // Compared by subtraction, so the test itself cannot overflow as the sum would.
  if (size < 0 || content_length_ > std::numeric_limits<Int64>::max() - size) {
    failed_ = true;
    throw HttpException(Format(SHttpInvalidChunkSize, {Shown(text)}));
  }
  content_length_ += size;
  if (size == 0) {
    chunks_done_ = true;
    // Trailers join the headers, so they are visible only once the body has been read to its end.
    // Reading them also takes the closing blank line off the connection.
    ReadHeaderLines(*headers_, nullptr);
    return false;
  }
  chunk_left_ = size;
  in_chunk_ = true;
  return true;
}

// One call may span several chunks. With chunks of 5 and 3 bytes and a count of 6, it takes 5,
// then 1 of the next if data is waiting, and leaves chunk_left_ at 2 for the next call.
Integer TDalHttpWebResponse::ReadChunked(Byte* buffer, Integer offset, Integer count) {
  if (chunks_done_) return 0;
  Integer total = 0;
  while (total < count) {
    if (chunk_left_ == 0) {
      // Bytes in hand are not held back waiting for the next chunk.
      if (total > 0 && !connection_->WaitForData(0)) break;
      if (!NextChunk()) break;
    }
    const Integer want = static_cast<Integer>(std::min<Int64>(count - total, chunk_left_));
    Integer got = 0;
    while (got < want) {
      const Integer n = connection_->Read(buffer, offset + total + got, want - got);
      if (n <= 0) break;
      got += n;
    }
    total += got;
    chunk_left_ -= got;
    bytes_read_ += got;
    if (got < want) {
      failed_ = true;
      throw HttpException(SHttpMessageLengthInvalid);
    }
    // The line end after the chunk's data is taken at once, so that the next ReadLine starts on a
    // size line. Its two bytes may arrive in separate reads, hence the loop.
    if (chunk_left_ == 0) {
      in_chunk_ = false;
      Byte end[2] = {0, 0};
      Integer n = 0;
      while (n < 2) {
        const Integer r = connection_->Read(end, n, 2 - n);
        if (r <= 0) break;
        n += r;
      }
      if (n < 2 || end[0] != '\r' || end[1] != '\n') {
        chunks_done_ = true;
        failed_ = true;
        throw HttpException(SHttpMessageInvalid);
      }
    }
  }
  Progress();
  return total;
}

String TDalHttpWebResponse::ReadText(Int64 limit) {
  TBytes bytes;
  Integer length = 0;
  for (;;) {
    // Grows by 32768 whenever fewer than 1024 bytes are free, so the first pass allocates the
    // first block.
    if (static_cast<Integer>(bytes.size()) - length < 1024) bytes.resize(bytes.size() + 32768);
    Integer want = static_cast<Integer>(bytes.size()) - length;
    // The limit counts bytes, not characters, so a cut can fall inside a UTF-8 sequence.
    if (limit - length < want) want = static_cast<Integer>(limit - length);
    if (want <= 0) break;
    const Integer n = Read(bytes.data(), length, want);
    if (n <= 0) break;
    length += n;
  }
  bytes.resize(static_cast<std::size_t>(length));
  return Encoding::UTF8()->GetString(bytes);
}

String TDalHttpWebResponse::ReadAsString() { return ReadText(std::numeric_limits<Int64>::max()); }

// A failed body counts as ended too, so a caller that needs to know it arrived whole must test
// failed_ as well, as Drain does.
bool TDalHttpWebResponse::BodyEnded() const {
  if (connection_ == nullptr || failed_ || stream_ended_) return true;
  if (chunked_) return chunks_done_;
  return content_length_ >= 0 && bytes_read_ >= content_length_;
}

// For a chunked or counted body, true means only that the body has not ended; a Read may still
// block. The time-out matters just for a body of unknown length.
bool TDalHttpWebResponse::WaitForData(Integer timeoutMs) {
  if (BodyEnded()) return false;
  if (chunked_) return true;
  if (content_length_ >= 0) return true;
  return connection_->ReadEnd() > connection_->ReadStart() || connection_->WaitForData(timeoutMs);
}

// Reads off what is left of the body and tells whether the connection stands at the start of the
// next response. An end by length or last chunk qualifies; a failure or the end of the stream does
// not.
bool TDalHttpWebResponse::Drain() {
  if (BodyEnded()) return connection_ != nullptr && !failed_ && !stream_ended_;
  // A body that ends with the connection cannot leave it fit for another request.
  if (!chunked_ && content_length_ < 0) return false;
  Byte scratch[16384];
  Int64 drained = 0;
  while (!BodyEnded()) {
    // Tested before each read, so the total can pass the limit by up to one scratch buffer.
    if (drained > kMaxDrainBytes) return false;
    const Integer n = Read(scratch, 0, static_cast<Integer>(sizeof scratch));
    // A read of 0 is no failure if it met the last chunk, which makes BodyEnded true.
    if (n <= 0 && !BodyEnded()) return false;
    drained += n;
  }
  return !failed_;
}

}  // namespace halvoy
