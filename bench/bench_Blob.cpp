// Blobs against their baselines, timed in the same iteration:
// - a 100 MB value written into a blob and read back in steps of 64 KB, against memcpy of the
//   same steps into one buffer and back (the blob is held to at least half the speed, a time
//   ratio of at most 2);
// - a compressed blob taking a value, compressing it and reading it back whole, against zlib's
//   own compress2 and uncompress on the same bytes (held to a time ratio of at most 1.2).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Common/store/Blob.h"
#include "bench/BenchCommon.h"

namespace {

using namespace halvoy;
using Clock = std::chrono::steady_clock;

constexpr Integer kBlobBytes = 100 * 1000 * 1000 / bench::kSmokeDivisor;
constexpr Integer kStep = 65536;
constexpr Integer kCompressBytes = 16 * 1000 * 1000;

double Seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// Text-like bytes: compressible, but not trivially.
std::vector<Byte> Source(Integer size) {
  std::vector<Byte> bytes(static_cast<std::size_t>(size));
  unsigned state = 12345;
  static const char words[][12] = {"certificate", "patient", "diagnosis", "clinic", "2026-12-12", "seoul"};
  std::size_t i = 0;
  while (i < bytes.size()) {
    state = state * 1103515245u + 12345u;
    const char* w = words[(state >> 16) % 6];
    for (std::size_t k = 0; w[k] != 0 && i < bytes.size(); ++k) bytes[i++] = static_cast<Byte>(w[k]);
    if (i < bytes.size()) bytes[i++] = static_cast<Byte>(' ' + (state >> 28));
  }
  return bytes;
}

// Fresh memory each time for both sides, so that both pay for their page faults.
double MemcpyPieces(const std::vector<Byte>& source, std::vector<Byte>& back) {
  auto t0 = Clock::now();
  auto* one = static_cast<Byte*>(std::malloc(source.size()));
  for (Integer at = 0; at < kBlobBytes; at += kStep) {
    std::memcpy(one + at, source.data() + at, static_cast<std::size_t>(std::min(kStep, kBlobBytes - at)));
  }
  for (Integer at = 0; at < kBlobBytes; at += kStep) {
    std::memcpy(back.data() + at, one + at, static_cast<std::size_t>(std::min(kStep, kBlobBytes - at)));
  }
  benchmark::DoNotOptimize(back.data());
  std::free(one);
  return Seconds(t0, Clock::now());
}

double BlobPieces(const std::vector<Byte>& source, std::vector<Byte>& back) {
  auto t0 = Clock::now();
  TBlob* blob = Create<TCompressedBlob>(false);  // as a record store creates them
  blob->EnableRollback();
  for (Integer at = 0; at < kBlobBytes; at += kStep) {
    blob->Write(at, std::min(kStep, kBlobBytes - at), source.data() + at);
  }
  blob->Commit();
  for (Integer at = 0; at < kBlobBytes; at += kStep) {
    blob->Read(at, std::min(kStep, kBlobBytes - at), back.data() + at);
  }
  benchmark::DoNotOptimize(back.data());
  ReleaseShared(blob);
  return Seconds(t0, Clock::now());
}

using TRun = double (*)(const std::vector<Byte>& source, std::vector<Byte>& back);

// Times the baseline and the blob on the same bytes in each iteration; the blob must read back
// what it was given.
void Versus(benchmark::State& state, Integer size, const char* baseName, TRun baseline, TRun blob) {
  const std::vector<Byte> source = Source(size);
  std::vector<Byte> back(source.size());
  double baseSeconds = 0;
  double blobSeconds = 0;
  for (auto _ : state) {
    baseSeconds += baseline(source, back);
    std::memset(back.data(), 0, back.size());
    blobSeconds += blob(source, back);
    if (back != source) state.SkipWithError("the blob read back other bytes");
  }
  bench::ReportPair(state, baseName, baseSeconds, "blob_ms", blobSeconds);
}

void BM_Blob_PiecesVersusMemcpy(benchmark::State& state) {
  Versus(state, kBlobBytes, "memcpy_ms", MemcpyPieces, BlobPieces);
}
BENCHMARK(BM_Blob_PiecesVersusMemcpy)->Unit(benchmark::kMillisecond)->Iterations(3);

double ZlibRoundTrip(const std::vector<Byte>& source, std::vector<Byte>& back) {
  auto t0 = Clock::now();
  uLongf packedLength = compressBound(static_cast<uLong>(source.size()));
  std::vector<Byte> packed(packedLength);
  if (compress2(packed.data(), &packedLength, source.data(), static_cast<uLong>(source.size()),
                Z_DEFAULT_COMPRESSION) != Z_OK)
    std::abort();
  uLongf backLength = static_cast<uLongf>(back.size());
  if (uncompress(back.data(), &backLength, packed.data(), packedLength) != Z_OK) std::abort();
  benchmark::DoNotOptimize(back.data());
  return Seconds(t0, Clock::now());
}

double CompressedBlobRoundTrip(const std::vector<Byte>& source, std::vector<Byte>& back) {
  auto t0 = Clock::now();
  TCompressedBlob* blob = Create<TCompressedBlob>(false);
  blob->Write(0, static_cast<Integer>(source.size()), source.data());
  blob->SetCompressed(true);
  blob->Read(0, 0, back.data());
  benchmark::DoNotOptimize(back.data());
  const bool compressed = blob->IsCompressed();
  ReleaseShared(blob);
  if (!compressed) std::abort();
  return Seconds(t0, Clock::now());
}

void BM_CompressedBlob_VersusZlib(benchmark::State& state) {
  Versus(state, kCompressBytes, "zlib_ms", ZlibRoundTrip, CompressedBlobRoundTrip);
}
BENCHMARK(BM_CompressedBlob_VersusZlib)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) { return halvoy::bench::RunBenchmarks(argc, argv); }
