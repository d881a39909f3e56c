// The universal update SQL component: its statement objects are universal datasets or universal
// SQL components.
#pragma once

#include "Common/components/DAUpdateSQL.h"

namespace halvoy {

class TOmniUpdateSQL : public TCustomDAUpdateSQL {
  HALVOY_CLASS(TOmniUpdateSQL, TCustomDAUpdateSQL)
 public:
  using TCustomDAUpdateSQL::TCustomDAUpdateSQL;
  // TCustomOmniDataSet.
  TClass DataSetClass() const override;
  // TOmniSQL.
  TClass SQLClass() const override;
};

}  // namespace halvoy
