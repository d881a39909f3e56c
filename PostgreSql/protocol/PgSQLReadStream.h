// The fetch-ahead copy of a statement's rows: raw DataRow values in 64 KB pages, read back
// through a buffer provider as if from the socket, filled by the application thread or by a
// reader thread while the application works on the rows it has.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "PostgreSql/protocol/PgSQLNet.h"
#include "platform/rtl/SyncObjs.h"
#include "platform/rtl/Threads.h"

namespace halvoy {

class TPgSQLProtocol;
class TPgSQLStatement;
class TPgSQLReadStream;
class TPgSQLReadThread;
class Encoding;
class Exception;

using TPgReadValueProc = void (*)(void* object, TPgBufferProvider& provider, Integer length, Integer column,
                                  Integer row, void* data);
// Reads a row's values where they lie whole in memory, from column on: values holds the bytes of
// the rest of the row (each value's length, then its bytes) and maybe of rows after it, size their
// count, columns the row's value count, past which nothing is read. Stops at the first value it
// leaves to the value reader (or a length that does not fit); column becomes that value's index
// and the bytes taken before it are returned.
using TPgReadRowProc = Integer (*)(void* object, const Byte* values, Integer size, Integer& column,
                                   Integer columns, Integer row, void* data);

// Reads values from a read stream (not owned).
class TPgStreamBufferProvider : public TPgBufferProvider {
  HALVOY_CLASS(TPgStreamBufferProvider, TPgBufferProvider)
 public:
  explicit TPgStreamBufferProvider(TPgSQLReadStream* stream) : stream_(stream) {}

  void ReadBytes(void* buffer, Integer offset, Integer count) override;
  Byte ReadByte() override;
  SmallInt ReadInt16() override { return static_cast<SmallInt>(ReadWord()); }
  Word ReadWord() override;
  Integer ReadInt32() override;
  Int64 ReadInt64() override;
  Single ReadSingle() override;
  Double ReadDouble() override;
  char ReadChar() override { return static_cast<char>(ReadByte()); }
  String ReadString() override { return ReadStringLen(-1); }
  String ReadStringLen(Integer length) override;
  Integer ReadStringToBuffer(char* buffer, Integer length, bool zeroTerminate) override;
  WideString ReadWideString() override { return ReadWideStringLen(-1); }
  WideString ReadWideStringLen(Integer length) override;
  Integer ReadWideStringToBuffer(WideChar* buffer, Integer length, bool zeroTerminate) override;
  String ReadEncodedString(Integer length) override { return ReadStringLen(length); }
  const Byte* ReadBytesUntilZero(Integer& length) override;

 private:
  // A value of length bytes held in one run with no zero byte in it, taken and read where it
  // lies; otherwise nullptr and nothing is taken.
  const Byte* TakeWholeValue(Integer length);

  TPgSQLReadStream* stream_;
  std::vector<Byte> bytes_;
};

class TPgSQLReadStream : public TObject {
  HALVOY_CLASS(TPgSQLReadStream, TObject)
 public:
  static constexpr Integer kPageSize = 65536;
  static constexpr Integer kPageDataSize = kPageSize - 4;

  explicit TPgSQLReadStream(TPgSQLStatement* statement);
  ~TPgSQLReadStream() override;
  TPgSQLReadStream(const TPgSQLReadStream&) = delete;
  TPgSQLReadStream& operator=(const TPgSQLReadStream&) = delete;

  // Rows whose values take at most this many bytes are copied whole before they are written.
  static constexpr Integer kRowCopySize = 16384;

  void WriteData(const Byte* bytes, Integer count);
  // Room for one row's values (kRowCopySize bytes), used by the writing side only.
  Byte* RowCopy();
  // Appends count bytes read straight from the protocol's net.
  void WriteFromNet(TPgSQLProtocol& protocol, Integer count);
  // Copies count bytes, moving through pages and waiting for the reader as needed.
  void ReadData(void* buffer, Integer count);
  // The bytes held in one run from the read position on (at least one, waiting as ReadData does);
  // available tells how many. TakeBytes(n) then moves past n of them.
  const Byte* PeekBytes(Integer& available);
  void TakeBytes(Integer count) noexcept {
    position_ += count;
    bytes_read_ += count;
  }
  // A row reader, when given, takes the row's values as far as they lie in one run of a page.
  void ReadRow(Integer row, void* data, TPgReadValueProc callback, void* object,
               TPgReadRowProc rowReader = nullptr);
  // Up to count rows; how many were read. A failure of the reader thread is raised here.
  Integer ReadRows(TPgSQLProtocol* protocol, Integer count, TPgReadValueProc callback, void* object,
                   void* data, TPgReadRowProc rowReader = nullptr);
  // Moves one waiting DataRow into the stream; false when nothing was added.
  bool FetchNextRow(TPgSQLProtocol& protocol);
  Integer PrefetchAll(TPgSQLProtocol& protocol);
  bool HasData();
  // Rows left to read: bytes held, or rows written without any.
  bool HasRows();
  bool LastRow() const noexcept { return last_row_.load(); }
  // The rows held end where a further result set begins, whose rows are left on the session: a
  // stream holds the rows of one description, which its reader plans them by.
  bool EndsAtResultSet() const noexcept { return ends_at_result_set_; }
  void SetLastRow(bool value) noexcept { last_row_.store(value); }
  // Ends the rows with what failed while they were read (nothing more will come); under the
  // reader lock.
  void EndWithError(TOwned<Exception> error) noexcept {
    error_ = std::move(error);
    last_row_.store(true);
  }
  // Under the reader lock: raises and forgets it.
  void RaiseError();
  void Clear();
  void Reset(TPgSQLProtocol* protocol);

  bool FreeReadPages() const noexcept { return free_read_pages_; }
  void SetFreeReadPages(bool value) noexcept { free_read_pages_ = value; }
  Encoding* ClientEncoding() const noexcept { return client_encoding_; }
  void SetEncoding(bool useUnicode, Encoding* encoding) noexcept {
    use_unicode_ = useUnicode;
    client_encoding_ = encoding;
  }
  Encoding* TextEncoding() const;
  TPgBufferProvider& Provider() noexcept { return provider_; }
  TPgSQLStatement* Statement() const noexcept { return statement_; }
  // Pages held now (freed ones included as empty slots).
  Integer PageCount();
  bool PageFreed(Integer index);

 private:
  struct TPage {
    // Written by the writing side after the bytes it counts (a page not yet listed: by anyone),
    // read by the reading side.
    std::atomic<Integer> used{0};
    Byte data[kPageDataSize];
  };
  // Takes what arrived since; false when nothing new could be had.
  void NextPage();
  // Waits until a byte is held at the read position.
  void EnsureBytes();
  // Pages read or cleared are kept for the next ones, up to kSparePages: freeing and taking back
  // megabytes of pages per reply made the allocator's small requests, the store's, far slower.
  static constexpr Integer kSparePages = 16;
  std::unique_ptr<TPage> TakePage();
  // Under the list lock.
  void KeepPage(std::unique_ptr<TPage> page);
  template <class Fill>
  void Append(Integer count, Fill&& fill);

  TPgSQLProtocol* protocol_ = nullptr;
  TPgSQLStatement* statement_;
  std::atomic<Int64> rows_written_{0};  // by FetchNextRow, writing side
  // The column count of the rows held, written with the first of them (a stream holds the rows of
  // one description); -1 for none written that way: the statement's.
  std::atomic<Integer> columns_{-1};
  Integer descriptions_written_ = -1;  // writing side: the statement's Descriptions at the first row
  // Set on the writing side before the last-row flag, read after it.
  bool ends_at_result_set_ = false;
  Int64 rows_read_ = 0;
  std::vector<std::unique_ptr<TPage>> pages_;  // guarded by lock_
  // The last page, which the writing side fills: its own, set under lock_ (by Clear while nothing
  // writes).
  TPage* write_page_ = nullptr;
  std::vector<std::unique_ptr<TPage>> spare_pages_;  // guarded by lock_
  TCriticalSection lock_;
  TPgStreamBufferProvider provider_;
  bool use_unicode_ = false;
  Encoding* client_encoding_ = nullptr;
  TPage* current_ = nullptr;
  Integer current_size_ = 0;
  Integer current_index_ = 0;
  Integer position_ = 0;
  Int64 bytes_read_ = 0;  // by ReadData since the last Clear: tells what a row callback took
  bool free_read_pages_ = false;
  std::atomic<bool> last_row_{false};
  std::unique_ptr<Byte[]> row_copy_;
  // Kept with the stream, not the thread: it is this reply's, and a later reply read ahead on
  // the session must not meet it.
  TOwned<Exception> error_;
};

// Runs the reader thread for one protocol and serialises its row reads with the application's.
class TPgSQLReader : public TObject {
  HALVOY_CLASS(TPgSQLReader, TObject)
 public:
  explicit TPgSQLReader(TPgSQLProtocol* protocol);
  ~TPgSQLReader() override;
  TPgSQLReader(const TPgSQLReader&) = delete;
  TPgSQLReader& operator=(const TPgSQLReader&) = delete;

  void StartReading(TPgSQLReadStream* stream);
  void StopReading();
  bool IsStopped();
  // Waits until the thread has stopped reading.
  void WaitForStop();
  // Gets the stream more data: from the thread, or on this thread when the thread is stopped.
  void ReadNext(TPgSQLProtocol& protocol, TPgSQLReadStream& stream);
  // Raises, once, what failed in the thread while it read the stream.
  void CheckError(TPgSQLReadStream& stream);

 private:
  friend class TPgSQLReadThread;
  TPgSQLProtocol* protocol_;
  TCriticalSection lock_;
  TEvent data_read_{false, false};
  TOwned<TPgSQLReadThread> thread_;
};

}  // namespace halvoy
