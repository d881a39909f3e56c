// Macros: named text substitutions inside SQL text ("&Name"), found by scanning the text and
// replaced when the statement is expanded.
#pragma once

#include "Common/sql/DalParser.h"
#include "platform/rtl/Collection.h"

namespace halvoy {

class TMacro;
class TMacros;
class TStream;

// The macro character of the whole library; nothing changes it.
inline constexpr const char* kMacroChar = "&";

// What the owner of a macro collection does when a macro's value or active flag changes (item
// given) or the collection as a whole changed (item nullptr). The SQL component and the query
// dataset implement it.
class IDAMacrosOwner {
 public:
  virtual void MacrosChanged(TMacros* macros, TMacro* item) = 0;

 protected:
  ~IDAMacrosOwner() = default;
};

class TMacro : public TCollectionItem {
  HALVOY_CLASS(TMacro, TCollectionItem)
 public:
  explicit TMacro(TCollection* collection) : TCollectionItem(collection) {}

  // As first written in the text; compared ignoring case.
  const String& Name() const noexcept { return name_; }
  void SetName(const String& value) { name_ = value; }
  const String& Value() const noexcept { return value_; }
  // A different text (case counts) is stored and told to the owner.
  void SetValue(const String& value);
  // An inactive macro expands to nothing.
  bool Active() const noexcept { return active_; }
  void SetActive(bool value);

 protected:
  void AssignTo(TPersistent* dest) const override;
  String GetDisplayName() const override;

 private:
  String name_;
  String value_;
  bool active_ = true;
};

class TMacros : public TCollection {
  HALVOY_CLASS(TMacros, TCollection)
 public:
  // owner: the query dataset or the SQL component; it hears of changes when it implements
  // IDAMacrosOwner.
  explicit TMacros(TPersistent* owner);

  TPersistent* GetOwner() const override { return owner_; }
  TMacro* Items(Integer index) const { return static_cast<TMacro*>(TCollection::Items(index)); }

  TParserClass LexerClass() const noexcept { return lexer_class_; }
  void SetParserClass(TParserClass value) noexcept { lexer_class_ = value; }

  // Rebuilds the collection from text, keeping the values and flags of names still referenced;
  // an unchanged result changes nothing and tells nobody.
  void Scan(const String& text);
  // Replaces each reference in text by its macro's value (nothing for an unknown or inactive one).
  void Expand(String& text) const;
  bool IsEqual(const TMacros* other) const;
  // Names compare after AnsiUpperCase; nullptr when none.
  TMacro* FindMacro(const String& name) const;
  // Raises "Macro %s not found" on behalf of the owner.
  TMacro* MacroByName(const String& name) const;
  // The value of an active macro, else empty.
  virtual String GetMacroValue(const TMacro* macro) const;
  // The legacy stored form "Data": one entry per macro already in the collection.
  void ReadBinaryData(TStream* stream);
  // Tells the owner, unless updates are held back.
  void NotifyOwner(TMacro* item);

 protected:
  void Update(TCollectionItem* item) override;

 private:
  TPersistent* owner_;
  TParserClass lexer_class_;
};

}  // namespace halvoy
