/*
 * Keeps one process-wide list of classes and finds them by name. Registering adds a class with its
 * missing ancestors and refuses a name another class holds, so a name matches at most one entry.
 * The public functions share the list through Registry() and touch it only under its lock.
 */
#include "platform/rtl/ClassRegistry.h"

#include <mutex>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Persistent.h"

namespace halvoy {

namespace {

struct TRegistry {
  std::mutex lock;
  std::vector<TClass> classes;  // in registration order

  // The caller holds lock: RegisterClass calls this repeatedly under it, and std::mutex cannot be
  // locked twice by one thread.
  TClass Find(const String& name) const {
    for (TClass cls : classes) {
      if (cls->ClassNameIs(name)) return cls;
    }
    return nullptr;
  }
};

TRegistry& Registry() {
  static TRegistry registry;
  return registry;
}

}  // namespace

void RegisterClass(TClass cls) {
  if (cls == nullptr) throw ArgumentException("RegisterClass: no class");
  if (!cls->InheritsFrom(TPersistent::StaticClass()))
    throw EFilerError(SNotPersistentClass, {cls->ClassName()});
  TRegistry& registry = Registry();
  std::lock_guard guard(registry.lock);
  // The whole chain is checked before anything is added, so a refusal leaves the registry as it was.
  std::vector<TClass> missing;
  for (TClass at = cls; at != nullptr; at = at->ClassParent()) {
    const TClass named = registry.Find(at->ClassName());
    if (named == at) break;
    if (named != nullptr) throw EFilerError(SDuplicateClass, {at->ClassName()});
    missing.push_back(at);
    if (at == TPersistent::StaticClass()) break;
  }
  // missing runs from cls upward, so reversing it appends ancestors first: TPersistent, then B,
  // then its child C.
  registry.classes.insert(registry.classes.end(), missing.rbegin(), missing.rend());
}

void RegisterClasses(std::initializer_list<TClass> classes) {
  // Each call locks separately; if one class is refused, those before it stay registered.
  for (TClass cls : classes) RegisterClass(cls);
}

void UnRegisterClass(TClass cls) {
  TRegistry& registry = Registry();
  std::lock_guard guard(registry.lock);
  std::erase(registry.classes, cls);
}

TClass GetClass(const String& name) {
  TRegistry& registry = Registry();
  std::lock_guard guard(registry.lock);
  return registry.Find(name);
}

TClass FindClass(const String& name) {
  const TClass cls = GetClass(name);
  if (cls == nullptr) throw EClassNotFound(SClassNotFound, {name});
  return cls;
}

}  // namespace halvoy
