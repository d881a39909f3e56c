// The PostgreSQL lexer: escape strings, dollar quotes, casts, markers, names and its tables.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "Common/base/Encoding.h"
#include "Common/sql/SqlText.h"
#include "PostgreSql/client/PgParser.h"
#include "platform/rtl/Streams.h"

namespace halvoy {
namespace {

using Lexems = std::vector<std::pair<Integer, String>>;

Lexems LexAll(TParser& parser) {
  Lexems out;
  String text;
  for (Integer code; (code = parser.GetNext(text)) != LexemEnd;) out.emplace_back(code, text);
  return out;
}

// Quotes kept, so a test sees where each string ends.
Lexems Lex(const String& text, bool countLines = false) {
  TOwned<TParser> parser = ParserClassOf<TPgParser>()->Create(text);
  parser->SetKeepQuotes(true);
  parser->SetCountQuotedLines(countLines);
  return LexAll(*parser);
}

Lexems LexStream(const String& text) {
  TMemoryStream stream;
  stream.Write(text.data(), static_cast<Integer>(text.size()));
  stream.SetPosition(0);
  TOwned<TParser> parser = ParserClassOf<TPgParser>()->CreateOnStream(&stream, Encoding::Default());
  parser->SetKeepQuotes(true);
  return LexAll(*parser);
}

struct PgLexCase {
  const char* name;
  String text;
  Lexems expected;
};

// Shown by its name: gtest's byte dump of the case would read the strings' unused bytes.
void PrintTo(const PgLexCase& c, std::ostream* os) { *os << c.name; }

class PgLexTable : public ::testing::TestWithParam<PgLexCase> {};

// Each scan path (memchr, line counting, stream) ends every string at the same place.
TEST_P(PgLexTable, EveryScanPathGivesTheLexems) {
  const PgLexCase& c = GetParam();
  EXPECT_EQ(Lex(c.text), c.expected) << c.name;
  EXPECT_EQ(Lex(c.text, true), c.expected) << c.name << " (counting lines)";
  EXPECT_EQ(LexStream(c.text), c.expected) << c.name << " (stream)";
}

INSTANTIATE_TEST_SUITE_P(
    PgParser, PgLexTable,
    ::testing::Values(
        PgLexCase{"escaped quote in an escape string",
                  "E'it\\'s' x",
                  {{LexemIdent, "E"}, {LexemString, "'it\\'s'"}, {LexemIdent, "x"}}},
        // The server reads e'...' as E'...': a marker inside must stay text.
        PgLexCase{"lower-case escape string",
                  "SELECT e'it\\'s :x', 1",
                  {{lxSELECT, "SELECT"},
                   {LexemIdent, "e"},
                   {LexemString, "'it\\'s :x'"},
                   {lxComma, ","},
                   {LexemNumber, "1"}}},
        PgLexCase{"two backslashes end the string",
                  "E'ends with \\\\' x",
                  {{LexemIdent, "E"}, {LexemString, "'ends with \\\\'"}, {LexemIdent, "x"}}},
        PgLexCase{"three backslashes escape the quote",
                  "E'a\\\\\\'b' x",
                  {{LexemIdent, "E"}, {LexemString, "'a\\\\\\'b'"}, {LexemIdent, "x"}}},
        // The server reads a doubled quote in an escape string as one quote and stays in the
        // string: a backslash after it still escapes, and a marker stays text.
        PgLexCase{"doubled quote in an escape string",
                  "E'it''s \\' :x' y",
                  {{LexemIdent, "E"}, {LexemString, "'it''s \\' :x'"}, {LexemIdent, "y"}}},
        PgLexCase{"escape string ending in a doubled quote",
                  "e'a''' y",
                  {{LexemIdent, "e"}, {LexemString, "'a'''"}, {LexemIdent, "y"}}},
        PgLexCase{"a backslash is plain in a standard string",
                  "'a\\' x",
                  {{LexemString, "'a\\'"}, {LexemIdent, "x"}}},
        PgLexCase{"a word ending in E opens no escape string",
                  "ELSE'x\\' END",
                  {{lxELSE, "ELSE"}, {LexemString, "'x\\'"}, {lxEND, "END"}}},
        PgLexCase{"unterminated escape string runs to the end",
                  "E'a\\'",
                  {{LexemIdent, "E"}, {LexemString, "'a\\'"}}},
        PgLexCase{"dollar-quoted body",
                  "$body$ SELECT 'x' $body$ y",
                  {{LexemString, "$body$ SELECT 'x' $body$"}, {LexemIdent, "y"}}},
        PgLexCase{"another tag inside a dollar quote", "$a$ x $b$ y $a$", {{LexemString, "$a$ x $b$ y $a$"}}},
        PgLexCase{"empty tag", "$$:p$$", {{LexemString, "$$:p$$"}}},
        PgLexCase{"tag with digits and high bytes",
                  "$t1\xc3\xa9$ $x$ $t1\xc3\xa9$ z",
                  {{LexemString, "$t1\xc3\xa9$ $x$ $t1\xc3\xa9$"}, {LexemIdent, "z"}}},
        // Only "$name$" opens a quote: a "$" before a name that no "$" closes is a symbol.
        PgLexCase{"dollar before a name",
                  "$user, public",
                  {{LexemSymbol, "$"}, {LexemIdent, "user"}, {lxComma, ","}, {LexemIdent, "public"}}},
        PgLexCase{"dollar before a name, a quote later",
                  "$a b $q$ x $q$",
                  {{LexemSymbol, "$"}, {LexemIdent, "a"}, {LexemIdent, "b"}, {LexemString, "$q$ x $q$"}}},
        PgLexCase{"a tag cannot start with a digit",
                  "$1a$",
                  {{LexemSymbol, "$"}, {LexemNumber, "1"}, {LexemIdent, "a$"}}},
        PgLexCase{"numbered marker is no dollar quote",
                  "a = $1",
                  {{LexemIdent, "a"}, {lxEqual, "="}, {LexemSymbol, "$"}, {LexemNumber, "1"}}},
        PgLexCase{"cast", "x::int", {{LexemIdent, "x"}, {lxColon, ":"}, {lxColon, ":"}, {LexemIdent, "int"}}},
        PgLexCase{"parameter marker", ":p", {{lxColon, ":"}, {LexemIdent, "p"}}},
        PgLexCase{"hash names, not dollars", "#temp $", {{LexemIdent, "#temp"}, {LexemSymbol, "$"}}},
        PgLexCase{"block comment",
                  "a/* :p */b",
                  {{LexemIdent, "a"}, {LexemComment, "/* :p */"}, {LexemIdent, "b"}}},
        PgLexCase{"block comments nest",
                  "a/* x /* ; */ :p */b",
                  {{LexemIdent, "a"}, {LexemComment, "/* x /* ; */ :p */"}, {LexemIdent, "b"}}},
        PgLexCase{"a comment's own opening is not nested",
                  "a/*/ b */c",
                  {{LexemIdent, "a"}, {LexemComment, "/*/ b */"}, {LexemIdent, "c"}}},
        PgLexCase{"quoted name", "\"Ab\"\"c\"", {{LexemIdent, "\"Ab\""}, {LexemIdent, "\"c\""}}}));

// A stream is read in blocks of 64 KiB and the lexer lets go of the blocks it has passed: the
// letters before a quote still decide whether it opens an escape string when a block ends between
// them and the quote.
TEST(PgParser, AnEscapeStringOpenedAtABlockEndOfAStream) {
  constexpr std::size_t kBlock = 65536;
  struct Case {
    const char* name;
    String head;  // the first block ends with its last character
    String tail;
    Lexems lexems;
  };
  const Case cases[] = {
      {"E at the block end",
       "E",
       "'a\\' :x' y",
       {{LexemIdent, "E"}, {LexemString, "'a\\' :x'"}, {LexemIdent, "y"}}},
      {"ELSE across the block end",
       "ELS",
       "E'x\\' END",
       {{lxELSE, "ELSE"}, {LexemString, "'x\\'"}, {lxEND, "END"}}},
      {"E after a name, at the block end",
       "a E",
       "'b\\'' z",
       {{LexemIdent, "a"}, {LexemIdent, "E"}, {LexemString, "'b\\''"}, {LexemIdent, "z"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const String text = String(kBlock - c.head.size(), ' ') + c.head + c.tail;
    EXPECT_EQ(Lex(text), c.lexems);
    EXPECT_EQ(LexStream(text), c.lexems);
  }
}

TEST(PgParser, KeywordsOfTheDialect) {
  const std::pair<const char*, Integer> words[] = {
      {"ilike", lxILIKE},   {"ILIKE", lxILIKE},         {"only", lxONLY},        {"LIKE", lxLIKE},
      {"alter", lxALTER},   {"between", lxBETWEEN},     {"create", lxCREATE},    {"except", lxEXCEPT},
      {"select", lxSELECT}, {"returning", lxRETURNING}, {"conflict", lxCONFLICT}};
  for (const auto& [word, code] : words) {
    TOwned<TParser> parser = ParserClassOf<TPgParser>()->Create(word);
    EXPECT_EQ(parser->GetNextCode(), code) << word;
  }
  TOwned<TParser> parser = ParserClassOf<TPgParser>()->Create("minus2");
  EXPECT_EQ(parser->GetNextCode(), LexemIdent);
}

TEST(PgParser, ClauseOrderOfASelect) {
  TOwned<TParser> parser = ParserClassOf<TPgParser>()->Create("");
  auto& pg = dynamic_cast<TSQLParser&>(*parser);
  EXPECT_EQ(pg.CompareClauses(lxWHERE, lxLIMIT), -1);
  EXPECT_EQ(pg.CompareClauses(lxFOR, lxOFFSET), 1);
  EXPECT_EQ(pg.CompareClauses(lxEXCEPT, lxORDER), -1);
  EXPECT_EQ(pg.CompareClauses(lxMINUS, lxORDER), -2);

  const TParserClass cls = ParserClassOf<TPgParser>();
  EXPECT_EQ(AddWhereCondition("SELECT * FROM t LIMIT 5", "a = 1", cls, "&", false),
            "SELECT * FROM t\r\nWHERE a = 1  LIMIT 5");
  EXPECT_EQ(SetOrderByClause("SELECT * FROM t WHERE a = E'\\'' OFFSET 2", "b", cls),
            "SELECT * FROM t WHERE a = E'\\'' ORDER BY b OFFSET 2");
}

}  // namespace
}  // namespace halvoy
