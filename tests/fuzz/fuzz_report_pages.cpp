// Saved report files come from anywhere: whatever their bytes, reading pages from them raises or
// answers, and never loops or touches memory outside the stream's and the page's buffers. Page
// codes are decoded only from their own bytes, and plain data coded and decoded comes back
// unchanged. Page pictures are checked before Qt would read them: the check refuses or passes
// any bytes without reading past them or reserving what they declare.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "platform/rtl/Exceptions.h"
#include "reports/pages/RpCompress.h"
#include "reports/pages/RpPageList.h"
#include "reports/pages/RpPictureCheck.h"
#include "tests/support/LibraryScope.h"
#include "tests/support/reports/RawPage.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static const halvoy::test::TLibraryScope<halvoy::test::TLibrary::Rtl> libraries;
  return 0;
}

namespace {

using namespace halvoy;

// A page of the page pictures' body, read and checked as a picture page reads it; only Qt's part,
// which the fuzz tree does not build, is left out.
class TCheckedPicture : public TRpMetafile {
 public:
  void SaveToStream(TStream&) const override {}
  void LoadFromStream(TStream& stream) override { (void)ReadPagePictureData(stream); }
  void EnumText(const std::function<bool(const String&)>&) const override {}
  static std::unique_ptr<TRpMetafile> New() { return std::make_unique<TCheckedPicture>(); }
};

// The page store over the bytes, read as loading a file reads it, then a few pages both ways.
void ReadPageStore(const std::uint8_t* data, std::size_t size, bool compression,
                   TRpMetafileFactory factory = test::TRawPage::New) {
  TRpPageList list(factory);
  list.SetCompression(compression);
  TOwned<TRpStream> stream = TRpStream::CreateInMemory(1 << 30);
  stream->WriteBuffer(data, static_cast<Integer>(size));
  list.SetStream(std::move(stream));
  try {
    list.ReadFileHeader();
  } catch (const Exception&) {
    return;
  }
  const Integer count = list.PageCount();
  const Integer past = count < std::numeric_limits<Integer>::max() ? count + 1 : count;
  for (Integer n : {count, 1, 2, count - 1, 3, 0, past}) {
    try {
      (void)list.GetPage(n);
    } catch (const Exception&) {
    }
  }
}

void Decode(const std::uint8_t* data, std::size_t size) {
  const Integer length = data[0] | data[1] << 8;
  TStringStream coded(std::string(reinterpret_cast<const char*>(data + 2), size - 2));
  TRpCompress decoder(&coded, false);
  try {
    for (Integer i = 0; i < length; ++i) (void)decoder.Decode();
  } catch (const EReadError&) {
  }
}

void RoundTrip(const std::uint8_t* data, std::size_t size) {
  const std::string plain(reinterpret_cast<const char*>(data), size);
  TStringStream coded;
  {
    TRpCompress encoder(&coded, true);
    for (char c : plain) encoder.Encode(static_cast<Byte>(c));
    encoder.Flush();
  }
  coded.SetPosition(0);
  TRpCompress decoder(&coded, false);
  for (char c : plain) {
    if (decoder.Decode() != static_cast<Byte>(c)) std::abort();
  }
}

// The checksum is made right first, so that the records behind it are what the fuzzer explores.
void CheckPicture(const std::uint8_t* data, std::size_t size) {
  std::string picture(reinterpret_cast<const char*>(data), size);
  Byte* bytes = reinterpret_cast<Byte*>(picture.data());
  if (size >= 6) {
    const std::uint16_t sum = PagePictureChecksum(bytes, size);
    bytes[4] = static_cast<Byte>(sum >> 8);
    bytes[5] = static_cast<Byte>(sum);
  }
  try {
    CheckPagePictureData(bytes, size);
  } catch (const EReadError&) {
  }
}

}  // namespace

// The first byte chooses: 0 a plain page store, 1 a compressed one, 2 a code to decode (two bytes
// of length first), 3 data to code and decode again, 4 a plain page store of picture pages, 5 a
// picture's data alone.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  switch (data[0] % 6) {
    case 0: ReadPageStore(data + 1, size - 1, false); break;
    case 1: ReadPageStore(data + 1, size - 1, true); break;
    case 2: Decode(data + 1, size - 1); break;
    case 3: RoundTrip(data + 1, size - 1); break;
    case 4: ReadPageStore(data + 1, size - 1, false, TCheckedPicture::New); break;
    default: CheckPicture(data + 1, size - 1); break;
  }
  return 0;
}
