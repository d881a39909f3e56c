// The PostgreSQL vocabulary of connection strings: server, login, transport and the provider's own
// settings, by name and alias, onto the connection's numbered properties.
#pragma once

#include "Common/components/DAConnectionString.h"

namespace halvoy {

// Server, database, login, time-out, IP version, TLS, HTTP tunnel and proxy (group 2).
class TCustomPgConnectionStringBuilder : public TDalConnectionStringBuilder {
  HALVOY_CLASS(TCustomPgConnectionStringBuilder, TDalConnectionStringBuilder)
 public:
  using TDalConnectionStringBuilder::TDalConnectionStringBuilder;

 protected:
  void InitParams() override;
};

// Adds the protocol version, port, schema, character set and the provider's switches.
class TPgConnectionStringBuilder : public TCustomPgConnectionStringBuilder {
  HALVOY_CLASS(TPgConnectionStringBuilder, TCustomPgConnectionStringBuilder)
 public:
  using TCustomPgConnectionStringBuilder::TCustomPgConnectionStringBuilder;

 protected:
  void InitParams() override;
};

}  // namespace halvoy
