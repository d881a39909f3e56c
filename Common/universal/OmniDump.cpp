/*
 * The dump's processor class comes from the provider of its universal connection; without a
 * universal connection, a provider or a class from that provider, the base dump's own class is
 * used.
 */
#include "Common/universal/OmniDump.h"

#include "Common/universal/OmniConnection.h"
#include "Common/universal/OmniProvider.h"

namespace halvoy {

HALVOY_CLASS_IMPL(TOmniDump, TDADump)

TDADumpProcessorClass TOmniDump::GetProcessorClass() const {
  auto* connection = dynamic_cast<TOmniConnection*>(Connection());
  const TOmniProvider* provider = connection != nullptr ? connection->Provider().get() : nullptr;
  const TDADumpProcessorClass cls =
      provider != nullptr ? AsDumpProcessorClass(provider->GetDumpProcessorClass()) : nullptr;
  return cls != nullptr ? cls : TDADump::GetProcessorClass();
}

}  // namespace halvoy
