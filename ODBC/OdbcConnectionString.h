// The ODBC vocabulary of connection strings: data source, login, time-out, Unicode, DSN type and
// the provider's switches, by name and alias, onto the connection's numbered properties.
#pragma once

#include "Common/components/DAConnectionString.h"

namespace halvoy {

// Server, login, time-out and Unicode (group 2).
class TCustomODBCConnectionStringBuilder : public TDalConnectionStringBuilder {
  HALVOY_CLASS(TCustomODBCConnectionStringBuilder, TDalConnectionStringBuilder)
 public:
  using TDalConnectionStringBuilder::TDalConnectionStringBuilder;

 protected:
  void InitParams() override;
};

// Adds the DSN type and the field-description switches.
class TODBCConnectionStringBuilder : public TCustomODBCConnectionStringBuilder {
  HALVOY_CLASS(TODBCConnectionStringBuilder, TCustomODBCConnectionStringBuilder)
 public:
  using TCustomODBCConnectionStringBuilder::TCustomODBCConnectionStringBuilder;

 protected:
  void InitParams() override;
};

}  // namespace halvoy
