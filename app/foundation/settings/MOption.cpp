#include "app/foundation/settings/MOption.h"

#include <algorithm>
#include <map>

#include "app/foundation/db/SqlDialect.h"
#include "app/foundation/db/TsQuery.h"
#include "app/foundation/routines/CommonRoutines.h"
#include "platform/db/Fields.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/StringList.h"

namespace halvoy {

namespace {

// Room + "|" + user -> the items as last loaded or written, every flag cleared.
std::map<String, std::vector<TOptionItem>>& OptionCache() {
  static std::map<String, std::vector<TOptionItem>> cache;
  return cache;
}

String CacheKey(const String& room, const String& user) { return room + "|" + user; }

String CutText(const String& text) { return CopyLeftDbcs(text, kOptionTextBytes); }

}  // namespace

TMOption::TMOption(const String& room, const String& user)
    : query_(MakeOwned<TtsQuery>(nullptr)),
      room_(CopyLeftDbcs(room, kOptionRoomBytes)),
      user_(CopyLeftDbcs(user, kOptionUserBytes)) {
  const auto cached = OptionCache().find(CacheKey(room_, user_));
  if (cached != OptionCache().end()) {
    items_ = cached->second;
    return;
  }
  try {
    Load();
  } catch (const std::exception&) {
    // Logged by the query class; the set starts empty and the next set loads again.
    items_.clear();
  }
}

TMOption::~TMOption() { Flush(); }

void TMOption::Load() {
  items_.clear();
  query_->Close();
  query_->SQL()->Clear();
  query_->SQL()->Add("SELECT SETUPSECT, SETUPVALUE FROM DBA.FOPTION");
  query_->SQL()->Add("WHERE (SETUPROOM = " + SqlQuoted(room_) + ") ");
  query_->SQL()->Add("AND (SETUPUSER = " + SqlQuoted(user_) + "); ");
  // Read to its end at once: a read in blocks would hold a session of its own meanwhile.
  query_->OpenAll();
  for (; !query_->Eof(); query_->Next()) {
    TOptionItem item;
    item.Key = CutText(FieldAsString(query_->Fields()->Fields(0)));
    item.Value = CutText(FieldAsString(query_->Fields()->Fields(1)));
    items_.push_back(std::move(item));
  }
  query_->Close();
  OptionCache().try_emplace(CacheKey(room_, user_), items_);
}

// Keys are stored cut, so a long key is looked for as it was stored.
TOptionItem* TMOption::Find(const String& key) {
  const auto found = std::ranges::find(items_, CutText(key), &TOptionItem::Key);
  return found == items_.end() ? nullptr : &*found;
}

const TOptionItem* TMOption::Find(const String& key) const {
  const auto found = std::ranges::find(items_, CutText(key), &TOptionItem::Key);
  return found == items_.end() ? nullptr : &*found;
}

String TMOption::GetValue(const String& key, const String& def) const {
  const TOptionItem* item = Find(key);
  return item != nullptr ? item->Value : def;
}

Integer TMOption::ReadInteger(const String& key, Integer def) const {
  return DigitsToInt(GetValue(key, IntToStr(def)));
}

bool TMOption::ReadBool(const String& key, bool def) const {
  return DigitsToInt(GetValue(key, def ? "1" : "0")) != 0;
}

void TMOption::WriteInteger(const String& key, Integer value) { SetValue(key, IntToStr(value)); }

void TMOption::SetValue(const String& key, const String& value) {
  const String cut = CutText(value);
  // The key as stored, so a long key finds the item it made.
  const String cutKey = CutText(key);
  if (TOptionItem* item = Find(cutKey)) {
    if (item->Value == cut) return;
    item->Value = cut;
    // A row whose insert failed is written by the flush.
    if (item->IsNew) return;
    item->IsChanged = true;
    UpdateItem(*item);
    return;
  }
  TOptionItem item;
  item.Key = cutKey;
  item.Value = cut;
  item.IsNew = true;
  InsertItem(item);
  items_.push_back(std::move(item));
}

bool TMOption::Exec(const String& sql) {
  try {
    query_->Close();
    query_->SQL()->SetText(sql);
    query_->ExecSQL();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

String TMOption::InsertSql(const TOptionItem& item) const {
  return "INSERT INTO DBA.FOPTION\r\n(SETUPROOM, SETUPUSER, SETUPSECT, SETUPVALUE)\r\nVALUES (" +
         SqlQuoted(room_) + ", " + SqlQuoted(user_) + ", " + SqlQuoted(item.Key) + ", " +
         SqlQuoted(item.Value) + "); ";
}

String TMOption::UpdateSql(const TOptionItem& item) const {
  return "UPDATE DBA.FOPTION SET SETUPVALUE = " + SqlQuoted(item.Value) +
         " \r\nWHERE (SETUPROOM = " + SqlQuoted(room_) + ") \r\nAND (SETUPUSER = " + SqlQuoted(user_) +
         ") \r\nAND (SETUPSECT = " + SqlQuoted(item.Key) + "); ";
}

void TMOption::InsertItem(TOptionItem& item) {
  // A row that exists already (another program wrote the key) is updated instead.
  if (!Exec(InsertSql(item))) {
    UpdateItem(item);
    return;
  }
  UpdateCachedItem(item);
  item.IsNew = item.IsChanged = false;
}

void TMOption::UpdateItem(TOptionItem& item) {
  if (!Exec(UpdateSql(item))) {
    item.IsNew = true;
    item.IsChanged = false;
    return;
  }
  UpdateCachedItem(item);
  item.IsNew = item.IsChanged = false;
}

void TMOption::UpdateCachedItem(const TOptionItem& item) const {
  const auto cached = OptionCache().find(CacheKey(room_, user_));
  if (cached == OptionCache().end()) return;
  std::vector<TOptionItem>& copy = cached->second;
  const auto found = std::ranges::find(copy, item.Key, &TOptionItem::Key);
  if (found != copy.end()) {
    found->Value = item.Value;
    return;
  }
  TOptionItem added = item;
  added.IsNew = added.IsChanged = false;
  copy.push_back(std::move(added));
}

void TMOption::Flush() {
  for (TOptionItem& item : items_) {
    const bool pending = item.IsNew || item.IsChanged;
    if (item.IsNew) {
      const bool inserted = Exec(InsertSql(item));
      item.IsNew = false;
      item.IsChanged = !inserted;
    }
    if (item.IsChanged) {
      const bool updated = Exec(UpdateSql(item));
      item.IsNew = !updated;
      item.IsChanged = false;
    }
    // A written retry reaches the process's copy too: a later set that still held the old value
    // would take writing it back for no change and leave the retried value in the table.
    if (pending && !item.IsNew) UpdateCachedItem(item);
  }
}

void FreeOptionCache() { OptionCache().clear(); }

}  // namespace halvoy
