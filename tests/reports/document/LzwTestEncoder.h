// Test helper: an LZW writer for the document's pictures (codes of 9 to 12 bits, most significant
// bit first, clear 256, end 257), and codes written as they are.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace halvoy::test {

// Codes of the given widths packed most significant bit first; the last byte padded with zeros.
inline std::string PackCodes(const std::vector<std::pair<unsigned, unsigned>>& codes) {
  std::string out;
  unsigned long long bits = 0;
  unsigned held = 0;
  for (const auto& [code, width] : codes) {
    bits = bits << width | code;
    held += width;
    while (held >= 8) {
      held -= 8;
      out.push_back(static_cast<char>(bits >> held & 0xFF));
    }
  }
  if (held > 0) out.push_back(static_cast<char>(bits << (8 - held) & 0xFF));
  return out;
}

// The reader opens an entry for every code, so its code width runs one code ahead of the
// writer's own table: the writer counts the reader's entries for the widths. clearWhenFull
// false keeps writing codes on a full table (the reader must refuse that).
inline std::string LzwEncode(const std::string& data, bool clearWhenFull = true) {
  std::vector<std::pair<unsigned, unsigned>> codes;
  unsigned reader_next = 258;
  auto width = [&reader_next] {
    return reader_next < 512 ? 9u : reader_next < 1024 ? 10u : reader_next < 2048 ? 11u : 12u;
  };
  auto put = [&](unsigned code) {
    codes.emplace_back(code, width());
    if (code >= 256 && code <= 257) return;
    if (reader_next < 4096) ++reader_next;
  };
  std::map<std::string, unsigned> table;
  unsigned next = 258;
  auto reset = [&] {
    table.clear();
    for (unsigned i = 0; i < 256; ++i) table[std::string(1, static_cast<char>(i))] = i;
    next = 258;
  };
  reset();
  std::string w;
  for (char c : data) {
    std::string wc = w + c;
    if (table.count(wc) != 0) {
      w = std::move(wc);
      continue;
    }
    put(table[w]);
    if (next < 4096) {
      table[wc] = next++;
    } else if (clearWhenFull) {
      put(256);
      reader_next = 258;
      reset();
    }
    w = std::string(1, c);
  }
  if (!w.empty()) put(table[w]);
  put(257);
  return PackCodes(codes);
}

}  // namespace halvoy::test
