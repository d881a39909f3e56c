// The current user's settings tree, standing in for the desktop registry: keys named by paths
// with "\" between their parts, each holding named text values. Key and value names ignore ASCII
// case. The process's store is kept in one file.
#pragma once

#include <map>
#include <memory>

#include "platform/rtl/RtlTypes.h"

namespace halvoy {

class TRegistryStore {
 public:
  virtual ~TRegistryStore() = default;
  virtual bool KeyExists(const String& key) const;
  // Makes the key when missing.
  virtual void CreateKey(const String& key);
  // False when the key or the value is missing.
  virtual bool ReadString(const String& key, const String& name, String& value) const;
  // Makes the key when missing.
  virtual void WriteString(const String& key, const String& name, const String& value);
  virtual void DeleteValue(const String& key, const String& name);

 protected:
  struct TKey {
    String name;
    std::map<String, std::pair<String, String>> values;  // folded name -> (name, value)
  };
  std::map<String, TKey> keys_;  // by folded path
};

// Written back to its file after every change (through a temporary file, so a failed write
// leaves the old file whole).
class TFileRegistryStore : public TRegistryStore {
 public:
  explicit TFileRegistryStore(String path);
  void CreateKey(const String& key) override;
  void WriteString(const String& key, const String& name, const String& value) override;
  void DeleteValue(const String& key, const String& name) override;
  const String& Path() const noexcept { return path_; }

 private:
  void Load();
  void Save() const;
  String path_;
};

// The process's store: the file HALVOY_REGISTRY names, else halvoy/registry.ini in the user's
// configuration folder ($XDG_CONFIG_HOME, else ~/.config).
std::shared_ptr<TRegistryStore> CurrentUserRegistry();

}  // namespace halvoy
