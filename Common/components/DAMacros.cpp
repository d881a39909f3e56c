/*
 * Finds "&Name" references in SQL text by running it through a lexer, keeps one macro for each
 * name found, and writes the macros' values into the text. Scan and Expand share one walk,
 * WalkReferences: Scan collects names from it, Expand splices text at the offsets it reports.
 * Changes to a macro and to the collection both end in NotifyOwner, which reaches the owner only
 * while no update is in progress. Text must be scanned before MacroByName or ReadBinaryData can
 * find anything.
 */
#include "Common/components/DAMacros.h"

#include <vector>

#include "Common/CommonConsts.h"
#include "platform/db/DbConsts.h"
#include "platform/rtl/AnsiStrings.h"
#include "platform/rtl/Component.h"
#include "platform/rtl/Streams.h"

namespace halvoy {

HALVOY_COLLECTION_ITEM_IMPL(TMacro, TCollectionItem)
HALVOY_CLASS_IMPL(TMacros, TCollection)

namespace {

// Longest name and value the legacy stored form keeps.
constexpr std::size_t kLegacyMacroTextLimit = 1000;
// The byte that announces the legacy layout with active flags.
constexpr Byte kLegacyActiveMarker = 0x64;

// Codes from lxSQLFirst up count as names too, so a reference still works when the lexer reports
// its name as one of these codes instead of a plain identifier.
bool IsNameLexem(Integer code) { return code == LexemIdent || code >= lxSQLFirst; }

// One reference found by the walk: where it lies in the text and the name it gives.
struct TMacroRef {
  // Zero-based offsets with End exclusive: in "select &F" Start is 7 and End is 9.
  Int64 Start = 0;  // the macro character
  Int64 End = 0;    // after the name
  String Name;
};

// Walks the lexems of text and calls onRef for each accepted reference. A string lexem is never
// a macro character, so references inside literals and comments (whole lexems) are left alone.
template <class F>
void WalkReferences(TParserClass lexerClass, const String& text, bool keepQuotes, F&& onRef) {
  TOwned<TParser> parser = lexerClass->Create(text);
  // Blanks must come back as lexems: in "& Name" the lexem after the character is then the blank,
  // so no reference is accepted.
  parser->SetSkipBlanks(false);
  parser->SetSkipComments(false);
  parser->SetUpperKeywords(false);
  parser->SetKeepQuotes(keepQuotes);
  const auto* sqlParser = dynamic_cast<const TSQLParser*>(parser.get());
  const bool digitNames = lexerClass->NamesMayBeginWithDigit();
  String lexem;
  for (;;) {
    Integer code = parser->GetNext(lexem);
    if (code == LexemEnd) return;
    // With quotes stripped, the literal '&' has the same text as the macro character, so the
    // lexem's code has to be tested as well as its text.
    const bool nonString = sqlParser != nullptr ? sqlParser->IsNonStringLexem(code) : code != LexemString;
    if (!nonString || lexem != kMacroChar) continue;
    TMacroRef ref;
    ref.Start = parser->PrevPos();
    code = parser->GetNext(lexem);
    if (code == LexemEnd) return;
    if (IsNameLexem(code)) {
      ref.Name = lexem;
      ref.End = parser->CurrPos();
    } else if (code == LexemNumber && digitNames) {
      ref.Name = lexem;
      ref.End = parser->CurrPos();
      String rest;
      // A name such as "1abc" can arrive as the number "1" followed by the identifier "abc"; the
      // two are joined into one name.
      const Integer next = parser->GetNext(rest);
      if (IsNameLexem(next)) {
        ref.Name += rest;
        ref.End = parser->CurrPos();
      } else if (next != LexemEnd) {
        // The lexem read ahead is not part of the name and goes back to the parser. In "&1&2" it
        // is the second macro character, and that reference would otherwise be lost.
        parser->Back();
      }
    } else {
      // Both lexems are already consumed, so "&&A" yields no reference.
      continue;  // the character and the lexem after it stay as written
    }
    onRef(ref);
  }
}

}  // namespace

// ---- TMacro --------------------------------------------------------------------------------------

void TMacro::SetValue(const String& value) {
  if (value == value_) return;
  value_ = value;
  if (auto* macros = dynamic_cast<TMacros*>(Collection())) macros->NotifyOwner(this);
}

void TMacro::SetActive(bool value) {
  if (value == active_) return;
  active_ = value;
  if (auto* macros = dynamic_cast<TMacros*>(Collection())) macros->NotifyOwner(this);
}

void TMacro::AssignTo(TPersistent* dest) const {
  if (auto* macro = dynamic_cast<TMacro*>(dest)) {
    // The name is copied before the setters run, so an owner notified by them already sees it.
    macro->name_ = name_;
    macro->SetValue(value_);
    macro->SetActive(active_);
    return;
  }
  TCollectionItem::AssignTo(dest);
}

String TMacro::GetDisplayName() const { return name_.empty() ? TCollectionItem::GetDisplayName() : name_; }

// ---- TMacros -------------------------------------------------------------------------------------

TMacros::TMacros(TPersistent* owner)
    : TCollection(CollectionItemClass<TMacro>()), owner_(owner), lexer_class_(ParserClassOf<TSQLParser>()) {}

void TMacros::Scan(const String& text) {
  if (text.find(kMacroChar) == String::npos) {
    Clear();
    return;
  }
  // The new list is built in a collection without an owner, so nobody hears of the intermediate
  // steps and the live macros stay available for lookup.
  TOwned<TMacros> found(Create<TMacros>(nullptr));
  {
    TUpdateScope<TMacros> scope(*found);
    WalkReferences(lexer_class_, text, false, [&](const TMacroRef& ref) {
      // A repeated name is added once, in its first spelling: "&A, &a" gives a single macro named
      // A.
      if (found->FindMacro(ref.Name) != nullptr) return;
      auto* macro = static_cast<TMacro*>(found->Add());
      if (const TMacro* old = FindMacro(ref.Name)) {
        macro->Assign(old);
        // Assign also copied the old spelling, so the one in the text is put back. With tbl =
        // "orders" and the text now saying "&TBL", the result is TBL = "orders".
        macro->SetName(ref.Name);
      } else {
        macro->SetName(ref.Name);
      }
    });
  }
  if (!IsEqual(found.get())) Assign(found.get());
}

void TMacros::Expand(String& text) const {
  if (text.find(kMacroChar) == String::npos) return;
  String result;
  result.reserve(text.size());
  // End of the part of text already dealt with. For "from &T x" with T = "emp", the walk appends
  // "from " and "emp" and sets this to 7; the tail " x" follows after the walk.
  std::size_t copied = 0;
  WalkReferences(lexer_class_, text, true, [&](const TMacroRef& ref) {
    result.append(text, copied, static_cast<std::size_t>(ref.Start) - copied);
    if (const TMacro* macro = FindMacro(ref.Name)) result += GetMacroValue(macro);
    copied = static_cast<std::size_t>(ref.End);
  });
  result.append(text, copied, String::npos);
  // Replaced only after the walk, because the offsets refer to the original text. Inserted values
  // are not walked, so a "&Name" inside a value stays as it is.
  text = std::move(result);
}

// Compares position by position with exact case, so reordered references or a respelled name count
// as a difference and make Scan assign the new list.
bool TMacros::IsEqual(const TMacros* other) const {
  if (other == this) return true;
  if (other == nullptr || other->Count() != Count()) return false;
  for (Integer i = 0; i < Count(); ++i) {
    const TMacro* a = Items(i);
    const TMacro* b = other->Items(i);
    if (a->Name() != b->Name() || a->Value() != b->Value() || a->Active() != b->Active()) return false;
  }
  return true;
}

TMacro* TMacros::FindMacro(const String& name) const {
  const String key = AnsiUpperCase(name);
  for (Integer i = 0; i < Count(); ++i) {
    if (AnsiUpperCase(Items(i)->Name()) == key) return Items(i);
  }
  return nullptr;
}

TMacro* TMacros::MacroByName(const String& name) const {
  TMacro* macro = FindMacro(name);
  // This call raises, so callers may use the result without a null test.
  if (macro == nullptr) DatabaseErrorFmt(SMacroNotFound, {name}, dynamic_cast<const TComponent*>(owner_));
  return macro;
}

String TMacros::GetMacroValue(const TMacro* macro) const {
  return macro->Active() ? macro->Value() : String();
}

// The stored value length counts 16 bits; the whole value is read so the next entry starts where
// it should, and at most the limit is kept.
void TMacros::ReadBinaryData(TStream* stream) {
  Byte marker = 0;
  stream->ReadBuffer(&marker, 1);
  const bool withActive = marker == kLegacyActiveMarker;
  if (withActive) {
    Byte extra = 0;
    // The second byte is read only to move past it.
    stream->ReadBuffer(&extra, 1);
  }
  auto readText = [&](std::size_t length) {
    String text(length, '\0');
    if (length > 0) stream->ReadBuffer(text.data(), static_cast<Integer>(length));
    text.resize(AnsiCutLength(text, kLegacyMacroTextLimit));
    return text;
  };
  // The number of entries comes from the collection, not from the stream. Each entry is matched by
  // name, so their order is free, but an unknown name raises.
  const Integer count = Count();
  for (Integer i = 0; i < count; ++i) {
    Byte nameLength = 0;
    stream->ReadBuffer(&nameLength, 1);
    TMacro* macro = MacroByName(readText(nameLength));
    Byte valueLength[2] = {};
    stream->ReadBuffer(valueLength, 2);
    // Low byte first: the bytes 0x2C 0x01 give 44 + 256 = 300.
    macro->SetValue(readText(static_cast<std::size_t>(valueLength[0]) | (std::size_t{valueLength[1]} << 8)));
    if (withActive) {
      Byte active = 0;
      stream->ReadBuffer(&active, 1);
      macro->SetActive(active != 0);
    }
  }
}

void TMacros::NotifyOwner(TMacro* item) {
  // A notice that arrives while updates are held back is dropped here, not queued.
  if (UpdateCount() > 0) return;
  if (auto* owner = dynamic_cast<IDAMacrosOwner*>(owner_)) owner->MacrosChanged(this, item);
}

void TMacros::Update(TCollectionItem* item) {
  TCollection::Update(item);
  NotifyOwner(static_cast<TMacro*>(item));
}

}  // namespace halvoy
