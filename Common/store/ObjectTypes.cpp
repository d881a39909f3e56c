/*
 * Describes structured types as lists of attributes and resolves textual paths such as A.B[2].C
 * against them. A type owns its attributes, and a structured attribute refers to a further type,
 * so a path walks from type to type. Each component found becomes a link of a doubly linked chain,
 * and the innermost link is returned. The lookups that want just the attribute free that chain
 * again. The base value class at the end answers null for every path, leaving storage to its
 * descendants.
 */
#include "Common/store/ObjectTypes.h"

#include "Common/CommonConsts.h"
#include "Common/base/DalTypes.h"
#include "Common/store/MemDataTypes.h"
#include "platform/rtl/AnsiStrings.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StrUtils.h"

namespace halvoy {

HALVOY_CLASS_IMPL(TAttribute, TObject)
HALVOY_CLASS_IMPL(TAttributeChain, TObject)
HALVOY_CLASS_IMPL(TObjectType, TSharedObject)
HALVOY_CLASS_IMPL(TDBObject, TSharedObject)

namespace {

// One limit for the whole process, not one per type.
constinit Integer g_max_array_item = 100;

// A range test with both ends included, so it depends on the numeric order of the type constants.
bool IsStructured(Word dataType) noexcept { return dataType >= dtObject && dataType <= dtTable; }

// 1-based position of c in s, 0 when absent.
std::size_t PosOf(const String& s, char c) {
  const auto at = s.find(c);
  return at == String::npos ? 0 : at + 1;
}

}  // namespace

Integer MaxArrayItem() noexcept { return g_max_array_item; }

void SetMaxArrayItem(Integer value) noexcept { g_max_array_item = value; }

// ---- TAttribute

TAttribute::~TAttribute() { ReleaseShared(object_type_); }

void TAttribute::SetObjectType(TObjectType* value) { ReplaceShared(object_type_, value); }

// ---- TAttributeChain

TAttributeChain::TAttributeChain(TAttribute* attribute, Integer index, TAttributeChain* previous)
    : attribute_(attribute), index_(index), prev_(previous) {
  // Only the forward link needs setting here, as prev_ is already initialised; the destructor
  // relies on both directions agreeing.
  if (previous != nullptr) previous->next_ = this;
}

TAttributeChain::~TAttributeChain() {
  // Each neighbour is detached from this link first, so that it frees only its own side.
  if (prev_ != nullptr) {
    TAttributeChain* prev = prev_;
    prev_ = nullptr;
    prev->next_ = nullptr;
    prev->Free();
  }
  if (next_ != nullptr) {
    TAttributeChain* next = next_;
    next_ = nullptr;
    next->prev_ = nullptr;
    next->Free();
  }
}

// ---- TObjectType

TObjectType::TObjectType() : attributes_(Create<TDalObjectList>()) {}

TObjectType::~TObjectType() {
  // Must come before the list is freed, because clearing goes through attributes_.
  ClearAttributes();
  FreeAndNil(attributes_);
}

void TObjectType::ClearAttributes() { attributes_->Clear(); }

Integer TObjectType::GetAttributeCount() const { return attributes_->Count(); }

TAttribute* TObjectType::GetAttribute(Integer index) const {
  return static_cast<TAttribute*>(attributes_->Items(index));
}

void TObjectType::AddAttribute(TAttribute* attribute) {
  attribute->SetOwner(this);
  attributes_->Add(attribute);
  // Numbers are 1-based because the count is read after the insertion: the first attribute gets
  // number 1 but is fetched with GetAttribute(0).
  attribute->SetAttributeNo(static_cast<Word>(attributes_->Count()));
}

// Takes one component per pass. For A.B[2].C the passes see A, B, [2] and C; the third looks up
// ELEMENT in B's type and carries index 2, the others carry -1. The result is the link for C, with
// the rest reachable through Prev.
TAttributeChain* TObjectType::GetAttributeChain(const String& path) {
  const String upper = AnsiUpperCase(path);
  TObjectType* type = this;
  TAttributeChain* chain = nullptr;
  String rest = upper;
  // Freeing the newest link takes the earlier ones with it, so a path that fails halfway leaves no
  // links behind.
  auto fail = [&chain]() -> TAttributeChain* {
    if (chain != nullptr) chain->Free();
    return nullptr;
  };
  for (;;) {
    std::size_t blanks = 0;
    while (blanks < rest.size() && rest[blanks] == ' ') ++blanks;
    rest.erase(0, blanks);
    const String text = rest;
    const std::size_t dot = PosOf(rest, '.');
    const std::size_t bracket = PosOf(rest, '[');
    String name;
    Integer index = -1;
    if (bracket == 1) {
      const std::size_t close = PosOf(rest, ']');
      if (close == 0) return fail();
      // For "[12]" close is 4, so two characters are taken from offset 1, giving 12.
      if (!TryStrToInt(rest.substr(1, close - 2), index)) return fail();
      name = "ELEMENT";
      std::size_t next = close;
      if (next < rest.size() && rest[next] == '.') ++next;
      rest.erase(0, next);
    } else if (dot != 0 && (bracket == 0 || dot < bracket)) {
      name = rest.substr(0, dot - 1);
      rest.erase(0, dot);
    } else if (bracket == 0) {
      name = rest;
      rest.clear();
    } else {
      name = rest.substr(0, bracket - 1);
      // The bracket stays in rest, so that the next pass starts with it and takes the index
      // branch.
      rest.erase(0, bracket - 1);
    }
    TAttribute* attribute = nullptr;
    for (Integer i = 0; i < type->GetAttributeCount() && attribute == nullptr; ++i) {
      if (AnsiUpperCase(type->GetAttribute(i)->GetName()) == name) attribute = type->GetAttribute(i);
    }
    if (attribute == nullptr) return fail();
    chain = Create<TAttributeChain>(attribute, index, chain);
    const bool hadDot = PosOf(text, '.') != 0;
    // Judged on the text before this component was cut off. A trailing dot counts as more, so "A."
    // goes on to look up an empty name.
    const bool more = hadDot || (PosOf(text, '[') != 0 && !rest.empty());
    if (hadDot && !IsStructured(attribute->DataType())) return fail();
    if (!more) return chain;
    type = attribute->ObjectType();
    if (type == nullptr) return fail();
  }
}

// The attribute outlives the chain because it belongs to its type. An index in the path is checked
// for syntax but lost here; callers that need it use GetAttributeChain.
TAttribute* TObjectType::FindAttribute(const String& path) {
  TAttributeChain* chain = GetAttributeChain(path);
  if (chain == nullptr) return nullptr;
  TAttribute* attribute = chain->Attribute();
  chain->Free();
  return attribute;
}

// Goes through the virtual FindAttribute, so an override changes this lookup too. The message
// carries the path as the caller wrote it.
TAttribute* TObjectType::AttributeByName(const String& path) {
  TAttribute* attribute = FindAttribute(path);
  if (attribute == nullptr) throw Exception(SAttributeNotFound, {path});
  return attribute;
}

// ---- TDBObject

void TDBObject::SetObjectType(TObjectType* value) { ReplaceShared(object_type_, value); }

void TDBObject::GetAttributeValue(const String&, void*& value, Word&, bool& isNull, bool& inPlace) {
  value = nullptr;
  isNull = true;
  inPlace = true;
}

void TDBObject::SetAttributeValue(const String&, const void*, Word) {}

// Agrees with GetAttributeValue, which reports null whatever the path.
bool TDBObject::GetAttrIsNull(const String&) { return true; }

}  // namespace halvoy
