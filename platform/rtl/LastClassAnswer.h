// A thread's last answer of a metaclass look-up.
#pragma once

#include "platform/rtl/Object.h"

namespace halvoy {

// Metaclasses live as long as the program and a statement or an open asks for the same one again
// and again: the last class and its answer are kept per thread, so `Find` runs once per class
// change. An answer `Find` raises for is not kept.
template <class TAnswer, TAnswer (*Find)(TClass)>
TAnswer LastClassAnswer(TClass cls) {
  thread_local TClass lastClass = nullptr;
  thread_local TAnswer lastAnswer = nullptr;
  if (cls == lastClass && cls != nullptr) return lastAnswer;
  const TAnswer answer = Find(cls);
  lastClass = cls;
  lastAnswer = answer;
  return answer;
}

}  // namespace halvoy
