/*
 * Keeps a tree of named text values in memory and mirrors it to one text file. The base class does
 * the lookups and edits on a map keyed by folded paths; the file class calls it for each change
 * and then rewrites the whole file. Loading runs once, in the constructor, and goes through the
 * base versions so that it does not save. In the file a "[key]" line opens a key and the
 * name=value lines after it belong to that key.
 */
#include "platform/os/RegistryStore.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

namespace halvoy {

namespace {

// Folded text serves as the map key; the spelling as given is stored beside it for the file.
String Folded(const String& text) {
  String result = text;
  for (char& c : result) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return result;
}

// A key path without doubled or outer separators.
String NormalKey(const String& key) {
  // A separator is skipped at the start or after another one, and one left at the end is removed:
  // "\Software\\App\" becomes "Software\App".
  String result;
  for (char c : key) {
    if (c == '\\' && (result.empty() || result.back() == '\\')) continue;
    result += c;
  }
  if (!result.empty() && result.back() == '\\') result.pop_back();
  return result;
}

// Line breaks, backslashes, brackets at a line's start and "=" in names are escaped in the file.
String Escape(const String& text, bool name) {
  // Load splits a line at its first unescaped "=", so names must escape it while values need not:
  // name "a=b" with value "c=d" is written as a\=b=c=d. A leading "[" is escaped so that a value
  // line is not taken for a key line.
  String result;
  for (char c : text) {
    switch (c) {
      case '\\': result += "\\\\"; break;
      case '\n': result += "\\n"; break;
      case '\r': result += "\\r"; break;
      case '=': result += name ? "\\=" : "="; break;
      case '[': result += result.empty() ? "\\[" : "["; break;
      default: result += c;
    }
  }
  return result;
}

// The reverse of Escape: after a backslash, n and r give line breaks and any other character
// stands for itself. A lone backslash at the end is kept.
String Unescape(const String& text) {
  String result;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      result += text[i];
      continue;
    }
    const char next = text[++i];
    result += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
  }
  return result;
}

}  // namespace

bool TRegistryStore::KeyExists(const String& key) const { return keys_.count(Folded(NormalKey(key))) != 0; }

void TRegistryStore::CreateKey(const String& key) {
  const String path = NormalKey(key);
  TKey& entry = keys_[Folded(path)];
  // A key that exists keeps the spelling it was first made with.
  if (entry.name.empty()) entry.name = path;
}

// value is left untouched when the answer is false.
bool TRegistryStore::ReadString(const String& key, const String& name, String& value) const {
  const auto found = keys_.find(Folded(NormalKey(key)));
  if (found == keys_.end()) return false;
  const auto item = found->second.values.find(Folded(name));
  if (item == found->second.values.end()) return false;
  value = item->second.second;
  return true;
}

void TRegistryStore::WriteString(const String& key, const String& name, const String& value) {
  // Named with its class to bypass the file store's override, which would write the file before
  // the value is in and also during Load.
  TRegistryStore::CreateKey(key);
  // Unlike the key, the value takes the spelling of the latest write.
  keys_[Folded(NormalKey(key))].values[Folded(name)] = {name, value};
}

void TRegistryStore::DeleteValue(const String& key, const String& name) {
  const auto found = keys_.find(Folded(NormalKey(key)));
  if (found != keys_.end()) found->second.values.erase(Folded(name));
}

TFileRegistryStore::TFileRegistryStore(String path) : path_(std::move(path)) { Load(); }

void TFileRegistryStore::CreateKey(const String& key) {
  // Asked before the key is made, so that opening an existing key does not rewrite the file.
  const bool had = KeyExists(key);
  TRegistryStore::CreateKey(key);
  if (!had) Save();
}

void TFileRegistryStore::WriteString(const String& key, const String& name, const String& value) {
  TRegistryStore::WriteString(key, name, value);
  Save();
}

void TFileRegistryStore::DeleteValue(const String& key, const String& name) {
  TRegistryStore::DeleteValue(key, name);
  Save();
}

void TFileRegistryStore::Load() {
  // A missing file fails to open, the loop does not run and the store starts empty.
  std::ifstream in(path_, std::ios::binary);
  String key;
  for (String line; std::getline(in, line);) {
    // A carriage return within a value is stored escaped, so a bare one here belongs to the line
    // ending.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      key = Unescape(line.substr(1, line.size() - 2));
      TRegistryStore::CreateKey(key);
      continue;
    }
    // Steps over escaped pairs to the first plain "=". In a\=b=c it visits 0, 1, 3 and stops at 4,
    // giving name "a=b" and value "c".
    std::size_t at = 0;
    while (at < line.size() && line[at] != '=') at += line[at] == '\\' ? 2 : 1;
    // A backslash at the line's end moves the position past the size, hence ">=". Values before
    // the first key line are dropped.
    if (at >= line.size() || key.empty()) continue;
    TRegistryStore::WriteString(key, Unescape(line.substr(0, at)), Unescape(line.substr(at + 1)));
  }
}

void TFileRegistryStore::Save() const {
  std::error_code error;
  const std::filesystem::path target(path_);
  if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), error);
  // It lies beside the target, so the rename stays within one file system and replaces the old
  // file in one step.
  const String temporary = path_ + ".new";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    // The store keeps stored passwords: only its user may read it, before anything is written.
    std::filesystem::permissions(temporary,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::replace, error);
    for (const auto& [folded, entry] : keys_) {
      out << '[' << Escape(entry.name, false) << "]\n";
      for (const auto& [foldedName, item] : entry.values) {
        out << Escape(item.first, true) << '=' << Escape(item.second, false) << '\n';
      }
    }
    // Also taken when the file could not be opened; returning here skips the rename. On success
    // the block's end closes the stream before the rename.
    if (!out.flush()) return;
  }
  std::filesystem::rename(temporary, target, error);
}

std::shared_ptr<TRegistryStore> CurrentUserRegistry() {
  static std::mutex lock;
  static std::shared_ptr<TRegistryStore> store;
  // Covers making and fetching the store, not the calls made on it afterwards. The environment is
  // read on the first call, so later changes to it do not move the store.
  std::lock_guard guard(lock);
  if (store == nullptr) {
    String path;
    if (const char* named = std::getenv("HALVOY_REGISTRY"); named != nullptr && *named != '\0') {
      path = named;
    } else if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && *config != '\0') {
      path = String(config) + "/halvoy/registry.ini";
    } else {
      const char* home = std::getenv("HOME");
      path = String(home != nullptr ? home : ".") + "/.config/halvoy/registry.ini";
    }
    store = std::make_shared<TFileRegistryStore>(path);
  }
  return store;
}

}  // namespace halvoy
