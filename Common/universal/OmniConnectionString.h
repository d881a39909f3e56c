// Connection texts of the universal connection: its own builder reads the provider name, and
// the provider's builder (or the generic one while no provider is set) reads the rest.
#pragma once

#include "Common/components/DAConnectionString.h"

namespace halvoy {

// The code of "Provider Name".
inline constexpr Integer cpProviderName = -1001;

// The universal connection's builder: only "Provider Name"; its extension is the provider's
// builder, or TOmniConnectionDefStringBuilder without one.
class TOmniConnectionStringBuilder : public TDalConnectionStringBuilder {
  HALVOY_CLASS(TOmniConnectionStringBuilder, TDalConnectionStringBuilder)
 public:
  using TDalConnectionStringBuilder::TDalConnectionStringBuilder;
  // Fills the table and attaches the generic extension.
  void AfterConstruction() override;
  // The provider name's own errors are raised as they are, not as an invalid value.
  void SetParamStrValue(TConnectionStringParam& param, const String& value) override;

 protected:
  void InitParams() override;
  // A name with no registered provider raises; the extension starts from its defaults after a
  // change of provider.
  void SetParamValue(TConnectionStringParam& param, const Variant& value) override;
  // None means the generic extension.
  void InternalSetExtStringBuilderClass(TConnectionStringBuilderClass cls) override;
};

// The generic extension: the login and pooling parameters, then server, user, password,
// database and port.
class TOmniConnectionDefStringBuilder : public TDalConnectionStringBuilder {
  HALVOY_CLASS(TOmniConnectionDefStringBuilder, TDalConnectionStringBuilder)
 public:
  using TDalConnectionStringBuilder::TDalConnectionStringBuilder;

 protected:
  void InitParams() override;
};

}  // namespace halvoy
