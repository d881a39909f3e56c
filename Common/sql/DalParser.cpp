/*
 * Splits SQL text, from a string or read block by block from a stream, into lexems with numeric
 * codes. GetNextCode is the central step: it saves the state that Back restores, drops stream
 * blocks no longer needed and scans one lexem, whose text Lexem copies only when asked. Words and
 * symbols get their codes from TLexemList tables, whose hash index is built on first use and
 * shared between threads. The common tables must be created by InitializeDalParser before a parser
 * is made and must outlive it. The To... searches and HoldsSeveralStatements are loops over the
 * same scan.
 */
#include "Common/sql/DalParser.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <typeinfo>
#include <vector>

#include "Common/CommonConsts.h"
#include "Common/base/DalFunctions.h"
#include "Common/base/Encoding.h"
#include "Common/sql/DalParserPrivate.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/Streams.h"

namespace halvoy {

HALVOY_CLASS_IMPL(TLexemList, TIntValueStringList)
HALVOY_CLASS_IMPL(TClauseList, TObject)
HALVOY_CLASS_IMPL_META(TParser, TObject, TParserMetaOf<TParser>)

namespace {

// Bytes asked of the stream at a time; a character or surrogate pair cut at the end of a block is
// given back and read again.
constexpr Integer kBlockSize = 65536;
constexpr Integer kLookBehind = 2;
// Positions are 32-bit Integers counted from 1, so ends computed in 64 bits are capped here before
// they are narrowed.
constexpr Int64 kMaxTextEnd = INT_MAX;

std::unique_ptr<TParserTables>& Tables() {
  // Being local to the function, the pointer exists at the first call whatever the order of static
  // initialization. It is null before InitializeDalParser and after FinalizeDalParser.
  static std::unique_ptr<TParserTables> tables;
  return tables;
}

// Equal when they differ at most in the case of the letters a-z.
bool SameTextAZ(const String& a, const String& b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

}  // namespace

TParserTables& ParserTables() {
  if (!Tables()) throw Exception(SParserTablesMissing);
  return *Tables();
}

TOwned<TLexemList> MakeLexemList(std::initializer_list<std::pair<const char*, Integer>> entries) {
  TOwned<TLexemList> list = MakeOwned<TLexemList>();
  for (const auto& [text, code] : entries) list->Add(text, code);
  // Sorting comes last because an index entry's Number is its position in the list, and that is
  // what FindLexem returns.
  list->Sort();
  return list;
}

// ---------------------------------------------------------------------------------------------
// TLexemList

TLexemList::TLexemList() = default;

TLexemList::~TLexemList() { delete index_.exchange(nullptr); }

const TLexemList::TIndex* TLexemList::Index() {
  // The acquire load pairs with the release store in BuildIndex: a thread that sees the pointer
  // also sees the finished index, so the usual path takes no lock.
  const TIndex* index = index_.load(std::memory_order_acquire);
  if (index != nullptr) return index;
  BuildIndex();
  return index_.load(std::memory_order_acquire);
}

void TLexemList::BuildIndex() {
  lock_.Enter();
  try {
    // Tested again under the lock, as another thread may have built the index between the first
    // test and Enter.
    if (index_.load(std::memory_order_relaxed) == nullptr) {
      auto index = std::make_unique<TIndex>();
      std::size_t maxLength = 0;
      for (Integer i = 0; i < GetCount(); ++i) maxLength = std::max(maxLength, GetKey(i).size());
      // Slot n holds the entries of n bytes, hence the extra one. Slot 0 stays empty because empty
      // keys are left out.
      index->ByLength.resize(maxLength + 1);
      for (Integer i = 0; i < GetCount(); ++i) {
        const String& key = GetKey(i);
        if (!key.empty())
          index->ByLength[key.size()].push_back(
              {key, GetValue(i), i, PrefixOf(key.data(), static_cast<Integer>(key.size()))});
      }
      // The binary search compares bytes; the list itself is sorted ignoring case.
      for (TLengthEntries& entries : index->ByLength)
        std::stable_sort(entries.begin(), entries.end(),
                         [](const TIndexEntry& a, const TIndexEntry& b) { return a.Text < b.Text; });
      // The hash holds, for each text a lexem can read as, the entry the search by bytes finds for
      // it (of equal texts, the one its halving meets first), so both answer alike.
      std::size_t slots = 16;
      while (slots < 2 * static_cast<std::size_t>(GetCount()) + 2) slots *= 2;
      // The table is a power of two at least twice the entry count, so the mask works and probing
      // meets a null slot. The 28 common symbols need 2 * 28 + 2 = 58 and get 64 slots. The slots
      // point into ByLength, which must not be sorted or grown from here on.
      index->Hashed.assign(slots, nullptr);
      const auto place = [&](const TIndexEntry* entry) {
        if (entry == nullptr) return;
        const auto length = static_cast<Integer>(entry->Text.size());
        for (std::size_t s = TIndex::HashOf(entry->Prefix, length) & (slots - 1);;
             s = (s + 1) & (slots - 1)) {
          // Entries that differ only in case look up the same key and so yield the same entry; it
          // is placed once.
          if (index->Hashed[s] == entry) return;
          if (index->Hashed[s] == nullptr) {
            index->Hashed[s] = entry;
            return;
          }
        }
      };
      for (std::size_t length = 1; length < index->ByLength.size(); ++length) {
        const TLengthEntries& entries = index->ByLength[length];
        for (const TIndexEntry& entry : entries) {
          // The key is upper-cased as a lexem would be, while entries keep their own bytes. An
          // entry with lower-case letters is therefore not found by itself: table texts have to be
          // given in upper case.
          String key = entry.Text;
          for (char& c : key)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
          const auto* bytes = reinterpret_cast<const unsigned char*>(key.data());
          place(SearchSorted(entries, PrefixOf(key.data(), static_cast<Integer>(key.size())),
                             static_cast<Integer>(key.size()), bytes));
          if (length > 1) {
            // ScanSymbol asks with the raw byte of the text, so a letter is marked in both cases.
            index->LongerFrom[bytes[0]] = true;
            if (bytes[0] >= 'A' && bytes[0] <= 'Z') index->LongerFrom[bytes[0] + 32] = true;
          }
        }
      }
      if (index->ByLength.size() > 1) {
        for (int c = 0; c < 256; ++c) {
          const unsigned char upper =
              c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 32) : static_cast<unsigned char>(c);
          const char text[1] = {static_cast<char>(upper)};
          // The one-byte answers are worked out ahead: 'a' and 'A' share an entry, and a byte
          // without one gets null.
          index->Single[c] = SearchSorted(index->ByLength[1], PrefixOf(text, 1), 1, &upper);
        }
      }
      // Published last, when nothing in the index changes any more.
      index_.store(index.release(), std::memory_order_release);
    }
  } catch (...) {
    lock_.Leave();
    throw;
  }
  lock_.Leave();
}

const TLexemList::TIndexEntry* TLexemList::SearchSorted(const TLengthEntries& entries, std::uint64_t prefix,
                                                        Integer length,
                                                        const unsigned char* upperText) noexcept {
  // Entries of one length compare as their 8-byte prefixes, then as the bytes after them.
  std::size_t lo = 0;
  std::size_t hi = entries.size();
  while (lo < hi) {
    const std::size_t mid = (lo + hi) / 2;
    const TIndexEntry& entry = entries[mid];
    int cmp;
    // Prefixes hold the first byte highest, so comparing them as numbers gives the byte order the
    // entries were sorted in.
    if (entry.Prefix != prefix) {
      cmp = entry.Prefix < prefix ? -1 : 1;
    } else {
      const auto* e = reinterpret_cast<const unsigned char*>(entry.Text.data());
      // The first 8 bytes are already known to be equal. For a text of up to 8 bytes the loop does
      // not run and the entry matches at once.
      Integer i = 8;
      while (i < length && e[i] == upperText[i]) ++i;
      if (i >= length) return &entry;
      cmp = e[i] < upperText[i] ? -1 : 1;
    }
    if (cmp < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  return nullptr;
}

const TLexemList::TIndexEntry* TLexemList::TIndex::Find(std::uint64_t prefix, Integer length,
                                                        const unsigned char* text) const noexcept {
  const std::size_t mask = Hashed.size() - 1;
  // Linear probing from the hashed slot, wrapping at the end of the table. It stops at the first
  // null slot, which the table size guarantees.
  for (std::size_t s = HashOf(prefix, length) & mask;; s = (s + 1) & mask) {
    const TIndexEntry* entry = Hashed[s];
    if (entry == nullptr) return nullptr;
    if (entry->Prefix != prefix || static_cast<Integer>(entry->Text.size()) != length) continue;
    const auto* e = reinterpret_cast<const unsigned char*>(entry->Text.data());
    // The prefix arrives upper-cased but the text does not, so the bytes from the ninth on are
    // folded while they are compared.
    Integer i = 8;
    for (; i < length; ++i) {
      const unsigned char c = text[i];
      if (e[i] != (c >= 'a' && c <= 'z' ? c - 32 : c)) break;
    }
    if (i >= length) return entry;
  }
}

std::uint64_t TLexemList::PrefixOf(const char* text, Integer length) noexcept {
  std::uint64_t prefix = 0;
  const Integer n = std::min<Integer>(length, 8);
  for (Integer i = 0; i < n; ++i) prefix = prefix << 8 | static_cast<unsigned char>(text[i]);
  // Short texts are shifted up to fill the high bytes: "OR" becomes 0x4F52000000000000. The length
  // must be at least 1, since for 0 the shift would be by 64 bits, which is undefined.
  return n < 8 ? prefix << (8 * (8 - n)) : prefix;
}

void TLexemList::ClearIndex() {
  lock_.Enter();
  // Entries found earlier point into the deleted index, and a parser may still hold one as its
  // current lexem, so a list must not change while it is in use.
  delete index_.exchange(nullptr);
  lock_.Leave();
}

void TLexemList::Changed() { ClearIndex(); }

Integer TClauseList::Items(Integer index) const {
  if (index < 0 || index >= Count()) TList::Error(SListIndexError, index);
  return codes_[static_cast<std::size_t>(index)];
}

Integer TClauseList::IndexOf(Integer code) const noexcept {
  const auto it = std::find(codes_.begin(), codes_.end(), code);
  return it == codes_.end() ? -1 : static_cast<Integer>(it - codes_.begin());
}

// A quick test that spares a full parse. The word must be given in upper case, an empty word
// counts as present, and a text shorter than the word gives false.
bool MayHoldWord(std::string_view text, std::string_view upperWord) noexcept {
  if (upperWord.empty()) return true;
  const auto first = static_cast<unsigned char>(upperWord[0]);
  for (std::size_t i = 0; i + upperWord.size() <= text.size(); ++i) {
    // Clearing bit 0x20 maps 's' (0x73) to 'S' (0x53), so the costlier word test runs only where
    // the first letter may fit.
    if ((static_cast<unsigned char>(text[i]) & 0xDF) == first && AsciiWordAt(text, i, upperWord)) return true;
  }
  return false;
}

TLexemList* CommonSymbols() { return ParserTables().CommonSymbols.get(); }
TLexemList* CommonKeywords() { return ParserTables().CommonKeywords.get(); }

// True once any lexem other than a semicolon follows a semicolon: "a; b" gives true, "a;" and
// "a;;" give false. Semicolons inside strings and comments do not count, as the parser takes those
// as a whole.
bool HoldsSeveralStatements(const String& sql, TParserClass parserClass) {
  TOwned<TParser> parser = parserClass->Create(sql);
  parser->SetSkipBlanks(true);
  // Without this a comment after the last semicolon would count as another statement.
  parser->SetSkipComments(true);
  bool separated = false;
  String lexem;
  for (Integer code = parser->GetNext(lexem); code != LexemEnd; code = parser->GetNext(lexem)) {
    if (code == lxSemicolon)
      separated = true;
    else if (separated)
      return true;
  }
  return false;
}

void InitializeDalParser() {
  auto tables = std::make_unique<TParserTables>();
  tables->CommonSymbols = MakeLexemList({{"!", lxExclamation},
                                         {"\"", lxDoubleQuote},
                                         {"#", lxHash},
                                         {"$", lxDollar},
                                         {"%", lxPercent},
                                         {"&", lxAmpersand},
                                         {"'", lxQuote},
                                         {"(", lxLeftBracket},
                                         {")", lxRightBracket},
                                         {"*", lxAsterisk},
                                         {"+", lxPlus},
                                         {",", lxComma},
                                         {"-", lxMinus},
                                         {".", lxPoint},
                                         {"/", lxSlash},
                                         {":", lxColon},
                                         {";", lxSemicolon},
                                         {"<", lxLess},
                                         {"=", lxEqual},
                                         {">", lxGreater},
                                         {"?", lxQuestion},
                                         {"@", lxAt},
                                         {"[", lxLeftSquareBracket},
                                         {"\\", lxBackslash},
                                         {"]", lxRightSquareBracket},
                                         {"^", lxCaret},
                                         {"_", lxUnderscore},
                                         {"`", lxGraveAccent}});
  tables->CommonKeywords = MakeLexemList({{"AND", lxCommonAND}, {"NOT", lxCommonNOT}, {"OR", lxCommonOR}});
  FillSQLTables(*tables);
  // The set is put in place only when complete, so an exception while it is filled leaves the
  // previous state untouched.
  Tables() = std::move(tables);
}

// Frees the lists that parsers hold as plain pointers, so no parser may be used after this.
void FinalizeDalParser() { Tables().reset(); }

// ---------------------------------------------------------------------------------------------
// TParser

TParser::TParser(const String& text) : text_(text) { ToBegin(); }

TParser::TParser(TStream* stream, Encoding* encoding, Int64 size)
    : stream_(stream), encoding_(encoding != nullptr ? encoding : Encoding::Default()) {
  if (stream_ == nullptr) throw ArgumentException(SParserStreamMissing);
  stream_start_ = stream_->Position();
  // A negative size means everything from the current position to the end of the stream.
  part_size_ = size < 0 ? std::max<Int64>(0, stream_->Size() - stream_start_) : size;
  // With this encoding two bytes are first taken as one character; ReadNextBlock corrects the
  // estimate as the text is converted.
  halved_ = encoding_ == Encoding::Unicode();
  ToBegin();
}

TParser::~TParser() = default;

void TParser::AfterConstruction() {
  TObject::AfterConstruction();
  InitParser();
}

void TParser::InitParser() {
  symbol_table_ = CommonSymbols();
  keyword_table_ = CommonKeywords();
  block_comment_open_ = "/*";
  block_comment_close_ = "*/";
  decimal_char_ = FormatSettings().DecimalSeparator;
  skip_blanks_ = true;
  upper_keywords_ = true;
  keep_quotes_ = false;
  // Starting over after the settings are made also clears classes_ready_, so the character classes
  // are worked out again.
  ToBegin();
}

bool TParser::IsSymbol(AnsiChar ch) const {
  // The gap at 95 is the underscore, which counts as a letter. "$" is a symbol here, though
  // BuildClasses lets it continue a name.
  return (ch >= 33 && ch <= 47) || (ch >= 58 && ch <= 64) || (ch >= 91 && ch <= 94) || ch == 96 ||
         (ch >= 123 && ch <= 127);
}

bool TParser::IsAlpha(AnsiChar ch) const {
  // Bytes from 128 up count as letters, so names with multi-byte UTF-8 characters stay in one
  // piece.
  return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || ch == '_' || ch >= 128;
}

bool TParser::IsNumber(AnsiChar ch) const { return ch >= '0' && ch <= '9'; }

bool TParser::IsStringQuote(AnsiChar ch) const { return ch == '\'' || ch == '"'; }

bool TParser::IsIdentQuote(AnsiChar) const { return false; }

bool TParser::IsInlineComment(AnsiChar ch, Integer pos) { return ch == '/' && Ch(pos + 1) == '/'; }

void TParser::ToRightQuoteCounting(AnsiChar quote) {
  Integer p = pos_;
  while (Fill(p)) {
    const AnsiChar c = static_cast<AnsiChar>(text_[static_cast<std::size_t>(p - 1)]);
    if (c == quote) break;
    p = c == '\r' || c == '\n' ? CountLineBreak(p) : p + 1;
  }
  // The position ends on the quote itself, or just past the text when there is none; callers tell
  // the two apart with Fill.
  pos_ = p;
}

void TParser::ToRightQuoteFast(AnsiChar quote) {
  Integer p = pos_;
  while (Fill(p)) {
    const char* d = text_.data();
    const void* hit = std::memchr(d + p - 1, quote, static_cast<std::size_t>(avail_ - p + 1));
    if (hit != nullptr) {
      pos_ = static_cast<Integer>(static_cast<const char*>(hit) - d) + 1;
      return;
    }
    p = avail_ + 1;
  }
  pos_ = p;
}

void TParser::ToRightQuote(AnsiChar quote) {
  // The fast search does not look at line breaks. A string held in memory therefore counts the
  // breaks inside its quotes only when count_quoted_lines_ is set.
  if (count_quoted_lines_ || stream_ != nullptr)
    ToRightQuoteCounting(quote);
  else
    ToRightQuoteFast(quote);
}

void TParser::SetText(const String& text) {
  text_ = text;
  ToBegin();
}

void TParser::RecalcTextEnd() {
  if (stream_ == nullptr) {
    text_end_ = static_cast<Integer>(std::min<Int64>(static_cast<Int64>(text_.size()), kMaxTextEnd));
  } else {
    // For a stream the end is an expectation, relative to the current window, while avail_ is what
    // is loaded. An ANSI part of 100000 bytes has after its first full block text_end_ 100000 and
    // avail_ 65536.
    text_end_ = static_cast<Integer>(std::clamp<Int64>(part_length_ - window_base_, 0, kMaxTextEnd));
  }
  avail_ = static_cast<Integer>(std::min<Int64>(static_cast<Int64>(text_.size()), text_end_));
}

void TParser::ResetStream() {
  // Starting over reads the part again from its first byte, so the stream has to allow setting its
  // position.
  stream_->SetPosition(stream_start_);
  text_.clear();
  held_blocks_.clear();
  bytes_read_ = 0;
  part_length_ = halved_ ? part_size_ / 2 : part_size_;
}

void TParser::ToBegin() {
  pos_ = 1;
  scan_start_ = 1;
  prev_scan_abs_ = 0;
  line_ = 0;
  saved_line_ = 0;
  line_start_abs_ = 0;
  saved_line_start_abs_ = 0;
  window_base_ = 0;
  block_start_ = 1;
  code_ = LexemBlank;
  SetLexem(1, 0);
  classes_ready_ = false;
  if (stream_ != nullptr) ResetStream();
  // Must come last, because it computes from the window base and the part length reset above.
  RecalcTextEnd();
}

bool TParser::ReadNextBlock() {
  if (bytes_read_ >= part_size_) return false;
  const Integer current = static_cast<Integer>(text_.size()) - (block_start_ - 1);
  // The block read before is now complete and joins held_blocks_, the ones DropBlocks may remove.
  // The newest block is not listed there and so stays.
  if (current > 0) {
    held_blocks_.push_back(current);
    block_start_ += current;
  }
  const auto want = static_cast<Integer>(std::min<Int64>(kBlockSize, part_size_ - bytes_read_));
  buffer_.resize(static_cast<std::size_t>(want));
  Integer n = stream_->Read(buffer_.data(), want);
  if (n <= 0) {
    // The stream is shorter than the part: what was read is all there is.
    part_size_ = bytes_read_;
    part_length_ = window_base_ + static_cast<Int64>(text_.size());
    RecalcTextEnd();
    return false;
  }
  bytes_read_ += n;
  if (Is<ANSIEncoding>(encoding_)) {
    text_.append(reinterpret_cast<const char*>(buffer_.data()), static_cast<std::size_t>(n));
  } else {
    const bool more = bytes_read_ < part_size_;
    Integer giveBack = 0;
    if (more && Is<UTF8Encoding>(encoding_)) {
      giveBack = Utf8TailLength(buffer_.data(), n);
    } else if (more && Is<UnicodeEncoding>(encoding_) && n >= 2 && n % 2 == 0) {
      // A high surrogate waits for its partner in the next block.
      const bool big = Is<BigEndianUnicodeEncoding>(encoding_);
      const unsigned unit =
          big ? (buffer_[n - 2] << 8 | buffer_[n - 1]) : (buffer_[n - 1] << 8 | buffer_[n - 2]);
      if (unit >= 0xD800 && unit <= 0xDBFF) giveBack = 2;
    }
    // Giving back a whole block would read the same bytes again without end, so a block made of
    // nothing but an unfinished tail is converted as it is.
    if (giveBack > 0 && giveBack < n) {
      stream_->Seek(-giveBack, soCurrent);
      n -= giveBack;
      bytes_read_ -= giveBack;
    }
    const String chars = encoding_->GetAnsiStringRange(buffer_, 0, n);
    const Int64 expected = halved_ ? n / 2 : n;
    // Replaces the estimate by the real count: 65536 bytes of UTF-16 are expected to give 32768
    // characters, and if they give 32770 the part grows by 2.
    part_length_ += static_cast<Int64>(chars.size()) - expected;
    text_ += chars;
  }
  RecalcTextEnd();
  return true;
}

bool TParser::FillSlow(Integer pos) {
  while (pos > avail_) {
    // Each block can move text_end_ as well as avail_, so both are looked at again before the next
    // read.
    if (stream_ == nullptr || pos > text_end_ || !ReadNextBlock()) return pos <= avail_;
  }
  return true;
}

void TParser::DropBlocks() {
  // The last characters before the position stay: a dialect looks back at them (the letter that
  // opens an escape string, and the one before it).
  Integer dropped = 0;
  std::size_t blocks = 0;
  // A block goes only if it ends more than two characters before the position: one of 65536 is
  // dropped at position 65539 but kept at 65538.
  while (blocks < held_blocks_.size() && dropped + held_blocks_[blocks] < pos_ - kLookBehind)
    dropped += held_blocks_[blocks++];
  held_blocks_.erase(held_blocks_.begin(), held_blocks_.begin() + static_cast<std::ptrdiff_t>(blocks));
  if (dropped == 0) return;
  text_.erase(0, static_cast<std::size_t>(dropped));
  // The base grows by what the positions lose, so base plus position stays the same absolute
  // place. GetNextCode sets the lexem anew right after this, which is why its position is not
  // adjusted here.
  window_base_ += dropped;
  pos_ -= dropped;
  scan_start_ -= dropped;
  block_start_ -= dropped;
  RecalcTextEnd();
}

AnsiChar TParser::Ch(Integer pos) {
  // Zero stands for "no character" on either side of the text, so look-ahead needs no check of its
  // own.
  if (pos < 1 || !Fill(pos)) return 0;
  return static_cast<AnsiChar>(text_[static_cast<std::size_t>(pos - 1)]);
}

const String& TParser::Lexem() const {
  // Copying waits until the text is asked for, and callers that need just the code skip it. A
  // table entry already holds the final text; otherwise the piece is cut from the window and
  // clipped to what is loaded.
  if (!lexem_ready_) {
    if (lexem_entry_ != nullptr) {
      lexem_ = *lexem_entry_;
    } else {
      const Integer last = std::min(lexem_pos_ + lexem_length_ - 1, avail_);
      if (last < lexem_pos_ || lexem_pos_ < 1)
        lexem_.clear();
      else
        lexem_.assign(text_, static_cast<std::size_t>(lexem_pos_ - 1),
                      static_cast<std::size_t>(last - lexem_pos_ + 1));
    }
    lexem_ready_ = true;
  }
  return lexem_;
}

String TParser::CopyText(Integer pos, Integer count) {
  if (count <= 0 || pos < 1) return {};
  // Loads as far as it can; at the end of the text the result is simply shorter than asked.
  Fill(pos + count - 1);
  const Integer last = std::min(pos + count - 1, avail_);
  if (last < pos) return {};
  return text_.substr(static_cast<std::size_t>(pos - 1), static_cast<std::size_t>(last - pos + 1));
}

Integer TParser::CountLineBreak(Integer pos) {
  Integer p = pos;
  // "\r\n" counts as one break, also when a block ends between the two, because Ch loads the next
  // one. In "ab\r\ncd" the call at 3 returns 5 and sets the line start to 4, an offset counted
  // from 0.
  if (Ch(p) == '\r') {
    ++p;
    if (Ch(p) == '\n') ++p;
  } else {
    ++p;
  }
  ++line_;
  line_start_abs_ = window_base_ + p - 1;
  return p;
}

void TParser::BuildClasses() {
  // Every statement is parsed several times per open (its type, its parameters, its tables), each
  // time by a new parser: asking the dialect about 256 characters each time cost more than the
  // parse. The classes are kept per parser class and thread; the quotes may follow a parser's
  // settings (a filter's lexer can ignore them), so they are part of the key.
  struct TKnown {
    const std::type_info* Type;
    unsigned Quotes;
    unsigned char Classes[256];
  };
  thread_local std::vector<TKnown> known;
  const std::type_info& type = typeid(*this);
  unsigned quotes = 0;
  // Two bits for each of the three quote characters. With the base rules, where ' and " are string
  // quotes and the backquote is neither, the key is binary 010100, or 20.
  for (const AnsiChar ch : {'\'', '"', '`'})
    quotes = quotes << 2 | (IsStringQuote(ch) ? 1u : 0u) | (IsIdentQuote(ch) ? 2u : 0u);
  for (const TKnown& entry : known) {
    // A hit skips the dialect's methods, so their answers may depend on the class and these three
    // quotes only; any other setting that changes them would have to join the key.
    if (*entry.Type == type && entry.Quotes == quotes) {
      std::memcpy(classes_, entry.Classes, sizeof classes_);
      classes_ready_ = true;
      return;
    }
  }
  for (int c = 0; c < 256; ++c) {
    const auto ch = static_cast<AnsiChar>(c);
    unsigned char f = 0;
    const bool alpha = IsAlpha(ch);
    const bool digit = IsNumber(ch);
    if (alpha) f |= kAlpha;
    if (digit) f |= kDigit;
    if (IsSymbol(ch)) f |= kSymbol;
    if (ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n') f |= kBlank;
    // Digits and "$" may continue a name but not start one: "tab$1" is one lexem.
    if (alpha || digit || ch == '$') f |= kIdentRest;
    if (IsStringQuote(ch)) f |= kStringQuote;
    if (IsIdentQuote(ch)) f |= kIdentQuote;
    classes_[c] = f;
  }
  classes_ready_ = true;
  TKnown& entry = known.emplace_back();
  entry.Type = &type;
  entry.Quotes = quotes;
  std::memcpy(entry.Classes, classes_, sizeof classes_);
}

Integer TParser::FindLexem(Integer pos, Integer length, TLexemList* table) {
  const TLexemList::TIndexEntry* entry = FindEntry(pos, length, table);
  return entry != nullptr ? entry->Number : -1;
}

const TLexemList::TIndexEntry* TParser::FindEntry(Integer pos, Integer length, TLexemList* table) {
  if (table == nullptr || length <= 0) return nullptr;
  // A text longer than the longest entry cannot match, so long names end here without hashing.
  // Fill may reallocate text_, hence the pointer is taken after it.
  if (length > table->MaxLength() || !Fill(pos + length - 1)) return nullptr;
  // The text is compared upper-cased in the letters a-z only.
  const auto* src = reinterpret_cast<const unsigned char*>(text_.data()) + pos - 1;
  auto upper = [src](Integer i) -> unsigned char {
    const unsigned char c = src[i];
    return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 32) : c;
  };
  std::uint64_t prefix = 0;
  if (static_cast<std::size_t>(pos - 1) + 8 <= text_.size()) {
    // Eight bytes at once: big-endian, a-z upper-cased, bytes past the text cleared.
    std::uint64_t x;
    std::memcpy(&x, src, 8);
    // Swapping puts the first character highest, as in PrefixOf. This relies on a little-endian
    // processor.
    x = __builtin_bswap64(x);
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHigh = 0x80 * kOnes;
    const std::uint64_t low = x & (0x7F * kOnes);
    // Changes case in all eight bytes at once. Each byte keeps 7 bits, so no sum carries into its
    // neighbour, and the high bit then tells whether the byte reaches 'a' or lies past 'z'. For
    // 's', 0x73 + 0x1F = 0x92 sets it and 0x73 + 0x05 = 0x78 does not, so 0x80 >> 2 = 0x20 is
    // subtracted, giving 'S'.
    const std::uint64_t atLeastA = (low + (0x80 - 'a') * kOnes) & kHigh;
    const std::uint64_t aboveZ = (low + (0x80 - 'z' - 1) * kOnes) & kHigh;
    x -= (atLeastA & ~aboveZ & ~x & kHigh) >> 2;
    // Clears the bytes after the lexem: with length 3 the low five bytes go. Length 8 is kept
    // apart because a shift by 64 is undefined.
    prefix = length >= 8 ? x : x & ~(~std::uint64_t{0} >> (8 * length));
  } else {
    const Integer head = std::min<Integer>(length, 8);
    for (Integer i = 0; i < head; ++i) prefix = prefix << 8 | upper(i);
    if (head < 8) prefix <<= 8 * (8 - head);
  }
  return table->FindUpper(prefix, length, src);
}

Integer TParser::GetNextCode() {
  prev_scan_abs_ = PrevPos();
  // Blocks are dropped only between lexems, so positions taken during a scan stay valid. It has to
  // happen before scan_start_ is saved for Back.
  if (!held_blocks_.empty()) DropBlocks();
  scan_start_ = pos_;
  saved_line_ = line_;
  saved_line_start_abs_ = line_start_abs_;
  SetLexem(pos_, 0);
  unterminated_ = false;
  code_ = InternalGetNext();
  return code_;
}

Integer TParser::GetNext(String& lexem) {
  const Integer code = GetNextCode();
  lexem = Lexem();
  return code;
}

void TParser::Back() {
  // Goes back to where the last scan began, before any blanks or comments it skipped. Only one
  // step is kept: a second call changes nothing. The code and text of the lexem stay as they were.
  pos_ = scan_start_;
  line_ = saved_line_;
  line_start_abs_ = saved_line_start_abs_;
}

Integer TParser::ScanQuoted(AnsiChar quote, bool keepQuotes, Integer code) {
  const Integer start = pos_;
  ++pos_;
  ToRightQuote(quote);
  if (pos_ < start + 1) pos_ = start + 1;  // a dialect's search never goes back
  // For 'ab' starting at 10 the content ends at 13 and the position moves to 14; the lexem is 11
  // to 12, or 10 to 13 with its quotes. If the closing quote is missing, the lexem runs to the end
  // of the text and unterminated_ is set.
  const Integer contentEnd = pos_;
  const bool closed = Fill(pos_);
  if (closed) ++pos_;
  unterminated_ = !closed;
  if (keepQuotes)
    SetLexem(start, pos_ - start);
  else
    SetLexem(start + 1, contentEnd - start - 1);
  return code;
}

bool TParser::OpensDollarQuote(Integer start) {
  // Only "$$" or "$tag$" opens one, the tag a name that starts with no digit: "$1" is a marker
  // and "$user, public" is a "$" before a name.
  const auto tagStart = [](AnsiChar ch) {
    return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || ch == '_' || ch >= 128;
  };
  // Looks ahead without moving the position, so on false the "$" can still be read as a symbol.
  Integer q = start + 1;
  if (Ch(q) == '$') return true;
  if (!tagStart(Ch(q))) return false;
  for (++q;; ++q) {
    const AnsiChar ch = Ch(q);
    if (ch == '$') return true;
    if (!tagStart(ch) && !(ch >= '0' && ch <= '9')) return false;
  }
}

bool TParser::ScanDollarQuote() {
  const Integer start = pos_;
  // The tag runs to the next "$".
  pos_ = start + 1;
  ToRightQuote('$');
  const String tag = CopyText(start + 1, pos_ - start - 1);
  const Integer contentStart = pos_ + 1;
  Integer contentEnd = -1;
  if (Fill(pos_)) {
    ++pos_;
    for (;;) {
      ToRightQuote('$');
      if (!Fill(pos_)) break;
      const Integer closeStart = pos_;
      ++pos_;
      ToRightQuote('$');
      if (!Fill(pos_)) break;
      // Compares the text between two "$" with the tag. On a mismatch the position stays on the
      // second "$", which becomes the start of the next try. In $t$a$b$t$ the piece "b" fails,
      // then "t" fits, and the content is a$b.
      if (pos_ - closeStart - 1 == static_cast<Integer>(tag.size()) &&
          CopyText(closeStart + 1, pos_ - closeStart - 1) == tag) {
        contentEnd = closeStart;
        ++pos_;
        break;
      }
      // This "$" may open the closing tag.
    }
  }
  if (contentEnd < 0) {
    unterminated_ = true;
    // Loads the rest of the stream, so that the unclosed text is taken to its real end.
    Fill(text_end_);
    pos_ = avail_ + 1;
    contentEnd = pos_;
  }
  if (keep_quotes_)
    SetLexem(start, pos_ - start);
  else
    SetLexem(contentStart, contentEnd - contentStart);
  return true;
}

Integer TParser::ScanSymbol(Integer start) {
  // A symbol no longer entry starts with is its one-byte entry, or a symbol of its own.
  if (symbol_table_ != nullptr) {
    const auto c = static_cast<unsigned char>(text_[static_cast<std::size_t>(start - 1)]);
    // Most lexems of this kind are single characters such as a comma; this path avoids the hash
    // lookups of the loop below.
    if (!symbol_table_->LongerFrom(c)) {
      pos_ = start + 1;
      if (const TLexemList::TIndexEntry* entry = symbol_table_->SingleOf(c)) {
        SetLexemEntry(&entry->Text);
        return entry->Code;
      }
      SetLexem(start, 1);
      return LexemSymbol;
    }
  }
  const Integer maxLength = symbol_table_ != nullptr ? symbol_table_->MaxLength() : 0;
  Integer length = 1;
  const TLexemList::TIndexEntry* hit = nullptr;
  Integer hitLength = 0;
  for (;;) {
    // Keeps the longest match. With "<" and "<=" in the table, "<=-1" tries "<", "<=" and, if the
    // table has entries that long, "<=-"; the position is then set after "<=", whatever was tried
    // beyond it.
    if (const TLexemList::TIndexEntry* entry = FindEntry(start, length, symbol_table_)) {
      hit = entry;
      hitLength = length;
    }
    if (length >= maxLength) break;
    const Integer next = start + length;
    if (!Fill(next) ||
        (classes_[static_cast<AnsiChar>(text_[static_cast<std::size_t>(next - 1)])] & kSymbol) == 0)
      break;
    ++length;
  }
  if (hit != nullptr) {
    SetLexemEntry(&hit->Text);
    pos_ = start + hitLength;
    return hit->Code;
  }
  SetLexem(start, 1);
  pos_ = start + 1;
  return LexemSymbol;
}

Integer TParser::InternalGetNext() {
  if (!classes_ready_) BuildClasses();
  // One round skips blanks and at most one comment, then reads a lexem. Comments are tested before
  // symbols, as their opening characters are symbols too.
  for (;;) {
    // Blanks.
    const Integer blankStart = pos_;
    Integer p = pos_;
    for (;;) {
      const char* d = text_.data();
      while (p <= avail_ && (d[p - 1] == ' ' || d[p - 1] == '\t')) ++p;
      if (p > avail_) {
        // Loading a block can move the text, so the loop starts again to fetch its data pointer
        // anew.
        if (Fill(p)) continue;
        break;
      }
      const char c = d[p - 1];
      if (c != '\r' && c != '\n') break;
      p = CountLineBreak(p);
    }
    pos_ = p;
    if (!skip_blanks_ && p > blankStart) {
      SetLexem(blankStart, p - blankStart);
      return LexemBlank;
    }
    if (!Fill(pos_)) {
      SetLexem(pos_, 0);
      return LexemEnd;
    }

    // Comments.
    const Integer start = pos_;
    AnsiChar c = static_cast<AnsiChar>(text_[static_cast<std::size_t>(start - 1)]);
    bool comment = false;
    const unsigned char f = classes_[c];
    if (!no_inline_comments_ && (f & kSymbol) && IsInlineComment(c, start)) {
      Integer q = start;
      while (Fill(q)) {
        const char* d = text_.data();
        Integer i = q;
        while (i <= avail_ && d[i - 1] != '\r' && d[i - 1] != '\n') ++i;
        q = i;
        if (i <= avail_) break;
      }
      // The line break is left in place, so the blank loop counts it like any other.
      pos_ = q;
      comment = true;
    } else if (!block_comment_open_.empty() && c == static_cast<AnsiChar>(block_comment_open_[0])) {
      const auto openLength = static_cast<Integer>(block_comment_open_.size());
      if (Fill(start + openLength - 1) &&
          text_.compare(static_cast<std::size_t>(start - 1), block_comment_open_.size(),
                        block_comment_open_) == 0) {
        const auto closeLength = static_cast<Integer>(block_comment_close_.size());
        // A nesting text's own opening is not counted twice.
        Integer q = nested_block_comments_ ? start + openLength : start;
        Integer depth = 1;
        for (;;) {
          if (!Fill(q)) {
            unterminated_ = true;
            break;
          }
          if (closeLength > 0 && Fill(q + closeLength - 1) &&
              text_.compare(static_cast<std::size_t>(q - 1), block_comment_close_.size(),
                            block_comment_close_) == 0) {
            q += closeLength;
            if (--depth == 0) break;
            continue;
          }
          if (nested_block_comments_ && Fill(q + openLength - 1) &&
              text_.compare(static_cast<std::size_t>(q - 1), block_comment_open_.size(),
                            block_comment_open_) == 0) {
            q += openLength;
            ++depth;
            continue;
          }
          const char d = text_[static_cast<std::size_t>(q - 1)];
          q = d == '\r' || d == '\n' ? CountLineBreak(q) : q + 1;
        }
        pos_ = q;
        comment = true;
      }
    }
    if (comment) {
      // Goes round again, as blanks or another comment may follow.
      if (skip_comments_) continue;
      SetLexem(start, pos_ - start);
      return LexemComment;
    }

    if (f & kAlpha) {
      Integer q = start + 1;
      for (;;) {
        const auto* d = reinterpret_cast<const unsigned char*>(text_.data());
        while (q <= avail_ && (classes_[d[q - 1]] & kIdentRest)) ++q;
        if (q <= avail_ || !Fill(q)) break;
      }
      pos_ = q;
      if (!no_keyword_lookup_) {
        // The whole word is looked up and its length takes part in the match, so ORDER is not
        // taken for OR.
        if (const TLexemList::TIndexEntry* keyword = FindEntry(start, q - start, keyword_table_)) {
          if (upper_keywords_)
            SetLexemEntry(&keyword->Text);  // the match differs from it only in the case of a-z
          else
            SetLexem(start, q - start);
          return keyword->Code;
        }
      }
      SetLexem(start, q - start);
      return LexemIdent;
    }
    if (f & kDigit) {
      auto digits = [this](Integer q) {
        for (;;) {
          const auto* d = reinterpret_cast<const unsigned char*>(text_.data());
          while (q <= avail_ && (classes_[d[q - 1]] & kDigit)) ++q;
          if (q <= avail_ || !Fill(q)) return q;
        }
      };
      Integer q = digits(start + 1);
      // The decimal character belongs to the number only if a digit follows: "12.5" is one lexem,
      // while "12." leaves the point for the next call. Signs and exponents are not included, so
      // "1e5" reads as the number 1 and the name e5.
      if (Ch(q) == decimal_char_ && q + 1 <= text_end_ && (classes_[Ch(q + 1)] & kDigit)) q = digits(q + 2);
      SetLexem(start, q - start);
      pos_ = q;
      return LexemNumber;
    }
    // What remains here is neither blank, letter, digit nor symbol, such as a control character;
    // the message shows its hex code and the character.
    if ((f & kSymbol) == 0) {
      throw Exception(SParserUnknownSymbol,
                      {IntToHex(static_cast<Integer>(c), 2), String(1, static_cast<char>(c))});
    }
    if (f & kStringQuote) return ScanQuoted(c, keep_quotes_, LexemString);
    // Quoted names keep their quotes whatever keep_quotes_ says, so a caller can tell them from
    // plain names. A character in both quote classes has already been read as a string.
    if (f & kIdentQuote) return ScanQuoted(c, true, LexemIdent);
    if (allow_dollar_quotes_ && c == '$' && OpensDollarQuote(start)) {
      ScanDollarQuote();
      return LexemString;
    }
    return ScanSymbol(start);
  }
}

Integer TParser::GetOpeningCode() {
  Integer code = GetNextCode();
  while (code == lxLeftBracket) code = GetNextCode();
  return code;
}

Integer TParser::ToLexem(Integer code, bool depthZero) {
  Integer depth = 0;
  for (;;) {
    const Integer c = GetNextCode();
    if (depthZero) {
      if (c == lxLeftBracket)
        ++depth;
      else if (c == lxRightBracket)
        --depth;
    }
    // Brackets are counted before the comparison, so with depthZero a search for the right bracket
    // stops at the one closing a bracket opened during the search. When nothing matches, LexemEnd
    // comes back and the caller has to test for it.
    if (c == code && (!depthZero || depth == 0)) return c;
    if (c == LexemEnd) return c;
  }
}

Integer TParser::ToLexemOneOf(std::initializer_list<Integer> codes, bool stopAtUnbalanced) {
  Integer depth = 0;
  for (;;) {
    const Integer c = GetNextCode();
    if (c == LexemEnd) return c;
    if (c == lxLeftBracket) {
      ++depth;
    } else if (c == lxRightBracket) {
      --depth;
      // This is the bracket closing a level opened before the search, as at the end of a subquery.
      // Without stopAtUnbalanced the depth goes negative and nothing matches until a left bracket
      // evens it out.
      if (depth < 0 && stopAtUnbalanced) return c;
    }
    if (depth == 0 && std::find(codes.begin(), codes.end(), c) != codes.end()) return c;
  }
}

bool TParser::ToWord(const String& word) {
  word_found_ = false;
  const bool saved = no_keyword_lookup_;
  // With the lookup off every word arrives as a plain name with its own text, so the search works
  // for words in or out of the keyword table.
  no_keyword_lookup_ = true;
  try {
    for (;;) {
      const Integer c = GetNextCode();
      if (c == LexemEnd) break;
      // Table entries have the codes above the end.
      const bool comparable = c == LexemIdent || c == LexemNumber || c == LexemSymbol || c > LexemEnd;
      // Strings and comments are not compared, and a quoted name still has its quotes, so the word
      // is found only where it stands bare.
      if (comparable && SameTextAZ(Lexem(), word)) {
        word_found_ = true;
        break;
      }
    }
  } catch (...) {
    no_keyword_lookup_ = saved;
    throw;
  }
  // Restored on this path as well as in the handler, since later scans depend on keyword codes.
  // The parser now stands after the word, or at the end of the text.
  no_keyword_lookup_ = saved;
  return word_found_;
}

}  // namespace halvoy
