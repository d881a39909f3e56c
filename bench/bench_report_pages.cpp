// The report engine's page store: 1,000 report pages written and read back through it, against the
// same bytes written to a file and read back plainly; its splay-tree page code beside zlib's
// (compress2, level 6) on the same pages.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include <QFont>
#include <QGuiApplication>
#include <QPainter>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/BenchCommon.h"
#include "platform/rtl/Streams.h"
#include "platform/ui/QtText.h"
#include "reports/pages/RpCompress.h"
#include "reports/pages/RpPageList.h"
#include "reports/pages/RpPagePicture.h"

namespace {

using namespace halvoy;

// Also the divisor of the per-page counters below.
const Integer kPages = 1000 / bench::kSmokeDivisor;

// A page of a list report: a title, a frame, 40 rows of Korean and Latin text with numbers that
// change from page to page, and rules between the rows.
std::unique_ptr<TRpPagePicture> ReportPage(Integer number) {
  // The painter records into the page's picture rather than drawing on a device. end() closes the
  // recording before the page is handed over.
  auto page = std::make_unique<TRpPagePicture>();
  QPainter painter(&page->Picture());
  painter.setFont(QFont("NanumGothic", 9));
  painter.drawRect(38, 38, 718, 1047);
  painter.drawText(60, 70, QString::fromUtf8("진단서 발급 대장 - %1 쪽").arg(number));
  for (int row = 0; row < 40; ++row) {
    // Rows run from y = 100 to 1036 and the last rule lies at 1042, inside the frame, whose bottom
    // edge is at 1085.
    const int y = 100 + row * 24;
    // Running row number that all the changing cells derive from. Page 3, row 5 gives 125: name
    // suffix 28, code J45.5, date 2026-06-14 and amount 71250. Days stop at 28, so each date
    // exists in its month.
    const int serial = number * 40 + row;
    painter.drawText(60, y, QString::number(serial));
    painter.drawText(130, y, QString::fromUtf8("홍길동 %1").arg(serial % 97));
    painter.drawText(300, y, QString::fromUtf8("J45.%1 천식, 기관지염").arg(serial % 10));
    painter.drawText(560, y,
                     QString("%1-%2-%3")
                         .arg(2026)
                         .arg(1 + serial % 12, 2, 10, QChar('0'))
                         .arg(1 + serial % 28, 2, 10, QChar('0')));
    painter.drawText(680, y, QString::number(serial * 1370 % 100000));
    painter.drawLine(50, y + 6, 740, y + 6);
  }
  painter.end();
  return page;
}

// pictures and bodies run in parallel: bodies[i] is what pictures[i] saves to a stream, and bytes
// is the total length of the bodies.
struct TPages {
  std::vector<std::unique_ptr<TRpPagePicture>> pictures;
  std::vector<std::string> bodies;
  std::size_t bytes = 0;
};

// Built on the first call and shared by all benchmarks. They call it before their timed part, so
// drawing the pages is not measured. It draws text, so the QGuiApplication must already exist.
const TPages& Pages() {
  static const TPages pages = [] {
    TPages p;
    for (Integer n = 1; n <= kPages; ++n) {
      p.pictures.push_back(ReportPage(n));
      TStringStream body;
      p.pictures.back()->SaveToStream(body);
      p.bodies.push_back(body.DataString());
      p.bytes += p.bodies.back().size();
    }
    return p;
  }();
  return pages;
}

std::string TempName() {
  const char* dir = std::getenv("TMPDIR");
  std::string name = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/benchpagesXXXXXX";
  // mkstemp creates the file and replaces the X's inside the string itself. The descriptor is
  // closed because the caller opens the file again by name.
  const int fd = mkstemp(name.data());
  if (fd >= 0) close(fd);
  return name;
}

// The anchor: each page's bytes appended to a file, then read back one by one.
std::size_t PlainFile(const TPages& pages) {
  const std::string name = TempName();
  std::size_t read = 0;
  {
    // The inner block ends the stream's life before the file is unlinked.
    TFileStream file(name, fmCreate);
    for (const std::string& body : pages.bodies)
      file.WriteBuffer(body.data(), static_cast<Integer>(body.size()));
    // Writing leaves the position at the end, so it goes back to the start for reading.
    file.SetPosition(0);
    std::string back;
    for (const std::string& body : pages.bodies) {
      // The file holds no page boundaries; the length of each read comes from the original body.
      back.resize(body.size());
      file.ReadBuffer(back.data(), static_cast<Integer>(back.size()));
      read += back.size();
    }
  }
  unlink(name.c_str());
  return read;
}

// The page store as a report run fills it (in memory up to the default limit, then in a temporary
// file), then every page read back in order.
std::size_t PageStore(const TPages& pages, bool compression, Int64* storeBytes) {
  // The list receives the function that makes its pages, and the cast to TRpPagePicture below
  // relies on it. The stream and the compression setting are in place before the first page is
  // added.
  TRpPageList list(TRpPagePicture::New);
  list.SetStream(TRpStream::CreateInMemory(TRpStream::kDefaultMemoryLimit));
  list.SetCompression(compression);
  for (const auto& picture : pages.pictures) list.AddPage(*picture);
  // Written once all pages are in, and before the store's size is taken, so that size includes it.
  list.WriteFileHeader();
  *storeBytes = list.Stream()->Size();
  std::size_t read = 0;
  for (Integer n = 1; n <= list.PageCount(); ++n) {
    const std::unique_ptr<TRpMetafile> page = list.GetPage(n);
    // The total must equal the one PlainFile returns, which counts whole bodies. The 4 makes up
    // the difference between a saved body and the picture data alone.
    read += static_cast<const TRpPagePicture&>(*page).Picture().size() + 4;
  }
  return read;
}

void BM_PageStoreWriteRead(benchmark::State& state) {
  const TPages& pages = Pages();
  const bool compression = state.range(0) != 0;
  // Overwritten by each run of the store, so the counter shows the size from the last one.
  Int64 storeBytes = 0;
  bench::TimePair(
      state, "file_ms", [&] { return PlainFile(pages); }, "store_ms",
      [&] { return PageStore(pages, compression, &storeBytes); },
      [](std::size_t a, std::size_t b) { return a == b; }, "the page store gave back other bytes");
  state.counters["pages"] = kPages;
  // Milliseconds for all pages into microseconds for one: 50 ms over 1000 pages is 50 us.
  state.counters["store_us_per_page"] = state.counters["store_ms"] * 1000 / kPages;
  state.counters["file_us_per_page"] = state.counters["file_ms"] * 1000 / kPages;
  state.counters["page_bytes"] = static_cast<double>(pages.bytes);
  state.counters["store_bytes"] = static_cast<double>(storeBytes);
}
// Run once with the store's compression off and once with it on.
BENCHMARK(BM_PageStoreWriteRead)->ArgName("compressed")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

std::string Splay(const std::string& plain) {
  TMemoryStream coded;
  // A new coder for each page, so every page starts from a fresh state and can be decoded without
  // the others.
  TRpCompress encoder(&coded, true);
  for (char c : plain) encoder.Encode(static_cast<Byte>(c));
  // The code is written in bits, so the last ones may still be held back. Flush must come before
  // the memory is read.
  encoder.Flush();
  return std::string(static_cast<const char*>(coded.Memory()), static_cast<std::size_t>(coded.Size()));
}

// The caller supplies the plain length, and exactly that many bytes are decoded; the loop looks
// for no end mark.
std::string Unsplay(const std::string& coded, std::size_t length) {
  TStringStream in(coded);
  TRpCompress decoder(&in, false);
  std::string plain(length, '\0');
  for (char& c : plain) c = static_cast<char>(decoder.Decode());
  return plain;
}

std::string Deflate(const std::string& plain) {
  // compressBound gives the worst-case size, so the buffer is large enough. compress2 then
  // replaces size with the length used, and the string is cut to it.
  uLongf size = compressBound(plain.size());
  std::string coded(size, '\0');
  compress2(reinterpret_cast<Bytef*>(coded.data()), &size, reinterpret_cast<const Bytef*>(plain.data()),
            plain.size(), 6);
  coded.resize(size);
  return coded;
}

std::string Inflate(const std::string& coded, std::size_t length) {
  std::string plain(length, '\0');
  // On entry this is the room in the buffer, so length has to be at least the page's original
  // size.
  uLongf size = length;
  uncompress(reinterpret_cast<Bytef*>(plain.data()), &size, reinterpret_cast<const Bytef*>(coded.data()),
             coded.size());
  return plain;
}

// Each coder's own throughput, in megabytes of pages a second: the rate a run writes or a preview
// reads pages at, beside zlib's.
void ReportThroughput(benchmark::State& state, std::size_t bytes) {
  for (const char* coder : {"splay", "zlib"}) {
    const double ms = state.counters[std::string(coder) + "_ms"];
    // Bytes / 1000 / ms equals megabytes a second: 5,000,000 bytes in 50 ms give 100. The "_ms"
    // counters must already be set, so this runs after TimePair, whose labels have to match the
    // coder names here.
    state.counters[std::string(coder) + "_MB_s"] = ms > 0 ? static_cast<double>(bytes) / 1000 / ms : 0;
  }
}

void BM_CompressPages(benchmark::State& state) {
  const TPages& pages = Pages();
  std::size_t splayBytes = 0;
  std::size_t zlibBytes = 0;
  bench::TimePair(
      state, "zlib_ms",
      [&] {
        // Reset in every pass, so the total covers the pages once however many iterations run. The
        // same holds for splayBytes.
        zlibBytes = 0;
        for (const std::string& body : pages.bodies) zlibBytes += Deflate(body).size();
        return true;
      },
      "splay_ms",
      [&] {
        splayBytes = 0;
        for (const std::string& body : pages.bodies) splayBytes += Splay(body).size();
        return true;
      },
      [](bool a, bool b) { return a && b; }, "");
  ReportThroughput(state, pages.bytes);
  state.counters["page_bytes"] = static_cast<double>(pages.bytes);
  state.counters["splay_bytes"] = static_cast<double>(splayBytes);
  state.counters["zlib_bytes"] = static_cast<double>(zlibBytes);
  state.counters["vs_zlib_size"] =
      zlibBytes > 0 ? static_cast<double>(splayBytes) / static_cast<double>(zlibBytes) : 0;
  // Counts the pages once per iteration although both coders run in it; the rate of each coder
  // alone is in its "_MB_s" counter.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * pages.bytes));
}
BENCHMARK(BM_CompressPages)->Unit(benchmark::kMillisecond);

void BM_DecompressPages(benchmark::State& state) {
  const TPages& pages = Pages();
  std::vector<std::string> splay;
  std::vector<std::string> zlib;
  // Both coded forms are made before the timing, which then covers only decoding and the
  // comparison with the original.
  for (const std::string& body : pages.bodies) {
    splay.push_back(Splay(body));
    zlib.push_back(Deflate(body));
  }
  bench::TimePair(
      state, "zlib_ms",
      [&] {
        // In the loops of both sides the comparison stands left of "&& same", so a mismatch does
        // not short-circuit the remaining pages and each side always decodes them all.
        bool same = true;
        for (std::size_t i = 0; i < zlib.size(); ++i)
          same = Inflate(zlib[i], pages.bodies[i].size()) == pages.bodies[i] && same;
        return same;
      },
      "splay_ms",
      [&] {
        bool same = true;
        for (std::size_t i = 0; i < splay.size(); ++i)
          same = Unsplay(splay[i], pages.bodies[i].size()) == pages.bodies[i] && same;
        return same;
      },
      [](bool a, bool b) { return a && b; }, "a page did not come back");
  ReportThroughput(state, pages.bytes);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * pages.bytes));
}
BENCHMARK(BM_DecompressPages)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Qt picks its platform plugin when the application object is constructed, so the variable must
  // be set first. With "offscreen" the run needs no display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication application(argc, argv);
  return halvoy::bench::RunBenchmarks<halvoy::test::TLibrary::Rtl>(argc, argv);
}
