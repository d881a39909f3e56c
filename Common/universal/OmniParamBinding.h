// How the universal components bind a parameter of several blob or cursor values: its description
// gets the provider's object of each row.
#pragma once

#include "Common/components/DAParamBinding.h"

namespace halvoy {

// For a parameter of several blob or cursor values: each row's object (made through the parameter
// when the row holds none) becomes the provider's object, and desc gets the array of them, which
// binding holds until its next run. False, binding nothing, for any other parameter.
bool BindObjectRows(TDAParamBinding& binding, TParamDesc* desc, TDAParam* param);

// The shared binding with such arrays, for the universal dataset (the SQL component binds them
// through its own hook). A dataset makes its parameters from the text it scanned, never from
// descriptions holding returned objects, so it takes none over.
class TOmniParamBinding : public TDAParamBinding {
 public:
  void AssignParamDescValue(TParamDesc* desc, TDAParam* param) override;
};

}  // namespace halvoy
