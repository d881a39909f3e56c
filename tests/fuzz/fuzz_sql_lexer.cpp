// Statements typed by users and read from script files reach the lexer and the clause editors;
// none may crash, hang or read outside the text. The first byte picks the parser's options.
#include <cstddef>
#include <cstdint>

#include "Common/base/Encoding.h"
#include "Common/sql/DalParser.h"
#include "Common/sql/SqlText.h"
#include "PostgreSql/client/PgParser.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Streams.h"
#include "tests/support/LibraryScope.h"

namespace {

using namespace halvoy;

class TFuzzDollarParser : public TSQLParser {
  HALVOY_CLASS(TFuzzDollarParser, TSQLParser)
 public:
  using TSQLParser::TSQLParser;

 protected:
  void InitParser() override {
    TSQLParser::InitParser();
    SetAllowDollarQuotes(true);
  }
  bool IsAlpha(AnsiChar ch) const override { return ch != '$' && TSQLParser::IsAlpha(ch); }
};
HALVOY_CLASS_IMPL_META(TFuzzDollarParser, TSQLParser, TParserMetaOf<TFuzzDollarParser>)

void LexAll(TParser& parser, std::uint8_t flags) {
  parser.SetSkipBlanks(flags & 1);
  parser.SetSkipComments(flags & 2);
  parser.SetKeepQuotes(flags & 4);
  parser.SetCountQuotedLines(flags & 8);
  parser.SetNoInlineComments(flags & 16);
  try {
    String text;
    while (parser.GetNext(text) != LexemEnd) {
      if (flags & 32) {
        parser.Back();
        parser.GetNextCode();
      }
    }
  } catch (const Exception&) {
  }
  parser.ToBegin();
  try {
    parser.ToWord("SELECT");
    parser.ToLexemOneOf({lxWITH, lxSELECT}, true);
    parser.ToLexem(lxORDER, true);
  } catch (const Exception&) {
  }
}

void EditAll(const String& sql, TParserClass cls, std::uint8_t flags) {
  const bool skipComments = flags & 2;
  try {
    GetFromClause(sql, cls, skipComments, "&");
    GetWhereClause(sql, cls, skipComments, "&");
    GetOrderByClause(sql, cls);
    AddWhereCondition(sql, "c = 2", cls, "&", skipComments);
    SetWhereClause(sql, "c = 2", cls, skipComments);
    SetWhereClause(sql, "", cls, skipComments);
    SetOrderByClause(sql, "b;c", cls);
    SetOrderByClause(sql, "", cls);
  } catch (const Exception&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Started for the whole run; stopped when the process exits.
  static const halvoy::test::TLibraryScope<halvoy::test::TLibrary::PostgreSql> libraries;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t flags = data[0];
  const String sql(reinterpret_cast<const char*>(data + 1), size - 1);
  const TParserClass classes[] = {ParserClassOf<TParser>(), ParserClassOf<TSQLParser>(),
                                  ParserClassOf<TFuzzDollarParser>(), ParserClassOf<TPgParser>()};
  const TParserClass cls = classes[flags >> 6];
  TOwned<TParser> parser = cls->Create(sql);
  LexAll(*parser, flags);

  // The same text over a stream, as bytes of the ANSI code page and of UTF-8.
  TMemoryStream stream;
  stream.Write(sql.data(), static_cast<Integer>(sql.size()));
  for (Encoding* encoding : {Encoding::Default(), Encoding::UTF8()}) {
    stream.SetPosition(0);
    TOwned<TParser> overStream = cls->CreateOnStream(&stream, encoding);
    LexAll(*overStream, flags);
  }

  if (cls != classes[0]) EditAll(sql, cls, flags);
  return 0;
}
