/*
 * Checks that a page picture keeps its texts, its bytes and its looks from drawing to reading
 * back. A small page is painted with QPainter and then read in three ways: its texts through a
 * callback, its body as bytes and its image as pixels. The same page goes through a page list on a
 * memory stream, plain and compressed, and must come back equal in all three. Damaged bodies must
 * end in EReadError, while a body that counts zero bytes gives an empty picture.
 */
#include <gtest/gtest.h>

#include <QFont>
#include <QImage>
#include <QPainter>
#include <string>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "platform/ui/QtText.h"
#include "reports/pages/RpPageList.h"
#include "reports/pages/RpPagePicture.h"
#include "tests/reports/ReportsTestSupport.h"
#include "tests/reports/pages/PagePictureSupport.h"
#include "tests/support/ui/Screenshot.h"

namespace halvoy {
namespace {

using test::Ansi;

// A page as a report draws one: texts, a frame and a fill, at 96 dots per inch.
std::unique_ptr<TRpPagePicture> DrawTextPage(const std::vector<String>& texts) {
  auto page = std::make_unique<TRpPagePicture>();
  QPainter painter(&page->Picture());
  painter.setFont(QFont("NanumGothic", 12));
  painter.drawRect(38, 38, 300, 200);
  // The fill covers x 150 to 189 and y 250 to 269, so the pixel at (160, 255) that a test reads
  // for red lies well inside it.
  painter.fillRect(150, 250, 40, 20, Qt::red);
  int y = 60;
  for (const String& text : texts) {
    painter.drawText(50, y, ToQString(text));
    y += 30;
  }
  // QPicture completes its header and checksum when painting ends, so the painter must be closed
  // before the page is handed out.
  painter.end();
  return page;
}

std::vector<String> PageTexts(const TRpMetafile& page) {
  std::vector<String> texts;
  page.EnumText([&texts](const String& text) {
    texts.push_back(text);
    return true;
  });
  return texts;
}

QImage Render(const TRpPagePicture& page) { return test::RenderPicture(page.Picture(), 400, 300); }

// A text mixing Hangul and Latin letters is painted in pieces by script; it comes back whole.
TEST(RpPagePictureTest, TheTextOfAPageIsCollectedInOrder) {
  const std::vector<String> texts = {"TOTAL amount", Ansi("진단서 합계"), "\x81\x61",
                                     Ansi("합계 TOTAL 100원"), "x"};
  const auto page = DrawTextPage(texts);
  EXPECT_EQ(PageTexts(*page), texts);
  EXPECT_TRUE(PageTexts(TRpPagePicture()).empty());
  // Returning false must stop the walk: five texts are on the page and only the first may arrive.
  std::vector<String> first;
  page->EnumText([&first](const String& text) {
    first.push_back(text);
    return false;
  });
  EXPECT_EQ(first, std::vector<String>{"TOTAL amount"});
}

// The body is the picture's stream form: a big-endian count and the picture's own data.
TEST(RpPagePictureTest, PagesGoThroughThePageStoreWhole) {
  const auto original = DrawTextPage({"TOTAL amount", Ansi("진단서 합계")});
  const std::string body = test::PageBody(*original);
  ASSERT_GT(body.size(), 8u);
  // Each byte goes through Byte first, because a plain char may be signed and a value from 0x80 up
  // would then fill the higher bits with ones.
  const std::size_t count = std::size_t{static_cast<Byte>(body[0])} << 24 |
                            std::size_t{static_cast<Byte>(body[1])} << 16 |
                            std::size_t{static_cast<Byte>(body[2])} << 8 | static_cast<Byte>(body[3]);
  EXPECT_EQ(count, body.size() - 4);
  EXPECT_EQ(body.substr(4, 4), "QPIC");
  const QImage expected = Render(*original);
  test::SaveImage(expected);
  EXPECT_EQ(expected.pixel(160, 255), qRgb(255, 0, 0));
  for (bool compression : {false, true}) {
    SCOPED_TRACE(compression);
    TRpPageList list(TRpPagePicture::New);
    list.SetStream(TRpStream::CreateInMemory(TRpStream::kDefaultMemoryLimit));
    list.SetCompression(compression);
    list.AddPage(*original);
    list.AddPage(*DrawTextPage({"second"}));
    TStringStream file;
    list.Stream()->SaveToStream(&file);
    const std::string bytes = file.DataString();
    if (!compression) {
      EXPECT_EQ(bytes.substr(136, body.size()), body);
      // With a body of 1000 bytes the first page ends at 128 + 8 + 1000 + 4 = 1140, and its four
      // closing bytes start at 1136.
      const std::size_t firstEnd = 128 + 8 + body.size() + 4;
      EXPECT_EQ(bytes.substr(firstEnd - 4, 4), std::string("\x80\x00\x00\x00", 4));
    }
    const std::unique_ptr<TRpMetafile> back = list.GetPage(1);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(test::PageBody(*back), body);
    EXPECT_EQ(PageTexts(*back), PageTexts(*original));
    EXPECT_EQ(Render(static_cast<const TRpPagePicture&>(*back)), expected);
    EXPECT_EQ(PageTexts(*list.GetPage(2)), std::vector<String>{"second"});
  }
}

TEST(RpPagePictureTest, AOnePagePlainRunHasTheRecordedSize) {
  const auto page = DrawTextPage({"x"});
  TRpPageList list(TRpPagePicture::New);
  list.SetStream(TRpStream::CreateInMemory(TRpStream::kDefaultMemoryLimit));
  list.AddPage(*page);
  list.WriteFileHeader();
  EXPECT_EQ(list.Stream()->Size(), static_cast<Int64>(128 + 8 + test::PageBody(*page).size() + 4));
  list.Stream()->Seek(-4, soEnd);
  Byte last[4];
  list.Stream()->ReadBuffer(last, 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(last), 4), std::string("\x80\x00\x00\x00", 4));
}

TEST(RpPagePictureTest, ABodyThatIsNoPictureIsAReadError) {
  const std::string good = test::PageBody(*DrawTextPage({"x"}));
  std::string longer = good;
  longer[3] = static_cast<char>(static_cast<Byte>(longer[3]) + 1);
  std::string notAPicture = good;
  notAPicture[4] = 'X';
  // In turn: no bytes, a count cut short, data one byte short, a count that does not match the
  // data, a wrong signature, two bytes that cannot be a picture, and a huge count with nothing
  // behind it.
  const std::string cases[] = {std::string(),
                               good.substr(0, 3),
                               good.substr(0, good.size() - 1),
                               longer,
                               notAPicture,
                               std::string("\x00\x00\x00\x02QP", 6),
                               std::string("\xFF\xFF\xFF\xFF", 4)};
  for (const std::string& body : cases) {
    SCOPED_TRACE(body.size());
    TStringStream stream(body);
    TRpPagePicture page;
    EXPECT_THROW(page.LoadFromStream(stream), EReadError);
  }
  // A count of zero is the one short body that is valid.
  TStringStream empty(std::string("\x00\x00\x00\x00", 4));
  TRpPagePicture page;
  page.LoadFromStream(empty);
  EXPECT_TRUE(page.Picture().isNull());
}

}  // namespace
}  // namespace halvoy
