// A template's storage tables against the demo database: made from the page, a certificate saved,
// found, loaded back value for value and saved again into its one row; reference texts; tables
// altered by hand or made for an older layout; the catalogue's probes; and the age texts.
#include <gtest/gtest.h>

#include <QWidget>

#include "app/certificate/page/CertificatePage.h"
#include "app/certificate/page/fields/FieldCtrls.h"
#include "app/certificate/startup/ProgramState.h"
#include "app/certificate/storage/CertStorage.h"
#include "app/certificate/storage/StorageConsts.h"
#include "app/foundation/db/ColumnCrypto.h"
#include "app/foundation/db/ServerSettings.h"
#include "app/foundation/db/TsQuery.h"
#include "app/foundation/settings/UserConfig.h"
#include "platform/rtl/Format.h"
#include "tests/app/certificate/storage/CertStorageSupport.h"
#include "tests/platform/suite/SuiteBed.h"
#include "tests/support/ui/ModalScript.h"

namespace halvoy::test {
namespace {

TEST(CertStorage, AgeTextsBetweenShownAndStoredForm) {
  struct TCase {
    const char* text;
    Integer direction;
    const char* expected;
  };
  const TCase cases[] = {
      {"11개월", 0, "11M"}, {"3개", 0, "3M"},     {"20일", 0, "20D"},   {"35", 0, "35"},
      {"35세", 0, "35세"},  {"11M", 1, "11개월"}, {"20D", 1, "20일"},   {"35", 1, "35"},
      {"8개", 1, "8개월"},  {"9일", 1, "9일"},    {"abc1.5", 1, "1.5"}, {"", 0, ""},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(Cp949(c.expected), ConvertAgeText(Cp949(c.text), c.direction)) << c.text << " " << c.direction;
  // A three-byte column cut the unit's second byte off: 0xB0 begins "개", 0xC0 begins "일".
  EXPECT_EQ(Cp949("10개월"), ConvertAgeText("10\xB0", 1));
  EXPECT_EQ(Cp949("10일"), ConvertAgeText("10\xC0", 1));
}

TEST(CertStorage, OnlyPlainTableNamesGoIntoSql) {
  for (const char* name : {"JDSB1", "JDSS12", "JDS_2024"}) EXPECT_TRUE(IsPlainTableName(name)) << name;
  for (const char* name : {"", "JDSb1", "JDS B1", "JDS;DROP", "JDS'X", "JDS\"X", "JDS-1", "JDS\xB0\xA1"})
    EXPECT_FALSE(IsPlainTableName(name)) << name;
  EXPECT_THROW(CheckedTableName("JDS;X"), ETableName);
}

TEST_F(DemoCertStore, TheWholeRoadOfACertificate) {
  UseTable("JDSSTROAD");
  FillB1(page());
  ASSERT_TRUE(store().SaveDocument(docCertificate));
  EXPECT_EQ("1", observer().Value("select count(*) from jdsstroad"));
  // The table as the page makes it: key columns first with their defaults, then the rest.
  EXPECT_EQ("BRKDATE,ORDERNUM,CHARTNO1,PATIENT1,SEX1,AGE1,DOCTOR1,PREGI1,LICENSE1",
            observer().Value(
                "select string_agg(upper(a.attname), ',' order by array_position(i.indkey, a.attnum)) "
                "from pg_index i join pg_attribute a on a.attrelid = i.indrelid and a.attnum = any(i.indkey) "
                "where i.indrelid = 'dba.jdsstroad'::regclass and i.indisprimary"));
  EXPECT_EQ(
      "2024-03-05|7|0000123|" + Cp949("홍길동") + "|" + Cp949("남") + "|11M|850101-1234567|2|1|0|1",
      observer().Value("select brkdate, ordernum, chartno1, patient1, sex1, age1, pregi1, combo1, check1, "
                       "radio1, radio2 from jdsstroad"));

  const TB1Values saved = ReadB1(page());
  ClearB1(page());
  ChosenCertificate = {"2024-03-05", "7", "0000123", Cp949("홍길동"), Cp949("남"), Cp949("11개월")};
  ASSERT_TRUE(store().LoadDocument(docCertificate));
  EXPECT_EQ(saved, ReadB1(page()));

  // Saved again: the existence check finds the row by its resident number as stored, so it is
  // updated, never duplicated or refused by the primary key.
  page().Field<TDIDOSMemo>(0, 1)->SetText(Cp949("고쳐 쓴 소견"));
  ASSERT_TRUE(store().SaveDocument(docCertificate));
  EXPECT_EQ("1", observer().Value("select count(*) from jdsstroad"));
  EXPECT_EQ(Cp949("고쳐 쓴 소견"), observer().Value("select normal1 from jdsstroad"));

  // After a new number was given, saving over a stored row is asked first; No keeps the row.
  store().OverwriteConfirm = true;
  {
    TModalScript script;
    script.OnBox(MsgOverwriteExisting, mrNo);
    EXPECT_FALSE(store().SaveDocument(docCertificate));
  }
  {
    TModalScript script;
    script.OnBox(MsgOverwriteExisting, mrYes);
    EXPECT_TRUE(store().SaveDocument(docCertificate));
  }
  EXPECT_EQ("1", observer().Value("select count(*) from jdsstroad"));
}

// Columns of a table as "name type(width) default", in their order.
std::string ColumnsOf(TObserver& observer, const std::string& table) {
  std::string columns;
  for (const std::string& row : observer.Rows(
           "select column_name || ' ' || data_type || coalesce('(' || character_maximum_length || ')', '') "
           "|| "
           "coalesce(' ' || split_part(column_default, '::', 1), '') from information_schema.columns "
           "where table_name = '" +
           table + "' order by ordinal_position"))
    columns += (columns.empty() ? "" : ", ") + row;
  return columns;
}

// Another program of the suite keeps the resident number as cipher text in a column it made
// wide enough: saving the same certificate again finds that row and updates it, one row.
TEST_F(DemoCertStore, ARowWithTheResidentNumberAsCipherTextIsFoundAgain) {
  const TSuiteBed suite;
  FreeCryptoModule();
  UseTable("JDSSTCIPHER");
  FillB1(page());
  ASSERT_TRUE(store().SaveDocument(docCertificate));
  observer().Execute("alter table jdsstcipher alter column pregi1 type varchar(64)");
  observer().Execute("update jdsstcipher set pregi1 = 'lS6xJuKcGv6V4C+VHLGStw=='");

  TCertificateStore fresh(page(), query(), query2(), settled());
  page().Field<TDIDOSMemo>(0, 1)->SetText(Cp949("고쳐 쓴 소견"));
  ASSERT_TRUE(fresh.SaveDocument(docCertificate));
  EXPECT_EQ("1|850101-1234567|" + Cp949("고쳐 쓴 소견"),
            observer().Value("select count(*), max(pregi1), max(normal1) from jdsstcipher"));
  FreeCryptoModule();
}

TEST_F(DemoCertStore, TablesAreMadeFromThePagesKinds) {
  UseTable("JDSSTBARE");
  BuildFromLayout({Record(30, 0, 10, 10, 90, 18, {"0034", "1", "text"})});
  ASSERT_TRUE(store().SaveDocument(docCertificate));
  EXPECT_EQ("jdsid integer, brkdate date CURRENT_DATE, doctoruid character(10)",
            ColumnsOf(observer(), "jdsstbare"));
  EXPECT_EQ("brkdate",
            observer().Value("select a.attname from pg_index i join pg_attribute a on a.attrelid = "
                             "i.indrelid and a.attnum = any(i.indkey) where i.indrelid = "
                             "'dba.jdsstbare'::regclass and i.indisprimary"));

  UseTable("JDSSTKINDS");
  BuildFromLayout({Record(1, 1, 10, 10, 90, 18), Record(1, 2, 10, 30, 90, 18), Record(3, 3, 10, 50, 90, 18),
                   Record(3, 4, 10, 70, 90, 18), Record(19, 0, 10, 90, 90, 18),
                   Record(20, 0, 10, 110, 90, 18), Record(20, 0, 10, 130, 90, 18),
                   Record(20, 0, 10, 150, 90, 18), Record(27, 5, 10, 170, 90, 18, {"0034", "2", "a", "b"})});
  page().Field<TDIDOSComboBox>(27, 1)->setCurrentIndex(-1);
  page().Field<TDIDOSEdit>(3, 1)->SetText("x");
  ASSERT_TRUE(store().SaveDocument(docCertificate));
  EXPECT_EQ(
      "jdsid integer, brkdate date CURRENT_DATE, doctoruid character(10), "
      "chartno1 character varying(10) '0', patient1 character varying(16) '0', "
      "doctor1 character varying(16) '', license1 character varying(10) '', license2 character(10), "
      "license3 character(10), chartno2 character(8), patient2 character(10), combo1 character(3)",
      ColumnsOf(observer(), "jdsstkinds"));
  EXPECT_EQ("-1", observer().Value("select combo1 from jdsstkinds")) << "nothing selected";
  page().Field<TDIDOSComboBox>(27, 1)->setCurrentIndex(1);
  ChosenCertificate = {"2024-03-05", "", "", "x", "", ""};
  ASSERT_TRUE(store().LoadDocument(docCertificate));
  EXPECT_EQ(-1, page().Field<TDIDOSComboBox>(27, 1)->currentIndex());
}

// The demo's saved certificates and reference texts are in the tables its forms make: the same
// columns, types and defaults, so the program loads them and saves beside them.
TEST_F(DemoCertStore, TheDemosStoredRowsAreInTheTablesItsFormsMake) {
  const struct {
    const char* file;
    const char* certificates;
    const char* references;  // null: the form has none in the demo
  } forms[] = {{"jindan.did", "jdsjindan", "jdss1"}, {"eysc.did", "jdseysc", nullptr}};
  for (const auto& form : forms) {
    SCOPED_TRACE(form.file);
    UseTable("JDSSTFORM", "JDSSSTFORM");
    BuildFrom(DemoTemplate(form.file));
    store().CreateDocumentTable(docCertificate);
    ASSERT_NE(ColumnsOf(observer(), form.certificates), "");
    EXPECT_EQ(ColumnsOf(observer(), "jdsstform"), ColumnsOf(observer(), form.certificates));
    if (form.references != nullptr) {
      store().CreateDocumentTable(docReference);
      EXPECT_EQ(ColumnsOf(observer(), "jdssstform"), ColumnsOf(observer(), form.references));
    }
  }
}

TEST_F(DemoCertStore, TheOtherServerKindsTableTextIsTheDemosTable) {
  UseTable("JDSSTSA");
  // Queries made for SQL Anywhere send its dialect; the test bed's server refuses the identity
  // clause, after the text was sent.
  SetDbmsKind(kSqlAnywhere);
  {
    const auto first = MakeOwned<TtsQuery>(nullptr);
    const auto second = MakeOwned<TtsQuery>(nullptr);
    TCertificateStore other(page(), *first, *second, settled());
    ClearSent();
    EXPECT_THROW(other.CreateDocumentTable(docCertificate), Exception);
  }
  SetDbmsKind(kPostgreSql);
  ASSERT_FALSE(Sent().empty());
  EXPECT_EQ(
      "CREATE TABLE JDSSTSA(\r\nJDSID INTEGER DEFAULT AUTOINCREMENT NOT NULL,\r\nBRKDATE DATE DEFAULT "
      "CURRENT "
      "DATE,\r\nDOCTORUID CHAR(10)\r\n,ORDERNUM VARCHAR(6) DEFAULT '0'\r\n,CHARTNO1 VARCHAR(10) DEFAULT "
      "'0'\r\n,PATIENT1 VARCHAR(16) DEFAULT '0'\r\n,SEX1 VARCHAR(2) DEFAULT '0'\r\n,AGE1 VARCHAR(3) DEFAULT "
      "'0'\r\n,DOCTOR1 VARCHAR(16) DEFAULT ''\r\n,PREGI1 VARCHAR(20) DEFAULT ''\r\n,LICENSE1 VARCHAR(10) "
      "DEFAULT ''\r\n,DATED1 CHAR(10)\r\n,COMBO1 CHAR(3)\r\n,CHECK1 CHAR(1)\r\n,RADIO1 CHAR(1)\r\n,RADIO2 "
      "CHAR(1)\r\n,ADDRESS1 VARCHAR(60)\r\n,DIAG1 TEXT\r\n,DIAG2 TEXT\r\n,PHENON1 TEXT\r\n,NORMAL1 "
      "TEXT\r\n,PRIMARY KEY (BRKDATE,ORDERNUM,CHARTNO1,PATIENT1,SEX1,AGE1,DOCTOR1,PREGI1,LICENSE1));\r\n",
      Sent().back().Text);
}

TEST_F(DemoCertStore, ValuesReachTheServerAsTyped) {
  UseTable("JDSSTQUOTE");
  FillB1(page());
  // The patient column holds 16 characters; the rest of the text goes into a memo.
  const String name = "O'Brien; DROP TA";
  const String text = "O'Brien; DROP TABLE x\\; '' \\' --";
  page().Field<TDIDOSEdit>(3, 1)->SetText(name);
  page().Field<TDIDOSMemo>(0, 1)->SetText(text);
  ASSERT_TRUE(store().SaveDocument(docCertificate));
  EXPECT_EQ(name, observer().Value("select patient1 from jdsstquote"));
  ClearB1(page());
  ChosenCertificate = {"2024-03-05", "7", "0000123", name, Cp949("남"), Cp949("11개월")};
  ASSERT_TRUE(store().LoadDocument(docCertificate));
  EXPECT_EQ(name, page().Field<TDIDOSEdit>(3, 1)->Text());
  EXPECT_EQ(text, page().Field<TDIDOSMemo>(0, 1)->Text());
  // Saved again through the WHERE that names it: one row.
  ASSERT_TRUE(store().SaveDocument(docCertificate));
  EXPECT_EQ("1", observer().Value("select count(*) from jdsstquote"));

  // A value longer than its column is refused with a message naming the column, nothing sent.
  page().Field<TDIDOSEdit>(3, 1)->SetText("O'Brien; DROP TABLE x");
  ClearSent();
  try {
    store().SaveDocument(docCertificate);
    ADD_FAILURE() << "a name longer than its column was sent";
  } catch (const EValueTooLong& error) {
    EXPECT_EQ(Format(MsgValueTooLong, {"PATIENT1", 16}), error.Message());
  }
  EXPECT_EQ("1", observer().Value("select count(*) from jdsstquote"));
}

TEST_F(DemoCertStore, AnEmptyIssueDateIsLeftToTheColumnsDefault) {
  UseTable("JDSSTNODATE");
  FillB1(page());
  page().Field<TDIDOSEdit>(26, 1)->SetText("");
  ASSERT_TRUE(store().SaveDocument(docCertificate));
  EXPECT_EQ("1", observer().Value("select count(*) from jdsstnodate where brkdate = current_date"));
  ASSERT_TRUE(store().SaveDocument(docCertificate));
  EXPECT_EQ("1", observer().Value("select count(*) from jdsstnodate"));
}

TEST_F(DemoCertStore, ASecondTemplateInItsOwnTable) {
  UseTable("JDSSTB2");
  BuildFromDemo("sogyeon.did");
  FillEveryField(page(), "2024-06-01");
  ASSERT_TRUE(store().SaveDocument(docCertificate));
  const auto before = ReadAll(page());
  for (Integer kind = 0; kind < FieldKindCount; ++kind) {
    for (Integer n = 1; n <= page().Count(kind); ++n) {
      if (auto* edit = page().Field<TDIDOSEdit>(kind, n); edit != nullptr && kind != 26) edit->SetText("");
      if (auto* memo = page().Field<TDIDOSMemo>(kind, n)) memo->SetText("");
    }
  }
  // The template places no issue date: the hidden one holds the page's day.
  ChosenCertificate = {page().Field<TDIDOSEdit>(26, 1)->Text(),
                       At(before, 2),
                       At(before, 1),
                       At(before, 3),
                       At(before, 5),
                       At(before, 4)};
  ASSERT_TRUE(store().LoadDocument(docCertificate));
  EXPECT_EQ(before, ReadAll(page()));
  EXPECT_EQ("1", observer().Value("select count(*) from jdsstb2"));
  EXPECT_EQ("0",
            observer().Value("select count(*) from information_schema.columns where table_name = 'jdsstb2' "
                             "and column_name = 'diag2'"))
      << "only the kinds this page holds";
}

TEST_F(DemoCertStore, NoRowToLoadLeavesTheFields) {
  UseTable("JDSSTNONE");
  FillB1(page());
  ASSERT_TRUE(store().SaveDocument(docCertificate));
  const TB1Values filled = ReadB1(page());
  ChosenCertificate = {"2024-03-05", "8", "0000123", Cp949("홍길동"), Cp949("남"), Cp949("11개월")};
  TModalScript script;
  script.OnBox(MsgLoadNoData, mrOk);
  EXPECT_FALSE(store().LoadDocument(docCertificate));
  EXPECT_EQ(filled, ReadB1(page()));
}

// A row that stores no mark in a group of radio buttons, loaded over a page whose button is
// checked: every radio button and check box shows exactly what its column holds, for a
// certificate and a reference text alike, and saving again keeps the row's marks.
TEST_F(DemoCertStore, ButtonsShowTheirStoredMarkWhateverThePageShowed) {
  UseTable("JDSSTMARKS", "JDSSSTMARKS");
  BuildFromLayout({Record(3, 1, 10, 10, 90, 18), Record(26, 0, 10, 40, 90, 18),
                   Record(28, 2, 10, 70, 90, 18, {"0034", "1", "a"}),
                   Record(28, 3, 10, 100, 90, 18, {"0034", "1", "b"}),
                   Record(29, 4, 10, 130, 90, 18, {"0034", "1", "c"})});
  const auto marks = [this] {
    std::string text;
    for (const Integer kind : {28, 29})
      for (Integer n = 1; n <= page().Count(kind); ++n)
        text += page().Field<QAbstractButton>(kind, n)->isChecked() ? "1" : "0";
    return text;
  };
  const auto markAll = [this] {
    page().Field<TDIDOSRadioButton>(28, 2)->setChecked(true);
    page().Field<TDIDOSCheckBox>(29, 1)->setChecked(true);
  };
  page().Field<TDIDOSEdit>(3, 1)->SetText(Cp949("김철수"));
  page().Field<TDIDOSEdit>(26, 1)->SetText("2024-04-01");
  ASSERT_TRUE(store().SaveDocument(docCertificate));
  ReferenceTextKey = Cp949("표시 없음");
  ASSERT_TRUE(store().SaveDocument(docReference));

  markAll();
  ASSERT_EQ("011", marks());
  ChosenCertificate = {"2024-04-01", "", "", Cp949("김철수"), "", ""};
  ASSERT_TRUE(store().LoadDocument(docCertificate));
  EXPECT_EQ("000", marks());
  ASSERT_TRUE(store().SaveDocument(docCertificate));
  EXPECT_EQ("0|0|0", observer().Value("select radio1, radio2, check1 from jdsstmarks"));

  markAll();
  ReferenceTextKey = "1";
  ASSERT_TRUE(store().LoadDocument(docReference));
  EXPECT_EQ("000", marks());

  // A stored mark checks its button, and the other of the group is unchecked.
  observer().Execute("update jdsstmarks set radio1 = '1', check1 = '1'");
  markAll();
  ASSERT_TRUE(store().LoadDocument(docCertificate));
  EXPECT_EQ("101", marks());
}

TEST_F(DemoCertStore, ReferenceTextsAreNumberedAfterTheLongestCodes) {
  UseTable("JDSSTREF", "JDSSSTREF");
  FillB1(page());
  ReferenceTextKey = Cp949("감기 소견");
  ASSERT_TRUE(store().SaveDocument(docReference));
  EXPECT_EQ("1|" + Cp949("감기 소견"), observer().Value("select s_code, s_name from jdssstref"));
  // Stored codes 9 and 10: the next is 11, not "9" + 1 by the text's order.
  observer().Execute("insert into jdssstref (s_code, s_name) values ('9', 'a'), ('10', 'b')");
  ReferenceTextKey = Cp949("위염 소견");
  ASSERT_TRUE(store().SaveDocument(docReference));
  EXPECT_EQ("11",
            observer().Value("select s_code from jdssstref where s_name = '" + Cp949("위염 소견") + "'"));
  // The same name again updates its row.
  page().Field<TDIDOSMemo>(0, 1)->SetText(Cp949("바뀐 내용"));
  ASSERT_TRUE(store().SaveDocument(docReference));
  EXPECT_EQ("4", observer().Value("select count(*) from jdssstref"));
  // The table holds no patient's columns.
  EXPECT_EQ("0", observer().Value("select count(*) from information_schema.columns where table_name = "
                                  "'jdssstref' and column_name in ('patient1', 'address1', 'doctoruid')"));

  // A name longer than its column (40) is refused with the column named, nothing stored.
  ReferenceTextKey = String(41, 'n');
  EXPECT_THROW(store().SaveDocument(docReference), EValueTooLong);
  EXPECT_EQ("4", observer().Value("select count(*) from jdssstref"));

  ClearB1(page());
  ReferenceTextKey = "11";
  ASSERT_TRUE(store().LoadDocument(docReference));
  EXPECT_EQ(Cp949("바뀐 내용"), page().Field<TDIDOSMemo>(0, 1)->Text());
  EXPECT_EQ(TodayText(), page().Field<TDIDOSEdit>(26, 1)->Text()) << "a reference text is issued today";
}

TEST_F(DemoCertStore, ATableAlteredByHandIsMendedBeforeTheSave) {
  UseTable("JDSSTALTER");
  FillB1(page());
  ASSERT_TRUE(store().SaveDocument(docCertificate));
  observer().Execute("alter table jdsstalter drop column diag2");
  observer().Execute("alter table jdsstalter alter column address1 type varchar(5) using left(address1, 5)");
  // A load of the row whose column is gone leaves that field empty and fills the others.
  ClearB1(page());
  ChosenCertificate = {"2024-03-05", "7", "0000123", Cp949("홍길동"), Cp949("남"), Cp949("11개월")};
  {
    TCertificateStore fresh(page(), query(), query2(), settled());
    ASSERT_TRUE(fresh.LoadDocument(docCertificate));
    EXPECT_EQ("", page().Field<TDIDOSMemo>(11, 2)->Text());
    EXPECT_EQ(Cp949("[J00] 급성 비인두염"), page().Field<TDIDOSMemo>(11, 1)->Text());
  }
  FillB1(page());
  TCertificateStore fresh(page(), query(), query2(), settled());
  ASSERT_TRUE(fresh.SaveDocument(docCertificate));
  EXPECT_EQ("1", observer().Value("select count(*) from jdsstalter"));
  EXPECT_EQ("[J00]", observer().Value("select diag2 from jdsstalter"));
  EXPECT_EQ("60", observer().Value("select character_maximum_length from information_schema.columns "
                                   "where table_name = 'jdsstalter' and column_name = 'address1'"));
}

TEST_F(DemoCertStore, ATemplateThatGainedFieldsWritesIntoItsOlderTable) {
  UseTable("JDSSTGROW");
  BuildFromLayout(
      {Record(2, 1, 10, 10, 60, 18), Record(3, 2, 10, 40, 90, 18), Record(26, 0, 10, 70, 90, 18)});
  page().Field<TDIDOSEdit>(2, 1)->SetText("1");
  page().Field<TDIDOSEdit>(3, 1)->SetText(Cp949("김철수"));
  page().Field<TDIDOSEdit>(26, 1)->SetText("2024-04-01");
  ASSERT_TRUE(store().SaveDocument(docCertificate));

  // The template now has a telephone, a check box and a licence field too.
  BuildFromLayout({Record(2, 1, 10, 10, 60, 18), Record(3, 2, 10, 40, 90, 18), Record(26, 0, 10, 70, 90, 18),
                   Record(15, 3, 10, 100, 90, 18), Record(29, 4, 10, 130, 90, 18, {"0034", "1", "yes"}),
                   Record(20, 0, 10, 160, 90, 18)});
  TCertificateStore grown(page(), query(), query2(), settled());
  // The older row loads with the new fields empty.
  ChosenCertificate = {"2024-04-01", "1", "", Cp949("김철수"), "", ""};
  page().Field<TDIDOSEdit>(15, 1)->SetText("x");
  ASSERT_TRUE(grown.LoadDocument(docCertificate));
  EXPECT_EQ("", page().Field<TDIDOSEdit>(15, 1)->Text());
  EXPECT_EQ(Cp949("김철수"), page().Field<TDIDOSEdit>(3, 1)->Text());

  page().Field<TDIDOSEdit>(2, 1)->SetText("2");
  page().Field<TDIDOSEdit>(15, 1)->SetText("02-123-4567");
  page().Field<TDIDOSCheckBox>(29, 1)->setChecked(true);
  page().Field<TDIDOSEdit>(20, 1)->SetText("54321");
  ASSERT_TRUE(grown.SaveDocument(docCertificate));
  EXPECT_EQ("2|02-123-4567|1|54321",
            observer().Value("select ordernum, tel1, check1, license1 from jdsstgrow where ordernum = '2'"));
}

TEST_F(DemoCertStore, ASaveAfterTheConnectionWasLostGoesThroughOnce) {
  UseTable("JDSSTLOST");
  FillB1(page());
  ASSERT_TRUE(store().SaveDocument(docCertificate));
  page().Field<TDIDOSEdit>(2, 1)->SetText("8");
  ASSERT_GE(observer().TerminateProgramSessions(), 1);
  ASSERT_TRUE(store().SaveDocument(docCertificate));
  EXPECT_EQ("7,8", observer().Value("select string_agg(ordernum, ',' order by ordernum) from jdsstlost"));
}

TEST_F(DemoCertStore, TheCataloguesProbesThroughTheCompatibilityLayer) {
  UseTable("JDSSTKEY");
  FillB1(page());
  ASSERT_TRUE(store().SaveDocument(docCertificate));
  // The key is right: one probe, then the table is settled for the run.
  ClearSent();
  EXPECT_TRUE(store().CheckPrimaryKey("JDSSTKEY", "PREGI1"));
  EXPECT_TRUE(store().CheckPrimaryKey("JDSSTKEY", "PREGI1"));
  EXPECT_EQ(0, SentContaining("DBA.SYSCOLUMNS"));

  // A table made before the resident number joined the key: the other server kind's statements
  // fail here, the save goes on all the same.
  UseTable("JDSSTOLDKEY");
  observer().Execute(
      "create table dba.jdsstoldkey (jdsid integer generated by default as identity not null, "
      "brkdate date default current_date, doctoruid char(10), ordernum varchar(6) default '0', "
      "chartno1 varchar(10) default '0', patient1 varchar(16) default '0', sex1 varchar(2) default "
      "'0', age1 varchar(3) default '0', pregi1 varchar(20) default '', "
      "primary key (brkdate, ordernum, chartno1, patient1, sex1, age1))");
  observer().Execute("alter table dba.jdsstoldkey owner to hlv");
  EXPECT_FALSE(store().CheckPrimaryKey("JDSSTOLDKEY", "PREGI1"));
  ASSERT_TRUE(store().SaveDocument(docCertificate));
  EXPECT_EQ("1|12345", observer().Value("select count(*), max(license1) from jdsstoldkey"))
      << "the licence column was added";

  // Insurer codes of certificate tables are widened (narrowed) to 15; names never.
  observer().Execute("create table dba.jdsstunion (union1 char(20), unionn1 char(20))");
  observer().Execute("alter table dba.jdsstunion owner to hlv");
  WidenUnionColumns(query(), query2());
  EXPECT_EQ("15|20",
            observer().Value("select max(character_maximum_length) filter (where column_name = 'union1'), "
                             "max(character_maximum_length) filter (where column_name = 'unionn1') "
                             "from information_schema.columns where table_name = 'jdsstunion'"));
  observer().Execute("drop table dba.jdsstunion");
}

}  // namespace
}  // namespace halvoy::test
