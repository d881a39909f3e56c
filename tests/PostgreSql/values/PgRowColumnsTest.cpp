// Composite columns end to end: the type cache lays the row types out from the catalogue (nested
// composites, a domain over one), the record set fetches them as rows with their attributes as
// child fields, and rows go back to the server as parameters.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "Common/server/DalSqlInfo.h"
#include "Common/store/MemData.h"
#include "Common/store/MemDataTypes.h"
#include "PostgreSql/client/PgProps.h"
#include "PostgreSql/client/PgSQLCommand.h"
#include "PostgreSql/client/PgSQLConnection.h"
#include "PostgreSql/client/PgSQLRecordSet.h"
#include "PostgreSql/client/PgTypeCache.h"
#include "PostgreSql/values/PgDataTypes.h"
#include "PostgreSql/values/PgRow.h"
#include "PostgreSql/values/PgTimeStamp.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/Variant.h"
#include "tests/PostgreSql/PgOwnDatabase.h"
#include "tests/PostgreSql/PgTestConnection.h"
#include "tests/support/RaisedMessage.h"

namespace halvoy {
namespace {

using TRecordBuffer = std::unique_ptr<Byte, decltype(&TData::FreeRecBuf)>;

class PgRowColumns : public test::PgOwnDatabase {
 protected:
  void SetUp() override {
    HALVOY_REQUIRE_PG();
    OpenOwnDatabase("halvoy_rows_");
    connection_->SetProp(prCompositeObjects, true);
    connection_->SetProp(prDomainBaseTypes, true);
    // Statement texts are 8-bit (code page 949) like every text of the program.
    connection_->ExecuteSimple(WideToAnsi(
        u"create type addr as (street varchar(40), city text, zip int4); "
        u"create type person as (name text, born date, home addr, score float8, tag varchar(8), ok bool, "
        u"code uuid, n int8, money_left numeric(12,2)); "
        u"create domain kept_person as person; "
        u"create table people (id int4 primary key, p person, k kept_person); "
        u"insert into people values "
        u"(1, row('홍길동', '2024-02-29', row('중구 \"명동\" 1', '서울', 4524), 0.5, 'a,b', true, "
        u"'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11', 9007199254740993, 1234.56), null), "
        u"(2, row('O''Brien (\\x)', null, null, -1e300, '', false, null, -1, -0.01), "
        u"row('kept', '1900-01-01', row(null, null, 1), null, null, null, null, null, null)), "
        u"(3, row(null, null, row(null, null, null), null, null, null, null, null, null), null), "
        u"(4, null, null)"));
  }
  TOwned<TPgSQLRecordSet> NewRecordSet(const String& sql, bool fetchAll) {
    TOwned<TPgSQLRecordSet> recordSet(Create<TPgSQLRecordSet>());
    recordSet->SetConnection(connection_.get());
    recordSet->SetProp(prFetchAll, fetchAll);
    recordSet->SetProp(prFetchRows, 2);
    recordSet->SetSQL(sql);
    return recordSet;
  }
  // Calls each(row, server's text, row number) for the rows of "select o, o::text as ot ..."; the
  // count of rows.
  template <class F>
  int ForEachRow(const String& sql, bool fetchAll, F each) {
    auto recordSet = NewRecordSet(sql, fetchAll);
    recordSet->Open();
    TRecordBuffer buf(recordSet->AllocRecBuf(), &TData::FreeRecBuf);
    int rows = 0;
    recordSet->SetToBegin();
    for (recordSet->GetNextRecord(buf.get()); !recordSet->GetEOF(); recordSet->GetNextRecord(buf.get())) {
      auto* row =
          static_cast<TPgRow*>(TData::ReadObjectRef(buf.get() + recordSet->FindField("o")->DataOffset()));
      EXPECT_NE(row, nullptr);
      if (row == nullptr) break;
      each(row, VarToStr(recordSet->GetFieldAsVariant(recordSet->FindField("ot"), buf.get())), ++rows);
    }
    recordSet->Close();
    return rows;
  }
  // The server's text of a row bound as a parameter of the type.
  String ServerTextOf(TPgRow* row, const String& type) {
    auto select = NewRecordSet("select (:o::" + type + ")::text", true);
    select->GetCommand()->Params()->GetItem(0)->SetDataType(dtObject);
    select->GetCommand()->Params()->GetItem(0)->SetValue(TSharedObject::ToVariant(row));
    select->Open();
    TRecordBuffer back(select->AllocRecBuf(), &TData::FreeRecBuf);
    select->SetToBegin();
    select->GetNextRecord(back.get());
    const String text = VarToStr(select->GetFieldAsVariant(select->Fields().GetItem(0), back.get()));
    select->Close();
    return text;
  }
};

const TFieldDesc* Child(TPgSQLRecordSet& recordSet, const TFieldDesc* parent, const char* name) {
  for (Integer i = 0; i < recordSet.Fields().Count(); ++i) {
    const TFieldDesc* field = recordSet.Fields().GetItem(i);
    if (field->ParentField() == parent && SameText(field->Name(), name)) return field;
  }
  ADD_FAILURE() << "no child field " << name;
  return nullptr;
}

TEST_F(PgRowColumns, TheCacheLaysRowTypesOutFromTheCatalogue) {
  TPgSQLTypes& types = *connection_->GetTypes();
  TPgRowType* person = types.GetRowType(Oid("person"));
  ASSERT_NE(person, nullptr);
  EXPECT_EQ(person->RowTypeOID(), Oid("person"));
  EXPECT_EQ(person->DataType(), dtObject);
  EXPECT_EQ(person->Name(), "public.person");
  struct Expected {
    const char* name;
    Word dataType;
    Word length;
  };
  // Lengths in bytes of the client encoding; 32 bytes or more go out of line.
  const auto tagLength = static_cast<Word>(8 * connection_->BytesPerChar());
  const Word tagType = tagLength >= 32 ? dtAnsiTextRef : dtAnsiText;
  const Expected attributes[] = {
      {"name", dtMemo, 0},      {"born", dtDate, 0},         {"home", dtObject, 0},
      {"score", dtDouble, 0},   {"tag", tagType, tagLength}, {"ok", dtBoolean, 0},
      {"code", dtAnsiText, 38}, {"n", dtInt64, 0},           {"money_left", dtDouble, 12},
  };
  ASSERT_EQ(person->GetAttributeCount(), static_cast<Integer>(std::size(attributes)));
  Integer offset = 0;
  for (Integer i = 0; i < person->GetAttributeCount(); ++i) {
    const TAttribute* a = person->GetAttribute(i);
    SCOPED_TRACE(attributes[i].name);
    EXPECT_EQ(a->GetName(), attributes[i].name);
    EXPECT_EQ(a->DataType(), attributes[i].dataType);
    EXPECT_EQ(a->Length(), attributes[i].length);
    EXPECT_EQ(a->Offset(), offset);
    offset += a->Size();
  }
  EXPECT_EQ(person->BufferSize(), offset + person->GetAttributeCount());
  // The nested type is the cache's own, shared by every row type that holds it.
  TPgRowType* addr = types.GetRowTypeByName("addr");
  ASSERT_NE(addr, nullptr);
  EXPECT_EQ(person->GetAttribute(2)->ObjectType(), addr);
  EXPECT_EQ(addr->GetAttribute(0)->DataType(), dtAnsiTextRef);
  EXPECT_EQ(addr->GetAttribute(0)->Length(), 40 * connection_->BytesPerChar());
  // Asked again: the same layout, no new one.
  EXPECT_EQ(types.GetRowType(Oid("person")), person);
  EXPECT_EQ(types.GetRowTypeByName("public.person"), person);
  // A domain over a composite gives the composite's rows; other types give none.
  TPgType* domainBase = nullptr;
  EXPECT_EQ(types.GetTypeCode(Oid("kept_person"), &domainBase), dtObject);
  EXPECT_EQ(types.GetRowType(domainBase), person);
  EXPECT_EQ(types.GetRowTypeByName("nothing_here"), nullptr);
  EXPECT_EQ(types.GetRowType(types.GetType(Oid("kept_person"))), person);
  EXPECT_EQ(types.GetRowType(types.GetType(Oid("addr"))), addr);
  EXPECT_EQ(types.GetRowType(Oid("kept_person")), person);
}

// Every row of the table in both fetch modes and as text: each row object writes the server's own text of the
// value, and the attribute fields read the values inside it.
TEST_F(PgRowColumns, CompositeColumnsFetchAsRows) {
  const char* sql = "select id, p, p::text as pt, k, k::text as kt from people order by id";
  // Binary rows fetched all at once or in blocks; text rows from a simple query.
  for (const int mode : {0, 1, 2}) {
    const bool fetchAll = mode != 1;
    SCOPED_TRACE(mode == 0 ? "fetch all" : mode == 1 ? "blocks" : "simple query");
    if (!fetchAll) connection_->GetInternalTransaction()->StartTransaction();
    auto recordSet = NewRecordSet(sql, fetchAll);
    recordSet->SetProp(prUnpreparedExecute, mode == 2);
    recordSet->Open();
    EXPECT_EQ(recordSet->Command()->UsesSimpleProtocol(), mode == 2);
    const TFieldDesc* p = recordSet->FindField("p");
    const TFieldDesc* k = recordSet->FindField("k");
    ASSERT_NE(p, nullptr);
    ASSERT_NE(k, nullptr);
    ASSERT_EQ(p->DataType(), dtObject);
    ASSERT_EQ(k->DataType(), dtObject);
    const TFieldDesc* pt = recordSet->FindField("pt");
    const TFieldDesc* kt = recordSet->FindField("kt");
    const TFieldDesc* home = Child(*recordSet, p, "home");
    const TFieldDesc* city = Child(*recordSet, home, "city");
    const TFieldDesc* name = Child(*recordSet, p, "name");
    const TFieldDesc* born = Child(*recordSet, p, "born");
    const TFieldDesc* zip = Child(*recordSet, Child(*recordSet, k, "home"), "zip");
    ASSERT_TRUE(home && city && name && born && zip);
    EXPECT_EQ(city->ActualName(), "p.home.city");
    TRecordBuffer buf(recordSet->AllocRecBuf(), &TData::FreeRecBuf);
    recordSet->SetToBegin();
    std::vector<std::string> cities, names, zips;
    std::vector<std::pair<String, String>> ours;
    int rows = 0;
    for (recordSet->GetNextRecord(buf.get()); !recordSet->GetEOF(); recordSet->GetNextRecord(buf.get())) {
      ++rows;
      for (const auto& [field, text, type] :
           {std::tuple{p, pt, "person"}, std::tuple{k, kt, "kept_person"}}) {
        auto* row = static_cast<TPgRow*>(TData::ReadObjectRef(buf.get() + field->DataOffset()));
        ASSERT_NE(row, nullptr) << rows;
        EXPECT_EQ(recordSet->GetNull(field, buf.get()), recordSet->GetNull(text, buf.get())) << rows;
        if (recordSet->GetNull(text, buf.get())) {
          EXPECT_TRUE(row->GetIsNull()) << rows;
          continue;
        }
        // Our text may quote otherwise than the server: the server reads it back to its own.
        ours.push_back({TSQLInfo::QuoteStringLiteral(row->GetAsString()) + "::" + type + "::text",
                        VarToStr(recordSet->GetFieldAsVariant(text, buf.get()))});
      }
      const auto show = [&](const TFieldDesc* field) -> std::string {
        return recordSet->GetNull(field, buf.get())
                   ? "null"
                   : VarToStr(recordSet->GetFieldAsVariant(field, buf.get()));
      };
      cities.push_back(show(city));
      names.push_back(show(name));
      zips.push_back(show(zip));
      if (rows == 1) {
        EXPECT_EQ(VarToDateTime(recordSet->GetFieldAsVariant(born, buf.get())), EncodeDate(2024, 2, 29));
      }
    }
    EXPECT_EQ(rows, 4);
    EXPECT_EQ(cities, (std::vector<std::string>{WideToAnsi(u"서울"), "null", "null", "null"}));
    EXPECT_EQ(names, (std::vector<std::string>{WideToAnsi(u"홍길동"), "O'Brien (\\x)", "null", "null"}));
    EXPECT_EQ(zips, (std::vector<std::string>{"null", "1", "null", "null"}));
    recordSet->Close();
    if (!fetchAll) connection_->GetInternalTransaction()->Commit();
    EXPECT_EQ(ours.size(), 4u);
    for (const auto& [sql, server] : ours)
      EXPECT_EQ(connection_->SelectValue("select " + sql), server) << sql;
  }
}

// Numeric attributes under the BCD settings: ten-thousandths or a BCD in the row, read through the
// attribute field in both fetch modes.
TEST_F(PgRowColumns, NumericAttributesTakeTheBcdKinds) {
  struct Case {
    Integer prop;
    Word dataType;
  };
  for (const Case& c : {Case{prEnableBCD, dtBcd}, Case{prEnableFMTBCD, dtFmtBcd}}) {
    SCOPED_TRACE(c.dataType);
    auto connection = test::NewTestConnection(test::TestPgServer()->super, database_);
    connection->SetProp(prCompositeObjects, true);
    connection->SetProp(c.prop, true);
    connection->Connect(String());
    TPgRowType* person = connection->GetTypes()->GetRowTypeByName("person");
    ASSERT_NE(person, nullptr);
    EXPECT_EQ(person->GetAttribute(8)->DataType(), c.dataType);
    TOwned<TPgSQLRecordSet> recordSet(Create<TPgSQLRecordSet>());
    recordSet->SetConnection(connection.get());
    recordSet->SetSQL("select p from people where id <= 3 order by id");
    recordSet->Open();
    const TFieldDesc* money = Child(*recordSet, recordSet->FindField("p"), "money_left");
    ASSERT_NE(money, nullptr);
    EXPECT_EQ(money->DataType(), c.dataType);
    TRecordBuffer buf(recordSet->AllocRecBuf(), &TData::FreeRecBuf);
    std::vector<std::string> values;
    recordSet->SetToBegin();
    for (recordSet->GetNextRecord(buf.get()); !recordSet->GetEOF(); recordSet->GetNextRecord(buf.get())) {
      values.push_back(recordSet->GetNull(money, buf.get())
                           ? "null"
                           : VarToStr(recordSet->GetFieldAsVariant(money, buf.get())));
    }
    EXPECT_EQ(values, (std::vector<std::string>{"1234.56", "-0.01", "null"}));
    recordSet->Close();
    connection->Disconnect();
  }
}

// Under UseUnicode the string attributes are UTF-16 and the Korean text arrives whole in both forms.
TEST_F(PgRowColumns, UnicodeSessionsKeepTheTextWide) {
  for (const bool simple : {false, true}) {
    SCOPED_TRACE(simple ? "text rows" : "binary rows");
    auto connection = test::NewTestConnection(test::TestPgServer()->super, database_);
    connection->SetProp(prCompositeObjects, true);
    connection->SetProp(prUseUnicode, true);
    connection->Connect(String());
    TOwned<TPgSQLRecordSet> recordSet(Create<TPgSQLRecordSet>());
    recordSet->SetConnection(connection.get());
    recordSet->SetProp(prUnpreparedExecute, simple);
    recordSet->SetSQL("select p from people where id = 1");
    recordSet->Open();
    const TFieldDesc* p = recordSet->FindField("p");
    const TFieldDesc* name = Child(*recordSet, p, "name");
    const TFieldDesc* street = Child(*recordSet, Child(*recordSet, p, "home"), "street");
    ASSERT_TRUE(name && street);
    EXPECT_EQ(name->DataType(), dtWideMemo);
    EXPECT_EQ(street->DataType(), dtWideTextRef);
    TRecordBuffer buf(recordSet->AllocRecBuf(), &TData::FreeRecBuf);
    recordSet->SetToBegin();
    recordSet->GetNextRecord(buf.get());
    ASSERT_FALSE(recordSet->GetEOF());
    auto* row = static_cast<TPgRow*>(TData::ReadObjectRef(buf.get() + p->DataOffset()));
    EXPECT_EQ(VarToWideStr(row->GetAttributeValue("name", false)), WideString(u"홍길동"));
    EXPECT_EQ(VarToWideStr(recordSet->GetFieldAsVariant(street, buf.get())), WideString(u"중구 \"명동\" 1"));
    recordSet->Close();
    connection->Disconnect();
  }
}

// Date-time attributes kept as objects: a timestamptz keeps its zone, so the server reads the row's
// text back to the same instant under another session zone.
TEST_F(PgRowColumns, ZonedAttributesKeepTheirZone) {
  connection_->SetProp(prPgDateTimeObjects, true);
  connection_->ExecuteSimple(
      "set timezone to 'Asia/Seoul'; create type stamps as (ts timestamptz, plain timestamp, d date); "
      "create table stamped (id int, s stamps); insert into stamped values (1, row('2024-01-01 00:30:00+00', "
      "'2024-02-29 23:59:59.5', '1999-12-31')), (2, row(null, null, null))");
  TPgRowType* stamps = connection_->GetTypes()->GetRowTypeByName("stamps");
  ASSERT_NE(stamps, nullptr);
  EXPECT_EQ(stamps->GetAttribute(0)->DataType(), dtPgTimeStamp);
  auto recordSet = NewRecordSet("select s, s::text as st from stamped order by id", true);
  recordSet->Open();
  TRecordBuffer buf(recordSet->AllocRecBuf(), &TData::FreeRecBuf);
  std::vector<std::pair<String, String>> ours;
  recordSet->SetToBegin();
  for (recordSet->GetNextRecord(buf.get()); !recordSet->GetEOF(); recordSet->GetNextRecord(buf.get())) {
    const TFieldDesc* field = recordSet->Fields().GetItem(0);
    auto* row = static_cast<TPgRow*>(TData::ReadObjectRef(buf.get() + field->DataOffset()));
    ASSERT_NE(row, nullptr);
    // The attribute's own object knows its zone, as a timestamptz field's does.
    EXPECT_TRUE(static_cast<TPgTimeStamp*>(row->GetAttributeObject("ts", dtPgTimeStamp))->HasTimeZone());
    ours.push_back(
        {row->GetAsString(), VarToStr(recordSet->GetFieldAsVariant(recordSet->FindField("st"), buf.get()))});
  }
  recordSet->Close();
  ASSERT_EQ(ours.size(), 2u);
  for (const auto& [text, server] : ours) {
    EXPECT_EQ(connection_->SelectValue("select " + TSQLInfo::QuoteStringLiteral(text) + "::stamps::text"),
              server)
        << text;
  }
}

// Attributes kept as text whose binary form is not their text (a uuid, bits, a box and an
// interval as text): read from a binary row and written into one as the server's own values.
TEST_F(PgRowColumns, TextKeptAttributesTravelInTheirBinaryForms) {
  connection_->SetProp(prIntervalAsText, true);
  connection_->ExecuteSimple(
      "create type odd as (id uuid, flags bit(4), vb varbit, b box, span interval); create table odds (n "
      "int, "
      "o odd); insert into odds values (1, row('a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11', b'1010', "
      "b'110011001', box '(1,2),(3,4.5)', interval '1 year 2 mons -3 days 04:05:06.5')), (2, row(null, "
      "b'0000', b'', null, interval '0'))");
  const int rows = ForEachRow("select o, o::text as ot from odds order by n", true,
                              [&](TPgRow* row, const String& server, int number) {
                                if (number == 1) {
                                  EXPECT_EQ(VarToStr(row->GetAttributeValue("id", false)),
                                            "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11");
                                  EXPECT_EQ(VarToStr(row->GetAttributeValue("vb", false)), "110011001");
                                  // A box is written as the box object writes it, inside its own parentheses.
                                  EXPECT_EQ(VarToStr(row->GetAttributeValue("b", false)), "((3,4.5),(1,2))");
                                }
                                // Written into a binary row parameter, the server reads the values it sent.
                                EXPECT_EQ(ServerTextOf(row, "odd"), server) << number;
                              });
  EXPECT_EQ(rows, 2);
}

// Attributes of types the row keeps as their text (arrays, network addresses, jsonb, ranges, a
// domain over an integer, an enum): the row column comes as text, so each keeps the server's text.
TEST_F(PgRowColumns, AttributesOfOtherTypesKeepTheServerText) {
  connection_->SetProp(prDomainBaseTypes, false);
  connection_->ExecuteSimple(
      "create domain small_count as int4; create type mood as enum ('sad', 'ok'); "
      "create type misc as (a int4[], i inet, j jsonb, r int4range, c small_count, m mood, t text, "
      "x xml); create table miscs (n int, o misc); insert into miscs values (1, row('{1,2,NULL}', "
      "'10.1.2.3/8', '{\"k\": [1, \"x\"]}', '[1,5)', 42, 'ok', 'plain', '<a>x</a>')), (2, row(null, null, "
      "null, null, null, null, null, null)); "
      // Types the row reads in binary.
      "create type misc2 as (j jsonb, b bytea, cash money, num numeric(9,3), ch char(3), o oid, f4 float4, "
      "s int2); create table misc2s (n int, o misc2); insert into misc2s values (1, row('{\"a\": 1}', "
      "'\\x00ff41', 12.34, -123456.789, 'ab', 4000000000, 1.5, -7)), (2, row(null, null, null, null, null, "
      "null, null, null))");
  for (const char* type : {"misc", "misc2"}) {
    for (const bool fetchAll : {true, false}) {
      SCOPED_TRACE(String(type) + (fetchAll ? " all" : " blocks"));
      if (!fetchAll) connection_->GetInternalTransaction()->StartTransaction();
      const int rows = ForEachRow(
          String("select o, o::text as ot from ") + type + "s order by n", fetchAll,
          [&](TPgRow* row, const String& server, int) {
            EXPECT_EQ(connection_->SelectValue("select " + TSQLInfo::QuoteStringLiteral(row->GetAsString()) +
                                               "::" + type + "::text"),
                      server);
            // Bound as a parameter it reaches the server as the values it sent.
            EXPECT_EQ(ServerTextOf(row, type), server);
          });
      EXPECT_EQ(rows, 2);
      if (!fetchAll) connection_->GetInternalTransaction()->Commit();
    }
  }
  EXPECT_FALSE(connection_->GetTypes()->GetRowTypeByName("misc")->HasBinaryForm());
  EXPECT_TRUE(connection_->GetTypes()->GetRowTypeByName("misc2")->HasBinaryForm());
}

// A PostGIS geometry attribute kept as its hex text is read from and written into a binary row
// as the geometry's own bytes.
TEST_F(PgRowColumns, GeometryAttributesKeptAsHex) {
  connection_->ExecuteSimple(
      "create extension postgis; create type placed as (name text, g geometry); create table places (n int, "
      "o placed); insert into places values (1, row('a', 'SRID=4326;POINT(1 2)')), (2, row('b', null))");
  const int rows = ForEachRow("select o, o::text as ot from places order by n", true,
                              [&](TPgRow* row, const String& server, int number) {
                                if (number == 1) {
                                  EXPECT_EQ(VarToStr(row->GetAttributeValue("g", false)),
                                            "0101000020E6100000000000000000F03F0000000000000040");
                                }
                                EXPECT_EQ(ServerTextOf(row, "placed"), server) << number;
                              });
  EXPECT_EQ(rows, 2);
}

// Rows as parameters: bound in binary to a prepared statement and inlined into a simple one, as
// a row object and as composite text; the server reads each as the value it came from.
TEST_F(PgRowColumns, RowParametersReachTheServer) {
  TPgRowType* person = connection_->GetTypes()->GetRowType(Oid("person"));
  ASSERT_NE(person, nullptr);
  const String source = connection_->SelectValue("select p::text from people where id = 1");
  auto row = MakeOwned<TPgRow>(person);
  row->SetAsString(source);
  const std::vector<Variant> values = {TSharedObject::ToVariant(row.get()), Variant(source)};
  // A select is prepared and binds its parameters; an insert of short values is inlined.
  for (const auto& [value, type] : {std::pair{values[0], "person"}, std::pair{values[1], "person"},
                                    std::pair{values[1], "kept_person"}}) {
    auto select = NewRecordSet(String("select (:p::") + type + ")::text", true);
    select->GetCommand()->Params()->GetItem(0)->SetDataType(dtObject);
    select->GetCommand()->Params()->GetItem(0)->SetValue(value);
    select->Open();
    TRecordBuffer buf(select->AllocRecBuf(), &TData::FreeRecBuf);
    select->SetToBegin();
    select->GetNextRecord(buf.get());
    EXPECT_EQ(VarToStr(select->GetFieldAsVariant(select->Fields().GetItem(0), buf.get())), source);
    select->Close();
  }
  TOwned<TPgSQLCommand> insert(Create<TPgSQLCommand>());
  insert->SetConnection(connection_.get());
  insert->SetSQL("insert into people (id, p) values (:id, :p)");
  Integer id = 10;
  for (const Variant& value : values) {
    insert->Params()->GetItem(0)->SetDataType(dtInt32);
    insert->Params()->GetItem(0)->SetValue(Variant(id));
    insert->Params()->GetItem(1)->SetDataType(dtObject);
    insert->Params()->GetItem(1)->SetValue(value);
    insert->Execute();
    EXPECT_EQ(connection_->SelectValue("select p::text from people where id = " + IntToStr(id)), source);
    ++id;
  }
}

// A row returned into output parameters, from either wire form: a row parameter takes a row of
// the column's type whose text is the server's, nested row and Korean text included, and a text
// parameter takes the server's text of it; a null row is a null parameter.
TEST_F(PgRowColumns, ReturnedRowsFillOutputParametersInBothForms) {
  for (const Byte mode : {kPgExecuteSimple, kPgExecuteExtended}) {
    for (const Integer id : {1, 2, 4}) {
      SCOPED_TRACE(std::to_string(mode) + " row " + std::to_string(id));
      const String where = " from people where id = " + IntToStr(id);
      const String source = connection_->SelectValue("select p::text" + where);
      TOwned<TPgSQLCommand> command(Create<TPgSQLCommand>());
      command->SetConnection(connection_.get());
      command->SetProp(prExecuteMode, mode);
      command->SetSQL("select p, p, k" + where);
      const Word types[] = {dtObject, dtAnsiText, dtObject};
      for (const Word type : types) {
        TParamDesc* param = command->AddParam();
        param->SetName("o" + IntToStr(command->Params()->Count()));
        param->SetDataType(type);
        param->SetParamType(ptOutput);
      }
      command->Execute();
      TParamDesc* asRow = command->Params()->GetItem(0);
      TParamDesc* asText = command->Params()->GetItem(1);
      if (id == 4) {
        EXPECT_TRUE(asRow->GetNull());
        EXPECT_TRUE(asText->GetNull());
        continue;
      }
      auto* row = dynamic_cast<TPgRow*>(asRow->GetObject());
      ASSERT_NE(row, nullptr);
      // The server's text read into a row writes itself as the returned row does.
      auto expected = MakeOwned<TPgRow>(row->RowType());
      expected->SetAsString(source);
      const String shown = expected->GetAsString();
      EXPECT_EQ(row->GetAsString(), shown);
      EXPECT_EQ(VarToStr(asText->GetValue()), shown);
      if (id == 1) {
        EXPECT_EQ(VarToStr(row->GetAttributeValue("name", false)), WideToAnsi(u"홍길동"));
        EXPECT_EQ(VarToStr(row->GetAttributeValue("home.city", false)), WideToAnsi(u"서울"));
        EXPECT_TRUE(command->Params()->GetItem(2)->GetNull());
      } else {
        auto* kept = dynamic_cast<TPgRow*>(command->Params()->GetItem(2)->GetObject());
        ASSERT_NE(kept, nullptr);
        auto keptExpected = MakeOwned<TPgRow>(kept->RowType());
        keptExpected->SetAsString(connection_->SelectValue("select k::text" + where));
        EXPECT_EQ(kept->GetAsString(), keptExpected->GetAsString());
      }
      // The row outlives the command that read it.
      row->AddRef();
      command.reset();
      EXPECT_EQ(row->GetAsString(), shown);
      ReleaseShared(row);
    }
  }
}

}  // namespace
}  // namespace halvoy
