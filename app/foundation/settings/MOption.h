// Option sets: the settings of one room and one user kept in table FOPTION, so that they follow
// the user from computer to computer. A set is loaded once per process, read from memory and
// written through to the database the moment a value changes. Main thread only.
#pragma once

#include <vector>

#include "platform/rtl/Object.h"
#include "platform/rtl/RtlTypes.h"

namespace halvoy {

class TtsQuery;

// The name callers use as the room, and as the user, of rows shared by every user.
inline constexpr const char* kSharedOptionName = "ZEZORA";

// Byte limits of room, user, key and value (the program's code page); longer texts are cut
// without splitting a double-byte character.
inline constexpr Integer kOptionRoomBytes = 16;
inline constexpr Integer kOptionUserBytes = 10;
inline constexpr Integer kOptionTextBytes = 128;

// One key of a set.
struct TOptionItem {
  String Key;
  String Value;
  // The row still has to be inserted / updated.
  bool IsNew = false;
  bool IsChanged = false;
};

class TMOption {
 public:
  // Room and user are cut to 16 and 10 bytes. A set of a room and user seen before in this
  // process starts from the process's copy and runs no query; otherwise the rows are loaded.
  // A failing load (logged by the query class) leaves the set empty.
  TMOption(const String& room, const String& user);
  // Writes what is still pending; errors are swallowed.
  ~TMOption();
  TMOption(const TMOption&) = delete;
  TMOption& operator=(const TMOption&) = delete;

  // Reads, from memory: the value of key (compared byte for byte), or def without one.
  String GetValue(const String& key, const String& def) const;
  String ReadString(const String& key, const String& def) const { return GetValue(key, def); }
  // DigitsToInt of the value.
  Integer ReadInteger(const String& key, Integer def) const;
  // The value's number: 0 false, else true.
  bool ReadBool(const String& key, bool def) const;

  // Writes: each goes to the database at once; one that fails stays in memory with its new value
  // and is tried again when the set is destroyed.
  void WriteString(const String& key, const String& value) { SetValue(key, value); }
  // A text with backslashes (printer names): the statement's quoting escapes them for the
  // server kind (SqlQuoted), so the row holds the text as given and reads back the same.
  void WriteEscapedString(const String& key, const String& value) { SetValue(key, value); }
  void WriteInteger(const String& key, Integer value);
  void WriteBool(const String& key, bool value) { SetValue(key, value ? "1" : "0"); }
  void SetValue(const String& key, const String& value);

  const String& Room() const noexcept { return room_; }
  const String& User() const noexcept { return user_; }
  const std::vector<TOptionItem>& Items() const noexcept { return items_; }

 private:
  void Load();
  void Flush();
  void InsertItem(TOptionItem& item);
  void UpdateItem(TOptionItem& item);
  // Runs one statement; false when it raised (the query class logged it).
  bool Exec(const String& sql);
  String InsertSql(const TOptionItem& item) const;
  String UpdateSql(const TOptionItem& item) const;
  // The process's copy of this room and user takes the item's value.
  void UpdateCachedItem(const TOptionItem& item) const;
  TOptionItem* Find(const String& key);
  const TOptionItem* Find(const String& key) const;

  TOwned<TtsQuery> query_;
  std::vector<TOptionItem> items_;
  String room_;
  String user_;
};

// Drops the process's copies of the sets (at shut-down).
void FreeOptionCache();

}  // namespace halvoy
