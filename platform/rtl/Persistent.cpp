/*
 * Copying takes two virtual steps: the target's Assign hands over to the source's AssignTo, and
 * the base AssignTo raises the conversion error on the target. A pair of classes is therefore
 * copyable only if one side overrides its half.
 */
#include "platform/rtl/Persistent.h"

#include "platform/rtl/Exceptions.h"

namespace halvoy {

HALVOY_CLASS_IMPL(TPersistent, TObject)

void TPersistent::Assign(const TPersistent* source) {
  if (source == nullptr) AssignError(nullptr);
  source->AssignTo(this);
}

void TPersistent::AssignTo(TPersistent* dest) const { dest->AssignError(this); }

void TPersistent::AssignError(const TPersistent* source) const {
  const String sourceName = source != nullptr ? source->ClassName() : String("nil");
  throw EConvertError(Format(SAssignError, {sourceName, ClassName()}));
}

String TPersistent::GetNamePath() const {
  String result = ClassName();
  // An owner with an empty path adds no dot.
  if (const TPersistent* owner = GetOwner(); owner != nullptr) {
    const String path = owner->GetNamePath();
    if (!path.empty()) result = path + "." + result;
  }
  return result;
}

TPersistent* TPersistent::GetOwner() const { return nullptr; }

}  // namespace halvoy
