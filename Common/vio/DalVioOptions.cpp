/*
 * Copies and compares the option objects, and accepts proxy settings stored under an older name.
 * Each AssignTo first decides whether the destination is a class it can fill, hands a refused or
 * null one to TPersistent::AssignTo, and only then casts and copies. The proxy, TLS and SSH
 * options make that decision through ExactTarget, while the HTTP options also accept descendants.
 * The Equals methods take a null argument as different, so callers need not check it first.
 */
#include "Common/vio/DalVioOptions.h"

#include "platform/rtl/Variant.h"

namespace halvoy {

HALVOY_CLASS_IMPL(TProxyOptions, TPersistent)
HALVOY_CLASS_IMPL(THttpOptions, TPersistent)
HALVOY_CLASS_IMPL(TSSLOptions, TPersistent)
HALVOY_CLASS_IMPL(TSSHOptions, TPersistent)

// Copies only into an object of exactly this class name; anything else gets the assignment error.
template <class T>
static T* ExactTarget(TPersistent* dest) {
  // The test must come before the cast, which checks nothing itself. A descendant with a name of
  // its own fails it and yields null, as a null dest does.
  return dest != nullptr && dest->ClassType()->ClassNameIs(T::StaticClass()->ClassName())
             ? static_cast<T*>(dest)
             : nullptr;
}

// ---- TProxyOptions ----------------------------------------------------------------------------

void TProxyOptions::AssignTo(TPersistent* dest) const {
  TProxyOptions* target = ExactTarget<TProxyOptions>(dest);
  if (target == nullptr) return TPersistent::AssignTo(dest);
  // Copied field by field, so a field added to the class is lost in copies until it is added here.
  target->hostname_ = hostname_;
  target->port_ = port_;
  target->username_ = username_;
  target->password_ = password_;
  target->socks_version_ = socks_version_;
  target->resolve_dns_ = resolve_dns_;
}

bool TProxyOptions::Equals(const TProxyOptions* other) const {
  return other != nullptr && hostname_ == other->hostname_ && port_ == other->port_ &&
         username_ == other->username_ && password_ == other->password_ &&
         socks_version_ == other->socks_version_;
}

// ---- THttpOptions -----------------------------------------------------------------------------

void THttpOptions::AssignTo(TPersistent* dest) const {
  // The class or any ancestor named THttpOptions.
  bool named = false;
  // Walks from the destination's class up through its parents and stops at the first match, so a
  // descendant is filled too. A null dest skips the loop and ends in the inherited AssignTo.
  for (TClass c = dest != nullptr ? dest->ClassType() : nullptr; c != nullptr && !named; c = c->ClassParent())
    named = c->ClassNameIs("THttpOptions");
  if (!named) return TPersistent::AssignTo(dest);
  auto* target = static_cast<THttpOptions*>(dest);
  target->enabled_ = enabled_;
  target->url_ = url_;
  target->username_ = username_;
  target->password_ = password_;
  target->trust_server_certificate_ = trust_server_certificate_;
  // The settings are copied, not the pointer: the target keeps its own proxy object. When either
  // side has none attached, the target's proxy stays as it was.
  if (proxy_options_ != nullptr && target->proxy_options_ != nullptr)
    target->proxy_options_->Assign(proxy_options_);
}

bool THttpOptions::Equals(const THttpOptions* other) const {
  // Enabled and the attached proxy do not count, so a caller that cares about the proxy must
  // compare it separately with TProxyOptions::Equals.
  return other != nullptr && url_ == other->url_ && username_ == other->username_ &&
         password_ == other->password_ && trust_server_certificate_ == other->trust_server_certificate_;
}

bool THttpOptions::ReadLegacyProperty(const String& name, const Variant& value) {
  static constexpr const char* kPrefix = "HttpOptions.ProxyOptions.";
  // Searching backwards from position 0 can match only at the start, so the result is 0 or npos.
  if (name.rfind(kPrefix, 0) != 0) return false;
  const String field = name.substr(std::char_traits<char>::length(kPrefix));
  // Checked before the null test below, so an unknown field is reported as not handled whether or
  // not a proxy is attached. "HttpOptions.ProxyOptions.Port" leaves "Port" after the 25-character
  // prefix and passes; "SocksVersion" does not.
  if (field != "Hostname" && field != "Port" && field != "Username" && field != "Password") return false;
  if (proxy_options_ == nullptr) return true;
  if (field == "Hostname")
    proxy_options_->SetHostname(VarToStr(value));
  else if (field == "Port")
    proxy_options_->SetPort(VarToInteger(value));
  else if (field == "Username")
    proxy_options_->SetUsername(VarToStr(value));
  else
    proxy_options_->SetPassword(VarToStr(value));
  return true;
}

// ---- TSSLOptions ------------------------------------------------------------------------------

void TSSLOptions::AssignTo(TPersistent* dest) const {
  TSSLOptions* target = ExactTarget<TSSLOptions>(dest);
  if (target == nullptr) return TPersistent::AssignTo(dest);
  *target = *this;
}

bool TSSLOptions::Equals(const TSSLOptions* other) const {
  return other != nullptr && enabled_ == other->enabled_ && ca_ == other->ca_ && cert_ == other->cert_ &&
         key_ == other->key_ && cipher_ == other->cipher_ && ignore_validity_ == other->ignore_validity_ &&
         ignore_constraints_ == other->ignore_constraints_ &&
         ignore_insecurity_ == other->ignore_insecurity_ &&
         trust_server_certificate_ == other->trust_server_certificate_ && extra_flag_ == other->extra_flag_ &&
         force_verification_ == other->force_verification_ && extra_text_ == other->extra_text_ &&
         expected_server_name_ == other->expected_server_name_;
}

// ---- TSSHOptions ------------------------------------------------------------------------------

void TSSHOptions::AssignTo(TPersistent* dest) const {
  TSSHOptions* target = ExactTarget<TSSHOptions>(dest);
  if (target == nullptr) return TPersistent::AssignTo(dest);
  *target = *this;
}

}  // namespace halvoy
