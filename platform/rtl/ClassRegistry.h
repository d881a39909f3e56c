// Classes found by their names, as readers of stored components find the class of each one.
// Names compare without regard to ASCII case.
#pragma once

#include <initializer_list>

#include "platform/rtl/Object.h"
#include "platform/rtl/RtlTypes.h"

namespace halvoy {

inline constexpr const char* SClassNotFound = "Class %s not found";
inline constexpr const char* SDuplicateClass = "A class named %s already exists";
inline constexpr const char* SNotPersistentClass = "Class %s cannot be registered";

// Registers cls and its ancestors up to TPersistent (those already registered stay). A class
// that does not descend from TPersistent raises EFilerError (SNotPersistentClass); another class
// of the same name raises EFilerError (SDuplicateClass) and registers nothing.
void RegisterClass(TClass cls);
void RegisterClasses(std::initializer_list<TClass> classes);
// Only cls itself leaves the registry.
void UnRegisterClass(TClass cls);
// nullptr when no registered class has that name.
TClass GetClass(const String& name);
// EClassNotFound (SClassNotFound) when no registered class has that name.
TClass FindClass(const String& name);

}  // namespace halvoy
