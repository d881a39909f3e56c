#include "app/foundation/db/RegisteredLocalIP.h"

#include "app/foundation/db/SqlDialect.h"
#include "app/foundation/db/TsQuery.h"
#include "platform/os/Network.h"
#include "platform/rtl/StringList.h"

namespace halvoy {

String FindRegisteredLocalIP(TtsQuery& query) {
  for (const String& address : LocalIPv4Addresses()) {
    query.Close();
    query.SQL()->Clear();
    // Two lines: the table name and the condition must not run together.
    query.SQL()->Add("select * from PCINFO");
    query.SQL()->Add("where IPADDR = " + SqlQuoted(address));
    query.Open();
    const bool registered = !query.Eof();
    query.Close();
    if (registered) return address;
  }
  return {};
}

}  // namespace halvoy
