#include <gtest/gtest.h>

#include <string>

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

TEST(QtTextTest, WhatCp949CannotHoldIsMarked) {
  EXPECT_EQ(FromQString(QString::fromUtf8("aกb")), "a?b");
  // A lone lead byte at the end is not a character.
  EXPECT_EQ(ToQString("a\xC1"), QString::fromUtf8("a?"));
}

}  // namespace
}  // namespace halvoy
