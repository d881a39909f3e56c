// The lexer: text to lexem sequences per dialect, positions, streams and the shared tables.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include "Common/base/Encoding.h"
#include "Common/sql/DalParser.h"
#include "Common/store/DalFilter.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Streams.h"
#include "tests/support/RaisedMessage.h"

namespace halvoy {
namespace {

using Lexems = std::vector<std::pair<Integer, String>>;

// A dialect with dollar-quoted strings, as the PostgreSQL dialect turns them on.
class TDollarParser : public TParser {
  HALVOY_CLASS(TDollarParser, TParser)
 public:
  using TParser::TParser;

 protected:
  // The base setup runs first, so the setting made here is the last one applied and cannot be
  // undone by it.
  void InitParser() override {
    TParser::InitParser();
    SetAllowDollarQuotes(true);
  }
};
HALVOY_CLASS_IMPL_META(TDollarParser, TParser, TParserMetaOf<TDollarParser>)

// A dialect whose names may begin with a digit; it changes nothing else.
class TDigitNameParser : public TSQLParser {
  HALVOY_CLASS(TDigitNameParser, TSQLParser)
 public:
  using TSQLParser::TSQLParser;
  // A static function cannot be an override. The true given here has to come back through the
  // class reference, which the class reference test further down asks without making a parser.
  static bool NamesMayBeginWithDigit() noexcept { return true; }
};
HALVOY_CLASS_IMPL_META(TDigitNameParser, TSQLParser, TParserMetaOf<TDigitNameParser>)

enum Dialect { kBase, kSQL, kDollar };

// Most tests make parsers through the class reference returned here rather than by a constructor.
// The way matters: a base lexer from Create reads "#" as lxHash, one constructed directly reads it
// as LexemSymbol.
TParserClass ClassOf(Dialect d) {
  switch (d) {
    case kBase: return ParserClassOf<TParser>();
    case kSQL: return ParserClassOf<TSQLParser>();
    case kDollar: return ParserClassOf<TDollarParser>();
  }
  // Reached only for a value outside the enum. Callers use the result at once, so a new dialect
  // needs its case above.
  return nullptr;
}

// The defaults skip blanks, keep comments as lexems and strip the quotes of strings. Apply sets
// these three flags on the parser whatever they hold, so a table row does not depend on the
// parser's own defaults for them.
struct Options {
  bool skipBlanks = true;
  bool skipComments = false;
  bool keepQuotes = false;
  AnsiChar decimal = 0;  // 0: the dialect's
};

// Reads from where the parser stands up to the first LexemEnd, which is not put in the list, so an
// empty text gives an empty list. The parser is left at its end: call ToBegin or SetText before
// reading it again.
Lexems LexAll(TParser& parser) {
  Lexems out;
  String text;
  for (Integer code; (code = parser.GetNext(text)) != LexemEnd;) out.emplace_back(code, text);
  return out;
}

void Apply(TParser& parser, const Options& o) {
  parser.SetSkipBlanks(o.skipBlanks);
  parser.SetSkipComments(o.skipComments);
  parser.SetKeepQuotes(o.keepQuotes);
  // Zero marks "not set", so this one setting keeps the dialect's value unless a row gives a
  // character, as the decimal comma row does to read "1,5" as one number.
  if (o.decimal != 0) parser.SetDecimalChar(o.decimal);
}

// The settings go in between creation and the first read, because they decide how the text is cut
// up. The parser lives only for this call; the list returned holds its own strings.
Lexems Lex(Dialect d, const String& text, const Options& o = {}) {
  TOwned<TParser> parser = ClassOf(d)->Create(text);
  Apply(*parser, o);
  return LexAll(*parser);
}

struct LexCase {
  const char* name;
  Dialect dialect;
  String text;
  Lexems expected;
  // Last and defaulted, so that a row may end after its expected lexems.
  Options options = {};
};
// Shown by its name: gtest's byte dump of the case would read the struct's padding.
void PrintTo(const LexCase& c, std::ostream* os) { *os << c.name; }

class LexemListTable : public ::testing::TestWithParam<LexCase> {};

// Comparing whole lists checks the codes, the texts and the number of lexems at once, so a surplus
// or missing lexem fails too.
TEST_P(LexemListTable, TextGivesLexems) {
  const LexCase& c = GetParam();
  EXPECT_EQ(Lex(c.dialect, c.text, c.options), c.expected) << c.name;
}

const Options kBlanks{.skipBlanks = false};
const Options kComments{.skipComments = false};
const Options kSkipComments{.skipComments = true};
const Options kKeep{.keepQuotes = true};

INSTANTIATE_TEST_SUITE_P(
    Parser, LexemListTable,
    ::testing::Values(
        LexCase{"empty", kSQL, "", {}}, LexCase{"blanks skipped", kSQL, " \t\r\n ", {}},
        LexCase{"blanks kept", kSQL, " \t\r\n ", {{LexemBlank, " \t\r\n "}}, kBlanks},
        LexCase{"blank runs between lexems",
                kSQL,
                "a  b",
                {{LexemIdent, "a"}, {LexemBlank, "  "}, {LexemIdent, "b"}},
                kBlanks},
        LexCase{"block comment closed by its own opening slash",
                kBase,
                "/*/x",
                {{LexemComment, "/*/"}, {LexemIdent, "x"}}},
        LexCase{"block comment",
                kSQL,
                "a/* b\r\n*/c",
                {{LexemIdent, "a"}, {LexemComment, "/* b\r\n*/"}, {LexemIdent, "c"}}},
        LexCase{"unterminated block comment", kSQL, "a /* b", {{LexemIdent, "a"}, {LexemComment, "/* b"}}},
        LexCase{"comments skipped",
                kSQL,
                "a -- x\r\n/* y */b",
                {{LexemIdent, "a"}, {LexemIdent, "b"}},
                kSkipComments},
        LexCase{"inline comment of SQL without its line break",
                kSQL,
                "-- note\nx",
                {{LexemComment, "-- note"}, {LexemIdent, "x"}}},
        LexCase{"slashes are no SQL comment",
                kSQL,
                "// note",
                {{lxSlash, "/"}, {lxSlash, "/"}, {LexemIdent, "note"}}},
        LexCase{"slashes comment the base parser",
                kBase,
                "a // note",
                {{LexemIdent, "a"}, {LexemComment, "// note"}}},
        LexCase{
            "dashes are no base comment", kBase, "--x", {{lxMinus, "-"}, {lxMinus, "-"}, {LexemIdent, "x"}}},
        LexCase{"unterminated string", kSQL, "'abc", {{LexemString, "abc"}}},
        LexCase{"string keeps its quotes",
                kSQL,
                "'abc' 'd",
                {{LexemString, "'abc'"}, {LexemString, "'d"}},
                kKeep},
        LexCase{"doubled quote splits a string", kSQL, "'It''s'", {{LexemString, "It"}, {LexemString, "s"}}},
        LexCase{"double quote is a base string", kBase, "\"a b\"", {{LexemString, "a b"}}},
        LexCase{"double quote is a SQL identifier", kSQL, "\"select\"", {{LexemIdent, "\"select\""}}},
        LexCase{
            "keyword upper-cased", kSQL, "select Distinct", {{lxSELECT, "SELECT"}, {lxDISTINCT, "DISTINCT"}}},
        LexCase{"long keywords",
                kSQL,
                "Returning transaction savepointx SavePoint Distinct_ `select`",
                {{lxRETURNING, "RETURNING"},
                 {lxTRANSACTION, "TRANSACTION"},
                 {LexemIdent, "savepointx"},
                 {lxSAVEPOINT, "SAVEPOINT"},
                 {LexemIdent, "Distinct_"},
                 {LexemSymbol, "`"},
                 {lxSELECT, "SELECT"},
                 {LexemSymbol, "`"}}},
        LexCase{"base keywords",
                kBase,
                "a and not b Or c",
                {{LexemIdent, "a"},
                 {lxCommonAND, "AND"},
                 {lxCommonNOT, "NOT"},
                 {LexemIdent, "b"},
                 {lxCommonOR, "OR"},
                 {LexemIdent, "c"}}},
        LexCase{"decimal number", kSQL, "1.5", {{LexemNumber, "1.5"}}},
        LexCase{"number then dot", kSQL, "1.x", {{LexemNumber, "1"}, {lxPoint, "."}, {LexemIdent, "x"}}},
        LexCase{"number at the end with dot", kSQL, "12.", {{LexemNumber, "12"}, {lxPoint, "."}}},
        LexCase{"no exponent", kSQL, "1e5", {{LexemNumber, "1"}, {LexemIdent, "e5"}}},
        LexCase{"decimal comma", kBase, "1,5", {{LexemNumber, "1,5"}}, Options{.decimal = ','}},
        LexCase{"dollar inside identifiers", kBase, "a$b", {{LexemIdent, "a$b"}}},
        LexCase{"dollar inside SQL identifiers", kSQL, "a$b", {{LexemIdent, "a$b"}}},
        LexCase{"hash and dollar start SQL identifiers",
                kSQL,
                "#tmp $x",
                {{LexemIdent, "#tmp"}, {LexemIdent, "$x"}}},
        LexCase{"hash and dollar are base symbols",
                kBase,
                "#tmp $x",
                {{lxHash, "#"}, {LexemIdent, "tmp"}, {lxDollar, "$"}, {LexemIdent, "x"}}},
        LexCase{"unlisted SQL symbols",
                kSQL,
                "<>+!|",
                {{LexemSymbol, "<"},
                 {LexemSymbol, ">"},
                 {LexemSymbol, "+"},
                 {LexemSymbol, "!"},
                 {LexemSymbol, "|"}}},
        LexCase{"SQL symbols",
                kSQL,
                "(a.b,c);?:@*=/",
                {{lxLeftBracket, "("},
                 {LexemIdent, "a"},
                 {lxPoint, "."},
                 {LexemIdent, "b"},
                 {lxComma, ","},
                 {LexemIdent, "c"},
                 {lxRightBracket, ")"},
                 {lxSemicolon, ";"},
                 {lxQuestion, "?"},
                 {lxColon, ":"},
                 {lxAt, "@"},
                 {lxAsterisk, "*"},
                 {lxEqual, "="},
                 {lxSlash, "/"}}},
        LexCase{"code page 949 identifier with ASCII trail bytes",
                kSQL,
                // 갂갂 (trail bytes "A" and "a") then AS: one identifier, not a keyword after it
                "\x81\x41\x81\x61 AS \x81\x41S",
                {{LexemIdent, "\x81\x41\x81\x61"}, {lxAS, "AS"}, {LexemIdent, "\x81\x41S"}}},
        LexCase{"code page 949 text in a string", kSQL, "'\xC7\xD1'", {{LexemString, "\xC7\xD1"}}},  // 한
        LexCase{
            "dollar quote", kDollar, "$tag$ a $b$ c $tag$x", {{LexemString, " a $b$ c "}, {LexemIdent, "x"}}},
        LexCase{"empty dollar tag", kDollar, "$$x$$", {{LexemString, "x"}}},
        LexCase{"dollar quote kept whole", kDollar, "$t$x$t$", {{LexemString, "$t$x$t$"}}, kKeep},
        LexCase{"unterminated dollar quote", kDollar, "$t$abc", {{LexemString, "abc"}}},
        LexCase{
            "positional parameter is no dollar quote", kDollar, "$1", {{lxDollar, "$"}, {LexemNumber, "1"}}},
        LexCase{"dollar at the end", kDollar, "a $", {{LexemIdent, "a"}, {lxDollar, "$"}}}));

// A longer entry wins over a shorter one that begins it: "<=5" gives "<=" and not "<", while in
// "<(" nothing longer fits and "<" is taken.
TEST(Parser, LongestSymbolMatchWithAFilterTable) {
  // The codes of a table of its own.
  enum : Integer { kLess = 1, kLessEqual, kNotEqual, kOpen };
  // Declared before the parser, and so destroyed after it. The parser is handed a plain pointer
  // and must not outlive the table.
  TOwned<TLexemList> table = MakeOwned<TLexemList>();
  table->Add("<", kLess);
  table->Add("<=", kLessEqual);
  table->Add("<>", kNotEqual);
  table->Add("(", kOpen);
  table->Sort();
  TOwned<TParser> parser = ClassOf(kBase)->Create("<=5 <( <>");
  parser->SetSymbolTable(table.get());
  EXPECT_EQ(LexAll(*parser),
            (Lexems{{kLessEqual, "<="}, {LexemNumber, "5"}, {kLess, "<"}, {kOpen, "("}, {kNotEqual, "<>"}}));
  // Unlisted symbols come out one character at a time.
  parser->SetText(">=");
  EXPECT_EQ(LexAll(*parser), (Lexems{{LexemSymbol, ">"}, {LexemSymbol, "="}}));
}

TEST(Parser, UnknownSymbolRaises) {
  // The message gives the byte as two hex digits, then two blanks, then the raw byte in quotes.
  // The text with a zero byte needs its length of 3 spelled out, since a plain literal would end
  // at that byte; its message is joined from pieces for the same reason.
  for (const auto& [text, message] : std::vector<std::pair<String, String>>{
           {String("a\fb"), String("Parser: The unknown symbol $0C  '\f'")},
           {String("a\0b", 3), String("Parser: The unknown symbol $00  '") + '\0' + "'"},
           {String("\x01"), String("Parser: The unknown symbol $01  '\x01'")}}) {
    // The init-capture gives the lambda a real variable to refer to, since structured bindings
    // could not be captured by name before C++20. The lexems read before the bad byte are lost
    // with the exception.
    EXPECT_EQ(test::RaisedMessage<Exception>([&text = text] { Lex(kSQL, text); }), message);
  }
}

TEST(Parser, KeywordsWithoutUpperCasingOrLookup) {
  TOwned<TParser> parser = ClassOf(kSQL)->Create("select");
  // This changes only the text handed back: the code is still lxSELECT, but the spelling stays as
  // written.
  parser->SetUpperKeywords(false);
  EXPECT_EQ(LexAll(*parser), (Lexems{{lxSELECT, "select"}}));
  // LexAll has left the parser at the end of its text, so it must go back before the second
  // reading.
  parser->ToBegin();
  // Without the lookup a keyword is just a name, so the same word now comes out as LexemIdent.
  parser->SetNoKeywordLookup(true);
  EXPECT_EQ(LexAll(*parser), (Lexems{{LexemIdent, "select"}}));
}

// Positions, lines and columns count from zero, and the "previous" values are those at which the
// scan began, before any skipped blanks. So "cd", which starts at 4, has PrevPos 2 and CurrPos 6.
TEST(Parser, PositionsLinesAndColumns) {
  TOwned<TParser> parser = ClassOf(kSQL)->Create("ab  cd\r\n  'x\ny' e\rf");
  parser->SetCountQuotedLines(true);
  struct Step {
    Integer code;
    Int64 prevPos, currPos, prevLine, currLine, prevCol, currCol;
  };
  const std::vector<Step> steps = {
      {LexemIdent, 0, 2, 0, 0, 0, 2},   {LexemIdent, 2, 6, 0, 0, 2, 6},   {LexemString, 6, 15, 0, 2, 6, 2},
      {LexemIdent, 15, 17, 2, 2, 2, 4}, {LexemIdent, 17, 19, 2, 3, 4, 1}, {LexemEnd, 19, 19, 3, 3, 1, 1},
  };
  // Holds the PrevPos of the step before, which is what PrevPrevPos must report one read later. It
  // is 0 before anything has been read.
  Int64 prev = 0;
  for (const Step& s : steps) {
    EXPECT_EQ(parser->GetNextCode(), s.code);
    EXPECT_EQ(parser->PrevPrevPos(), prev);
    EXPECT_EQ(parser->PrevPos(), s.prevPos);
    EXPECT_EQ(parser->CurrPos(), s.currPos);
    EXPECT_EQ(parser->PrevLine(), s.prevLine);
    EXPECT_EQ(parser->CurrLine(), s.currLine);
    EXPECT_EQ(parser->PrevCol(), s.prevCol);
    EXPECT_EQ(parser->CurrCol(), s.currCol);
    prev = s.prevPos;
  }
  EXPECT_EQ(parser->GetNextCode(), LexemEnd);  // and again
}

// Worked positions: "a" ends at 1, then come "\r\n" and two blanks, and "b" is at 5. Back returns
// to 1 and not to 5, so the line count must fall from 1 to 0 as well, or the second reading would
// count the break twice.
TEST(Parser, BackRereadsTheLexemAndTheBlanksBeforeIt) {
  TOwned<TParser> parser = ClassOf(kSQL)->Create("a\r\n  b c");
  ASSERT_EQ(parser->GetNextCode(), LexemIdent);
  ASSERT_EQ(parser->GetNextCode(), LexemIdent);
  EXPECT_EQ(parser->CurrLine(), 1);
  parser->Back();
  EXPECT_EQ(parser->CurrPos(), 1);
  EXPECT_EQ(parser->CurrLine(), 0);
  String text;
  EXPECT_EQ(parser->GetNext(text), LexemIdent);
  EXPECT_EQ(text, "b");
  EXPECT_EQ(parser->PrevPos(), 1);
  EXPECT_EQ(parser->CurrLine(), 1);
  // Two blanks and the "b" after the line break make column 3, the same as if "b" had been read
  // once.
  EXPECT_EQ(parser->CurrCol(), 3);
}

// The value that follows tells which SELECT was found: 2 belongs to the outer one and 1 to the one
// in brackets.
TEST(Parser, ToLexemAndToLexemOneOfCountBrackets) {
  TOwned<TParser> parser = ClassOf(kSQL)->Create("WITH x AS (SELECT 1) SELECT 2");
  EXPECT_EQ(parser->ToLexemOneOf({lxWITH, lxSELECT}), lxWITH);
  // With true the brackets are counted, so the SELECT inside "(SELECT 1)" is passed over and the
  // search stops at the one after it.
  EXPECT_EQ(parser->ToLexem(lxSELECT, true), lxSELECT);
  String text;
  EXPECT_EQ(parser->GetNext(text), LexemNumber);
  EXPECT_EQ(text, "2");
  parser->ToBegin();
  // Without the flag the first SELECT counts, even inside brackets.
  EXPECT_EQ(parser->ToLexem(lxSELECT), lxSELECT);
  EXPECT_EQ(parser->GetNext(text), LexemNumber);
  EXPECT_EQ(text, "1");
  // An unbalanced ")" ends the search when asked to.
  parser->SetText("a) SELECT");
  EXPECT_EQ(parser->ToLexemOneOf({lxSELECT}, true), lxRightBracket);
  parser->ToBegin();
  // With false the unbalanced bracket does not stop the search, but the SELECT behind it is not
  // taken either: the search runs to the end of the text.
  EXPECT_EQ(parser->ToLexemOneOf({lxSELECT}, false), LexemEnd);
  parser->SetText("(x)");
  // Balanced brackets with no match also give LexemEnd, the one result that means "not found".
  EXPECT_EQ(parser->ToLexem(lxSELECT, true), LexemEnd);
}

// ToWord compares whole lexems and not raw characters. In the second row the string 'go' and the
// "go" of the comment do not match; the name at 13 does, leaving the position at 15. The quoted
// name keeps its quotes as text and so differs from the plain word; that failed search ends at 4,
// the end of the text.
TEST(Parser, ToWordComparesScannedTextIgnoringCaseOfAsciiLetters) {
  struct Case {
    String text, word;
    bool found;
    Int64 posAfter;
  };
  for (const Case& c : std::vector<Case>{{"a select b", "SELECT", true, 8},
                                         {"'go' -- go\r\n go", "GO", true, 15},
                                         {"x ; y", ";", true, 3},
                                         {"x <> y", "<", true, 3},
                                         {"\"go\"", "go", false, 4},
                                         {"1.5 2", "1.5", true, 3}}) {
    TOwned<TParser> parser = ClassOf(kSQL)->Create(c.text);
    EXPECT_EQ(parser->ToWord(c.word), c.found) << c.text;
    EXPECT_EQ(parser->WordFound(), c.found);
    EXPECT_EQ(parser->CurrPos(), c.posAfter) << c.text;
    // A search must leave the keyword lookup switched on as it found it, or later reads would give
    // keywords as names.
    EXPECT_FALSE(parser->NoKeywordLookup());
  }
}

TEST(SQLParser, ClassOperations) {
  TOwned<TParser> parser = ClassOf(kSQL)->Create("");
  // A cast to a reference throws std::bad_cast if Create made some other kind of parser, so the
  // test cannot run on with a wrong object.
  auto& sql = dynamic_cast<TSQLParser&>(*parser);
  EXPECT_TRUE(sql.IsClause(lxWHERE));
  EXPECT_TRUE(sql.IsClause(lxUnassignedClause));
  EXPECT_FALSE(sql.IsClause(lxFROM));
  EXPECT_EQ(sql.CompareClauses(lxWHERE, lxORDER), -1);
  EXPECT_EQ(sql.CompareClauses(lxORDER, lxWHERE), 1);
  EXPECT_EQ(sql.CompareClauses(lxORDER, lxORDER), 0);
  // A result of -2 marks a code that is no clause of the dialect, as IsClause has just said of
  // lxFROM. It is distinct from -1, which means "comes earlier", so callers must not merely test
  // for a negative result.
  EXPECT_EQ(sql.CompareClauses(lxFROM, lxORDER), -2);
  EXPECT_TRUE(TSQLParser::IsSymbolCode(lxExclamation));
  EXPECT_TRUE(TSQLParser::IsSymbolCode(lxGraveAccent));
  EXPECT_FALSE(TSQLParser::IsSymbolCode(lxCommonAND));
  EXPECT_TRUE(sql.IsSelectModifier(lxALL));
  EXPECT_TRUE(sql.IsSelectModifier(lxDISTINCT));
  EXPECT_FALSE(sql.IsSelectModifier(lxSELECT));
  EXPECT_TRUE(sql.IsNonStringLexem(LexemIdent));
  EXPECT_FALSE(sql.IsNonStringLexem(LexemString));
  EXPECT_TRUE(TSQLParser::IsNullLexem("NULL"));
  // The comparison minds case. It fits keyword text that has been upper-cased, not the raw
  // spelling of the source.
  EXPECT_FALSE(TSQLParser::IsNullLexem("null"));
  EXPECT_STREQ(parser->ClassType()->ClassName(), "TSQLParser");
}

// A lexer whose "#" is a letter, and one of the same base that reads it as the base does.
class THashLetterParser : public TParser {
 public:
  explicit THashLetterParser(const String& text) : TParser(text) {}

 protected:
  // Extends the base's answer, so every letter of the base stays one and "a#b" becomes a single
  // name.
  bool IsAlpha(AnsiChar ch) const override { return TParser::IsAlpha(ch) || ch == '#'; }
};

// Overrides nothing on purpose: it is the counterpart to the class above. If the two shared one
// set of character classes, whichever was made later would read "#" the other's way.
class THashSymbolParser : public TParser {
 public:
  explicit THashSymbolParser(const String& text) : TParser(text) {}
};

// Character classes are shared between parsers of one kind only: parsers of other kinds made in
// between read the same text their own way.
TEST(Parser, EachKindReadsWithItsOwnCharacterClasses) {
  const String text = "a#b \"c\"";
  const Lexems base = {{LexemIdent, "a"}, {lxHash, "#"}, {LexemIdent, "b"}, {LexemString, "c"}};
  const Lexems sql = {{LexemIdent, "a#b"}, {LexemIdent, "\"c\""}};
  // Made directly, the lexer has no symbol table: "#" is a plain symbol.
  const Lexems hashSymbol = {{LexemIdent, "a"}, {LexemSymbol, "#"}, {LexemIdent, "b"}, {LexemString, "c"}};
  const Lexems hashLetter = {{LexemIdent, "a#b"}, {LexemString, "c"}};
  // The second round makes each kind again after all the others have been used, so classes left
  // behind by another kind would show.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(Lex(kBase, text), base);
    EXPECT_EQ(Lex(kSQL, text), sql);
    THashLetterParser letter(text);
    // These lexers are built without Apply, so blank skipping has to be switched on by hand; the
    // expected lists hold no LexemBlank.
    letter.SetSkipBlanks(true);
    EXPECT_EQ(LexAll(letter), hashLetter);
    THashSymbolParser symbol(text);
    symbol.SetSkipBlanks(true);
    EXPECT_EQ(LexAll(symbol), hashSymbol);
  }
}

TEST(Parser, ClassReferencesTellWhetherNamesMayBeginWithADigit) {
  for (const auto& [cls, expected] :
       std::vector<std::pair<TParserClass, bool>>{{ClassOf(kBase), false},
                                                  {ClassOf(kSQL), false},
                                                  {ClassOf(kDollar), false},
                                                  {ParserClassOf<TDigitNameParser>(), true}}) {
    // The class is asked directly and no parser is made.
    EXPECT_EQ(cls->NamesMayBeginWithDigit(), expected) << cls->ClassName();
  }
}

// The character classes are kept per dialect and per setting that changes them: parsers of
// other dialects, or of the same one set otherwise, made in turn on one thread read their own.
TEST(Parser, DialectsMadeInTurnKeepTheirOwnCharacterClasses) {
  // Takes the parser by value, so it is owned here and destroyed on return. Each call in the loop
  // below thus meets a parser made after the one before it is gone.
  const auto firstCode = [](TOwned<TParser> parser) {
    String lexem;
    return parser->GetNext(lexem);
  };
  // The setting is made while the parser is still known by its own type. Handing it over as a
  // TParser afterwards moves the ownership.
  const auto boolParser = [](bool ignoreQuotes) {
    TOwned<TBoolParser> parser = MakeOwned<TBoolParser>("'a b'");
    parser->SetIgnoreQuotes(ignoreQuotes);
    return TOwned<TParser>(std::move(parser));
  };
  for (int round = 0; round < 2; ++round) {
    // A double quote begins a string in the base dialect and a quoted name in SQL.
    EXPECT_EQ(firstCode(ClassOf(kBase)->Create("\"a b\"")), LexemString) << round;
    EXPECT_NE(firstCode(ClassOf(kSQL)->Create("\"a b\"")), LexemString) << round;
    // A filter's lexer that ignores quotes reads no string.
    EXPECT_EQ(firstCode(boolParser(true)), LexemSymbol) << round;
    // Same text and same class as the line before; only the setting differs. Classes kept per
    // class alone would give both parsers the same answer.
    EXPECT_EQ(firstCode(boolParser(false)), LexemString) << round;
  }
}

TEST(LexemList, TablesHoldThePublishedCodes) {
  struct Entry {
    TLexemList* table;
    String text;
    Integer code;
  };
  const std::vector<Entry> entries = {
      {CommonSymbols(), "!", lxExclamation},   {CommonSymbols(), "\"", lxDoubleQuote},
      {CommonSymbols(), "_", lxUnderscore},    {CommonSymbols(), "`", lxGraveAccent},
      {CommonSymbols(), "\\", lxBackslash},    {CommonKeywords(), "AND", lxCommonAND},
      {CommonKeywords(), "OR", lxCommonOR},    {SQLSymbols(), "@", lxAt},
      {SQLSymbols(), ";", lxSemicolon},        {SQLKeywords(), "ALL", lxALL},
      {SQLKeywords(), "CONFLICT", lxCONFLICT}, {SQLKeywords(), "VALUES", lxVALUES},
      {SQLKeywords(), "WITH", lxWITH},         {SQLKeywords(), "TRANSACTION", lxTRANSACTION},
      {SQLKeywords(), "OUTER", lxOUTER}};
  for (const Entry& e : entries) {
    // Stays -1 when the text is not in the table, which then fails against any of the codes listed
    // above.
    Integer found = -1;
    // Walks the entries directly instead of reading the text with a parser, so this checks the
    // tables' contents apart from the lookup.
    for (Integer i = 0; i < e.table->GetCount(); ++i)
      if (e.table->GetKey(i) == e.text) found = e.table->GetValue(i);
    EXPECT_EQ(found, e.code) << e.text;
  }
  // These sizes are fixed on purpose: adding or removing an entry in a shared table means changing
  // the number here too.
  EXPECT_EQ(CommonSymbols()->GetCount(), 28);
  EXPECT_EQ(CommonKeywords()->GetCount(), 3);
  EXPECT_EQ(SQLSymbols()->GetCount(), 11);
  EXPECT_EQ(SQLKeywords()->GetCount(), 51);
  // The longest keyword is TRANSACTION with 11 letters.
  EXPECT_EQ(SQLKeywords()->MaxLength(), 11);
  EXPECT_EQ(SQLClauses()->Count(), 7);
  // The list counts from zero, so of its 7 clauses the index 6 is the last. The unassigned clause
  // stands before ORDER.
  EXPECT_EQ(SQLClauses()->Items(4), lxUnassignedClause);
  EXPECT_EQ(SQLClauses()->Items(6), lxORDER);
}

TEST(ClauseList, KeepsTheDialectsClauseOrder) {
  TClauseList clauses{lxWHERE, lxGROUP, lxORDER};
  // Add appends, so LIMIT comes after ORDER at index 3. The position is the clause's rank.
  clauses.Add(lxLIMIT);
  EXPECT_EQ(clauses.Count(), 4);
  EXPECT_EQ(clauses.IndexOf(lxORDER), 2);
  EXPECT_EQ(clauses.IndexOf(lxLIMIT), 3);
  EXPECT_EQ(clauses.IndexOf(lxFROM), -1);
  EXPECT_EQ(clauses.Items(0), lxWHERE);
  // Four entries have the indexes 0 to 3, so 4 is the first one refused.
  EXPECT_EQ(test::RaisedMessage<EListError>([&] { clauses.Items(4); }), "List index out of bounds (4)");
}

TEST(LexemList, IndexByLengthFollowsChanges) {
  TOwned<TLexemList> list = MakeOwned<TLexemList>();
  list->Add("BB", 2);
  list->Add("A", 1);
  list->Add("AA", 3);
  list->Sort();
  // Length 0 gives an empty list, while a length above the longest entry gives a null pointer, as
  // the check for 3 below shows. Callers must test the pointer before they use it.
  EXPECT_EQ(list->GetIndexByLength(0)->size(), 0u);
  ASSERT_NE(list->GetIndexByLength(2), nullptr);
  EXPECT_EQ(list->GetIndexByLength(2)->size(), 2u);
  EXPECT_EQ(list->GetIndexByLength(3), nullptr);
  EXPECT_EQ(list->MaxLength(), 2);
  list->Add("CCC", 4);  // drops the index
  // The length of the new entry must show at once, without a call to Sort in between.
  EXPECT_EQ(list->MaxLength(), 3);
  ASSERT_NE(list->GetIndexByLength(3), nullptr);
  EXPECT_EQ((*list->GetIndexByLength(3))[0].Code, 4);
  // Sorts while an index already exists. The numbers handed out afterwards must still lead back to
  // the right keys.
  list->Sort();
  // Entry numbers are positions in the sorted list.
  for (const auto& e : *list->GetIndexByLength(2)) EXPECT_EQ(list->GetKey(e.Number), e.Text);
}

// Lookups go by a hash of a text's length and first eight bytes: words that share those, or differ
// from an entry only past them or in case, read as the table says, as do symbols with and without
// longer entries after them.
TEST(LexemList, LookupsFindEveryEntryAndNothingElse) {
  TOwned<TLexemList> keywords = MakeOwned<TLexemList>();
  std::map<String, Integer> codes;
  // The fixed seed gives the same words on every run, so a failure can be repeated.
  std::mt19937 rng(101);
  const String letters = "ABCab_";
  for (Integer code = 1000; code < 1400; ++code) {
    String text = code % 3 == 0 ? String("PREFIXES") : String();  // many share eight bytes
    // Adds 1 to 10 letters from the first four of the set. After the upper-casing below these are
    // just A, B and C, so many entries are close neighbours.
    for (std::size_t n = 1 + rng() % 10; n > 0; --n) text += letters[rng() % 4];
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Only a text not seen before goes into the table, so each word has exactly one right code.
    // Codes of repeated texts are dropped.
    if (codes.emplace(text, code).second) keywords->Add(text, code);
  }
  keywords->Add("lower", 7);  // never read: a lexem is compared upper-cased
  keywords->Sort();
  for (int i = 0; i < 3000; ++i) {
    String word = i % 2 == 0 ? String("prefixes") : String();
    // Draws from all six characters, including the underscore that no generated entry holds, so
    // there are misses as well as hits. The lower-case letters check that case is ignored.
    for (std::size_t n = 1 + rng() % 10; n > 0; --n) word += letters[rng() % letters.size()];
    String upper = word;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    TOwned<TParser> parser = ClassOf(kBase)->Create(word);
    parser->SetKeywordTable(keywords.get());
    const auto found = codes.find(upper);
    // The map is the independent answer: the code stored for the upper-cased word, or a plain name
    // if there is none.
    EXPECT_EQ(parser->GetNextCode(), found != codes.end() ? found->second : LexemIdent) << word;
  }
  TOwned<TParser> lower = ClassOf(kBase)->Create("lower LOWER");
  lower->SetKeywordTable(keywords.get());
  // Neither spelling finds the entry "lower": both are compared as "LOWER", which the table does
  // not hold.
  EXPECT_EQ(LexAll(*lower), (Lexems{{LexemIdent, "lower"}, {LexemIdent, "LOWER"}}));

  enum : Integer { kComma = 1, kLess, kLessEqual, kArrow };
  TOwned<TLexemList> symbols = MakeOwned<TLexemList>();
  symbols->Add(",", kComma);
  symbols->Add("<", kLess);
  symbols->Add("<=", kLessEqual);
  symbols->Add("->>", kArrow);
  symbols->Sort();
  // The table has "->>" but neither "->" nor "-". So "->" followed by a blank must fall back to
  // its first character and come out as two unlisted symbols. "<<=" splits into "<" and "<=",
  // because no entry begins with "<<".
  TOwned<TParser> parser = ClassOf(kBase)->Create(",<=,<,->> -> <<= ;");
  parser->SetSymbolTable(symbols.get());
  EXPECT_EQ(LexAll(*parser), (Lexems{{kComma, ","},
                                     {kLessEqual, "<="},
                                     {kComma, ","},
                                     {kLess, "<"},
                                     {kComma, ","},
                                     {kArrow, "->>"},
                                     {LexemSymbol, "-"},
                                     {LexemSymbol, ">"},
                                     {kLess, "<"},
                                     {kLessEqual, "<="},
                                     {LexemSymbol, ";"}}));
}

// What a text reads as by a halving search over the table's entries of its length, ordered by
// their bytes, the text's a-z upper-cased: of equal texts, the entry the halving meets first.
const TLexemList::TIndexEntry* SearchByLength(TLexemList& table, const String& text) {
  const TLexemList::TLengthEntries* entries = table.GetIndexByLength(static_cast<Integer>(text.size()));
  // A null list means that no entry is this long. An empty text matches nothing.
  if (entries == nullptr || text.empty()) return nullptr;
  String upper = text;
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  // The range searched is lo up to but not including hi, and the loop ends when it is empty.
  std::size_t lo = 0;
  std::size_t hi = entries->size();
  while (lo < hi) {
    const std::size_t mid = (lo + hi) / 2;
    const int cmp = (*entries)[mid].Text.compare(upper);
    // Returning at the first hit fixes which of several equal texts counts. With five equal
    // entries the first middle is (0 + 5) / 2 = 2, so the third one's code is the expected answer.
    if (cmp == 0) return &(*entries)[mid];
    if (cmp < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  return nullptr;
}

// The first lexem of a word or of a run of symbols as the search by length finds it: a word's
// entry or an identifier; a symbol run's longest entry (no longer than the run) or its first byte.
std::pair<Integer, String> ExpectedFirst(TLexemList& table, const String& text, bool symbols) {
  const TLexemList::TIndexEntry* hit = nullptr;
  if (!symbols) {
    hit = SearchByLength(table, text);
  } else {
    // Tries every beginning of the run and lets later hits replace earlier ones, so the longest
    // wins. A length without an entry does not end the loop: with "->>" and "-" listed, "->"
    // misses but "->>" is still found.
    for (std::size_t n = 1; n <= text.size(); ++n)
      if (const TLexemList::TIndexEntry* entry = SearchByLength(table, text.substr(0, n))) hit = entry;
  }
  // The text comes from the entry and not from the input, since a keyword is given back in upper
  // case.
  if (hit != nullptr) return {hit->Code, hit->Text};
  return symbols ? std::pair<Integer, String>{LexemSymbol, text.substr(0, 1)}
                 : std::pair<Integer, String>{LexemIdent, text};
}

// Random tables against that search: entries of equal texts (each with a code of its own), entries
// in lower case (never read), texts sharing their first eight bytes or more, UTF-8 and code page
// 949 pairs whose trail byte is an ASCII letter, bytes next to the letters' ranges, symbols that
// start longer ones, an empty table; words and symbol runs taken from the entries, cut, lengthened
// or with their case changed, and random ones; tables whose index four threads build at once.
TEST(LexemList, LookupsAnswerAsTheSearchByLengthDoes) {
  const std::vector<String> wordPieces = {"A",
                                          "B",
                                          "a",
                                          "b",
                                          "Z",
                                          "z",
                                          "_",
                                          "1",
                                          "\xEA\xB0\x80",
                                          "\xED\x9E\xA3",
                                          "\x81\x41",
                                          "\x81\x61",
                                          "\xFE\x7A",
                                          "\xB0\xA1",
                                          "\x80",
                                          "\xFF",
                                          "\xC0",
                                          "\xE0",
                                          "\xDA",
                                          "\xFA"};
  // No quote, "/" or "$": they start strings, comments and dollar quotes, not symbols.
  const std::vector<String> symbolPieces = {"<", ">", "=",  "!", "-", "+", "*", "|",   "&", ":",
                                            ";", ",", "(",  ")", "[", "]", "^", "~",   "?", "@",
                                            "#", "%", "\\", "`", "{", "}", ".", "\x7F"};
  std::mt19937 rng(1014);
  // Gives 0 to n - 1. A value of 0 for n would divide by zero, so callers check for an empty list
  // first.
  const auto pick = [&rng](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  // With symbols set no leading letter is put in front. Table texts of words use this too, to get
  // a tail that is added to a beginning already there.
  const auto word = [&](const std::vector<String>& pieces, std::size_t most, bool symbols) {
    // A word starts with a letter or a byte above 127, not a digit.
    String w = symbols ? String() : String(pieces[pick(2)]);
    for (std::size_t n = 1 + pick(most); n > 0; --n) w += pieces[pick(pieces.size())];
    return w;
  };
  // Changes each ASCII letter or not by a coin toss. It goes byte by byte, so a trail byte can
  // change as well: "\x81\x61" may become "\x81\x41", a different character.
  const auto flipCase = [&](String s) {
    for (char& c : s) {
      if (pick(2) == 0) continue;
      if (c >= 'a' && c <= 'z')
        c = static_cast<char>(c - 32);
      else if (c >= 'A' && c <= 'Z')
        c = static_cast<char>(c + 32);
    }
    return s;
  };
  Integer mismatches = 0;
  // Compares the first lexem alone, both code and text, and counts the failures for the early stop
  // at the end of the test.
  const auto check = [&mismatches](TLexemList& table, const String& text, bool symbols) {
    TOwned<TParser> parser = ClassOf(kBase)->Create(text);
    if (symbols)
      parser->SetSymbolTable(&table);
    else
      parser->SetKeywordTable(&table);
    String lexem;
    const Integer code = parser->GetNext(lexem);
    const std::pair<Integer, String> expected = ExpectedFirst(table, text, symbols);
    if (code != expected.first || lexem != expected.second) ++mismatches;
    return code == expected.first && lexem == expected.second;
  };
  for (int round = 0; round < 120; ++round) {
    const bool symbols = round % 2 == 1;
    const std::vector<String>& pieces = symbols ? symbolPieces : wordPieces;
    TOwned<TLexemList> table = MakeOwned<TLexemList>();
    std::vector<String> texts;
    // For words the shared beginning is longer than eight bytes, so entries cut from it can differ
    // only after the part that the hash covers.
    const String shared = symbols ? String("<<=>-") : word(pieces, 4, false) + "LONGPREFIX";
    // Two rounds in ten have an empty table. Of the others, every third round number gets 1 to 8
    // entries and the rest up to 300.
    const std::size_t count = round % 10 < 2 ? 0 : 1 + pick(round % 3 == 0 ? 8 : 300);
    for (std::size_t i = 0; i < count; ++i) {
      String text;
      // Values 4 and 5 both take the default, so short random texts are the most frequent kind.
      switch (pick(6)) {
        case 0:
          text = shared.substr(0, 1 + pick(shared.size())) + (pick(2) ? word(pieces, 4, true) : String());
          break;
        // Repeats an earlier text to make duplicates. The first entry has nothing to repeat and is
        // made at random.
        case 1: text = texts.empty() ? word(pieces, 3, symbols) : texts[pick(texts.size())]; break;
        case 2: text = texts.empty() ? word(pieces, 3, symbols) : flipCase(texts[pick(texts.size())]); break;
        case 3: text = word(pieces, 12, symbols); break;
        default: text = word(pieces, 3, symbols); break;
      }
      texts.push_back(text);
      // The code depends on the position, so equal texts have different codes and taking the wrong
      // duplicate shows.
      table->Add(text, 1000 + static_cast<Integer>(i));
    }
    table->Sort();
    // Values 0 to 2 start from an entry: as it is, with its case changed, or cut or lengthened.
    // The other values, and an empty table, give random text; 3 makes it long.
    const auto input = [&] {
      const std::size_t k = pick(7);
      if (texts.empty() || k >= 3) return word(pieces, k == 3 ? 14 : 4, symbols);
      String w = texts[pick(texts.size())];
      if (k == 1) w = flipCase(w);
      if (k == 2) w = pick(2) ? w.substr(0, 1 + pick(w.size())) : w + pieces[pick(pieces.size())];
      return w;
    };
    // Such round numbers are odd, so the table always holds symbols here. That is why the threads
    // can use SetSymbolTable and pass true without asking.
    if (round % 4 == 1) {
      // Four threads meet the table without its index.
      std::vector<String> inputs;
      // The inputs are drawn before the threads start, because the generator is shared and drawing
      // changes its state.
      for (int i = 0; i < 200; ++i) inputs.push_back(input());
      // Must come after everything that might build the index and right before the threads start;
      // otherwise they would find it ready and the race would not be tried.
      table->ClearIndex();
      std::vector<std::thread> threads;
      // Each thread counts in its own element, so no lock is needed, and the counts are read only
      // after the joins. The check lambda is not used in the threads because it changes one shared
      // counter.
      std::vector<int> wrong(4, 0);
      for (std::size_t t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
          for (const String& text : inputs) {
            TOwned<TParser> parser = ClassOf(kBase)->Create(text);
            parser->SetSymbolTable(table.get());
            String lexem;
            const Integer code = parser->GetNext(lexem);
            const std::pair<Integer, String> expected = ExpectedFirst(*table, text, true);
            if (code != expected.first || lexem != expected.second) ++wrong[t];
          }
        });
      for (auto& th : threads) th.join();
      EXPECT_EQ(wrong, std::vector<int>(4, 0)) << "round " << round;
    }
    for (int i = 0; i < 400; ++i) {
      const String text = input();
      EXPECT_TRUE(check(*table, text, symbols)) << "round " << round << ": " << text;
      // Stops after more than 20 mismatches, so that one broken rule does not flood the output
      // with thousands of failures.
      if (mismatches > 20) return;
    }
  }
}

TEST(LexemList, IndexIsBuiltOnceUnderConcurrentLookups) {
  TOwned<TLexemList> list = MakeOwned<TLexemList>();
  // Works on a copy of the SQL keywords, so that clearing the index below does not touch the
  // shared table other parsers use.
  for (Integer i = 0; i < SQLKeywords()->GetCount(); ++i)
    list->Add(SQLKeywords()->GetKey(i), SQLKeywords()->GetValue(i));
  list->Sort();
  for (int round = 0; round < 20; ++round) {
    list->ClearIndex();
    std::vector<std::thread> threads;
    std::vector<int> keywords(8, 0);
    for (int t = 0; t < 8; ++t) {
      // The index t is captured by value, since the loop changes it while the thread runs.
      threads.emplace_back([&, t] {
        TOwned<TParser> parser = ClassOf(kSQL)->Create("select a from b where c order by d");
        parser->SetKeywordTable(list.get());
        for (Integer code; (code = parser->GetNextCode()) != LexemEnd;)
          if (code >= lxSQLFirst) ++keywords[static_cast<std::size_t>(t)];
      });
    }
    for (auto& th : threads) th.join();
    // The five are select, from, where, order and by; the names a to d fall below lxSQLFirst. A
    // thread that met a half-built index would count fewer.
    for (int k : keywords) EXPECT_EQ(k, 5);
  }
}

// Over a stream the lexems and positions are those of the decoded text.
struct StreamLexem {
  Integer code;
  String text;
  Int64 prevPos, currPos, line, col;
  // The defaulted comparison covers every field, so equal lexems at different positions, lines or
  // columns count as different.
  bool operator==(const StreamLexem&) const = default;
};

// Notes the positions right after each read, since the next read replaces them.
std::vector<StreamLexem> Trace(TParser& parser) {
  std::vector<StreamLexem> out;
  String text;
  for (Integer code; (code = parser.GetNext(text)) != LexemEnd;)
    out.push_back({code, text, parser.PrevPos(), parser.CurrPos(), parser.CurrLine(), parser.CurrCol()});
  return out;
}

// gtest finds this by the type's namespace, so it has to stay beside StreamLexem.
void PrintTo(const StreamLexem& l, std::ostream* os) {
  *os << "(" << l.code << " '" << l.text << "' " << l.prevPos << ".." << l.currPos << " line " << l.line
      << ")";
}

TEST(Parser, Utf8StreamSplitAtTheBlockBoundaryReadsTheCharacterWhole) {
  // 한 (three UTF-8 bytes) starts two bytes before the 64 KB boundary.
  String bytes = "x" + String(65533, ' ');
  // The text before it is 1 + 65533 = 65534 bytes long, so the first character takes the bytes
  // 65534 to 65536 and only its last one lies past the boundary at 65536.
  bytes += "\xED\x95\x9C\xEA\xB8\x80 y";  // 한글 y
  TMemoryStream stream;
  stream.Write(bytes.data(), static_cast<Integer>(bytes.size()));
  // Writing has left the position at the end, and the parser reads from where the stream stands.
  stream.SetPosition(0);
  TOwned<TParser> parser = ClassOf(kSQL)->CreateOnStream(&stream, Encoding::UTF8());
  const std::vector<StreamLexem> lexems = Trace(*parser);
  ASSERT_EQ(lexems.size(), 3u);
  EXPECT_EQ(lexems[1].text, "\xC7\xD1\xB1\xDB");  // 한글 in code page 949
  EXPECT_EQ(lexems[1].prevPos, 1);                // the scan began before the blanks
  // Positions count bytes of the code page 949 text: 65534 before the name plus two for each of
  // its two characters. The UTF-8 bytes would have given 65540.
  EXPECT_EQ(lexems[1].currPos, 65538);            // characters of the decoded text
  EXPECT_EQ(lexems[2].text, "y");
  EXPECT_EQ(lexems[2].currPos, 65540);
}

// The parameter is the seed of the random script.
class ParserStreamTest : public ::testing::TestWithParam<int> {};

// A generated script with Korean text, long strings and comments crossing block boundaries.
String GeneratedScript(std::mt19937& rng, std::size_t size) {
  // Each piece closes its own quotes and comments, so any order of them is readable. The lone "\r"
  // and "\n" may fall side by side and then form one line break.
  static const char* const pieces[] = {"SELECT a, b FROM t WHERE x = 1.5;\r\n",
                                       "'\xC7\xD1\xB1\xDB \xB9\xAE\xC0\xDA' ",  // '한글 문자'
                                       "/* block\r\n comment */ ",
                                       "-- line comment\n",
                                       "\"quoted \xC7\xD1\" ",
                                       "\xC8\xAF\xC0\xDA_id ",  // 환자_id
                                       "(1,2) ",
                                       "<> ",
                                       "\r",
                                       "\n"};
  String out;
  std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
  while (out.size() < size) {
    // About one turn in 97 adds a string of at least 70000 characters, longer than a whole 64 KB
    // block, so a single lexem has to span blocks.
    if (rng() % 97 == 0) out += "'" + String(70000 + rng() % 1000, 'z') + "' ";
    out += pieces[pick(rng)];
  }
  return out;
}

TEST_P(ParserStreamTest, StreamLexingMatchesTextLexing) {
  std::mt19937 rng(static_cast<unsigned>(GetParam()));
  const String script = GeneratedScript(rng, 300000);
  for (Encoding* encoding :
       {Encoding::Default(), Encoding::UTF8(), Encoding::Unicode(), Encoding::GetEncoding(1201)}) {
    const TBytes bytes = encoding->GetBytesOfString(script);
    // Guards against a conversion that gives little or nothing, which would leave hardly any text
    // to compare.
    ASSERT_GT(bytes.size(), script.size() / 2) << encoding->ClassName();
    TMemoryStream stream;
    // Four bytes that are not part of the script. If the parser started at the stream's beginning,
    // or ToBegin returned there, they would appear as an extra name.
    stream.Write("HEAD", 4);
    stream.Write(bytes.data(), static_cast<Integer>(bytes.size()));
    for (bool skipBlanks : {true, false}) {
      // The pass before has moved the stream, so it must be set back to the start of the script
      // before each new parser.
      stream.SetPosition(4);
      TOwned<TParser> fromText = ClassOf(kSQL)->Create(script);
      TOwned<TParser> fromStream = ClassOf(kSQL)->CreateOnStream(&stream, encoding);
      // Both parsers must have the same settings before their first read, or the traces would
      // differ for reasons unrelated to the stream.
      for (TParser* p : {fromText.get(), fromStream.get()}) {
        p->SetSkipBlanks(skipBlanks);
        p->SetCountQuotedLines(true);
      }
      const auto expected = Trace(*fromText);
      const auto actual = Trace(*fromStream);
      // Has to end the test on failure, because the loop below uses the same index for both lists.
      ASSERT_EQ(actual.size(), expected.size()) << encoding->ClassName();
      for (std::size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(actual[i], expected[i]) << i;
      // ToBegin starts over at the part's beginning; a step back re-reads the same lexem,
      // also where the blocks before it have been dropped.
      fromStream->ToBegin();
      String first;
      String again;
      std::size_t count = 0;
      // Each lexem is read, stepped back over and read again, but counted once. The total would
      // differ from the trace if Back went too far or not far enough.
      for (Integer code; (code = fromStream->GetNext(first)) != LexemEnd; ++count) {
        fromStream->Back();
        ASSERT_EQ(fromStream->GetNext(again), code);
        ASSERT_EQ(again, first);
      }
      EXPECT_EQ(count, expected.size());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Parser, ParserStreamTest, ::testing::Values(1, 2));

TEST(Parser, StreamPartOfAGivenSize) {
  const String bytes = "skip a b c d";
  TMemoryStream stream;
  stream.Write(bytes.data(), static_cast<Integer>(bytes.size()));
  stream.SetPosition(5);
  // Position 5 is the "a", and a size of 3 covers "a b" alone, so "c" and "d" must not appear
  // although the stream holds them.
  TOwned<TParser> parser = ClassOf(kSQL)->CreateFromStream(&stream, nullptr, 3);
  EXPECT_EQ(LexAll(*parser), (Lexems{{LexemIdent, "a"}, {LexemIdent, "b"}}));
  // A null encoding was accepted above, but a null stream is refused with an exception.
  EXPECT_THROW(ClassOf(kSQL)->CreateOnStream(nullptr, nullptr), ArgumentException);
}

}  // namespace
}  // namespace halvoy
