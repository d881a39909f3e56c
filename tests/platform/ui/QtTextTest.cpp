#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/CodePage.h"
#include "platform/ui/QtText.h"

namespace halvoy {
namespace {

struct TextCase {
  const char* name;
  std::string ansi;     // CP949 bytes
  const char* unicode;  // the same text in UTF-8
};

TEST(QtTextTest, RoundTripsWhatCp949Holds) {
  const TextCase cases[] = {
      {"empty", "", ""},
      {"ascii", "SELECT * FROM dba.jdss1", "SELECT * FROM dba.jdss1"},
      {"hangul", "\xC1\xF5\xB8\xED\xBC\xAD \xB9\xDF\xB1\xDE", "증명서 발급"},
      {"mixed", "\xB1\xBC\xB8\xB2 9pt", "굴림 9pt"},
      {"hanja", "\xDC\xBB", "病"},
      {"nul inside", std::string("a\0b", 3), nullptr},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    const QString text = ToQString(c.ansi);
    if (c.unicode != nullptr) EXPECT_EQ(text, QString::fromUtf8(c.unicode));
    EXPECT_EQ(FromQString(text), c.ansi);
  }
}

// The code page's own conversion of ansi, as Qt text.
QString Decoded(const std::string& ansi) { return QString::fromStdU16String(AnsiToWide(ansi)); }

// A text written into a buffer that held another (longer, shorter, as long or shared) is ToQString's text,
// and the text it held, or its sharer, keeps nothing of the other.
TEST(QtTextTest, AssigningIntoAHeldTextGivesToQStringsText) {
  const std::string texts[] = {
      "",
      "CNO0042",
      "\xC8\xAF\xC0\xDA"
      "0042",                                                               // 환자0042
      "\xBC\xAD\xBF\xEF\xC6\xAF\xBA\xB0\xBD\xC3 \xB0\xAD\xB3\xB2\xB1\xB8",  // 서울특별시 강남구
      "a\xC1",                                                              // a lone lead byte: '?'
      "\xC9\xA1x",                                                          // a user-defined character
      "\xA2\xE8z",                                                          // an unassigned pair
      std::string(300, 'x') + "\xB0\xA1",
      std::string(254, 'x') + "\xB0\xA1",  // the longest Korean text decoded on the stack
      std::string(255, 'x') + "\xB0\xA1",  // and one byte more
      std::string("\xB0\0z", 3),           // a lead byte before a NUL
      "\x80\xFF",                          // bytes 949 never leads with
  };
  for (const std::string& before : texts) {
    for (const std::string& after : texts) {
      SCOPED_TRACE(before + " -> " + after);
      QString cell = ToQString(before);
      EXPECT_EQ(cell, Decoded(before));
      const QString sharer = cell;
      AssignQString(cell, after);
      EXPECT_EQ(cell, Decoded(after));
      EXPECT_EQ(sharer, Decoded(before));
    }
    // Into a text of its own of as many units as the text has bytes: written over in place.
    QString held = ToQString(std::string(before.size(), 'q'));
    AssignQString(held, before);
    EXPECT_EQ(held, Decoded(before));
    // Over raw data of as many units, or with room to spare: the raw data is not written.
    const std::u16string raw(before.size(), u'q');
    std::u16string lent = raw;
    QString borrowed = QString::fromRawData(reinterpret_cast<const QChar*>(lent.data()), std::ssize(lent));
    AssignQString(borrowed, before);
    EXPECT_EQ(borrowed, Decoded(before));
    EXPECT_EQ(lent, raw);
    QString roomy = ToQString(std::string(before.size(), 'q'));
    roomy.reserve(400);
    AssignQString(roomy, before);
    EXPECT_EQ(roomy, Decoded(before));
    // Into a text of its own of as many units as the text decodes to (a name read into the last
    // row's name), or over raw data of as many: written over in place, the raw data not.
    const QString decoded = Decoded(before);
    QString fitting = ToQString(std::string(static_cast<std::size_t>(decoded.size()), 'q'));
    AssignQString(fitting, before);
    EXPECT_EQ(fitting, decoded);
    const std::u16string rawUnits(static_cast<std::size_t>(decoded.size()), u'q');
    std::u16string lentUnits = rawUnits;
    QString borrowedUnits =
        QString::fromRawData(reinterpret_cast<const QChar*>(lentUnits.data()), std::ssize(lentUnits));
    AssignQString(borrowedUnits, before);
    EXPECT_EQ(borrowedUnits, decoded);
    EXPECT_EQ(lentUnits, rawUnits);
  }
  // A literal of the text's length lives in read-only memory: it is copied, not written over.
  QString literal = QStringLiteral("qqqqqqq");
  AssignQString(literal, "CNO0042");
  EXPECT_EQ(literal, QStringLiteral("CNO0042"));
  QString null;
  AssignQString(null, "");
  EXPECT_TRUE(null.isEmpty());
  EXPECT_EQ(ToQString("\xC8\xAF\xC0\xDA"
                      "0042"),
            QString::fromUtf8("환자0042"));
  EXPECT_EQ(ToQString("\xC9\xA1x"), QString(QChar(0xE000)) + "x");
}

// ASCII texts of every length up to a few steps of the widening, and each with one Korean
// character (or a lone lead byte at the end) at every place: no byte is left out or misread, and
// none past the text's end is read (each text ends where its allocation ends).
TEST(QtTextTest, EveryLengthAndPlaceOfAKoreanByteIsRead) {
  for (std::size_t length = 0; length <= 26; ++length) {
    std::string ascii;
    for (std::size_t i = 0; i < length; ++i) ascii += static_cast<char>('A' + i % 26);
    std::vector<std::string> texts{ascii};
    for (std::size_t at = 0; at < length; ++at) {
      std::string text = ascii;
      text[at] = '\xB0';
      if (at + 1 < length) text[at + 1] = '\xA1';  // 가
      texts.push_back(text);
    }
    for (const std::string& text : texts) {
      SCOPED_TRACE(text);
      const auto exact = std::make_unique<char[]>(length);
      std::copy(text.begin(), text.end(), exact.get());
      const std::string_view cut(exact.get(), length);
      QString cell = ToQString(std::string(length, 'q'));
      AssignQString(cell, cut);
      EXPECT_EQ(cell, Decoded(text));
      EXPECT_EQ(ToQString(cut), Decoded(text));
    }
  }
}

TEST(QtTextTest, WhatCp949CannotHoldIsMarked) {
  EXPECT_EQ(FromQString(QString::fromUtf8("aกb")), "a?b");
  // A lone lead byte at the end is not a character.
  EXPECT_EQ(ToQString("a\xC1"), QString::fromUtf8("a?"));
}

}  // namespace
}  // namespace halvoy
