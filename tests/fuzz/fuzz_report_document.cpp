// Tagged-line documents and their pictures come from files: whatever their bytes, reading the
// tree, its header and its text index, and decoding pictures, raise or answer and never touch
// memory outside their buffers; LZW-coded data decodes back to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/StringList.h"
#include "reports/document/RpXDecoders.h"
#include "reports/document/RpXDocument.h"
#include "tests/reports/document/LzwTestEncoder.h"
#include "tests/support/LibraryScope.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static const halvoy::test::TLibraryScope<halvoy::test::TLibrary::Rtl> libraries;
  return 0;
}

namespace {

using namespace halvoy;

void ReadDocument(const std::string& text) {
  TStringList lines;
  lines.SetText(text);
  TRpXDocument document(nullptr);
  document.Tree().Parse(lines);
  try {
    document.ReadHeader();
  } catch (const ERangeError&) {
  }
  (void)document.PageCountOf();
  for (Integer n : {0, 1, 2})
    (void)TRpXDocTree::FindNodeWith(document.Tree().Root(), "Page", "Number", std::to_string(n));
  document.BuildSearchIndex();
  std::vector<TPageItem> found;
  document.FindText(text.substr(0, text.size() % 5), false, found);
  document.FindText("a", true, found);
  document.ClearTree();
}

void DecodePicture(const std::string& text) {
  TStringStream bytes;
  HexToBytes(text, bytes);
  (void)ParseColor(text);
  bytes.SetPosition(0);
  TStringStream decoded;
  try {
    LZWDecode(bytes, decoded);
  } catch (const EReadError&) {
  }
  TStringStream raw(text);
  TStringStream decodedRaw;
  try {
    LZWDecode(raw, decodedRaw);
  } catch (const EReadError&) {
  }
}

void RoundTrip(const std::string& data) {
  TStringStream coded(test::LzwEncode(data));
  TStringStream decoded;
  LZWDecode(coded, decoded);
  if (decoded.DataString() != data) std::abort();
}

}  // namespace

// The first byte chooses: 0 a document, 1 a picture's text and raw codes, 2 data to code and
// decode again.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 3) {
    case 0: ReadDocument(rest); break;
    case 1: DecodePicture(rest); break;
    default: RoundTrip(rest); break;
  }
  return 0;
}
