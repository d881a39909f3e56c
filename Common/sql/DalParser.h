// The table-driven lexer of the data-access library, its SQL dialect and the shared lexem tables.
#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <vector>

#include "Common/base/DalTypes.h"
#include "platform/rtl/SyncObjs.h"

namespace halvoy {

class Encoding;
class TStream;
class TParser;

// Lexem kinds: the codes returned when no table entry applies.
inline constexpr Integer LexemEnd = 0;
inline constexpr Integer LexemSymbol = -102;
inline constexpr Integer LexemIdent = -103;
inline constexpr Integer LexemNumber = -105;
inline constexpr Integer LexemString = -106;
inline constexpr Integer LexemBlank = -107;
inline constexpr Integer LexemComment = -108;

// Codes of the common symbol table, in character order. The SQL dialect's symbol table holds
// some of these under the same codes; the quotes and "_" never come out of the base lexer as
// symbols but keep their codes.
inline constexpr Integer lxExclamation = 1;          // !
inline constexpr Integer lxDoubleQuote = 2;          // "
inline constexpr Integer lxHash = 3;                 // #
inline constexpr Integer lxDollar = 4;               // $
inline constexpr Integer lxPercent = 5;              // %
inline constexpr Integer lxAmpersand = 6;            // &
inline constexpr Integer lxQuote = 7;                // '
inline constexpr Integer lxLeftBracket = 8;          // (
inline constexpr Integer lxRightBracket = 9;         // )
inline constexpr Integer lxAsterisk = 10;            // *
inline constexpr Integer lxPlus = 11;                // +
inline constexpr Integer lxComma = 12;               // ,
inline constexpr Integer lxMinus = 13;               // -
inline constexpr Integer lxPoint = 14;               // .
inline constexpr Integer lxSlash = 15;               // /
inline constexpr Integer lxColon = 16;               // :
inline constexpr Integer lxSemicolon = 17;           // ;
inline constexpr Integer lxLess = 18;                // <
inline constexpr Integer lxEqual = 19;               // =
inline constexpr Integer lxGreater = 20;             // >
inline constexpr Integer lxQuestion = 21;            // ?
inline constexpr Integer lxAt = 22;                  // @
inline constexpr Integer lxLeftSquareBracket = 23;   // [
inline constexpr Integer lxBackslash = 24;           // backslash
inline constexpr Integer lxRightSquareBracket = 25;  // ]
inline constexpr Integer lxCaret = 26;               // ^
inline constexpr Integer lxUnderscore = 27;          // _
inline constexpr Integer lxGraveAccent = 28;         // `

// Codes of the common keyword table.
inline constexpr Integer lxCommonAND = 29;
inline constexpr Integer lxCommonNOT = 30;
inline constexpr Integer lxCommonOR = 31;

// Codes of the SQL keyword table; every keyword code is lxSQLFirst or above.
inline constexpr Integer lxSQLFirst = 100;
inline constexpr Integer lxALL = 100;
inline constexpr Integer lxAND = 101;
inline constexpr Integer lxAS = 102;
inline constexpr Integer lxBEGIN = 103;
inline constexpr Integer lxBY = 104;
inline constexpr Integer lxCASE = 105;
inline constexpr Integer lxCOMMIT = 106;
inline constexpr Integer lxDELETE = 108;
inline constexpr Integer lxDESC = 109;
inline constexpr Integer lxDISTINCT = 110;
inline constexpr Integer lxELSE = 111;
inline constexpr Integer lxEND = 112;
inline constexpr Integer lxEXECUTE = 113;
inline constexpr Integer lxFETCH = 114;
inline constexpr Integer lxFOR = 115;
inline constexpr Integer lxFROM = 116;
inline constexpr Integer lxFULL = 117;
inline constexpr Integer lxGROUP = 118;
inline constexpr Integer lxHAVING = 119;
inline constexpr Integer lxINNER = 120;
inline constexpr Integer lxINSERT = 121;
inline constexpr Integer lxINTO = 123;
inline constexpr Integer lxIS = 124;
inline constexpr Integer lxJOIN = 125;
inline constexpr Integer lxLEFT = 126;
inline constexpr Integer lxLIMIT = 127;
inline constexpr Integer lxLOCK = 128;
inline constexpr Integer lxMINUS = 129;
inline constexpr Integer lxNOT = 130;
inline constexpr Integer lxOFFSET = 131;
inline constexpr Integer lxON = 132;
inline constexpr Integer lxOR = 134;
inline constexpr Integer lxORDER = 135;
inline constexpr Integer lxOUTER = 137;
inline constexpr Integer lxRELEASE = 142;
inline constexpr Integer lxRETURNING = 143;
inline constexpr Integer lxRIGHT = 144;
inline constexpr Integer lxROLLBACK = 145;
inline constexpr Integer lxSAVEPOINT = 146;
inline constexpr Integer lxSELECT = 147;
inline constexpr Integer lxSET = 148;
inline constexpr Integer lxTHEN = 149;
inline constexpr Integer lxTO = 150;
inline constexpr Integer lxTRANSACTION = 151;
inline constexpr Integer lxUNION = 152;
inline constexpr Integer lxUPDATE = 153;
inline constexpr Integer lxWHEN = 154;
inline constexpr Integer lxWHERE = 155;
inline constexpr Integer lxWITH = 156;
inline constexpr Integer lxVALUES = 157;
inline constexpr Integer lxCONFLICT = 161;
// A clause of the SQL dialect's clause list that no keyword table of the library assigns; a
// dialect's own table may.
inline constexpr Integer lxUnassignedClause = 122;

// A (text, code) table, sorted by text once filled. Lookups go through an index by text length
// that is built on first use under the list's lock and dropped whenever the list changes.
class TLexemList : public TIntValueStringList {
  HALVOY_CLASS(TLexemList, TIntValueStringList)
 public:
  struct TIndexEntry {
    String Text;
    Integer Code;
    Integer Number;        // position in the sorted list
    std::uint64_t Prefix;  // the first 8 bytes, big-endian: compares as the bytes do
  };
  static std::uint64_t PrefixOf(const char* text, Integer length) noexcept;
  using TLengthEntries = std::vector<TIndexEntry>;

  TLexemList();
  ~TLexemList() override;

  // The entries of that text length, ordered by their bytes (none for length 0); nullptr when
  // the length is beyond the longest text.
  const TLengthEntries* GetIndexByLength(Integer length) {
    const TIndex* index = index_.load(std::memory_order_acquire);
    if (index == nullptr) index = Index();
    if (length < 0 || static_cast<std::size_t>(length) >= index->ByLength.size()) return nullptr;
    return &index->ByLength[static_cast<std::size_t>(length)];
  }
  // Length of the longest text (the index's highest slot).
  Integer MaxLength() {
    const TIndex* index = index_.load(std::memory_order_acquire);
    if (index == nullptr) index = Index();
    return static_cast<Integer>(index->ByLength.size()) - 1;
  }
  void BuildIndex();
  void ClearIndex();

  // The entry of a text of that length whose first 8 bytes (a-z upper-cased, big-endian, zeros
  // past the text) are prefix and whose later bytes are text's upper-cased: the one the search by
  // bytes over GetIndexByLength's entries finds, looked up by a hash of length and prefix.
  const TIndexEntry* FindUpper(std::uint64_t prefix, Integer length, const unsigned char* text) {
    const TIndex* index = index_.load(std::memory_order_acquire);
    if (index == nullptr) index = Index();
    return index->Find(prefix, length, text);
  }
  // The one-byte entry the byte reads as (a-z upper-cased), or nullptr; and whether a longer
  // entry starts with it.
  const TIndexEntry* SingleOf(unsigned char c) {
    const TIndex* index = index_.load(std::memory_order_acquire);
    if (index == nullptr) index = Index();
    return index->Single[c];
  }
  bool LongerFrom(unsigned char c) {
    const TIndex* index = index_.load(std::memory_order_acquire);
    if (index == nullptr) index = Index();
    return index->LongerFrom[c];
  }

 protected:
  void Changed() override;

 private:
  struct TIndex {
    std::vector<TLengthEntries> ByLength;  // slot 0 stays empty
    // Each distinct text's entry, open addressing by HashOf; a power of two long.
    std::vector<const TIndexEntry*> Hashed;
    const TIndexEntry* Single[256] = {};
    bool LongerFrom[256] = {};
    static std::size_t HashOf(std::uint64_t prefix, Integer length) noexcept {
      return static_cast<std::size_t>(
          ((prefix ^ static_cast<std::uint64_t>(length)) * 0x9E3779B97F4A7C15ULL) >> 40);
    }
    const TIndexEntry* Find(std::uint64_t prefix, Integer length, const unsigned char* text) const noexcept;
  };
  const TIndex* Index();
  // The search by bytes over entries of one length sorted by their bytes; upperText is the text
  // with a-z upper-cased.
  static const TIndexEntry* SearchSorted(const TLengthEntries& entries, std::uint64_t prefix, Integer length,
                                         const unsigned char* upperText) noexcept;

  TCriticalSection lock_;
  std::atomic<TIndex*> index_{nullptr};
};

// Keyword codes that start a clause of a SELECT statement, in the dialect's clause order.
class TClauseList : public TObject {
  HALVOY_CLASS(TClauseList, TObject)
 public:
  TClauseList() = default;
  TClauseList(std::initializer_list<Integer> codes) : codes_(codes) {}

  void Add(Integer code) { codes_.push_back(code); }
  Integer Count() const noexcept { return static_cast<Integer>(codes_.size()); }
  Integer Items(Integer index) const;
  // -1 when absent.
  Integer IndexOf(Integer code) const noexcept;

 private:
  std::vector<Integer> codes_;
};

// Whether the letters of upperWord (A-Z) stand at text[at], each in either case. Only a letter
// and its lower case pass (the case bit masked); a double-byte character's trail byte may pass
// too, so a true answer is for the lexer to confirm, a false one is sure.
inline bool AsciiWordAt(std::string_view text, std::size_t at, std::string_view upperWord) noexcept {
  if (at > text.size() || text.size() - at < upperWord.size()) return false;
  for (std::size_t k = 0; k < upperWord.size(); ++k) {
    if ((static_cast<unsigned char>(text[at + k]) & 0xDF) != static_cast<unsigned char>(upperWord[k]))
      return false;
  }
  return true;
}
// Whether a lexer may find the word upperWord anywhere in text (as AsciiWordAt).
bool MayHoldWord(std::string_view text, std::string_view upperWord) noexcept;

// The shared tables; they live from InitializeDalParser to FinalizeDalParser.
TLexemList* CommonSymbols();
TLexemList* CommonKeywords();
TLexemList* SQLSymbols();
TLexemList* SQLKeywords();
TClauseList* SQLClauses();

// Class operations of the parsers: the virtual constructors the dialect factories call, and the
// tests asked of a dialect without a parser.
class TParserMeta : public TMetaClass {
 public:
  using TMetaClass::TMetaClass;
  virtual TOwned<TParser> Create(const String& text) const = 0;
  // size -1: from the stream's position to its end. No encoding: the shared ANSI encoding.
  virtual TOwned<TParser> CreateFromStream(TStream* stream, Encoding* encoding, Int64 size) const = 0;
  TOwned<TParser> CreateOnStream(TStream* stream, Encoding* encoding) const {
    return CreateFromStream(stream, encoding, -1);
  }
  // Whether a name (a macro's, after the macro character) may begin with a digit.
  virtual bool NamesMayBeginWithDigit() const = 0;
};
using TParserClass = const TParserMeta*;

// The metaclass of a concrete parser class T (used with HALVOY_CLASS_IMPL_META).
template <class T>
class TParserMetaOf : public TParserMeta {
 public:
  using TParserMeta::TParserMeta;
  TOwned<TParser> Create(const String& text) const override {
    return TOwned<TParser>(::halvoy::Create<T>(text));
  }
  TOwned<TParser> CreateFromStream(TStream* stream, Encoding* encoding, Int64 size) const override {
    return TOwned<TParser>(::halvoy::Create<T>(stream, encoding, size));
  }
  bool NamesMayBeginWithDigit() const override { return T::NamesMayBeginWithDigit(); }
};

// The class reference of parser class T.
template <class T>
TParserClass ParserClassOf() {
  return &dynamic_cast<const TParserMeta&>(*T::StaticClass());
}

class TParser : public TObject {
  HALVOY_CLASS(TParser, TObject)
 public:
  // Built with Create<T>(...) or through the class reference: AfterConstruction runs InitParser.
  explicit TParser(const String& text);
  TParser(TStream* stream, Encoding* encoding, Int64 size = -1);
  ~TParser() override;
  TParser(const TParser&) = delete;
  TParser& operator=(const TParser&) = delete;

  void AfterConstruction() override;

  // The answer of the class operation of that name; a dialect whose names may begin with a digit
  // declares its own, and its metaclass (TParserMetaOf) answers with it.
  static bool NamesMayBeginWithDigit() noexcept { return false; }

  virtual void ToBegin();
  void SetText(const String& text);

  Integer GetNextCode();
  virtual Integer GetNext(String& lexem);
  // The text of the last lexem.
  const String& Lexem() const;
  Integer LastCode() const noexcept { return code_; }
  // One step back to where the last scan began.
  void Back();

  // The first lexem past the brackets a statement may stand in: "( WITH ... )" opens with WITH.
  Integer GetOpeningCode();
  Integer ToLexem(Integer code, bool depthZero = false);
  Integer ToLexemOneOf(std::initializer_list<Integer> codes, bool stopAtUnbalanced = false);
  bool ToWord(const String& word);
  bool WordFound() const noexcept { return word_found_; }
  // The last lexem is a string, quoted name or block comment that the text ended inside.
  bool LexemUnterminated() const noexcept { return unterminated_; }

  // 0-based over the whole text.
  Int64 CurrPos() const noexcept { return window_base_ + pos_ - 1; }
  Int64 PrevPos() const noexcept { return window_base_ + scan_start_ - 1; }
  Int64 PrevPrevPos() const noexcept { return prev_scan_abs_; }
  Int64 CurrLine() const noexcept { return line_; }
  Int64 PrevLine() const noexcept { return saved_line_; }
  Int64 CurrCol() const noexcept { return CurrPos() - line_start_abs_; }
  Int64 PrevCol() const noexcept { return PrevPos() - saved_line_start_abs_; }

  TLexemList* SymbolTable() const noexcept { return symbol_table_; }
  void SetSymbolTable(TLexemList* value) noexcept { symbol_table_ = value; }
  TLexemList* KeywordTable() const noexcept { return keyword_table_; }
  void SetKeywordTable(TLexemList* value) noexcept { keyword_table_ = value; }
  const String& BlockCommentOpen() const noexcept { return block_comment_open_; }
  void SetBlockCommentOpen(const String& value) { block_comment_open_ = value; }
  const String& BlockCommentClose() const noexcept { return block_comment_close_; }
  void SetBlockCommentClose(const String& value) { block_comment_close_ = value; }
  AnsiChar DecimalChar() const noexcept { return decimal_char_; }
  void SetDecimalChar(AnsiChar value) noexcept { decimal_char_ = value; }

  bool SkipBlanks() const noexcept { return skip_blanks_; }
  void SetSkipBlanks(bool value) noexcept { skip_blanks_ = value; }
  bool SkipComments() const noexcept { return skip_comments_; }
  void SetSkipComments(bool value) noexcept { skip_comments_ = value; }
  bool NoInlineComments() const noexcept { return no_inline_comments_; }
  void SetNoInlineComments(bool value) noexcept { no_inline_comments_ = value; }
  bool UpperKeywords() const noexcept { return upper_keywords_; }
  void SetUpperKeywords(bool value) noexcept { upper_keywords_ = value; }
  bool KeepQuotes() const noexcept { return keep_quotes_; }
  void SetKeepQuotes(bool value) noexcept { keep_quotes_ = value; }
  bool CountQuotedLines() const noexcept { return count_quoted_lines_; }
  void SetCountQuotedLines(bool value) noexcept { count_quoted_lines_ = value; }
  // Block comments nest: each opening inside one needs its own close.
  bool NestedBlockComments() const noexcept { return nested_block_comments_; }
  void SetNestedBlockComments(bool value) noexcept { nested_block_comments_ = value; }
  bool AllowDollarQuotes() const noexcept { return allow_dollar_quotes_; }
  void SetAllowDollarQuotes(bool value) noexcept { allow_dollar_quotes_ = value; }
  bool NoKeywordLookup() const noexcept { return no_keyword_lookup_; }
  void SetNoKeywordLookup(bool value) noexcept { no_keyword_lookup_ = value; }

 protected:
  // The dialect's operations. Character classes are asked once per scan start and cached, so
  // they must depend on the character only.
  virtual void InitParser();
  virtual bool IsSymbol(AnsiChar ch) const;
  virtual bool IsAlpha(AnsiChar ch) const;
  virtual bool IsNumber(AnsiChar ch) const;
  virtual bool IsStringQuote(AnsiChar ch) const;
  virtual void ToRightQuoteCounting(AnsiChar quote);
  virtual void ToRightQuoteFast(AnsiChar quote);
  virtual void ToRightQuote(AnsiChar quote);
  virtual bool IsIdentQuote(AnsiChar ch) const;
  // Asked for symbol characters only; pos: 1-based in the window, as Ch takes it.
  virtual bool IsInlineComment(AnsiChar ch, Integer pos);

  // The character at a 1-based window position; 0 beyond the text end.
  AnsiChar Ch(Integer pos);
  // The text of a window range.
  String CopyText(Integer pos, Integer count);
  // The entry number of the text at pos in the table, or -1.
  Integer FindLexem(Integer pos, Integer length, TLexemList* table);
  Integer Pos() const noexcept { return pos_; }
  void SetPos(Integer value) noexcept { pos_ = value; }
  Integer TextEnd() const noexcept { return text_end_; }
  bool OnStream() const noexcept { return stream_ != nullptr; }
  // Counts the line break at pos (CR, LF or CR LF) and returns the position after it.
  Integer CountLineBreak(Integer pos);

 private:
  enum : unsigned char {
    kAlpha = 1,
    kDigit = 2,
    kSymbol = 4,
    kBlank = 8,
    kIdentRest = 16,
    kStringQuote = 32,
    kIdentQuote = 64
  };

  Integer InternalGetNext();
  const TLexemList::TIndexEntry* FindEntry(Integer pos, Integer length, TLexemList* table);
  Integer ScanSymbol(Integer start);
  Integer ScanQuoted(AnsiChar quote, bool keepQuotes, Integer code);
  // Whether the "$" at start begins a dollar quote's opening tag.
  bool OpensDollarQuote(Integer start);
  bool ScanDollarQuote();
  void BuildClasses();
  // Makes pos readable when the text holds it; false beyond the text end.
  bool Fill(Integer pos) { return pos <= avail_ || FillSlow(pos); }
  bool FillSlow(Integer pos);
  bool ReadNextBlock();
  void DropBlocks();
  void ResetStream();
  void RecalcTextEnd();

  // The text, or over a stream the window of held blocks followed by the current block.
  String text_;
  Integer avail_ = 0;  // readable characters in text_ (text end included)
  Integer text_end_ = 0;

  TStream* stream_ = nullptr;
  Encoding* encoding_ = nullptr;
  Int64 stream_start_ = 0;
  Int64 part_size_ = 0;
  Int64 bytes_read_ = 0;
  Int64 part_length_ = 0;
  bool halved_ = false;
  std::vector<Byte> buffer_;
  // Lengths of the blocks before the current one (a vector: a deque allocates when made, and most
  // parsers read a text, never blocks).
  std::vector<Integer> held_blocks_;
  Integer block_start_ = 1;  // window position of the current block
  Int64 window_base_ = 0;

  Integer pos_ = 1;
  Integer scan_start_ = 1;
  Int64 prev_scan_abs_ = 0;
  Int64 line_ = 0;
  Int64 line_start_abs_ = 0;
  Int64 saved_line_ = 0;
  Int64 saved_line_start_abs_ = 0;
  Integer code_ = LexemBlank;
  // The lexem text is a window range or a table entry's text, copied when asked for.
  void SetLexem(Integer pos, Integer length) noexcept {
    lexem_entry_ = nullptr;
    lexem_pos_ = pos;
    lexem_length_ = length;
    lexem_ready_ = false;
  }
  void SetLexemEntry(const String* text) noexcept {
    lexem_entry_ = text;
    lexem_ready_ = false;
  }
  Integer lexem_pos_ = 1;
  Integer lexem_length_ = 0;
  const String* lexem_entry_ = nullptr;
  mutable String lexem_;
  mutable bool lexem_ready_ = false;
  bool word_found_ = false;
  bool unterminated_ = false;

  TLexemList* symbol_table_ = nullptr;
  TLexemList* keyword_table_ = nullptr;
  String block_comment_open_;
  String block_comment_close_;
  AnsiChar decimal_char_ = '.';
  bool skip_blanks_ = false;
  bool skip_comments_ = false;
  bool no_inline_comments_ = false;
  bool upper_keywords_ = false;
  bool keep_quotes_ = false;
  bool count_quoted_lines_ = false;
  bool nested_block_comments_ = false;
  bool allow_dollar_quotes_ = false;
  bool no_keyword_lookup_ = false;

  bool classes_ready_ = false;
  unsigned char classes_[256] = {};
};

class TSQLParser : public TParser {
  HALVOY_CLASS(TSQLParser, TParser)
 public:
  using TParser::TParser;

  TClauseList* Clauses() const noexcept { return clauses_; }
  void SetClauses(TClauseList* value) noexcept { clauses_ = value; }

  virtual bool IsNonStringLexem(Integer code) const { return code != LexemString; }
  virtual bool IsSelectModifier(Integer code) const { return code == lxALL || code == lxDISTINCT; }
  // Case-sensitive; needs no parser.
  static bool IsNullLexem(const String& text) { return text == "NULL"; }
  static bool IsSymbolCode(Integer code) noexcept { return code >= lxExclamation && code <= lxGraveAccent; }
  bool IsClause(Integer code) const noexcept;
  // -2 when either code is no clause, -1 when a comes first, 1 when b comes first, 0 when equal.
  Integer CompareClauses(Integer a, Integer b) const noexcept;

 protected:
  void InitParser() override;
  bool IsAlpha(AnsiChar ch) const override;
  bool IsStringQuote(AnsiChar ch) const override;
  bool IsIdentQuote(AnsiChar ch) const override;
  bool IsInlineComment(AnsiChar ch, Integer pos) override;

 private:
  TClauseList* clauses_ = nullptr;
};

// Whether sql holds more than one statement: a ";" outside strings and comments with another
// statement after it, as the dialect's lexer reads it.
bool HoldsSeveralStatements(const String& sql, TParserClass parserClass);

void InitializeDalParser();
void FinalizeDalParser();

}  // namespace halvoy
