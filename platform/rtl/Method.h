// Method references: an object and one of its member functions, nil-able and comparable.
#pragma once

#include <cstddef>
#include <utility>

namespace halvoy {

class TObject;

template <class Sig>
class TMethod;

template <class R, class... A>
class TMethod<R(A...)> {
 public:
  using Code = R (*)(void*, A...);

  constexpr TMethod() noexcept = default;
  constexpr TMethod(std::nullptr_t) noexcept {}
  constexpr TMethod(void* data, Code code) noexcept : code_(code), data_(data) {}

  explicit operator bool() const noexcept { return code_ != nullptr; }
  bool Assigned() const noexcept { return code_ != nullptr; }
  void* Data() const noexcept { return data_; }
  Code GetCode() const noexcept { return code_; }

  R operator()(A... args) const { return code_(data_, std::forward<A>(args)...); }

  friend bool operator==(const TMethod& a, const TMethod& b) noexcept {
    return a.code_ == b.code_ && a.data_ == b.data_;
  }

 private:
  Code code_ = nullptr;
  void* data_ = nullptr;
};

namespace detail {
template <class T>
struct MemberFn;
template <class C, class R, class... A>
struct MemberFn<R (C::*)(A...)> {
  using Class = C;
  using Sig = R(A...);
  template <auto M>
  static R Call(void* obj, A... args) {
    return (static_cast<C*>(obj)->*M)(std::forward<A>(args)...);
  }
};
template <class C, class R, class... A>
struct MemberFn<R (C::*)(A...) const> {
  using Class = const C;
  using Sig = R(A...);
  template <auto M>
  static R Call(void* obj, A... args) {
    return (static_cast<const C*>(obj)->*M)(std::forward<A>(args)...);
  }
};
}  // namespace detail

// MakeMethod<&TForm::ButtonClick>(form): equal to every other reference to the same member
// function of the same object.
template <auto M, class C>
auto MakeMethod(C* obj) noexcept {
  using Fn = detail::MemberFn<decltype(M)>;
  using Cls = typename Fn::Class;
  Cls* target = obj;  // adjusts the pointer to the class that declares the member
  return TMethod<typename Fn::Sig>(const_cast<void*>(static_cast<const void*>(target)),
                                   &Fn::template Call<M>);
}

using TNotifyEvent = TMethod<void(TObject* Sender)>;

}  // namespace halvoy
