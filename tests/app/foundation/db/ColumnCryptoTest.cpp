// The encrypted columns: cipher text through the suite's crypto module, the columns that have it,
// the WHERE value, field texts and the grids' cells against the demo database, and a module that
// is missing or refuses.
#include <gtest/gtest.h>

#include <QApplication>
#include <filesystem>

#include "app/foundation/db/ColumnCrypto.h"
#include "app/foundation/db/ServerSettings.h"
#include "app/foundation/db/SqlDialect.h"
#include "app/foundation/db/TsQuery.h"
#include "platform/db/DataSource.h"
#include "platform/db/Fields.h"
#include "platform/rtl/StringList.h"
#include "platform/ui/DataGridModel.h"
#include "platform/ui/MessageBox.h"
#include "tests/app/foundation/FoundationTestSupport.h"
#include "tests/app/foundation/db/QueryTestBed.h"
#include "tests/demo/DemoBed.h"
#include "tests/platform/suite/SuiteBed.h"
#include "tests/support/TestEnv.h"
#include "tests/support/ui/EventWait.h"
#include "tests/support/ui/ModalScript.h"

namespace halvoy::test {
namespace {

// The cipher text of the registration number below, as the module makes it.
constexpr const char* kPlain = "850101-1234567";
// At 24 characters this is longer than 20, while the clear number has 14. That difference decides
// below whether a stored value is taken for cipher text.
constexpr const char* kCipher = "lS6xJuKcGv6V4C+VHLGStw==";

// The suite's modules in a drives root of the test's own, the crypto module loaded afresh.
class ColumnCrypto : public ::testing::Test {
 protected:
  // The loaded module outlives a single test. Freeing it here makes each test load from its own
  // bed, so a removed module is really missed; TearDown frees it before bed_ is destroyed.
  void SetUp() override { FreeCryptoModule(); }
  void TearDown() override { FreeCryptoModule(); }
  void RemoveCryptoModule() const {
    std::filesystem::remove(bed_.Root() / "C" / "HLV2000" / "Exe" / "HLVCrypto.so");
  }

  TSuiteBed bed_;
};

TEST_F(ColumnCrypto, TheModulesCipherTextAndTheColumnsThatHoldIt) {
  EXPECT_EQ(kCipher, EncryptText(kPlain));
  EXPECT_EQ(kPlain, DecryptText(kCipher));
  // Text in a double-byte code page must survive the round trip byte for byte.
  const String korean = Cp949("김진료 가나다");
  EXPECT_EQ(korean, DecryptText(EncryptText(korean)));
  EXPECT_EQ("", DecryptText("not cipher text at all")) << "a refusal gives empty text, no message";

  // Names match in any letter case but only as a whole: PREGI and PREGI1 are encrypted columns,
  // PREGI2 and REGI are not.
  for (const char* name : {"PREGI", "pregi1", "Hlv_Pregi", "REGISTRATIONNUMBER", "reportjson", "ANEREGI"})
    EXPECT_TRUE(IsEncryptedColumn(name)) << name;
  for (const char* name : {"PREGI2", "", "REGI", "PATIENT"}) EXPECT_FALSE(IsEncryptedColumn(name)) << name;

  // Sits right on the length limit. Twenty characters are passed through as clear text; with one
  // more the value is taken for cipher text, which the module refuses, so the result is empty.
  const std::string twenty(20, 'x');
  struct TCase {
    Byte kind;
    const char* field;
    std::string stored;
    std::string shown;
  };
  // Decryption needs three things together: PostgreSQL, an encrypted column and a value longer
  // than 20 characters. If one is missing the stored text comes back unchanged, as for PATIENT or
  // for the same column on SQL Anywhere.
  const TCase cases[] = {
      {kPostgreSql, "PREGI", kCipher, kPlain},    {kPostgreSql, "pregi1", kCipher, kPlain},
      {kPostgreSql, "PATIENT", kCipher, kCipher}, {kPostgreSql, "PREGI", kPlain, kPlain},
      {kPostgreSql, "PREGI", twenty, twenty},     {kPostgreSql, "PREGI", twenty + "x", ""},
      {kSqlAnywhere, "PREGI", kCipher, kCipher},
  };
  for (const TCase& c : cases) {
    const KindScope kind(c.kind);
    EXPECT_EQ(c.shown, ColumnPlainText(c.field, c.stored))
        << int(c.kind) << " " << c.field << " " << c.stored;
  }
  {
    // The block ends this scope before the next one sets the other database kind.
    const KindScope kind(kPostgreSql);
    EXPECT_EQ(kCipher, EncryptColumnValue(kPlain));
  }
  const KindScope kind(kSqlAnywhere);
  EXPECT_EQ(kPlain, EncryptColumnValue(kPlain));
}

TEST_F(ColumnCrypto, AMissingModuleIsReportedOnceAndGivesEmptyTexts) {
  RemoveCryptoModule();
  {
    // SQL Anywhere never reaches the module: no message.
    const KindScope kind(kSqlAnywhere);
    EXPECT_EQ(kPlain, EncryptColumnValue(kPlain));
    EXPECT_EQ(kCipher, ColumnPlainText("PREGI", kCipher));
  }
  const KindScope kind(kPostgreSql);
  TModalScript script;
  // One message is scripted for seven calls that need the module: the first reports the failure,
  // and the five column reads and the last DecryptText just give empty text.
  script.OnDialog<TMessageForm>([](TMessageForm& box) {
    EXPECT_EQ(box.Text(), "HLVCrypto DLL " + Cp949("로드 실패"));
    EXPECT_EQ(box.DlgType(), mtInformation);
    return mrOk;
  });
  EXPECT_EQ("", EncryptColumnValue(kPlain));
  for (int cell = 0; cell < 5; ++cell) EXPECT_EQ("", ColumnPlainText("PREGI", kCipher));
  EXPECT_EQ("", DecryptText(kCipher));
}

TEST_F(ColumnCrypto, DemoFieldsGridsAndWhereClausesSeeClearText) {
  HALVOY_REQUIRE_PG();
  ASSERT_TRUE(EnsureDemoLoaded());
  const TQueryScope scope;
  InstallGridDecryption();

  // Chart 0000001's number is stored as cipher text; it is found by the cipher text of its
  // clear text.
  auto find = MakeOwned<TtsQuery>(nullptr);
  find->SQL()->Add("select CNO, PREGI from PATIENT");
  // The column is compared as stored, so the search value is encrypted too. That works only
  // because the same clear text gives the same cipher text each time.
  find->SQL()->Add("where PREGI = " + SqlQuoted(EncryptColumnValue("750312-1234567")));
  find->OpenAll();
  ASSERT_FALSE(find->Eof());
  EXPECT_EQ("0000001", FieldAsString(find->Fields()->Fields(0)));
  EXPECT_EQ("750312-1234567", FieldAsString(find->Fields()->Fields(1)));
  // AsString() gives the stored value, while FieldAsString() above gave the clear number of the
  // same field.
  EXPECT_GT(find->Fields()->Fields(1)->AsString().size(), 20U) << "stored as cipher text";

  auto list = MakeOwned<TtsQuery>(nullptr);
  // The alias keeps the name PREGI after the cast, and the name is what marks the column as
  // encrypted. The second row is made up in the query, so no clear number has to be written to the
  // table; ordering by CNO puts 0000003 before it.
  list->SQL()->Add("select CNO, cast(PREGI as varchar(60)) as PREGI from PATIENT where CNO = '0000003'");
  list->SQL()->Add(
      "union all select cast('typed' as varchar(10)), cast('900101-1234567' as varchar(60)) order by 1");
  list->OpenAll();
  // Declared between the query and the grid, so the grid is destroyed first, then the source, then
  // the query they read from.
  const TOwned<TDataSource> source = MakeOwned<TDataSource>(nullptr);
  source->SetDataSet(list.get());
  TDataGridModel grid;
  grid.SetColumns({{"CNO", "chart"}, {"PREGI", "number"}});
  grid.SetDataSource(source.get());
  Settle();
  // Stops the test here if a row is missing, since the checks below read both rows.
  ASSERT_EQ(2, grid.rowCount());
  EXPECT_EQ("900721-1456789", grid.data(grid.index(0, 1)).toString().toStdString());
  EXPECT_EQ("900101-1234567", grid.data(grid.index(1, 1)).toString().toStdString())
      << "a clear value in an encrypted column shows as it is";
  EXPECT_EQ("typed", grid.data(grid.index(1, 0)).toString().toStdString());
  // Leaves no field text function behind for grids in later tests.
  SetGridFieldText(nullptr);
}

}  // namespace
}  // namespace halvoy::test
