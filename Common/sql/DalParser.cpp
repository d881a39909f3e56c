#include "Common/sql/DalParser.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "Common/base/DalFunctions.h"
#include "Common/base/Encoding.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/Streams.h"

namespace halvoy {

HALVOY_CLASS_IMPL(TLexemList, TIntValueStringList)
HALVOY_CLASS_IMPL(TClauseList, TObject)
HALVOY_CLASS_IMPL_META(TParser, TObject, TParserMetaOf<TParser>)
HALVOY_CLASS_IMPL_META(TSQLParser, TParser, TParserMetaOf<TSQLParser>)

namespace {

constexpr Integer kBlockSize = 65536;
constexpr Int64 kMaxTextEnd = INT_MAX;

struct TParserTables {
  TOwned<TLexemList> CommonSymbols;
  TOwned<TLexemList> CommonKeywords;
  TOwned<TLexemList> SQLSymbols;
  TOwned<TLexemList> SQLKeywords;
  TOwned<TClauseList> SQLClauses;
};

std::unique_ptr<TParserTables>& Tables() {
  static std::unique_ptr<TParserTables> tables;
  return tables;
}

TParserTables& CheckedTables() {
  if (!Tables()) throw Exception("Parser tables are not initialised");
  return *Tables();
}

TOwned<TLexemList> MakeLexemList(std::initializer_list<std::pair<const char*, Integer>> entries) {
  TOwned<TLexemList> list = MakeOwned<TLexemList>();
  for (const auto& [text, code] : entries) list->Add(text, code);
  list->Sort();
  return list;
}

bool IsBlankChar(char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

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

// ---------------------------------------------------------------------------------------------
// TLexemList

TLexemList::TLexemList() = default;

TLexemList::~TLexemList() { delete index_.exchange(nullptr); }

const TLexemList::TIndex* TLexemList::Index() {
  const TIndex* index = index_.load(std::memory_order_acquire);
  if (index != nullptr) return index;
  BuildIndex();
  return index_.load(std::memory_order_acquire);
}

void TLexemList::BuildIndex() {
  lock_.Enter();
  try {
    if (index_.load(std::memory_order_relaxed) == nullptr) {
      auto index = std::make_unique<TIndex>();
      std::size_t maxLength = 0;
      for (Integer i = 0; i < GetCount(); ++i) maxLength = std::max(maxLength, GetKey(i).size());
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
      index_.store(index.release(), std::memory_order_release);
    }
  } catch (...) {
    lock_.Leave();
    throw;
  }
  lock_.Leave();
}

std::uint64_t TLexemList::PrefixOf(const char* text, Integer length) noexcept {
  std::uint64_t prefix = 0;
  const Integer n = std::min<Integer>(length, 8);
  for (Integer i = 0; i < n; ++i) prefix = prefix << 8 | static_cast<unsigned char>(text[i]);
  return n < 8 ? prefix << (8 * (8 - n)) : prefix;
}

void TLexemList::ClearIndex() {
  lock_.Enter();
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

TLexemList* CommonSymbols() { return CheckedTables().CommonSymbols.get(); }
TLexemList* CommonKeywords() { return CheckedTables().CommonKeywords.get(); }
TLexemList* SQLSymbols() { return CheckedTables().SQLSymbols.get(); }
TLexemList* SQLKeywords() { return CheckedTables().SQLKeywords.get(); }
TClauseList* SQLClauses() { return CheckedTables().SQLClauses.get(); }

void InitializeDalParser() {
  auto tables = std::make_unique<TParserTables>();
  tables->CommonSymbols =
      MakeLexemList({{"!", 1},  {"\"", 2}, {"#", 3},   {"$", 4},  {"%", 5},  {"&", 6},  {"'", 7},
                     {"(", 8},  {")", 9},  {"*", 10},  {"+", 11}, {",", 12}, {"-", 13}, {".", 14},
                     {"/", 15}, {":", 16}, {";", 17},  {"<", 18}, {"=", 19}, {">", 20}, {"?", 21},
                     {"@", 22}, {"[", 23}, {"\\", 24}, {"]", 25}, {"^", 26}, {"_", 27}, {"`", 28}});
  tables->CommonKeywords = MakeLexemList({{"AND", 29}, {"NOT", 30}, {"OR", 31}});
  tables->SQLSymbols = MakeLexemList({{"(", 8},
                                      {")", 9},
                                      {"*", 10},
                                      {",", 12},
                                      {".", 14},
                                      {"/", 15},
                                      {":", 16},
                                      {";", 17},
                                      {"=", 19},
                                      {"?", 21},
                                      {"@", 22}});
  tables->SQLKeywords = MakeLexemList(
      {{"ALL", 100},       {"AND", 101},    {"AS", 102},       {"BEGIN", 103},       {"BY", 104},
       {"CASE", 105},      {"COMMIT", 106}, {"DELETE", 108},   {"DESC", 109},        {"DISTINCT", 110},
       {"ELSE", 111},      {"END", 112},    {"EXECUTE", 113},  {"FETCH", 114},       {"FOR", 115},
       {"FROM", 116},      {"FULL", 117},   {"GROUP", 118},    {"HAVING", 119},      {"INNER", 120},
       {"INSERT", 121},    {"INTO", 123},   {"IS", 124},       {"JOIN", 125},        {"LEFT", 126},
       {"LIMIT", 127},     {"LOCK", 128},   {"MINUS", 129},    {"NOT", 130},         {"OFFSET", 131},
       {"ON", 132},        {"OR", 134},     {"ORDER", 135},    {"OUTER", 137},       {"RELEASE", 142},
       {"RETURNING", 143}, {"RIGHT", 144},  {"ROLLBACK", 145}, {"SAVEPOINT", 146},   {"SELECT", 147},
       {"SET", 148},       {"THEN", 149},   {"TO", 150},       {"TRANSACTION", 151}, {"UNION", 152},
       {"UPDATE", 153},    {"WHEN", 154},   {"WHERE", 155},    {"WITH", 156},        {"VALUES", 157},
       {"CONFLICT", 161}});
  tables->SQLClauses =
      MakeOwned<TClauseList>(std::initializer_list<Integer>{155, 118, 119, 152, 122, 129, 135});
  Tables() = std::move(tables);
}

void FinalizeDalParser() { Tables().reset(); }

// ---------------------------------------------------------------------------------------------
// TParser

TParser::TParser(const String& text) : text_(text) { ToBegin(); }

TParser::TParser(TStream* stream, Encoding* encoding, Int64 size)
    : stream_(stream), encoding_(encoding != nullptr ? encoding : Encoding::Default()) {
  if (stream_ == nullptr) throw EArgumentException("Stream is nil");
  stream_start_ = stream_->Position();
  part_size_ = size < 0 ? std::max<Int64>(0, stream_->Size() - stream_start_) : size;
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
  ToBegin();
}

bool TParser::IsSymbol(AnsiChar ch) const {
  return (ch >= 33 && ch <= 47) || (ch >= 58 && ch <= 64) || (ch >= 91 && ch <= 94) || ch == 96 ||
         (ch >= 123 && ch <= 127);
}

bool TParser::IsAlpha(AnsiChar ch) const {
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
    text_end_ = static_cast<Integer>(std::clamp<Int64>(part_length_ - window_base_, 0, kMaxTextEnd));
  }
  avail_ = static_cast<Integer>(std::min<Int64>(static_cast<Int64>(text_.size()), text_end_));
}

void TParser::ResetStream() {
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
  RecalcTextEnd();
}

bool TParser::ReadNextBlock() {
  if (bytes_read_ >= part_size_) return false;
  const Integer current = static_cast<Integer>(text_.size()) - (block_start_ - 1);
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
    if (giveBack > 0 && giveBack < n) {
      stream_->Seek(-giveBack, soCurrent);
      n -= giveBack;
      bytes_read_ -= giveBack;
    }
    const String chars = encoding_->GetAnsiStringRange(buffer_, 0, n);
    const Int64 expected = halved_ ? n / 2 : n;
    part_length_ += static_cast<Int64>(chars.size()) - expected;
    text_ += chars;
  }
  RecalcTextEnd();
  return true;
}

bool TParser::FillSlow(Integer pos) {
  while (pos > avail_) {
    if (stream_ == nullptr || pos > text_end_ || !ReadNextBlock()) return pos <= avail_;
  }
  return true;
}

void TParser::DropBlocks() {
  Integer dropped = 0;
  while (!held_blocks_.empty() && dropped + held_blocks_.front() < pos_) {
    dropped += held_blocks_.front();
    held_blocks_.pop_front();
  }
  if (dropped == 0) return;
  text_.erase(0, static_cast<std::size_t>(dropped));
  window_base_ += dropped;
  pos_ -= dropped;
  scan_start_ -= dropped;
  block_start_ -= dropped;
  RecalcTextEnd();
}

AnsiChar TParser::Ch(Integer pos) {
  if (pos < 1 || !Fill(pos)) return 0;
  return static_cast<AnsiChar>(text_[static_cast<std::size_t>(pos - 1)]);
}

const String& TParser::Lexem() const {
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
  Fill(pos + count - 1);
  const Integer last = std::min(pos + count - 1, avail_);
  if (last < pos) return {};
  return text_.substr(static_cast<std::size_t>(pos - 1), static_cast<std::size_t>(last - pos + 1));
}

Integer TParser::CountLineBreak(Integer pos) {
  Integer p = pos;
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
  for (int c = 0; c < 256; ++c) {
    const auto ch = static_cast<AnsiChar>(c);
    unsigned char f = 0;
    const bool alpha = IsAlpha(ch);
    const bool digit = IsNumber(ch);
    if (alpha) f |= kAlpha;
    if (digit) f |= kDigit;
    if (IsSymbol(ch)) f |= kSymbol;
    if (ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n') f |= kBlank;
    if (alpha || digit || ch == '$') f |= kIdentRest;
    if (IsStringQuote(ch)) f |= kStringQuote;
    if (IsIdentQuote(ch)) f |= kIdentQuote;
    classes_[c] = f;
  }
  classes_ready_ = true;
}

Integer TParser::FindLexem(Integer pos, Integer length, TLexemList* table) {
  const TLexemList::TIndexEntry* entry = FindEntry(pos, length, table);
  return entry != nullptr ? entry->Number : -1;
}

const TLexemList::TIndexEntry* TParser::FindEntry(Integer pos, Integer length, TLexemList* table) {
  if (table == nullptr || length <= 0) return nullptr;
  const TLexemList::TLengthEntries* entries = table->GetIndexByLength(length);
  if (entries == nullptr || entries->empty()) return nullptr;
  if (!Fill(pos + length - 1)) return nullptr;
  // The text is compared upper-cased in the letters a-z only.
  const auto* src = reinterpret_cast<const unsigned char*>(text_.data()) + pos - 1;
  auto upper = [src](Integer i) -> unsigned char {
    const unsigned char c = src[i];
    return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 32) : c;
  };
  // Entries of one length compare as their 8-byte prefixes, then as the bytes after them.
  std::uint64_t prefix = 0;
  if (static_cast<std::size_t>(pos - 1) + 8 <= text_.size()) {
    // Eight bytes at once: big-endian, a-z upper-cased, bytes past the text cleared.
    std::uint64_t x;
    std::memcpy(&x, src, 8);
    x = __builtin_bswap64(x);
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHigh = 0x80 * kOnes;
    const std::uint64_t low = x & (0x7F * kOnes);
    const std::uint64_t atLeastA = (low + (0x80 - 'a') * kOnes) & kHigh;
    const std::uint64_t aboveZ = (low + (0x80 - 'z' - 1) * kOnes) & kHigh;
    x -= (atLeastA & ~aboveZ & ~x & kHigh) >> 2;
    prefix = length >= 8 ? x : x & ~(~std::uint64_t{0} >> (8 * length));
  } else {
    const Integer head = std::min<Integer>(length, 8);
    for (Integer i = 0; i < head; ++i) prefix = prefix << 8 | upper(i);
    if (head < 8) prefix <<= 8 * (8 - head);
  }
  std::size_t lo = 0;
  std::size_t hi = entries->size();
  while (lo < hi) {
    const std::size_t mid = (lo + hi) / 2;
    const TLexemList::TIndexEntry& entry = (*entries)[mid];
    int cmp;
    if (entry.Prefix != prefix) {
      cmp = entry.Prefix < prefix ? -1 : 1;
    } else {
      const auto* e = reinterpret_cast<const unsigned char*>(entry.Text.data());
      Integer i = 8;
      while (i < length && e[i] == upper(i)) ++i;
      if (i >= length) return &entry;
      cmp = e[i] < upper(i) ? -1 : 1;
    }
    if (cmp < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  return nullptr;
}

Integer TParser::GetNextCode() {
  prev_scan_abs_ = PrevPos();
  if (!held_blocks_.empty()) DropBlocks();
  scan_start_ = pos_;
  saved_line_ = line_;
  saved_line_start_abs_ = line_start_abs_;
  SetLexem(pos_, 0);
  code_ = InternalGetNext();
  return code_;
}

Integer TParser::GetNext(String& lexem) {
  const Integer code = GetNextCode();
  lexem = Lexem();
  return code;
}

void TParser::Back() {
  pos_ = scan_start_;
  line_ = saved_line_;
  line_start_abs_ = saved_line_start_abs_;
}

Integer TParser::ScanQuoted(AnsiChar quote, bool keepQuotes, Integer code) {
  const Integer start = pos_;
  ++pos_;
  ToRightQuote(quote);
  if (pos_ < start + 1) pos_ = start + 1;  // a dialect's search never goes back
  const Integer contentEnd = pos_;
  const bool closed = Fill(pos_);
  if (closed) ++pos_;
  if (keepQuotes)
    SetLexem(start, pos_ - start);
  else
    SetLexem(start + 1, contentEnd - start - 1);
  return code;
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
  const Integer maxLength = symbol_table_ != nullptr ? symbol_table_->MaxLength() : 0;
  Integer length = 1;
  const TLexemList::TIndexEntry* hit = nullptr;
  Integer hitLength = 0;
  for (;;) {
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
  for (;;) {
    // Blanks.
    const Integer blankStart = pos_;
    Integer p = pos_;
    for (;;) {
      const char* d = text_.data();
      while (p <= avail_ && (d[p - 1] == ' ' || d[p - 1] == '\t')) ++p;
      if (p > avail_) {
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
      pos_ = q;
      comment = true;
    } else if (!block_comment_open_.empty() && c == static_cast<AnsiChar>(block_comment_open_[0])) {
      const auto openLength = static_cast<Integer>(block_comment_open_.size());
      if (Fill(start + openLength - 1) &&
          text_.compare(static_cast<std::size_t>(start - 1), block_comment_open_.size(),
                        block_comment_open_) == 0) {
        const auto closeLength = static_cast<Integer>(block_comment_close_.size());
        Integer q = start;
        for (;;) {
          if (!Fill(q)) break;
          if (closeLength > 0 && Fill(q + closeLength - 1) &&
              text_.compare(static_cast<std::size_t>(q - 1), block_comment_close_.size(),
                            block_comment_close_) == 0) {
            q += closeLength;
            break;
          }
          const char d = text_[static_cast<std::size_t>(q - 1)];
          q = d == '\r' || d == '\n' ? CountLineBreak(q) : q + 1;
        }
        pos_ = q;
        comment = true;
      }
    }
    if (comment) {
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
      if (Ch(q) == decimal_char_ && q + 1 <= text_end_ && (classes_[Ch(q + 1)] & kDigit)) q = digits(q + 2);
      SetLexem(start, q - start);
      pos_ = q;
      return LexemNumber;
    }
    if ((f & kSymbol) == 0) {
      String message = "Parser: The unknown symbol $" + IntToHex(static_cast<Integer>(c), 2) + "  '";
      message += static_cast<char>(c);
      message += "'";
      throw Exception(message);
    }
    if (f & kStringQuote) return ScanQuoted(c, keep_quotes_, LexemString);
    if (f & kIdentQuote) return ScanQuoted(c, true, LexemIdent);
    if (allow_dollar_quotes_ && c == '$' && start + 1 <= text_end_ &&
        (classes_[Ch(start + 1)] & kDigit) == 0) {
      ScanDollarQuote();
      return LexemString;
    }
    return ScanSymbol(start);
  }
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
      if (depth < 0 && stopAtUnbalanced) return c;
    }
    if (depth == 0 && std::find(codes.begin(), codes.end(), c) != codes.end()) return c;
  }
}

bool TParser::ToWord(const String& word) {
  word_found_ = false;
  const bool saved = no_keyword_lookup_;
  no_keyword_lookup_ = true;
  try {
    for (;;) {
      const Integer c = GetNextCode();
      if (c == LexemEnd) break;
      const bool comparable = c == LexemIdent || c == LexemNumber || c == LexemSymbol || c > 0;
      if (comparable && SameTextAZ(Lexem(), word)) {
        word_found_ = true;
        break;
      }
    }
  } catch (...) {
    no_keyword_lookup_ = saved;
    throw;
  }
  no_keyword_lookup_ = saved;
  return word_found_;
}

// ---------------------------------------------------------------------------------------------
// TSQLParser

void TSQLParser::InitParser() {
  TParser::InitParser();
  SetSymbolTable(halvoy::SQLSymbols());
  SetKeywordTable(halvoy::SQLKeywords());
  clauses_ = halvoy::SQLClauses();
  SetDecimalChar('.');
}

bool TSQLParser::IsAlpha(AnsiChar ch) const { return TParser::IsAlpha(ch) || ch == '#' || ch == '$'; }

bool TSQLParser::IsStringQuote(AnsiChar ch) const { return ch == '\''; }

bool TSQLParser::IsIdentQuote(AnsiChar ch) const { return ch == '"'; }

bool TSQLParser::IsInlineComment(AnsiChar ch, Integer pos) { return ch == '-' && Ch(pos + 1) == '-'; }

bool TSQLParser::IsClause(Integer code) const noexcept {
  return clauses_ != nullptr && clauses_->IndexOf(code) >= 0;
}

Integer TSQLParser::CompareClauses(Integer a, Integer b) const noexcept {
  if (clauses_ == nullptr) return -2;
  const Integer ia = clauses_->IndexOf(a);
  const Integer ib = clauses_->IndexOf(b);
  if (ia < 0 || ib < 0) return -2;
  return ia < ib ? -1 : ia > ib ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// Clause editors. Positions below are 1-based indexes into the statement; the parser's
// positions are 0-based, so CurrPos() is the 1-based index of the last character read.

namespace {

TOwned<TSQLParser> CreateSQLParser(const String& sql, TParserClass parserClass) {
  TOwned<TParser> parser = parserClass->Create(sql);
  auto* sqlParser = dynamic_cast<TSQLParser*>(parser.get());
  if (sqlParser == nullptr) throw EInvalidCast("Invalid class typecast");
  parser.release();
  return TOwned<TSQLParser>(sqlParser);
}

// Leaves the parser right after the outer SELECT keyword.
bool FindOuterSelect(TParser& parser) {
  Integer code = parser.ToLexemOneOf({lxWITH, lxSELECT}, false);
  if (code == lxWITH) code = parser.ToLexem(lxSELECT, true);
  return code == lxSELECT;
}

void CountDepth(Integer code, Integer& depth) noexcept {
  if (code == lxLeftBracket)
    ++depth;
  else if (code == lxRightBracket)
    --depth;
}

bool IsMacroLexem(Integer code, const String& text, const String& macroChar) {
  return code != LexemString && !macroChar.empty() && text == macroChar;
}

// Where the text after a keyword just read begins: past the blank that separates it, or right
// after the keyword when no blank follows (a bracket or a quote must not be skipped).
Int64 StartAfterKeyword(const TParser& parser, const String& sql) {
  const Int64 after = parser.CurrPos();  // 0-based index of the character after the keyword
  if (after >= static_cast<Int64>(sql.size()) || IsBlankChar(sql[static_cast<std::size_t>(after)]))
    return after + 2;
  return after + 1;
}

String Slice(const String& sql, Int64 first, Int64 last) {
  first = std::max<Int64>(first, 1);
  last = std::min<Int64>(last, static_cast<Int64>(sql.size()));
  if (first > last) return {};
  return sql.substr(static_cast<std::size_t>(first - 1), static_cast<std::size_t>(last - first + 1));
}

bool HasCR(const String& sql, Int64 upTo) {
  const auto n = static_cast<std::size_t>(std::clamp<Int64>(upTo, 0, static_cast<Int64>(sql.size())));
  return std::memchr(sql.data(), '\r', n) != nullptr;
}

// Deletes [first, last] and inserts text at first.
String ReplacePart(const String& sql, Int64 first, Int64 last, const String& text) {
  String result = sql;
  const auto at = static_cast<std::size_t>(std::clamp<Int64>(first - 1, 0, static_cast<Int64>(sql.size())));
  if (last >= first)
    result.erase(at, static_cast<std::size_t>(
                         std::min<Int64>(last - first + 1, static_cast<Int64>(result.size() - at))));
  result.insert(at, text);
  return result;
}

// A statement part that ends at lastChar gets the clause text after it; a line break goes in
// front when the statement is laid out in lines or when a comment would swallow the clause.
String InsertAfter(const String& sql, Int64 lastChar, const String& clause, bool afterComment) {
  String text = clause;
  if (HasCR(sql, lastChar) || afterComment) text = "\r\n " + text;
  return ReplacePart(sql, lastChar + 1, lastChar, text);
}

struct TWhereInsertion {
  Int64 Insertion = -1;  // the last character before the condition
  Int64 Bracket = -1;    // where "(" goes, when not after the insertion point
  String Condition;
};

TWhereInsertion LocateWhereInsertion(const String& sql, const String& condition, TParserClass parserClass,
                                     const String& macroChar, bool skipComments) {
  TWhereInsertion result;
  TOwned<TSQLParser> parser = CreateSQLParser(sql, parserClass);
  parser->SetSkipComments(skipComments);
  if (!FindOuterSelect(*parser)) return result;
  bool whereSeen = false;
  bool fromSeen = false;
  bool afterMacro = false;
  bool ended = false;
  Int64 conditionStart = -1;
  Integer depth = 0;
  Integer lastCode = lxSELECT;
  Int64 lastEnd = parser->CurrPos();
  Int64 endBeforeLast = lastEnd;
  String text;
  for (;;) {
    const Integer code = parser->GetNext(text);
    if (code == LexemEnd) {
      ended = true;
      break;
    }
    if (depth == 0 && !afterMacro) {
      if (code == lxWHERE) {
        whereSeen = true;
        conditionStart = StartAfterKeyword(*parser, sql);
      } else if (code == lxFROM) {
        fromSeen = true;
        whereSeen = false;
      } else if (fromSeen && parser->IsClause(code)) {
        break;
      }
    }
    CountDepth(code, depth);
    afterMacro = IsMacroLexem(code, text, macroChar);
    endBeforeLast = lastEnd;
    lastEnd = parser->CurrPos();
    lastCode = code;
  }
  result.Insertion = lastEnd;
  if (ended && lastCode == lxSemicolon) result.Insertion = endBeforeLast;
  if (whereSeen && conditionStart > result.Insertion) {
    result.Condition = " " + condition;
    result.Bracket = result.Insertion + 1;
  } else if (whereSeen) {
    result.Condition = (lastCode == LexemComment ? "\r\n) AND " : ") AND ") + condition + " ";
    result.Bracket = conditionStart;
  } else {
    result.Condition = "\r\nWHERE " + condition + " ";
    result.Bracket = result.Insertion + 1;
  }
  return result;
}

// Ends of the statement text while reading with blanks as lexems: the last character before the
// latest blank run, kept until a lexem other than a blank comes.
class TBlankRecord {
 public:
  void Note(Integer code, const TParser& parser) {
    if (code == LexemBlank) {
      if (recorded_ < 0) recorded_ = parser.PrevPos();
    } else {
      recorded_ = -1;
      lastNonBlank_ = code;
    }
  }
  Int64 Recorded() const noexcept { return recorded_; }
  Integer LastNonBlank() const noexcept { return lastNonBlank_; }
  void Forget() noexcept { recorded_ = -1; }

 private:
  Int64 recorded_ = -1;
  Integer lastNonBlank_ = LexemEnd;
};

// The next lexem that is not a blank.
Integer NextNonBlank(TParser& parser) {
  Integer code;
  do code = parser.GetNextCode();
  while (code == LexemBlank);
  return code;
}

// Past the blank after a keyword; nothing else is consumed.
void SkipOneBlank(TParser& parser) {
  if (parser.GetNextCode() != LexemBlank) parser.Back();
}

// The part of the statement an editor replaces, removes or inserts after.
struct TClausePart {
  Int64 Start = -1;         // first character to replace; -1: the clause is not there
  Int64 KeywordStart = -1;  // the clause keyword
  Int64 End = -1;           // last character of the part
  bool Joined = false;      // the next keyword follows the part with no blank between

  // text replaces the part, or with no clause there, follows it after the keyword; empty text
  // removes the clause.
  String Apply(const String& sql, const String& text, const String& keyword, bool afterComment) const {
    const String gap = Joined ? " " : "";
    if (Start >= 0) {
      if (!text.empty()) return ReplacePart(sql, Start, End, text + gap);
      // The blank before the keyword stays when nothing separates the next keyword.
      return ReplacePart(sql, Joined ? KeywordStart : Start, End, {});
    }
    if (text.empty()) return sql;
    return InsertAfter(sql, End, " " + keyword + " " + text + gap, afterComment);
  }
};

// A parser that returns blank runs, for the editors that keep the statement's layout.
TOwned<TSQLParser> CreateLayoutParser(const String& sql, TParserClass parserClass, bool skipComments) {
  TOwned<TSQLParser> parser = CreateSQLParser(sql, parserClass);
  parser->SetSkipBlanks(false);
  parser->SetSkipComments(skipComments);
  return parser;
}

}  // namespace

String GetClause(const String& sql, TParserClass parserClass, bool skipComments, const String& macroChar,
                 Integer clauseCode) {
  TOwned<TSQLParser> parser = CreateSQLParser(sql, parserClass);
  parser->SetSkipComments(skipComments);
  if (!FindOuterSelect(*parser)) return {};
  Int64 start = -1;
  Int64 end = static_cast<Int64>(sql.size());
  Int64 lastEnd = parser->CurrPos();
  Integer depth = 0;
  bool afterMacro = false;
  String text;
  for (;;) {
    const Integer code = parser->GetNext(text);
    if (code == LexemEnd) break;
    if (depth == 0 && !afterMacro) {
      if (code == clauseCode) {
        start = StartAfterKeyword(*parser, sql);
      } else if (parser->IsClause(code)) {
        parser->Back();
        end = lastEnd;
        break;
      }
    }
    CountDepth(code, depth);
    afterMacro = IsMacroLexem(code, text, macroChar);
    lastEnd = parser->CurrPos();
  }
  if (start < 0) return {};
  return Slice(sql, start, end);
}

String GetFromClause(const String& sql, TParserClass parserClass, bool skipComments,
                     const String& macroChar) {
  return GetClause(sql, parserClass, skipComments, macroChar, lxFROM);
}

String GetWhereClause(const String& sql, TParserClass parserClass, bool skipComments,
                      const String& macroChar) {
  return GetClause(sql, parserClass, skipComments, macroChar, lxWHERE);
}

String GetOrderByClause(const String& sql, TParserClass parserClass) {
  TOwned<TSQLParser> parser = CreateSQLParser(sql, parserClass);
  parser->SetSkipComments(true);
  if (!FindOuterSelect(*parser)) return {};
  if (parser->ToLexem(lxORDER, true) != lxORDER || parser->GetNextCode() != lxBY) return {};
  const Int64 start = StartAfterKeyword(*parser, sql);
  Int64 end = static_cast<Int64>(sql.size());
  Int64 lastEnd = parser->CurrPos();
  Integer depth = 0;
  for (;;) {
    const Integer code = parser->GetNextCode();
    if (code == LexemEnd) break;
    CountDepth(code, depth);
    if (depth == 0 && parser->IsClause(code)) {
      parser->Back();
      end = lastEnd;
      break;
    }
    lastEnd = parser->CurrPos();
  }
  return Trim(Slice(sql, start, end));
}

String AddWhereCondition(const String& sql, const String& condition, TParserClass parserClass,
                         const String& macroChar, bool skipComments) {
  if (Trim(condition).empty()) return sql;
  const TWhereInsertion place = LocateWhereInsertion(sql, condition, parserClass, macroChar, skipComments);
  if (place.Insertion < 0) return sql;
  String result = ReplacePart(sql, place.Insertion + 1, place.Insertion, place.Condition);
  if (place.Bracket <= place.Insertion) result = ReplacePart(result, place.Bracket, place.Bracket - 1, "(");
  return result;
}

String SetWhereClause(const String& sql, const String& condition, TParserClass parserClass,
                      bool skipComments) {
  TOwned<TSQLParser> parser = CreateLayoutParser(sql, parserClass, skipComments);
  if (!FindOuterSelect(*parser)) return sql;
  TBlankRecord record;
  TClausePart part;
  Integer depth = 0;
  Integer lastCode = LexemEnd;
  Int64 lastCodeEnd = -1;
  for (;;) {
    const Integer code = parser->GetNextCode();
    if (code == LexemEnd) {
      if (lastCode == lxSemicolon) {
        // The statement's terminator stays at the end.
        part.End = lastCodeEnd - 1;
        while (part.End >= 1 && IsBlankChar(sql[static_cast<std::size_t>(part.End - 1)])) --part.End;
      } else {
        part.End = record.Recorded() >= 0 ? record.Recorded() : static_cast<Int64>(sql.size());
      }
      break;
    }
    if (depth == 0 && code == lxWHERE) {
      part.KeywordStart = parser->PrevPos() + 1;
      if (condition.empty()) {
        part.Start = record.Recorded() >= 0 ? record.Recorded() + 1 : part.KeywordStart;
      } else {
        SkipOneBlank(*parser);
        part.Start = parser->CurrPos() + 1;
      }
      record.Note(code, *parser);
      continue;
    }
    if (depth == 0 && parser->IsClause(code)) {
      // With no blank before the keyword the part ends right before it, not at the text's end.
      part.Joined = record.Recorded() < 0;
      part.End = part.Joined ? parser->PrevPos() : record.Recorded();
      break;
    }
    CountDepth(code, depth);
    record.Note(code, *parser);
    if (code != LexemBlank) {
      lastCode = code;
      lastCodeEnd = parser->CurrPos();
    }
  }
  return part.Apply(sql, condition, "WHERE", record.LastNonBlank() == LexemComment);
}

String SetOrderByClause(const String& sql, const String& fieldList, TParserClass parserClass) {
  String list = fieldList;
  std::replace(list.begin(), list.end(), ';', ',');
  TOwned<TSQLParser> parser = CreateLayoutParser(sql, parserClass, true);
  if (!FindOuterSelect(*parser)) return sql;
  TBlankRecord record;
  TClausePart part;
  Integer depth = 0;
  Integer lastCode = LexemEnd;
  Int64 lastCodeEnd = -1;
  bool ended = false;
  bool inList = false;
  for (;;) {
    const Integer code = parser->GetNextCode();
    if (code == LexemEnd) {
      ended = true;
      break;
    }
    if (depth == 0 && code == lxORDER) {
      const Int64 orderStart = parser->PrevPos() + 1;
      const Int64 removeStart = record.Recorded() >= 0 ? record.Recorded() + 1 : orderStart;
      if (NextNonBlank(*parser) != lxBY) {
        parser->Back();  // the lexem after ORDER is read again as usual
        record.Forget();
        continue;
      }
      part.KeywordStart = orderStart;
      if (list.empty()) {
        part.Start = removeStart;
      } else {
        SkipOneBlank(*parser);
        part.Start = parser->CurrPos() + 1;
      }
      inList = true;
      break;
    }
    if (depth == 0 && parser->IsClause(code) && parser->CompareClauses(code, lxORDER) > 0) {
      part.Joined = record.Recorded() < 0;
      part.End = part.Joined ? parser->PrevPos() : record.Recorded();
      break;
    }
    if (code == lxLeftBracket)
      ++depth;
    else if (code == lxRightBracket && depth > 0)
      --depth;
    record.Note(code, *parser);
    if (code != LexemBlank) {
      lastCode = code;
      lastCodeEnd = parser->CurrPos();
    }
  }
  if (inList) {
    // The list runs to a keyword at depth 0 outside CASE ... END; DESC belongs to it.
    Integer caseDepth = 0;
    Int64 lastEnd = parser->CurrPos();
    for (;;) {
      const Integer code = parser->GetNextCode();
      if (code == LexemEnd) {
        ended = true;
        break;
      }
      if (code == LexemBlank) continue;
      if (code == lxLeftBracket) {
        ++depth;
      } else if (code == lxRightBracket) {
        if (depth > 0) --depth;
      } else if (code == lxCASE) {
        ++caseDepth;
      } else if (code == lxEND && caseDepth > 0) {
        --caseDepth;
      } else if (code >= lxSQLFirst && code != lxDESC && depth == 0 && caseDepth == 0) {
        // The part ends before the one blank that separates the keyword; without a blank,
        // right before the keyword, so nothing of the list stays behind.
        part.Joined = parser->PrevPos() - 1 < lastEnd;
        part.End = part.Joined ? lastEnd : parser->PrevPos() - 1;
        break;
      }
      lastCode = code;
      lastEnd = parser->CurrPos();
      lastCodeEnd = lastEnd;
    }
    record.Forget();
  }
  if (ended && part.End < 0) {
    if (lastCode == lxSemicolon)
      part.End = lastCodeEnd - 1;  // right before the ";"
    else
      part.End = record.Recorded() >= 0 ? record.Recorded() : static_cast<Int64>(sql.size());
  }
  return part.Apply(sql, list, "ORDER BY", false);
}

}  // namespace halvoy
