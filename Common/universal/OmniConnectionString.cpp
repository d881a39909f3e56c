/*
 * Splits a connection text between two parameter tables: one with the provider name alone, and an
 * extension with the rest. Setting the name checks it against the provider registry, stores it and
 * puts the extension back to its defaults, so values the extension took before the name do not
 * outlast it. When no class is given for the extension, a generic table with server, user,
 * password, database and port takes its place.
 */
#include "Common/universal/OmniConnectionString.h"

#include "Common/server/DalAccess.h"
#include "Common/universal/OmniProvider.h"
#include "platform/rtl/StrUtils.h"

namespace halvoy {

HALVOY_CLASS_IMPL_META(TOmniConnectionStringBuilder, TDalConnectionStringBuilder,
                       TConnectionStringBuilderMetaOf<TOmniConnectionStringBuilder>)
HALVOY_CLASS_IMPL_META(TOmniConnectionDefStringBuilder, TDalConnectionStringBuilder,
                       TConnectionStringBuilderMetaOf<TOmniConnectionDefStringBuilder>)

void TOmniConnectionStringBuilder::AfterConstruction() {
  TDalConnectionStringBuilder::AfterConstruction();
  SetExtStringBuilderClass(ConnectionStringBuilderClassOf<TOmniConnectionDefStringBuilder>());
}

void TOmniConnectionStringBuilder::SetParamStrValue(TConnectionStringParam& param, const String& value) {
  if (param.Code == cpProviderName) {
    SetParamValue(param, value);
  } else {
    TDalConnectionStringBuilder::SetParamStrValue(param, value);
  }
}

void TOmniConnectionStringBuilder::InitParams() {
  // The base's InitParams is left out on purpose of the split: the login and pooling parameters
  // come with the extension, whose InitParams does call the base.
  AddParam(4, "Provider Name", {"ProviderName"}, varString, cpProviderName, String());
}

void TOmniConnectionStringBuilder::SetParamValue(TConnectionStringParam& param, const Variant& value) {
  if (param.Code != cpProviderName) {
    TDalConnectionStringBuilder::SetParamValue(param, value);
    return;
  }
  const String name = Trim(VarToStr(value));
  // An empty name is stored without a lookup. For an unregistered one the check raises before
  // anything is stored, so the earlier name and the extension's values stay as they were.
  if (!name.empty() && OmniProviders().GetProvider(name) == nullptr)
    OmniProviders().CheckProviderRegistered(name);
  TDalConnectionStringBuilder::SetParamValue(param, name);
  if (ExtStringBuilder() != nullptr) ExtStringBuilder()->SetDefaults();
}

void TOmniConnectionStringBuilder::InternalSetExtStringBuilderClass(TConnectionStringBuilderClass cls) {
  TDalConnectionStringBuilder::InternalSetExtStringBuilderClass(
      cls != nullptr ? cls : ConnectionStringBuilderClassOf<TOmniConnectionDefStringBuilder>());
}

void TOmniConnectionDefStringBuilder::InitParams() {
  TDalConnectionStringBuilder::InitParams();
  AddParam(2, "Data Source", {"Server"}, varString, prServer, String());
  AddParam(2, "User ID", {"User", "UID", "User Name", "UserName"}, varString, prUsername, String());
  AddParam(2, "Password", {"PWD"}, varString, prPassword, String());
  AddParam(2, "Database", {}, varString, prDatabase, String());
  AddParam(2, "Port", {}, varInteger, prPort, 0);
}

}  // namespace halvoy
