// The connection component's direct statements through a stand-in SQL component, its metadata
// lists through a stand-in metadata dataset, its connection-string callbacks and the stored form
// of its password.
#include <gtest/gtest.h>

#include <map>

#include "Common/CommonConsts.h"
#include "Common/components/DAOptions.h"
#include "Common/components/DAParams.h"
#include "Common/vio/DalVioOptions.h"
#include "platform/rtl/StringList.h"
#include "tests/Common/components/ConnectionFixture.h"
#include "tests/Common/dataset/DataSetFixture.h"
#include "tests/support/RaisedMessage.h"

namespace halvoy {
namespace {

using test::RaisedMessage;
using test::TFakeDAConnection;
using Calls = std::vector<std::string>;

// Stands in for the SQL component: ":name" in the text makes an input parameter, "?name" the
// result parameter; "CALL" texts come from stored procedure calls of three parameters.
class TFakeInternalSQL : public TComponent, public IDAInternalSQL {
 public:
  TFakeInternalSQL() : TComponent(nullptr) {}
  void SetDebug(bool value) override { debug = value; }
  TFieldTypeMapClass GetFieldTypeMapClass() const override { return FieldTypeMapClassOf<TDAFieldTypeMap>(); }
  // Rebuilds the parameter list from the text, so values set for an earlier statement are gone
  // once a new text arrives.
  void SetSQLText(const String& text) override {
    sql = text;
    // An empty text is stored but leaves the parameters of the text before it in place.
    if (text.empty()) return;
    params.Clear();
    for (std::size_t at = 0; at < text.size(); ++at) {
      // Each marker starts a name that runs over letters and digits. In "select :A ?R" the colon
      // stands at 7 and the scan ends at 9, so the name is the 9 - 7 - 1 = 1 character "A", an
      // input; "?R" gives the result parameter R.
      if (text[at] != ':' && text[at] != '?') continue;
      std::size_t end = at + 1;
      while (end < text.size() && std::isalnum(static_cast<unsigned char>(text[end]))) ++end;
      params.CreateParam(ftUnknown, text.substr(at + 1, end - at - 1), text[at] == '?' ? ptResult : ptInput);
    }
  }
  TDAParams* Params() override { return &params; }
  // RESULT stands second on purpose: values given by position have to step over it, so the second
  // value must land in B and not in RESULT.
  void PrepareStoredProcCall(const String& name) override {
    sql = "CALL " + name;
    params.Clear();
    params.CreateParam(ftInteger, "A", ptInput);
    params.CreateParam(ftInteger, "RESULT", ptResult);
    params.CreateParam(ftInteger, "B", ptInput);
    params.CreateParam(ftInteger, "C", ptInput);
  }
  // Logs the statement with each parameter as name=value/data type/parameter type. An unbound
  // parameter shows "-", while a bound one holding Null shows nothing between "=" and "/", which
  // lets the tests tell "not given" from "given as Null".
  void Execute() override {
    std::string line = "Execute " + sql;
    for (Integer i = 0; i < params.Count(); ++i) {
      TParam* p = params.Items(i);
      line += " " + p->Name() + "=" + (p->Bound() ? VarToStr(p->Value()) : "-") + "/" +
              std::to_string(p->DataType()) + "/" + std::to_string(p->ParamType());
      // Set after the parameter has been written to the line, so the log shows what the connection
      // sent and the caller still gets "done" as the answer.
      if (p->ParamType() == ptResult) params.Items(i)->SetValue(String("done"));
    }
    executed.push_back(line);
  }

  TDAParams params;
  String sql;
  bool debug = false;
  Calls executed;
};

// Stands in for the metadata dataset: each kind serves the rows given for it, narrowed by the
// restriction TABLE_NAME / Table_Name and by the constraint filters the connection sets.
class TFakeMetaData : public TMemDataSet, public IDAMetaData {
 public:
  // The column layout and the rows of one metadata kind. TABLE_NAME has to be the first column
  // wherever a table restriction is used, because InternalOpen compares that restriction with
  // row[0].
  struct Table {
    std::vector<test::FieldSpec> fields;
    test::TRows rows;
  };
  explicit TFakeMetaData(std::map<std::string, Table>* tables, Calls* log)
      : TMemDataSet(nullptr), tables_(tables), log_(log) {}

  void SetMetaDataKind(const String& kind) override { kind_ = kind; }
  TStrings* Restrictions() override { return &restrictions_; }
  void SetFilterText(const String& value) override { filter_ = value; }
  void SetFiltered(bool value) override { filtered_ = value; }

 protected:
  // Logs the request, picks the rows that pass the restriction and the filter, puts them in the
  // record set and only then lets the base class open over it.
  void InternalOpen() override {
    std::string line = "open " + kind_;
    for (Integer i = 0; i < restrictions_.Count(); ++i) line += " " + restrictions_.Strings(i);
    if (filtered_) line += " [" + filter_ + "]";
    log_->push_back(line);
    // A kind the test has not put into Tables makes at() throw, so a request for an unexpected
    // list fails the test instead of giving an empty one.
    const Table& table = tables_->at(kind_);
    test::TRows rows;
    for (const auto& row : table.rows) {
      const String wanted = restrictions_.Values("TABLE_NAME");
      // Without a table restriction, rows of every table stay in, as the table list needs.
      if (!wanted.empty() && VarToStr(row[0]) != wanted) continue;
      if (filtered_ && !MatchesFilter(row)) continue;
      rows.push_back(row);
    }
    // One store for every open: it is filled anew each time.
    auto* store = static_cast<test::TTestRecordSet*>(Data());
    // SetData is called only for the first open; later opens change the layout and rows of the
    // record set already attached.
    const bool fresh = store == nullptr;
    if (fresh) store = Create<test::TTestRecordSet>();
    store->specs = table.fields;
    store->fill = test::FillRows(rows);
    if (fresh) SetData(store);
    TMemDataSet::InternalOpen();
  }

 private:
  // A row passes when one of its values stands quoted in the filter.
  bool MatchesFilter(const std::vector<Variant>& row) const {
    // Column names in the filter are ignored: any column may match. With CONSTRAINT_TYPE =
    // "PRIMARY KEY" the row holding the text PRIMARY KEY passes and the CHECK row does not. Both
    // quote signs are tried because the two constraint requests quote differently.
    for (const Variant& value : row) {
      const String text = VarToStr(value);
      // An empty value is skipped, or it would match a filter that holds an empty pair of quotes.
      if (!text.empty() && (filter_.find('"' + text + '"') != String::npos ||
                            filter_.find('\'' + text + '\'') != String::npos))
        return true;
    }
    return false;
  }

  std::map<std::string, Table>* tables_;
  Calls* log_;
  String kind_;
  TStringList restrictions_;
  String filter_;
  bool filtered_ = false;
};

class TStatementConnection : public TFakeDAConnection {
 public:
  using TFakeDAConnection::TFakeDAConnection;
  // The cast holds because CreateSQL makes no other type; change both together.
  TFakeInternalSQL* Sql() { return static_cast<TFakeInternalSQL*>(EnsureInternalSQL()); }
  String CurrentSchema;
  std::map<std::string, TFakeMetaData::Table> Tables;
  Calls MetaLog;
  String GetCurrentSchema() override { return CurrentSchema; }

 protected:
  TOwned<TComponent> CreateSQL() override { return MakeOwned<TFakeInternalSQL>(); }
  // The dataset keeps plain pointers to Tables and MetaLog, so rows a test adds later are seen at
  // the next open.
  TOwned<TDataSet> CreateMetaData() override { return MakeOwned<TFakeMetaData>(&Tables, &MetaLog); }
};

class ConnectionStatements : public ::testing::Test {
 protected:
  // GoogleTest builds the fixture anew for each test, so logs, parameters and settings do not
  // carry over from one test to the next.
  TOwned<TStatementConnection> connection_ = MakeOwned<TStatementConnection>(nullptr);
};

// ---- Direct statements -------------------------------------------------------------------------

TEST_F(ConnectionStatements, ExecSQLGivesValuesInOrderAndAnswersTheResult) {
  // Set before this test first asks for the SQL component, so the flag has to be there whenever
  // that component is made.
  connection_->SetDebug(true);
  EXPECT_TRUE(connection_->Sql()->debug);
  // Fewer values than parameters: the rest keep what they had.
  EXPECT_TRUE(VarIsNull(connection_->ExecSQL("update t set a = :A where b = :B", {Variant(short{7})})));
  // More values than parameters: the extra ones are ignored.
  connection_->ExecSQL("update t set a = :A", {Variant(2.5), Variant(String("x")), Variant(3)});
  // The result parameter, given no value, becomes text and answers.
  EXPECT_EQ(VarToStr(connection_->ExecSQL("select :A ?R", {Variant(String("y"))})), "done");
  // In the first line A=7/3/3 shows that a given value sets the data type to 3 (integer) and
  // changes the parameter type from 1 (input) to 3, while B keeps the 0 and 1 it was created with.
  // In the last line R has data type 1 (text) and parameter type 4 (result).
  EXPECT_EQ(connection_->Sql()->executed,
            (Calls{"Execute update t set a = :A where b = :B A=7/3/3 B=/0/1",
                   "Execute update t set a = :A A=2.5/6/3", "Execute select :A ?R A=y/1/3 R=/1/4"}));
}

TEST_F(ConnectionStatements, ExecSQLExTakesNameValuePairs) {
  // A lone Null stands for "no pairs": the statement runs and A stays as created. With no result
  // parameter the answer here is Empty, whereas ExecSQL answers Null.
  EXPECT_TRUE(VarIsEmpty(connection_->ExecSQLEx("delete from t where a = :A", {Null()})));
  EXPECT_TRUE(
      VarIsEmpty(connection_->ExecSQLEx("delete from t where a = :A", {Variant(String("A")), Variant(4)})));
  EXPECT_EQ(connection_->Sql()->executed, (Calls{"Execute delete from t where a = :A A=/0/1",
                                                 "Execute delete from t where a = :A A=4/3/3"}));
  // The three refused shapes are a name that is not text, a name without a value, and an odd count
  // whose last element is Null. Null is accepted only when it is the single element.
  for (const std::vector<Variant>& bad :
       {std::vector<Variant>{Variant(1), Variant(2)}, std::vector<Variant>{Variant(String("A"))},
        std::vector<Variant>{Variant(String("A")), Variant(1), Null()}}) {
    EXPECT_EQ(RaisedMessage<Exception>([&] { connection_->ExecSQLEx("select 1", bad); }),
              SInvalidParamsArray);
  }
  // Still the two statements from above: a bad array is refused before anything is executed.
  EXPECT_EQ(connection_->Sql()->executed.size(), 2u);
}

TEST_F(ConnectionStatements, ExecProcSkipsTheResultAndLeavesUngivenInputsToTheServer) {
  // Two values for three inputs: 1 goes to A, 2 steps over RESULT to B, and C stays unbound.
  EXPECT_EQ(VarToStr(connection_->ExecProc("add_visit", {Variant(1), Variant(2)})), "done");
  EXPECT_EQ(VarToStr(connection_->ExecProcEx("add_visit", {Variant(String("C")), Variant(9)})), "done");
  // Unlike ExecSQL, a procedure call leaves given inputs at parameter type 1, and RESULT keeps its
  // declared integer type 3 instead of becoming text. In the second call only C is named, so A and
  // B show "-".
  EXPECT_EQ(connection_->Sql()->executed,
            (Calls{"Execute CALL add_visit A=1/3/1 RESULT=/3/4 B=2/3/1 C=-/3/1",
                   "Execute CALL add_visit A=-/3/1 RESULT=/3/4 B=-/3/1 C=9/3/1"}));
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { connection_->ExecProc("", {}); }), SStoredProcNameNotDefined);
}

// ---- Metadata lists ----------------------------------------------------------------------------

TEST_F(ConnectionStatements, TableNamesArePrefixedAndQuotedWhereNeeded) {
  // The rows cover a table in the current schema, a schema name with a blank, and a table name
  // with a blank. Only the first has a catalog.
  connection_->Tables["tables"] = {
      {{"TABLE_NAME", dtAnsiText, 30}, {"TABLE_SCHEMA", dtAnsiText, 30}, {"TABLE_CATALOG", dtAnsiText, 30}},
      {{String("patients"), String("public"), String("clinic")},
       {String("orders"), String("Sales Data"), String("")},
       {String("visit log"), String("audit"), String("")}}};
  connection_->CurrentSchema = "Public";  // named with a capital: still the server's "public"
  TStringList list;
  // Has to be gone after the call: the list is replaced, not added to.
  list.Add("stale");
  connection_->GetTableNames(&list);
  // "patients" has no prefix because its schema is the current one, and its catalog is left out
  // too. Quotes go around only the part with the blank, not around the whole name.
  EXPECT_EQ(list.Text(), "patients\r\n\"Sales Data\".orders\r\naudit.\"visit log\"\r\n");
  // With both flags true, even the current schema and the catalog are written; an empty catalog
  // adds no leading dot.
  connection_->GetTableNames(&list, true, true);
  EXPECT_EQ(list.Text(), "clinic.public.patients\r\n\"Sales Data\".orders\r\naudit.\"visit log\"\r\n");
  // The second request no longer carries SCOPE=LOCAL, so restrictions from one list do not leak
  // into the next.
  EXPECT_EQ(connection_->MetaLog, (Calls{"open tables SCOPE=LOCAL", "open tables TABLE_TYPE=TABLE"}));
  // The list connected the connection for its work and gave the use back.
  EXPECT_TRUE(connection_->Connected());
  EXPECT_EQ(connection_->UseCount(), 0);
}

TEST_F(ConnectionStatements, FieldAndKeyFieldNames) {
  // The row of table "other" must be dropped by the table restriction, which shows that the name
  // passed to GetFieldNames reaches the request.
  connection_->Tables["columns"] = {{{"TABLE_NAME", dtAnsiText, 30}, {"COLUMN_NAME", dtAnsiText, 30}},
                                    {{String("visits"), String("ID")},
                                     {String("visits"), String("chart no")},
                                     {String("other"), String("X")}}};
  // One column layout for both constraint lists, as a reopened metadata dataset keeps its fields.
  const std::vector<test::FieldSpec> constraintFields = {{"TABLE_NAME", dtAnsiText, 30},
                                                         {"CONSTRAINT_NAME", dtAnsiText, 30},
                                                         {"CONSTRAINT_TYPE", dtAnsiText, 30},
                                                         {"COLUMN_NAME", dtAnsiText, 30}};
  // Only "visits" has a primary key. "plain" has a CHECK constraint, so it has rows in both lists
  // and can be left out only by the filter on the constraint type.
  connection_->Tables["Constraints"] = {
      constraintFields,
      {{String("visits"), String("pk_visits"), String("PRIMARY KEY"), String("")},
       {String("plain"), String("ck_plain"), String("CHECK"), String("")}}};
  connection_->Tables["ConstraintColumns"] = {
      constraintFields,
      {{String("visits"), String("pk_visits"), String(""), String("id")},
       {String("visits"), String("pk_visits"), String(""), String("day")},
       {String("plain"), String("ck_plain"), String(""), String("z")}}};
  TStringList list;
  connection_->GetFieldNames("visits", &list);
  EXPECT_EQ(list.Text(), "ID\r\n\"chart no\"\r\n");
  // Takes two requests: the first finds the name of the primary key, pk_visits, and the second
  // lists the columns of that constraint. The order id, day is the order of the rows.
  connection_->GetKeyFieldNames("visits", &list);
  EXPECT_EQ(list.Text(), "id\r\nday\r\n");
  connection_->GetKeyFieldNames("plain", &list);  // no primary key
  EXPECT_EQ(list.Count(), 0);
  // Entry 0 is the "columns" request made by GetFieldNames, so the two key requests stand at 1 and
  // 2.
  EXPECT_EQ(connection_->MetaLog[1],
            "open Constraints SCOPE=LOCAL Table_Name=visits [CONSTRAINT_TYPE = \"PRIMARY KEY\"]");
  EXPECT_EQ(connection_->MetaLog[2],
            "open ConstraintColumns SCOPE=LOCAL Table_Name=visits [CONSTRAINT_NAME = 'pk_visits']");
}

TEST_F(ConnectionStatements, AFailedListLeavesNoUseAndNoUpdateOpen) {
  // A strictly looked-up column is missing.
  connection_->Tables["columns"] = {{{"TABLE_NAME", dtAnsiText, 30}}, {{String("visits")}}};
  // Makes the list's count of open updates readable here, so that a BeginUpdate without its
  // EndUpdate would show as a count above 0.
  struct TCountedList : TStringList {
    using TStringList::UpdateCount;
  } list;
  list.Add("stale");
  EXPECT_EQ(RaisedMessage<Exception>([&] { connection_->GetFieldNames("visits", &list); }),
            "Field 'COLUMN_NAME' not found");
  // The list is emptied before the rows are read, so after a failure it holds neither the old
  // names nor part of the new ones.
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.UpdateCount(), 0);
  EXPECT_EQ(connection_->UseCount(), 0);
}

// ---- Connection-string callbacks and the stored password ---------------------------------------

TEST_F(ConnectionStatements, ConnectionStringParametersReachTheSettings) {
  // Each value differs from its default (True, False, 100, False), so a pair that did not reach
  // its setting would show.
  connection_->SetConnectString("Login Prompt=False;Pooling=True;Max Pool Size=7;Validate Connection=True");
  EXPECT_FALSE(connection_->LoginPrompt());
  EXPECT_TRUE(connection_->Pooling());
  EXPECT_EQ(connection_->PoolingOptions()->MaxPoolSize(), 7);
  EXPECT_TRUE(connection_->PoolingOptions()->Validate());
  EXPECT_EQ(VarToInteger(connection_->GetConnectionStringParam(cpMaxPoolSize)), 7);
  // Without transport option objects the transport codes are unknown too.
  for (Integer code = prUseHttp; code <= prSSLCipher; ++code) {
    // Checks reading and writing apart, since the two callbacks look the code up separately.
    EXPECT_EQ(RaisedMessage<Exception>([&] { connection_->GetConnectionStringParam(code); }),
              SUnknownConnectionParam)
        << code;
    EXPECT_EQ(RaisedMessage<Exception>([&] { connection_->SetConnectionStringParam(code, 1); }),
              SUnknownConnectionParam)
        << code;
  }
  // One past -7, the code of Validate Connection.
  EXPECT_EQ(RaisedMessage<Exception>([&] { connection_->SetConnectionStringParam(-8, 1); }),
            SUnknownConnectionParam);
}

// A provider's vocabulary for the transport codes, over the login and pooling parameters.
class TTransportStringBuilder : public TDalConnectionStringBuilder {
  HALVOY_CLASS(TTransportStringBuilder, TDalConnectionStringBuilder)
 public:
  using TDalConnectionStringBuilder::TDalConnectionStringBuilder;

 protected:
  // AddParam takes the group, the name, other spellings, the value type, the code and the default.
  // Within a group, the order of these calls is the order in which the parameters are written.
  void InitParams() override {
    // Comes first so that the login and pooling parameters of group 1 are there as well; without
    // it "Login Prompt" would be an unknown name.
    TDalConnectionStringBuilder::InitParams();
    AddParam(2, "SSL CA Cert", {}, varString, prSSLCA, "");
    AddParam(2, "SSL Cert", {}, varString, prSSLCert, "");
    AddParam(2, "SSL Cipher List", {}, varString, prSSLCipher, "");
    AddParam(2, "SSL Key", {}, varString, prSSLKey, "");
    AddParam(2, "Use Http", {"UseHttp"}, varBoolean, prUseHttp, false);
    AddParam(2, "Http Url", {}, varString, prHttpUrl, "");
    AddParam(2, "Http User Name", {}, varString, prHttpUsername, "");
    AddParam(2, "Http Password", {}, varString, prHttpPassword, "");
    AddParam(2, "Http Trust Server Certificate", {}, varBoolean, prHttpTrustServerCertificate, false);
    AddParam(2, "Proxy Host Name", {}, varString, prProxyHostname, "");
    AddParam(2, "Proxy Port", {}, varInteger, prProxyPort, 0);
    AddParam(2, "Proxy User Name", {}, varString, prProxyUsername, "");
    AddParam(2, "Proxy Password", {}, varString, prProxyPassword, "");
    AddParam(2, "Proxy Socks Version", {}, varInteger, prProxySocksVersion, 0);
    // The one default here that is true, so only "Proxy Resolve DNS=False" is ever written out.
    AddParam(2, "Proxy Resolve DNS", {}, varBoolean, prProxyResolveDNS, true);
  }
};
HALVOY_CLASS_IMPL_META(TTransportStringBuilder, TDalConnectionStringBuilder,
                       TConnectionStringBuilderMetaOf<TTransportStringBuilder>)

// A descendant with secure-transport options, so the HTTP and proxy options exist too.
class TTransportConnection : public TFakeDAConnection {
 public:
  using TFakeDAConnection::TFakeDAConnection;

 protected:
  TOwned<TDAConnectionSSLOptions> CreateSSLOptions() override {
    return MakeOwned<TDAConnectionSSLOptions>(this);
  }
  // Binds the builder to this connection's own two callbacks, so each pair of a text ends in
  // SetConnectionStringParam and each written value comes from GetConnectionStringParam.
  TOwned<TConnectionStringBuilder> CreateConnectStringBuilder() override {
    return MakeOwned<TTransportStringBuilder>(
        MakeMethod<&TTransportConnection::GetConnectionStringParam>(this),
        MakeMethod<&TTransportConnection::SetConnectionStringParam>(this));
  }
};

TEST(ConnectionTransportParams, ReadWrittenAndPassedToTheServer) {
  auto connection = MakeOwned<TTransportConnection>(nullptr);
  ASSERT_NE(connection->SSLOptions(), nullptr);
  // One proxy object is reached in two ways, so a setting made through either is seen through
  // both.
  EXPECT_EQ(connection->HttpOptions()->ProxyOptions(), connection->ProxyOptions());
  // Names the parameters in the order InitParams adds them, each with a value other than its
  // default. Both are needed for the comparison with ConnectString() below, which leaves defaults
  // out and keeps its own order.
  const String text =
      "SSL CA Cert=ca.pem;SSL Cert=c.pem;SSL Cipher List=HIGH;SSL Key=k.pem;"
      "Use Http=True;Http Url=http://t/;Http User Name=hu;Http Password=hp;"
      "Http Trust Server Certificate=True;Proxy Host Name=px;Proxy Port=1080;Proxy User Name=pu;"
      "Proxy Password=pp;Proxy Socks Version=2;Proxy Resolve DNS=False;Login Prompt=False";
  connection->SetConnectString(text);
  EXPECT_EQ(connection->SSLOptions()->CA(), "ca.pem");
  EXPECT_EQ(connection->SSLOptions()->Cipher(), "HIGH");
  EXPECT_TRUE(connection->HttpOptions()->Enabled());
  EXPECT_EQ(connection->HttpOptions()->Url(), "http://t/");
  EXPECT_TRUE(connection->HttpOptions()->TrustServerCertificate());
  EXPECT_EQ(connection->ProxyOptions()->Port(), 1080);
  EXPECT_EQ(connection->ProxyOptions()->SocksVersion(), svSocks5);
  EXPECT_FALSE(connection->ProxyOptions()->ResolveDNS());
  EXPECT_EQ(connection->ConnectString(), text);  // the provider's group is written first
  // The types matter, not just the values: the builder raises when a boolean parameter is handed
  // back as an integer.
  EXPECT_EQ(VarType(connection->GetConnectionStringParam(prProxyPort)), varInteger);
  EXPECT_EQ(VarType(connection->GetConnectionStringParam(prUseHttp)), varBoolean);

  // Code 61 is no transport parameter; a SOCKS version the transport does not know is refused,
  // and a failed text leaves the previous settings.
  EXPECT_EQ(RaisedMessage<Exception>([&] { connection->GetConnectionStringParam(61); }),
            SUnknownConnectionParam);
  EXPECT_EQ(RaisedMessage<Exception>([&] { connection->SetConnectionStringParam(prProxySocksVersion, 3); }),
            SInvalidSocksVersion);
  EXPECT_EQ(RaisedMessage<Exception>([&] { connection->SetConnectionStringParam(prProxySocksVersion, -1); }),
            SInvalidSocksVersion);
  EXPECT_EQ(connection->ProxyOptions()->SocksVersion(), svSocks5);
  // The port is refused while the text is being applied, so the whole earlier text has to be put
  // back, not only the port.
  EXPECT_THROW(connection->SetConnectString("Proxy Port=abc"), Exception);
  EXPECT_EQ(connection->ConnectString(), text);

  // The server connection receives them on connect.
  connection->Connect();
  Variant value;
  // Fake() reads the server connection, so these checks have to come after Connect().
  ASSERT_TRUE(connection->Fake()->GetProp(prProxyHostname, value));
  EXPECT_EQ(VarToStr(value), "px");
  ASSERT_TRUE(connection->Fake()->GetProp(prSSLKey, value));
  EXPECT_EQ(VarToStr(value), "k.pem");
  ASSERT_TRUE(connection->Fake()->GetProp(prProxySocksVersion, value));
  EXPECT_EQ(VarToInteger(value), svSocks5);
  ASSERT_TRUE(connection->Fake()->GetProp(prUseHttp, value));
  EXPECT_TRUE(VarToBoolean(value));
  // The secure-transport options need the connection closed.
  EXPECT_THROW(connection->SetConnectionStringParam(prSSLCA, "other.pem"), Exception);
  connection->Disconnect();
}

TEST_F(ConnectionStatements, TheStoredPasswordForm) {
  struct Case {
    const char* password;
    const char* stored;
  };
  // The stored form is each UTF-16 unit, low byte first, with all bits inverted, in hexadecimal.
  // "a" is 61 00 and becomes 9E FF; U+D55C is 5C D5 and becomes A3 2A. The two bytes of that
  // character in the password therefore make one unit of four digits.
  const Case cases[] = {{"", ""}, {"abc", "9EFF9DFF9CFF"}, {"\xC7\xD1", "A32A"}};  // "한" is U+D55C
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    connection_->SetPassword(c.password);
    EXPECT_EQ(connection_->EncryptedPassword(), c.stored);
    // Puts another password in between, so the comparison below can succeed only if the stored
    // form was really read.
    connection_->SetPassword("other");
    connection_->SetEncryptedPassword(c.stored);
    EXPECT_EQ(connection_->Password(), c.password);
  }
  // Reading stops at the first pair that is not hexadecimal.
  connection_->SetEncryptedPassword("9EFF9DFFzz9CFF");
  // Reading does not start again after "zz", so the valid 9CFF behind it adds no "c".
  EXPECT_EQ(connection_->Password(), "ab");
  // A form cut inside a character keeps the whole characters before it.
  connection_->SetEncryptedPassword("9EFF9DFF9C");
  // The lone 9C is half of a two-byte unit and is dropped.
  EXPECT_EQ(connection_->Password(), "ab");
}

}  // namespace
}  // namespace halvoy
