// The universal dump: its processor is the class the connection's provider hands out.
#pragma once

#include "Common/components/DADump.h"

namespace halvoy {

class TOmniDump : public TDADump {
  HALVOY_CLASS(TOmniDump, TDADump)
 public:
  using TDADump::TDADump;

 protected:
  // The provider's processor class; the base's when the provider has none or no provider is set.
  TDADumpProcessorClass GetProcessorClass() const override;
};

}  // namespace halvoy
