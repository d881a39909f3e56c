// The type descriptions against the test bed's catalogue: each kind describes only its own types,
// by name and by OID, with what pg_type says of them; row types lay their attributes out from
// pg_attribute; the type cache hands each class its object from one description per OID.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "Common/store/MemDataTypes.h"
#include "PostgreSql/client/PgProps.h"
#include "PostgreSql/client/PgSQLConnection.h"
#include "PostgreSql/client/PgSQLInfo.h"
#include "PostgreSql/client/PgTypeCache.h"
#include "PostgreSql/values/PgDataTypes.h"
#include "PostgreSql/values/PgRow.h"
#include "PostgreSql/values/PgType.h"
#include "platform/rtl/StrUtils.h"
#include "tests/PostgreSql/PgOwnDatabase.h"
#include "tests/support/RaisedMessage.h"

namespace halvoy {
namespace {

class PgTypes : public test::PgOwnDatabase {
 protected:
  void SetUp() override {
    HALVOY_REQUIRE_PG();
    OpenOwnDatabase("halvoy_pgtype_");
    connection_->ExecuteSimple(
        "create extension postgis; create schema \"Clinic\"; "
        "create type addr as (street varchar(40), city text, gone int, zip int4); "
        "alter type addr drop attribute gone; "
        "create domain code8 as varchar(8); create type mood as enum ('sad', 'ok'); "
        "create type \"Clinic\".\"Visit\" as (day date, home addr, mood mood, rooms int4[], code code8); "
        "create domain kept_visit as \"Clinic\".\"Visit\"; create domain kept_again as kept_visit");
  }
  Cardinal Oid(const std::string& type) { return PgOwnDatabase::Oid(type.c_str()); }
  // What pg_type says of a type: OID, relation, domain base, and the stored schema and name, each
  // quoted where it needs quotes.
  std::string CatalogueOf(Cardinal oid) {
    const auto rows = connection_->SelectRows(
        "select t.oid::text, t.typrelid::text, t.typbasetype::text, n.nspname, t.typname from pg_type t join "
        "pg_namespace n on n.oid = t.typnamespace where t.oid = " +
        IntToStr(oid));
    if (rows.size() != 1) return "no such type";
    const std::vector<String>& row = rows.front();
    return row[0] + " " + row[1] + " " + row[2] + " " + PgSQLInfo()->QuoteNameIfNeeded(row[3]) + "." +
           PgSQLInfo()->QuoteNameIfNeeded(row[4]);
  }
  static std::string Described(const TPgType& type) {
    return IntToStr(type.RowTypeOID()) + " " + IntToStr(type.RelationOID()) + " " +
           IntToStr(type.DomainBaseOID()) + " " + type.Name();
  }
};

TEST_F(PgTypes, EachKindDescribesOnlyItsOwnTypes) {
  const TClass any = TPgType::StaticClass();
  const TClass domain = TPgDomainType::StaticClass();
  const TClass row = TPgRowType::StaticClass();
  const TClass geometry = TPgGisGeometryType::StaticClass();
  const TClass geography = TPgGisGeographyType::StaticClass();
  struct Case {
    TClass cls;
    const char* name;
    // The type as regtype reads it; empty when the name names no type.
    const char* regtype;
    bool found;
  };
  const Case cases[] = {
      {any, "pg_catalog.int4", "int4", true},
      {any, "MOOD", "mood", true},
      {any, "public._int4", "", false},
      // Arrays are base types of their own, also those of a composite.
      {any, "pg_catalog._int4", "_int4", true},
      {any, "\"Clinic\".\"_Visit\"", "\"Clinic\".\"_Visit\"", true},
      {row, "\"Clinic\".\"_Visit\"", "\"Clinic\".\"_Visit\"", false},
      {any, "nothing_here", "", false},
      {domain, "code8", "code8", true},
      {domain, "public.kept_visit", "kept_visit", true},
      {domain, "mood", "mood", false},
      {domain, "\"Clinic\".\"Visit\"", "\"Clinic\".\"Visit\"", false},
      {row, "\"Clinic\".\"Visit\"", "\"Clinic\".\"Visit\"", true},
      {row, "addr", "addr", true},
      {row, "Clinic.Visit", "", false},
      {row, "kept_visit", "kept_visit", false},
      {row, "pg_catalog._int4", "_int4", false},
      {geometry, "geometry", "geometry", true},
      {geometry, "public.geography", "geography", false},
      {geometry, "code8", "code8", false},
      {geography, "public.geography", "geography", true},
      {geography, "geometry", "geometry", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.cls->ClassName()) + " " + c.name);
    TOwned<TPgType> byName(static_cast<TPgType*>(c.cls->NewInstance()));
    EXPECT_EQ(byName->DescribeByName(*connection_, c.name), c.found);
    EXPECT_EQ(byName->Described(), c.found);
    if (c.found) {
      EXPECT_EQ(Described(*byName), CatalogueOf(Oid(c.regtype)));
    }
    if (*c.regtype == '\0') continue;
    // By OID the same answer.
    TOwned<TPgType> byOid(static_cast<TPgType*>(c.cls->NewInstance()));
    EXPECT_EQ(byOid->DescribeByOID(*connection_, Oid(c.regtype)), c.found);
    if (c.found) {
      EXPECT_EQ(Described(*byOid), Described(*byName));
    }
  }
  // An OID no type has.
  TOwned<TPgType> none(Create<TPgType>());
  EXPECT_FALSE(none->DescribeByOID(*connection_, 4000000000u));
  EXPECT_FALSE(none->Described());
}

TEST_F(PgTypes, KindsAreTheRestrictionsTheyAskWith) {
  const std::pair<TClass, const char*> cases[] = {
      {TPgType::StaticClass(), ""},
      {TPgDomainType::StaticClass(), "d"},
      {TPgRowType::StaticClass(), "c"},
      {TPgGisGeometryType::StaticClass(), "b\nDATATYPE_NAME=geometry"},
      {TPgGisGeographyType::StaticClass(), "b\nDATATYPE_NAME=geography"},
  };
  for (const auto& [cls, kind] : cases) {
    TOwned<TPgType> type(static_cast<TPgType*>(cls->NewInstance()));
    EXPECT_EQ(type->GetTypeKind(), kind) << cls->ClassName();
  }
  // Describe takes the restrictions as they are: another kind's restriction finds nothing.
  TOwned<TPgType> type(Create<TPgType>());
  const String oid = IntToStr(Oid("code8"));
  EXPECT_TRUE(type->Describe(*connection_, "DATATYPE_OID=" + oid + "\nDATATYPE_TYPE=domain"));
  EXPECT_EQ(type->CatalogueKind(), "domain");
  EXPECT_EQ(type->TypeName(), "code8");
  EXPECT_FALSE(type->Describe(*connection_, "DATATYPE_OID=" + oid + "\nDATATYPE_TYPE=c"));
}

TEST_F(PgTypes, RowTypesLayTheirAttributesOutFromPgAttribute) {
  connection_->SetProp(prCompositeObjects, true);
  connection_->SetProp(prDomainBaseTypes, true);
  const Cardinal visitOid = Oid("\"Clinic\".\"Visit\"");
  TOwned<TPgRowType> visit(Create<TPgRowType>());
  ASSERT_TRUE(visit->DescribeByName(*connection_, "\"Clinic\".\"Visit\""));
  EXPECT_EQ(visit->Name(), "\"Clinic\".\"Visit\"");
  EXPECT_EQ(visit->DataType(), dtObject);
  // The oracle: the table's live columns, in order.
  const auto columns = connection_->SelectRows(
      "select attname, atttypid::text from pg_attribute where attrelid = " + IntToStr(visit->RelationOID()) +
      " and attnum > 0 and not attisdropped order by attnum");
  ASSERT_EQ(visit->GetAttributeCount(), static_cast<Integer>(columns.size()));
  Integer offset = 0;
  for (Integer i = 0; i < visit->GetAttributeCount(); ++i) {
    auto* a = static_cast<TPgAttribute*>(visit->GetAttribute(i));
    SCOPED_TRACE(a->GetName());
    EXPECT_EQ(a->GetName(), columns[i][0]);
    EXPECT_EQ(IntToStr(a->RowTypeOID()), columns[i][1]);
    EXPECT_EQ(a->AttributeNo(), i + 1);
    EXPECT_EQ(a->Owner(), visit.get());
    EXPECT_EQ(a->Offset(), offset);
    offset += a->Size();
  }
  EXPECT_EQ(visit->BufferSize(), offset + visit->GetAttributeCount());
  // The nested composite is the cache's row type, its dropped attribute left out; the domain
  // attribute is its base's string; the enum and the array keep their text, so the row has no
  // binary form.
  TPgRowType* addr = connection_->GetTypes()->GetRowTypeByName("addr");
  ASSERT_NE(addr, nullptr);
  EXPECT_EQ(visit->GetAttribute(1)->ObjectType(), addr);
  ASSERT_EQ(addr->GetAttributeCount(), 3);
  EXPECT_EQ(addr->GetAttribute(2)->GetName(), "zip");
  EXPECT_EQ(visit->GetAttribute(4)->SubDataType(), dtAnsiText);
  EXPECT_TRUE(addr->HasBinaryForm());
  EXPECT_FALSE(visit->HasBinaryForm());
  // By OID the same layout.
  TOwned<TPgRowType> byOid(Create<TPgRowType>());
  ASSERT_TRUE(byOid->DescribeByOID(*connection_, visitOid));
  ASSERT_EQ(byOid->GetAttributeCount(), visit->GetAttributeCount());
  for (Integer i = 0; i < visit->GetAttributeCount(); ++i) {
    EXPECT_EQ(byOid->GetAttribute(i)->DataType(), visit->GetAttribute(i)->DataType());
    EXPECT_EQ(byOid->GetAttribute(i)->Offset(), visit->GetAttribute(i)->Offset());
  }
  // A path through the described types; a name no attribute has raises.
  auto row = MakeOwned<TPgRow>(visit.get());
  row->SetAttributeAsVariant("HOME.City", Variant(String("Seoul")));
  EXPECT_EQ(row->GetAsString(), "(,\"(,Seoul,)\",,,)");
  EXPECT_EQ(test::RaisedMessage<Exception>([&] { row->SetAttributeAsVariant("home.nope", Variant(1)); }),
            "Attribute home.nope not found");
  EXPECT_EQ(test::RaisedMessage<Exception>([&] { visit->AttributeByName("nope"); }),
            "Attribute nope not found");
  // Described again as a type that is not there: no attributes are left.
  EXPECT_FALSE(byOid->DescribeByName(*connection_, "public.addr_gone"));
  EXPECT_EQ(byOid->GetAttributeCount(), 0);
}

TEST_F(PgTypes, TheCacheDescribesEachOidOnceForEveryClass) {
  TPgSQLTypes& types = *connection_->GetTypes();
  const Cardinal visitOid = Oid("\"Clinic\".\"Visit\"");
  const Cardinal kept = Oid("kept_visit");
  const Cardinal again = Oid("kept_again");
  const Cardinal mood = Oid("mood");
  SpareQueries();
  TPgType* visit = types.GetType(visitOid);
  ASSERT_NE(visit, nullptr);
  EXPECT_EQ(visit->ClassType(), TPgType::StaticClass());
  EXPECT_EQ(visit->CatalogueKind(), "composite");
  EXPECT_EQ(SpareQueries().size(), 1u);
  // The other classes take that description: only a row type asks for its attributes.
  EXPECT_EQ(types.GetDomainType(visitOid), nullptr);
  EXPECT_EQ(types.GetGeometryType(visitOid), nullptr);
  EXPECT_EQ(types.GetGeographyType(visitOid), nullptr);
  EXPECT_TRUE(SpareQueries().empty());
  TPgRowType* rows = types.GetRowType(visitOid);
  ASSERT_NE(rows, nullptr);
  EXPECT_EQ(rows->Name(), visit->Name());
  EXPECT_EQ(types.GetType(visitOid, TPgRowType::StaticClass()), rows);
  EXPECT_EQ(types.GetTypeByName("\"Clinic\".\"Visit\"", TPgRowType::StaticClass()), rows);
  // Domains over the composite, also over one another, give its rows; the domain class has them.
  EXPECT_EQ(types.GetRowType(kept), rows);
  EXPECT_EQ(types.GetRowType(again), rows);
  TPgDomainType* domain = types.GetDomainType(again);
  ASSERT_NE(domain, nullptr);
  EXPECT_EQ(domain->DomainBaseOID(), kept);
  EXPECT_EQ(types.GetTypeByName("kept_again", TPgDomainType::StaticClass()), domain);
  // Kinds the row cannot be: no row type.
  EXPECT_EQ(types.GetRowType(mood), nullptr);
  EXPECT_EQ(types.GetRowTypeByName("code8"), nullptr);
  EXPECT_EQ(types.GetTypeByName("mood", TPgRowType::StaticClass()), nullptr);
  // An OID the catalogue does not describe is asked once.
  SpareQueries();
  EXPECT_EQ(types.GetType(4000000000u), nullptr);
  EXPECT_EQ(types.GetRowType(4000000000u), nullptr);
  EXPECT_EQ(SpareQueries().size(), 1u);
  // The PostGIS types by their classes.
  TPgGisGeometryType* geometry = types.GetGeometryType(Oid("geometry"));
  ASSERT_NE(geometry, nullptr);
  EXPECT_EQ(geometry->Name(), "public.geometry");
  EXPECT_EQ(types.GetGeographyType(Oid("geometry")), nullptr);
  EXPECT_NE(types.GetGeographyType(Oid("geography")), nullptr);
}

// Threads asking for the same types at once get one object per class, nested types included.
TEST_F(PgTypes, ThreadsAskingAtOnceShareOneObjectPerClass) {
  connection_->SetProp(prCompositeObjects, true);
  TPgSQLTypes& types = *connection_->GetTypes();
  const Cardinal visitOid = Oid("\"Clinic\".\"Visit\"");
  const Cardinal kept = Oid("kept_again");
  constexpr int kThreads = 4;
  TPgRowType* rows[kThreads] = {};
  TPgRowType* domains[kThreads] = {};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      rows[i] = types.GetRowType(visitOid);
      domains[i] = types.GetRowType(kept);
    });
  }
  for (std::thread& thread : threads) thread.join();
  ASSERT_NE(rows[0], nullptr);
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(rows[i], rows[0]);
    EXPECT_EQ(domains[i], rows[0]);
  }
  EXPECT_EQ(rows[0]->GetAttribute(1)->ObjectType(), types.GetRowTypeByName("addr"));
}

// Stored names holding dots and quotes reach the catalogue whole, however the user's text
// quotes them; by the type and through the cache.
TEST_F(PgTypes, NamesWithDotsAndQuotesAreFoundAsStored) {
  connection_->ExecuteSimple(
      "create schema \"my.schema\"; create type \"my.schema\".\"a\"\"b\" as (x int); "
      "create type \"x\"\".y\" as (x int); create type \"dot.ted\" as (x int); "
      "create type \"two..dots.\" as (x int); create type \"my.schema\".\"q\"\".\" as (x int); "
      "create type \"two\"\"\"\"quotes\" as (x int)");
  struct Case {
    const char* name;
    // The type as regtype reads it; empty when the name names no type.
    const char* regtype;
  };
  const Case cases[] = {
      {"\"my.schema\".\"a\"\"b\"", "\"my.schema\".\"a\"\"b\""},
      {"\"x\"\".y\"", "\"x\"\".y\""},
      {"public.\"x\"\".y\"", "\"x\"\".y\""},
      {"\"dot.ted\"", "\"dot.ted\""},
      {"PUBLIC.\"dot.ted\"", "\"dot.ted\""},
      {"\"two..dots.\"", "\"two..dots.\""},
      {"\"my.schema\".\"q\"\".\"", "\"my.schema\".\"q\"\".\""},
      {"\"two\"\"\"\"quotes\"", "\"two\"\"\"\"quotes\""},
      // Cut at the first dot outside quotes: a schema "dot" holds no type "ted".
      {"dot.ted", ""},
      {"public.", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool found = *c.regtype != '\0';
    TOwned<TPgRowType> type(Create<TPgRowType>());
    EXPECT_EQ(type->DescribeByName(*connection_, c.name), found);
    TPgRowType* kept = connection_->GetTypes()->GetRowTypeByName(c.name);
    EXPECT_EQ(kept != nullptr, found);
    if (!found) continue;
    EXPECT_EQ(Described(*type), CatalogueOf(Oid(c.regtype)));
    EXPECT_EQ(type->GetAttributeCount(), 1);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(Described(*kept), Described(*type));
  }
}

// Rows hold buffers laid out by their type: the type is not laid out anew under them.
TEST_F(PgTypes, ARowTypeInUseIsNotDescribedAgain) {
  TOwned<TPgRowType> type(Create<TPgRowType>());
  ASSERT_TRUE(type->DescribeByName(*connection_, "addr"));
  {
    auto row = MakeOwned<TPgRow>(type.get());
    row->SetAttributeAsVariant("zip", Variant(5));
    EXPECT_EQ(
        test::RaisedMessage<Exception>([&] { type->DescribeByName(*connection_, "\"Clinic\".\"Visit\""); }),
        "Row type public.addr is in use and cannot be described again");
    // Nothing changed under the row.
    EXPECT_EQ(type->Name(), "public.addr");
    EXPECT_EQ(type->GetAttributeCount(), 3);
    EXPECT_EQ(row->GetAsString(), "(,,5)");
  }
  // With the row gone the type is the caller's alone again.
  ASSERT_TRUE(type->DescribeByName(*connection_, "\"Clinic\".\"Visit\""));
  EXPECT_EQ(type->GetAttributeCount(), 5);
}

}  // namespace
}  // namespace halvoy
