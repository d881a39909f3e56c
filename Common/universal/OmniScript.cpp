/*
 * Plugs universal parts into the base script: a universal SQL component to execute with and the
 * processor class of the current provider. That class is looked up on each call, so nothing here
 * is cached.
 */
#include "Common/universal/OmniScript.h"

#include "Common/universal/OmniConnection.h"
#include "Common/universal/OmniProvider.h"
#include "Common/universal/OmniSQL.h"

namespace halvoy {

HALVOY_CLASS_IMPL(TOmniScript, TDAScript)

TOmniScript::TOmniScript(TComponent* owner) : TDAScript(owner) {}

TOmniScript::~TOmniScript() = default;

TOmniConnection* TOmniScript::Connection() const {
  // Null when the base holds a connection of another kind.
  return dynamic_cast<TOmniConnection*>(TDAScript::Connection());
}

void TOmniScript::SetConnection(TOmniConnection* value) { TDAScript::SetConnection(value); }

TOwned<TCustomDASQL> TOmniScript::CreateCommand() { return TOwned<TCustomDASQL>(Create<TOmniSQL>(nullptr)); }

TDAScriptProcessorClass TOmniScript::GetProcessorClass() const {
  if (const TOmniProvider* provider = ProviderOrNone(Connection())) {
    if (TDAScriptProcessorClass cls = AsScriptProcessorClass(provider->GetScriptProcessorClass())) return cls;
  }
  return TDAScript::GetProcessorClass();
}

}  // namespace halvoy
