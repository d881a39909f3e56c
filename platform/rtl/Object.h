// Root class, class references (metaclasses) and ownership helpers.
#pragma once

#include <exception>
#include <memory>
#include <type_traits>
#include <utility>

#include "platform/rtl/RtlTypes.h"

namespace halvoy {

class TObject;

// One metaclass object per class: its name, its parent, and the class operations
// (virtual constructor and whatever a derived metaclass adds).
class TMetaClass {
 public:
  TMetaClass(const char* name, const TMetaClass* parent) noexcept : name_(name), parent_(parent) {}
  TMetaClass(const TMetaClass&) = delete;
  TMetaClass& operator=(const TMetaClass&) = delete;
  virtual ~TMetaClass() = default;

  const char* ClassName() const noexcept { return name_; }
  const TMetaClass* ClassParent() const noexcept { return parent_; }
  bool InheritsFrom(const TMetaClass* cls) const noexcept;
  bool ClassNameIs(const String& name) const;

  // Virtual constructor without arguments; raises for classes that cannot be built that way.
  virtual TObject* NewInstance() const;
  // A copy of `source`, an object of this class, and a throw of one: what lets an exception
  // held through a base pointer be copied and raised again with its own class. Both raise for
  // other classes.
  virtual TObject* NewCopy(const TObject& source) const;
  [[noreturn]] virtual void ThrowCopy(const TObject& source) const;

 private:
  const char* name_;
  const TMetaClass* parent_;
};

using TClass = const TMetaClass*;

class TObject {
 public:
  static TClass StaticClass() noexcept;
  virtual TClass ClassType() const noexcept { return StaticClass(); }

  TObject() = default;
  virtual ~TObject() = default;

  String ClassName() const { return ClassType()->ClassName(); }
  TClass ClassParent() const noexcept { return ClassType()->ClassParent(); }
  bool InheritsFrom(TClass cls) const noexcept { return ClassType()->InheritsFrom(cls); }

  // Construction that needs virtual dispatch ends here (called by Create), destruction
  // that needs it starts in BeforeDestruction (called by Free).
  virtual void AfterConstruction() {}
  virtual void BeforeDestruction() {}

  void Free() noexcept(false);

 protected:
  TObject(const TObject&) = default;
  TObject& operator=(const TObject&) = default;
};

template <class T>
inline bool Is(const TObject* obj) noexcept {
  return obj != nullptr && obj->InheritsFrom(T::StaticClass());
}

// Frees a possibly null object.
inline void FreeObject(TObject* obj) {
  if (obj != nullptr) obj->Free();
}

template <class T>
inline void FreeAndNil(T*& obj) {
  T* tmp = obj;
  obj = nullptr;
  FreeObject(tmp);
}

struct TFreeDeleter {
  void operator()(TObject* obj) const { FreeObject(obj); }
};

template <class T>
using TOwned = std::unique_ptr<T, TFreeDeleter>;

// Builds an object and runs its AfterConstruction; the object is freed if that raises.
template <class T, class... A>
T* Create(A&&... args) {
  TOwned<T> obj(new T(std::forward<A>(args)...));
  obj->AfterConstruction();
  return obj.release();
}

template <class T, class... A>
TOwned<T> MakeOwned(A&&... args) {
  return TOwned<T>(Create<T>(std::forward<A>(args)...));
}

// Metaclass of a concrete class; Meta is TMetaClass or a metaclass with class operations.
template <class T, class Meta = TMetaClass>
class TClassOf : public Meta {
 public:
  using Meta::Meta;
  TObject* NewInstance() const override {
    if constexpr (std::is_default_constructible_v<T> && !std::is_abstract_v<T>) {
      return Create<T>();
    } else {
      return Meta::NewInstance();
    }
  }
  TObject* NewCopy(const TObject& source) const override {
    if constexpr (kCopyable) {
      return new T(static_cast<const T&>(source));
    } else {
      return Meta::NewCopy(source);
    }
  }
  [[noreturn]] void ThrowCopy(const TObject& source) const override {
    if constexpr (kCopyable) {
      throw static_cast<const T&>(source);
    } else {
      Meta::ThrowCopy(source);
    }
  }

 private:
  // Exceptions only: another class may look copyable (a vector of owning pointers does) yet not
  // compile when copied.
  static constexpr bool kCopyable =
      std::is_base_of_v<std::exception, T> && std::is_copy_constructible_v<T> && !std::is_abstract_v<T>;
};

}  // namespace halvoy

// Inside a class body: declares the class reference of Cls. Leaves the access at public.
#define HALVOY_CLASS(Cls, Parent)                 \
 public:                                          \
  static ::halvoy::TClass StaticClass() noexcept; \
  ::halvoy::TClass ClassType() const noexcept override { return StaticClass(); }

// In the source file: defines the class reference of Cls.
#define HALVOY_CLASS_IMPL(Cls, Parent)                                      \
  ::halvoy::TClass Cls::StaticClass() noexcept {                            \
    static const ::halvoy::TClassOf<Cls> meta(#Cls, Parent::StaticClass()); \
    return &meta;                                                           \
  }

// Same, with a metaclass that adds class operations.
#define HALVOY_CLASS_IMPL_META(Cls, Parent, Meta)                                 \
  ::halvoy::TClass Cls::StaticClass() noexcept {                                  \
    static const ::halvoy::TClassOf<Cls, Meta> meta(#Cls, Parent::StaticClass()); \
    return &meta;                                                                 \
  }
