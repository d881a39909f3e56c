#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "reports/pages/RpPageList.h"
#include "reports/pages/RpPagesConsts.h"
#include "tests/support/EnvScope.h"
#include "tests/support/reports/RawPage.h"

namespace halvoy {
namespace {

using test::TRawPage;

// A page list over a new in-memory stream, as a report run starts one.
class TStore {
 public:
  explicit TStore(bool compression, Integer memoryLimit = TRpStream::kDefaultMemoryLimit)
      : list(TRawPage::New) {
    list.SetStream(TRpStream::CreateInMemory(memoryLimit));
    list.SetCompression(compression);
  }
  TRpPageList list;
};

std::string PageText(Integer n) {
  std::string text = "page " + std::to_string(n) + ":";
  for (Integer i = 0; i < 20 + n % 13; ++i) text += static_cast<char>('a' + (n * 7 + i) % 26);
  return text;
}

std::string ReadBack(TRpPageList& list, Integer n) {
  const std::unique_ptr<TRpMetafile> page = list.GetPage(n);
  if (page == nullptr) return "<none>";
  return static_cast<const TRawPage&>(*page).Bytes();
}

std::string StreamBytes(TRpPageList& list) {
  TStringStream copy;
  list.Stream()->SaveToStream(&copy);
  return copy.DataString();
}

Integer Int32At(const std::string& bytes, std::size_t offset) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<Byte>(bytes[offset + i]);
  return static_cast<Integer>(value);
}

void PutInt32(std::string& bytes, std::size_t offset, Integer value) {
  for (int i = 0; i < 4; ++i)
    bytes[offset + i] = static_cast<char>(static_cast<std::uint32_t>(value) >> (8 * i));
}

// A file in the temporary folder for the life of the object.
class TTempFile {
 public:
  TTempFile() {
    char name[] = "/tmp/rppagesXXXXXX";
    const int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    name_ = name;
  }
  ~TTempFile() { unlink(name_.c_str()); }
  const String& Name() const { return name_; }
  void Write(const std::string& bytes) const {
    TFileStream file(name_, fmCreate);
    file.WriteBuffer(bytes.data(), static_cast<Integer>(bytes.size()));
  }
  std::string Read() const {
    TFileStream file(name_, fmOpenRead);
    std::string bytes(static_cast<std::size_t>(file.Size()), '\0');
    file.ReadBuffer(bytes.data(), static_cast<Integer>(bytes.size()));
    return bytes;
  }

 private:
  String name_;
};

TEST(RpPageListTest, APlainPageIsStoredByteForByte) {
  TStore store(false);
  const TDateTime before = Now();
  store.list.AddPage(TRawPage("0123456789ABCDEFGHIJ"));
  const TDateTime after = Now();
  const std::string bytes = StreamBytes(store.list);
  ASSERT_EQ(bytes.size(), 128u + 8 + 20 + 4);
  EXPECT_EQ(bytes.substr(0, 8), std::string("\x03\x00\x32\x00\x00\x00\x00\x00", 8));
  EXPECT_EQ(Int32At(bytes, 8), 1);
  EXPECT_EQ(Int32At(bytes, 12), 0);
  double written = 0;
  std::memcpy(&written, bytes.data() + 16, 8);
  EXPECT_GE(written, before);
  EXPECT_LE(written, after);
  EXPECT_EQ(bytes[24], '\0');
  EXPECT_EQ(bytes[25], '\0') << "compression flag";
  EXPECT_EQ(bytes.substr(26, 100), std::string(100, 'H'));
  EXPECT_EQ(bytes.substr(126, 2), std::string(2, '\0'));
  EXPECT_EQ(Int32At(bytes, 128), 1) << "page number";
  EXPECT_EQ(Int32At(bytes, 132), 160) << "next record";
  EXPECT_EQ(bytes.substr(136, 20), "0123456789ABCDEFGHIJ");
  EXPECT_EQ(Int32At(bytes, 156), 128) << "own start";
  EXPECT_EQ(ReadBack(store.list, 1), "0123456789ABCDEFGHIJ");
}

TEST(RpPageListTest, ACompressedPageHoldsItsLengthAndCode) {
  TStore store(true);
  store.list.AddPage(TRawPage("abc"));
  store.list.AddPage(TRawPage("abc"));
  // The run's end writes the header again with the final count.
  store.list.WriteFileHeader();
  const std::string bytes = StreamBytes(store.list);
  EXPECT_EQ(bytes[25], '\x01') << "compression flag";
  EXPECT_EQ(Int32At(bytes, 8), 2);
  // Each page starts a fresh tree; a record is 4 + 4 + (4 + 3) + 4 bytes.
  for (std::size_t start : {std::size_t{128}, std::size_t{147}}) {
    SCOPED_TRACE(start);
    EXPECT_EQ(Int32At(bytes, start + 4), static_cast<Integer>(start + 19)) << "next record";
    EXPECT_EQ(Int32At(bytes, start + 8), 3) << "plain length";
    EXPECT_EQ(bytes.substr(start + 12, 3), std::string("\x46\x3D\x01", 3));
    EXPECT_EQ(Int32At(bytes, start + 15), static_cast<Integer>(start)) << "own start";
  }
  EXPECT_EQ(bytes.size(), 166u);
  EXPECT_EQ(ReadBack(store.list, 2), "abc");
  EXPECT_EQ(ReadBack(store.list, 1), "abc");
}

// Each read leaves the stream at the next record; the walks go both ways from there.
TEST(RpPageListTest, PagesAreFoundForwardAndBackward) {
  const Integer order[] = {2, 1, 3, 7, 5, 7, 1, 6, 4, 4, 2};
  for (bool compression : {false, true}) {
    for (Integer limit : {TRpStream::kDefaultMemoryLimit, 200}) {
      SCOPED_TRACE(std::to_string(compression) + " " + std::to_string(limit));
      TStore store(compression, limit);
      for (Integer n = 1; n <= 7; ++n) store.list.AddPage(TRawPage(PageText(n)));
      EXPECT_EQ(store.list.Stream()->InMemory(), limit != 200);
      for (Integer n : order) EXPECT_EQ(ReadBack(store.list, n), PageText(n)) << n;
    }
  }
}

TEST(RpPageListTest, PageNumbersOutsideThePagesGiveNone) {
  TStore store(false);
  for (Integer n = 1; n <= 3; ++n) store.list.AddPage(TRawPage(PageText(n)));
  EXPECT_EQ(ReadBack(store.list, 2), PageText(2));
  for (Integer n : {0, -1, -2147483647 - 1, 4, 2147483647}) EXPECT_EQ(ReadBack(store.list, n), "<none>") << n;
  EXPECT_EQ(ReadBack(store.list, 3), PageText(3));
  EXPECT_EQ(ReadBack(store.list, 1), PageText(1));
}

// A finished run of pages pages saved to the file.
void SaveRun(const TTempFile& file, Integer pages, bool compression) {
  TStore store(compression);
  for (Integer n = 1; n <= pages; ++n) store.list.AddPage(TRawPage(PageText(n)));
  store.list.WriteFileHeader();
  store.list.SaveToFile(file.Name());
}

// The header's flag says how the pages were written, whatever the loading list was set to: a
// compressed report loads into a fresh list, an uncompressed one into a list set to compression.
TEST(RpPageListTest, SavedFilesLoadWithTheCompressionTheirHeaderGives) {
  for (const bool compression : {true, false}) {
    const TTempFile file;
    SaveRun(file, 5, compression);
    TRpPageList loaded(TRawPage::New);
    loaded.SetCompression(!compression);
    loaded.LoadFromFile(file.Name());
    EXPECT_EQ(loaded.Compression(), compression);
    EXPECT_EQ(loaded.PageCount(), 5);
    EXPECT_EQ(loaded.Stream()->Position(), loaded.Stream()->Size()) << "left at the end";
    for (Integer n : {5, 1, 3, 2, 4}) EXPECT_EQ(ReadBack(loaded, n), PageText(n)) << n << compression;
  }
}

// Saving a loaded report under its own name keeps it (the file used to be emptied before the copy).
TEST(RpPageListTest, ALoadedFileSavedOverItselfKeepsItsPages) {
  const TTempFile file;
  SaveRun(file, 3, false);
  const std::string saved = file.Read();
  TRpPageList loaded(TRawPage::New);
  loaded.LoadFromFile(file.Name());
  loaded.SaveToFile(file.Name());
  EXPECT_EQ(file.Read(), saved);
  const String link = file.Name() + ".link";
  ASSERT_EQ(symlink(file.Name().c_str(), link.c_str()), 0);
  loaded.SaveToFile(link);
  unlink(link.c_str());
  EXPECT_EQ(file.Read(), saved);
  for (Integer n : {2, 1, 3}) EXPECT_EQ(ReadBack(loaded, n), PageText(n)) << n;
  const TTempFile copy;
  loaded.SaveToFile(copy.Name());
  EXPECT_EQ(copy.Read(), saved);
}

// A run without pages writes the header alone; it loads as a file of no pages.
TEST(RpPageListTest, AFileWithoutPagesLoadsAsNoPages) {
  const TTempFile file;
  {
    TStore store(false);
    EXPECT_EQ(store.list.WriteFileHeader(), 128);
    store.list.SaveToFile(file.Name());
  }
  ASSERT_EQ(file.Read().size(), 128u);
  TRpPageList loaded(TRawPage::New);
  loaded.LoadFromFile(file.Name());
  EXPECT_EQ(loaded.PageCount(), 0);
  EXPECT_EQ(ReadBack(loaded, 1), "<none>");
}

// The bytes of a file in an older layout: a header of headerLength bytes, the page count where
// that layout keeps it, and pages whose bodies carry the picture signature 41 bytes in.
std::string OlderFile(Integer headerLength, const std::vector<std::string>& bodies) {
  std::string bytes(static_cast<std::size_t>(headerLength), 'H');
  bytes.replace(0, 8, std::string("\x03\x00\x32\x00\x00\x00\x00\x00", 8));
  if (headerLength == 124) {
    PutInt32(bytes, 8, static_cast<Integer>(bodies.size()));
  } else {
    bytes.replace(5, 4, std::string("\x00\x00\x00\x00", 4));
    bytes[5] = static_cast<char>(bodies.size());
  }
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    const std::size_t start = bytes.size();
    std::string record(8, '\0');
    PutInt32(record, 0, static_cast<Integer>(i + 1));
    PutInt32(record, 4, static_cast<Integer>(start + 8 + bodies[i].size() + 4));
    record += bodies[i];
    record += std::string(4, '\0');
    PutInt32(record, record.size() - 4, static_cast<Integer>(start));
    bytes += record;
  }
  return bytes;
}

TEST(RpPageListTest, OlderHeadersAreRead) {
  std::vector<std::string> bodies;
  for (Integer n = 1; n <= 3; ++n) {
    std::string body(60, static_cast<char>('0' + n));
    std::memcpy(body.data() + 40, " EMF", 4);
    body[44] = '\0';
    bodies.push_back(body);
  }
  for (Integer headerLength : {124, 120}) {
    SCOPED_TRACE(headerLength);
    const TTempFile file;
    file.Write(OlderFile(headerLength, bodies));
    TRpPageList loaded(TRawPage::New);
    loaded.LoadFromFile(file.Name());
    EXPECT_EQ(loaded.Stream()->HeaderLength(), headerLength);
    EXPECT_EQ(loaded.PageCount(), 3);
    for (Integer n : {2, 1, 3}) EXPECT_EQ(ReadBack(loaded, n), bodies[n - 1]) << n;
  }
}

// Three plain pages as a run saves them: records at 128, 128 + r1, ...
struct TDamage {
  const char* what;
  void (*apply)(std::string& bytes, const std::vector<std::size_t>& starts);
  // The first error's message, where the case pins it.
  const char* message = nullptr;
};

TEST(RpPageListTest, DamagedFilesGiveAReadErrorNeverALoopOrAStrayRead) {
  std::string good;
  std::vector<std::size_t> starts;
  {
    TStore store(false);
    for (Integer n = 1; n <= 3; ++n) store.list.AddPage(TRawPage(PageText(n)));
    store.list.WriteFileHeader();
    good = StreamBytes(store.list);
    for (std::size_t at = 128; at < good.size(); at = static_cast<std::size_t>(Int32At(good, at + 4))) {
      starts.push_back(at);
    }
    ASSERT_EQ(starts.size(), 3u);
  }
  const TDamage damages[] = {
      {"shorter than the header", [](std::string& b, const auto&) { b.resize(100); }},
      {"cut inside the last page", [](std::string& b, const auto&) { b.resize(b.size() - 6); }},
      {"cut inside the second page", [](std::string& b, const auto& s) { b.resize(s[1] + 10); }},
      {"a record whose next record is itself",
       [](std::string& b, const auto& s) { PutInt32(b, s[0] + 4, static_cast<Integer>(s[0])); },
       "Damaged page store: offset 128 is outside the pages"},
      {"a record whose next record lies before it",
       [](std::string& b, const auto& s) { PutInt32(b, s[1] + 4, static_cast<Integer>(s[0])); }},
      {"a next record past the end", [](std::string& b, const auto& s) { PutInt32(b, s[1] + 4, 1 << 30); }},
      {"a negative next record", [](std::string& b, const auto& s) { PutInt32(b, s[0] + 4, -8); }},
      {"the last page's start before the pages",
       [](std::string& b, const auto&) { PutInt32(b, b.size() - 4, 3); }},
      {"the last page's start past the end",
       [](std::string& b, const auto&) { PutInt32(b, b.size() - 4, static_cast<Integer>(b.size())); }},
      {"a page's own start pointing forward",
       [](std::string& b, const auto& s) { PutInt32(b, s[2] - 4, static_cast<Integer>(s[2])); }},
      {"a page's own start inside the header",
       [](std::string& b, const auto& s) { PutInt32(b, s[2] - 4, 40); }},
      {"more pages counted than stored", [](std::string& b, const auto&) { PutInt32(b, 8, 7); },
       "Page 7 not found in the page store"},
      {"the largest page count", [](std::string& b, const auto&) { PutInt32(b, 8, 2147483647); }},
      {"a negative page count", [](std::string& b, const auto&) { PutInt32(b, 8, -3); },
       "Damaged page store: page count -3"},
      {"a page numbered out of order", [](std::string& b, const auto& s) { PutInt32(b, s[1], 9); }},
      {"page numbers repeating", [](std::string& b, const auto& s) { PutInt32(b, s[2], 2); }},
      {"the last page's own start in another page",
       [](std::string& b, const auto& s) { PutInt32(b, b.size() - 4, static_cast<Integer>(s[1])); },
       "Damaged page store: the record of page 3 is inconsistent"},
  };
  for (const TDamage& damage : damages) {
    SCOPED_TRACE(damage.what);
    std::string bytes = good;
    damage.apply(bytes, starts);
    const TTempFile file;
    file.Write(bytes);
    TRpPageList loaded(TRawPage::New);
    try {
      loaded.LoadFromFile(file.Name());
      for (Integer n : {1, 2, 3, 2, 1}) (void)loaded.GetPage(n);
      ADD_FAILURE() << "read without an error";
    } catch (const EReadError& e) {
      if (damage.message != nullptr) {
        EXPECT_EQ(e.Message(), damage.message);
      }
    }
  }
}

// The code of a page is decoded from its own record only: a length that asks for more bytes than
// the code holds is an error, not a read into the next page or an allocation of that length.
TEST(RpPageListTest, ACompressedPageLongerThanItsCodeIsAnError) {
  struct TCase {
    Integer length;
    const char* message;
  } cases[] = {
      {20, SRpCompressedDataEnds},
      {25, SRpCompressedDataDamaged},
      {2147483647, SRpCompressedDataDamaged},
      {-1, SRpCompressedDataDamaged},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.length);
    TStore store(true);
    store.list.AddPage(TRawPage("abc"));
    store.list.AddPage(TRawPage(PageText(2)));
    store.list.Stream()->Seek(128 + 8, soBeginning);
    std::string length(4, '\0');
    PutInt32(length, 0, c.length);
    store.list.Stream()->WriteBuffer(length.data(), 4);
    try {
      (void)store.list.GetPage(1);
      FAIL() << "a damaged page was read";
    } catch (const EReadError& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
    EXPECT_EQ(ReadBack(store.list, 2), PageText(2));
  }
}

// One thread appends pages (moving the stream to disk on the way) while others read the pages
// finished so far, as a preview does beside a report built in the background.
TEST(RpPageListTest, PagesAreWrittenAndReadOnSeveralThreads) {
  for (bool compression : {false, true}) {
    SCOPED_TRACE(compression);
    TStore store(compression, 4000);
    constexpr Integer kPages = 300;
    std::atomic<bool> done{false};
    std::atomic<Integer> mismatches{0};
    std::atomic<Integer> reads{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
      readers.emplace_back([&, r] {
        std::mt19937 random(r);
        while (!done.load()) {
          const Integer count = store.list.PageCount();
          if (count == 0) continue;
          const Integer n = 1 + static_cast<Integer>(random() % count);
          if (ReadBack(store.list, n) != PageText(n)) ++mismatches;
          ++reads;
        }
      });
    }
    for (Integer n = 1; n <= kPages; ++n) {
      store.list.AddPage(TRawPage(PageText(n)));
      // Now and then the writer lets the readers catch up, so reads fall between writes however
      // the threads are scheduled (the writer could otherwise finish before a reader starts).
      if (n % 30 == 0) {
        const Integer target = reads.load() + 3;
        while (reads.load() < target) std::this_thread::yield();
      }
    }
    done = true;
    for (std::thread& reader : readers) reader.join();
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_GT(reads.load(), 0);
    EXPECT_FALSE(store.list.Stream()->InMemory());
    for (Integer n = kPages; n >= 1; n -= 7) EXPECT_EQ(ReadBack(store.list, n), PageText(n));
  }
}

// A page that writes part of its body and then fails.
class TFailingPage : public TRawPage {
 public:
  using TRawPage::TRawPage;
  void SaveToStream(TStream& stream) const override {
    stream.WriteBuffer(Bytes().data(), static_cast<Integer>(Bytes().size() / 2));
    throw EWriteError("the page could not be written");
  }
};

// A page the store cannot take (the temporary folder is gone when the stream must move there, or
// the page fails while it is written) is neither counted nor left in the stream: the pages before
// it are read, the next page follows them, and the saved file loads with all of them.
TEST(RpPageListTest, APageThatFailsToBeStoredLeavesThePagesAsTheyWere) {
  const std::string first = PageText(1);
  for (bool compression : {false, true}) {
    TStore probe(compression);
    probe.list.AddPage(TRawPage(first));
    const auto afterFirst = static_cast<Integer>(StreamBytes(probe.list).size());
    for (bool tempFolderGone : {true, false}) {
      SCOPED_TRACE(std::to_string(compression) + " " + std::to_string(tempFolderGone));
      // Gone: the second page takes the pages past memory.
      TStore store(compression, tempFolderGone ? afterFirst : TRpStream::kDefaultMemoryLimit);
      store.list.AddPage(TRawPage(first));
      const std::string before = StreamBytes(store.list);
      if (tempFolderGone) {
        const test::TEnvScope tmpdir("TMPDIR", "/nonexistent/rpfolder");
        EXPECT_THROW(store.list.AddPage(TRawPage(PageText(2))), EFCreateError);
      } else {
        EXPECT_THROW(store.list.AddPage(TFailingPage(PageText(2))), EWriteError);
      }
      EXPECT_EQ(store.list.PageCount(), 1);
      EXPECT_EQ(StreamBytes(store.list), before);
      EXPECT_EQ(ReadBack(store.list, 1), first);
      store.list.AddPage(TRawPage(PageText(3)));
      store.list.WriteFileHeader();
      EXPECT_EQ(ReadBack(store.list, 2), PageText(3));
      const TTempFile file;
      store.list.SaveToFile(file.Name());
      TRpPageList loaded(TRawPage::New);
      loaded.LoadFromFile(file.Name());
      EXPECT_EQ(loaded.PageCount(), 2);
      EXPECT_EQ(ReadBack(loaded, 1), first);
      EXPECT_EQ(ReadBack(loaded, 2), PageText(3));
    }
  }
}

TEST(RpPageListTest, ClearingForgetsThePagesAndKeepsTheStream) {
  TStore store(false);
  store.list.AddPage(TRawPage("one"));
  TRpStream* stream = store.list.Stream();
  store.list.Clear();
  EXPECT_EQ(store.list.PageCount(), 0);
  EXPECT_EQ(store.list.Stream(), stream);
  EXPECT_EQ(ReadBack(store.list, 1), "<none>");
}

}  // namespace
}  // namespace halvoy
