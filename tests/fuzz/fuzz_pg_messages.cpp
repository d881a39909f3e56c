// Whatever a server sends after a sound start-up, the client reads it to an EPgError or to its
// end: never a crash, a hang, an over-read or another kind of exception.
#include <cstddef>
#include <cstdint>
#include <string>

#include "PostgreSql/protocol/PgSQLProtocol.h"
#include "PostgreSql/protocol/PgSQLReadStream.h"
#include "tests/PostgreSql/PgScript.h"
#include "tests/PostgreSql/PgTestProtocol.h"
#include "tests/support/LibraryScope.h"

namespace {

using namespace halvoy;

void ReadValue(void*, TPgBufferProvider& provider, Integer length, Integer, Integer, void*) {
  provider.ReadStringLen(length);
}

// Reads a row where it lies as a record set's row reader does, leaving to ReadValue each value whose
// first byte is odd or whose bytes sum to 0xFF: every byte it looks at must lie in the run.
Integer ReadRow(void*, const Byte* values, Integer size, Integer& column, Integer columns, Integer, void*) {
  return test::WalkRowValues(values, size, column, columns, [](Integer, Integer length, const Byte* b) {
    if (length > 0 && (b[0] & 1) != 0) return false;
    Byte sum = 0;
    for (Integer i = 0; i < length; ++i) sum = static_cast<Byte>(sum + b[i]);
    return sum != 0xFF;
  });
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static test::TLibraryScope<test::TLibrary::PostgreSql> libraries;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  auto protocol = MakeOwned<test::TTestProtocol>();
  test::TPgFakeVio* vio = protocol->AddFake();
  vio->AddChunk(test::SessionStart() + test::VersionReply());
  // The first byte chooses how the rest is cut into reads.
  const std::size_t chunk = 1 + data[0] % 64;
  vio->AddChunked(std::string(reinterpret_cast<const char*>(data) + 1, size - 1), chunk);
  protocol->Connect("fuzz", 5432, 5, "db", "user", "pw", "", ivIPv4);
  try {
    for (int i = 0; i < 4; ++i) {
      TPgSQLStatement statement;
      statement.FetchAll = (i % 2) == 0;
      statement.FetchSize = 5;
      protocol->ExecuteSimpleQuery(statement, "select 1", statement.FetchAll ? 0 : kPgKindSelect);
      if (i == 2) {
        // Fetch-all rows copied into the read stream first, then read back from it by the row
        // reader where they lie in a page.
        statement.ReadStream->PrefetchAll(*protocol);
        statement.ReadStream->ReadRows(nullptr, 1000, ReadValue, nullptr, nullptr, ReadRow);
      } else {
        // The first two queries' rows go to the row reader first.
        protocol->SetRowReader(i < 2 ? ReadRow : nullptr);
        Integer row = 0;
        for (int block = 0; block < 64 && !statement.NoData; ++block) {
          row = protocol->FetchRows(statement, row + 5, ReadValue, nullptr, nullptr, row);
        }
      }
      protocol->SetProtocolState(psReady);
    }
    Byte buffer[16];
    TPgSQLFuncParam result;
    result.Kind = TPgSQLFuncParam::fkBytes;
    result.Data = buffer;
    result.Size = sizeof buffer;
    protocol->CallFunction(1, {}, result);
  } catch (const EPgError&) {
    // The expected end of a damaged reply.
  }
  return 0;
}
