#include "Common/universal/OmniParamBinding.h"

#include <vector>

#include "Common/base/SharedObject.h"
#include "Common/components/DAParams.h"
#include "Common/server/DalParamDesc.h"

namespace halvoy {

bool BindObjectRows(TDAParamBinding& binding, TParamDesc* desc, TDAParam* param) {
  const TFieldType type = param->DataType();
  if (param->ValueCount() <= 1 || !(IsServerBlobType(type) || type == ftCursor)) return false;
  std::vector<TSharedObject*> objects;
  objects.reserve(static_cast<std::size_t>(param->ValueCount()));
  for (Integer row = 0; row < param->ValueCount(); ++row) {
    TDAParamValue* value = param->Values(row);
    TSharedObject* object = value->GetAsObject();
    if (object == nullptr) {
      object = param->CreateObject();
      value->SetAsObject(object);
      ReleaseShared(object);
    }
    // The row's wrapper holds the provider's object; the array given to the description holds
    // it too, so a row changed meanwhile cannot free it under the server.
    objects.push_back(param->GetParamObject(object));
  }
  binding.AssignObjectArray(desc, objects);
  return true;
}

void TOmniParamBinding::AssignParamDescValue(TParamDesc* desc, TDAParam* param) {
  if (!BindObjectRows(*this, desc, param)) TDAParamBinding::AssignParamDescValue(desc, param);
}

}  // namespace halvoy
