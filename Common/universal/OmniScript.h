// The universal script component: statements run through a universal SQL component, split by
// the script processor of the connection's provider.
#pragma once

#include "Common/components/DAScript.h"

namespace halvoy {

class TOmniConnection;

class TOmniScript : public TDAScript {
  HALVOY_CLASS(TOmniScript, TDAScript)
 public:
  explicit TOmniScript(TComponent* owner);
  ~TOmniScript() override;

  TOmniConnection* Connection() const;
  void SetConnection(TOmniConnection* value);

 protected:
  TOwned<TCustomDASQL> CreateCommand() override;
  // The provider's processor class; the base class (which cannot split) without a provider or
  // when the provider has none.
  TDAScriptProcessorClass GetProcessorClass() const override;
};

}  // namespace halvoy
