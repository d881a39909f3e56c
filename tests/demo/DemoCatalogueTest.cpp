// The demo database answers the program's own statements, written in the other server kind's
// dialect (its catalogue, '+' for texts, DATEDIFF and the like), read through our PostgreSQL
// client as the program's role.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "platform/rtl/CodePage.h"
#include "tests/PostgreSql/PgOmniConnection.h"
#include "tests/demo/DemoBed.h"
#include "tests/support/TestEnv.h"

namespace halvoy::test {
namespace {

// The first n fields of each row (all when n is 0).
std::vector<std::string> Leading(const std::vector<std::string>& rows, std::size_t n) {
  // The 0 case is what a probe gets when it names no field count: its rows are compared whole.
  if (n == 0) return rows;
  std::vector<std::string> cut;
  for (const std::string& row : rows) {
    std::size_t at = 0;
    // Each pass moves at to the next bar, so n passes end on the bar after the nth field. For
    // "a|b|c" and n = 2 the searches start at 0 and 2 and stop at 3, which keeps "a|b".
    for (std::size_t i = 0; i < n && at != std::string::npos; ++i) at = row.find('|', at == 0 ? 0 : at + 1);
    // A row with fewer than n bars leaves at as npos, and substr then takes the whole row.
    cut.push_back(row.substr(0, at));
  }
  return cut;
}

// Each test gets a connection of its own, opened once the demo is loaded and the option rows are
// back at the seed's values. Tests read through Rows for UTF-8 texts and call QueryRows directly
// when the stored bytes themselves matter.
class DemoCatalogue : public ::testing::Test {
 protected:
  // The load comes before the connection because it may drop the database by force, which would
  // end a session opened earlier. A failed ASSERT_TRUE returns from here, so connection_ then
  // stays null and the test body is not run.
  void SetUp() override {
    HALVOY_REQUIRE_PG();
    ASSERT_TRUE(EnsureDemoLoaded());
    connection_ = ConnectDemo();
  }
  void TearDown() override {
    // TearDown also runs after a SetUp that stopped early, when there is no connection to end.
    if (connection_ != nullptr) connection_->Disconnect();
  }
  // The statement and the rows in UTF-8; the program's texts are code page 949.
  std::vector<std::string> Rows(const std::string& sql) {
    // The sources hold UTF-8 literals, so the statement is converted on the way out and each row
    // on the way back. Without the first step Korean literals, such as those in LIKE, would reach
    // the server as other bytes.
    std::vector<std::string> rows = QueryRows(connection_.get(), Utf8ToAnsi(sql));
    for (std::string& row : rows) row = AnsiToUtf8(row);
    return rows;
  }

  TOwned<TOmniConnection> connection_;
};

// An entry expects either a number of rows or the rows' texts. {name, sql, {}, 1} wants one row of
// whatever content, {name, sql, {...}, -1, 3} compares three leading fields, and {name, sql, {}}
// wants an empty result, since count stays -1 and no rows are listed.
struct Probe {
  const char* name;
  const char* sql;
  std::vector<std::string> rows;  // compared when count is -1
  // 0 is a real expectation here, that no row comes back; only a negative value turns to the
  // comparison of texts.
  int count = -1;
  // For statements such as SELECT * whose later columns do not matter to the probe; the expected
  // rows must then list just this many fields.
  std::size_t fields = 0;  // the leading fields compared; 0 all
};

// Rows come as one text each with the fields joined by '|'. The comparison minds their order, so
// each probe that lists more than one row has an ORDER BY; a new one needs it too.
TEST_F(DemoCatalogue, AnswersTheProgramsStatements) {
  // Some answers can be worked out from the statement: the stay from 2024-03-02 to 2024-03-10 is 8
  // days apart, and the + 1 counts both end days, hence 9일. IsInteger takes an empty text as a
  // number (1) but not a leading blank (0).
  const Probe probes[] = {
      {"table probe", "SELECT * FROM SYSTABLE\r\nWHERE TABLE_NAME = 'JDSJINDAN'", {}, 1},
      {"table probe, missing table", "SELECT * FROM SYSTABLE\r\nWHERE TABLE_NAME = 'JDSADMCERT'", {}, 0},
      {"regclass probe", "SELECT to_regclass ('JDSJINDAN')", {"jdsjindan"}},
      {"column probe",
       "SELECT EXISTS (\r\n SELECT * FROM INFORMATION_SCHEMA.COLUMNS \r\n WHERE TABLE_NAME = 'jdsjindan' "
       "\r\n AND "
       "COLUMN_NAME = 'doctoruid')",
       {"True"}},
      {"procedure probe",
       "select count(1) as CNT from sysprocedure \r\nwhere upper(proc_name) = 'ISINTEGER'; ",
       {"1"}},
      {"year count",
       "select count(*) as CNT \r\nfrom JDSJINDAN\r\nwhere substring(BRKDATE, 1, 4) = '2024'",
       {"4"}},
      {"highest issue number",
       "select coalesce(max(CAST(ORDERNUM AS integer)), 0) as MAXVAL \r\nfrom JDSJINDAN\r\nwhere "
       "substring(BRKDATE, 1, "
       "4) = '2024'\r\nand IsInteger(ORDERNUM) = 1 ",
       {"3"}},
      {"IsInteger",
       "select IsInteger(''), IsInteger('0123'), IsInteger('A-1'), IsInteger(' 1')",
       {"1|1|0|0"}},
      {"licence column probe",
       "SELECT COUNT (*) AS CNT \r\nFROM SYSCOLUMNS\r\nWHERE  UPPER(TNAME) = UPPER('JDSJINDAN')\r\nAND "
       "UPPER(CNAME) = "
       "UPPER('LICENSE1')",
       {"1"}},
      {"primary-key probe, key column",
       "select CNAME from DBA.SYSCOLUMNS \r\nwhere (1 = 1) \r\nand (tname = 'JDSJINDAN') \r\nand (cname = "
       "'PREGI1') "
       "\r\nand (in_primary_key = 'N') ",
       {}},
      {"primary-key probe, other column",
       "select CNAME from DBA.SYSCOLUMNS \r\nwhere (1 = 1) \r\nand (tname = 'JDSJINDAN') \r\nand (cname = "
       "'DIAG1') "
       "\r\nand (in_primary_key = 'N') ",
       {"DIAG1"}},
      {"licence load probe",
       "SELECT * \r\nFROM SYSCOLUMNS \r\nWHERE TNAME = 'JDSJINDAN'\r\nAND CNAME LIKE 'LICENSE%'",
       {"JDSJINDAN|LICENSE1|Y|10"}},
      {"specialist columns probe",
       "SELECT COUNT(*) AS CNT \r\nFROM SYSCOLUMNS \r\nWHERE TNAME = 'USERINFO'\r\n      AND CNAME LIKE "
       "'SP%'",
       {"2"}},
      {"specialist of a user",
       "SELECT SPLICENSE, SPSUBJECT\r\nFROM USERINFO\r\nWHERE USERID = 'user01'",
       {"987|3"}},
      {"doctor list",
       "SELECT UNAME, LICENSE, SPLICENSE, SPSUBJECT\r\nFROM   USERINFO\r\nWHERE  DOCTOR = 1\r\nORDER BY 2",
       {"김진료|12345|987|3", "이내과|23456||"}},
      {"templates with a table",
       "SELECT T.* \r\nFROM TEMPLATE AS T JOIN SYSTABLE AS S ON \r\n'JDS' + T.FILENAME = "
       "S.TABLE_NAME\r\nWHERE "
       "TABLE_NAME LIKE 'JDS%'\r\nORDER BY 1",
       {"1|진단서|JINDAN", "3|시력 진단서|EYSC"},
       -1,
       3},
      {"column of a table",
       "SELECT *\r\nFROM   SYSTABLE AS A JOIN SYSCOLUMN AS B ON A.TABLE_ID = B.TABLE_ID\r\nWHERE  "
       "A.TABLE_NAME = "
       "'JDSEYSC'\r\n       AND B.COLUMN_NAME = 'UNIONN1'",
       {},
       1},
      {"column of a table, missing",
       "SELECT *\r\nFROM   SYSTABLE AS A JOIN SYSCOLUMN AS B ON A.TABLE_ID = B.TABLE_ID\r\nWHERE  "
       "A.TABLE_NAME = "
       "'JDSEYSC'\r\n       AND B.COLUMN_NAME = 'COMBO1'",
       {},
       0},
      {"search across templates",
       "SELECT \r\nBRKDATE, \r\nORDERNUM, \r\nCHARTNO1, \r\nPATIENT1, \r\n'JINDAN' AS FILENAME, \r\n'진단서' "
       "AS NAME, "
       "\r\n'1' AS CODE \r\nFROM JDSJINDAN\r\nWHERE   (BRKDATE >= '2024-01-01')\r\nAND     (BRKDATE <= "
       "'2024-12-31')\r\nAND     (PATIENT1 like '%최%')\r\nUNION\r\nSELECT \r\nBRKDATE, \r\nORDERNUM, "
       "\r\nCHARTNO1, "
       "\r\nPATIENT1, \r\n'EYSC' AS FILENAME, \r\n'시력 진단서' AS NAME, \r\n'3' AS CODE \r\nFROM "
       "JDSEYSC\r\nWHERE   "
       "(BRKDATE >= '2024-01-01')\r\nAND     (BRKDATE <= '2024-12-31')\r\nAND     (PATIENT1 like "
       "'%최%')\r\nORDER BY "
       "BRKDATE DESC",
       {"2024-04-08|1|0000004|최똠순|EYSC|시력 진단서|3"}},
      {"stays with their length",
       "SELECT IB.IWDATE, TWDATE, \r\nCAST(DATEDIFF('DAY', IWDATE, CASE WHEN TWDATE IS NULL THEN "
       "DATEFORMAT(GETDATE(), 'yyyy-mm-dd') ELSE TWDATE END) + 1 AS VARCHAR(10)) + '일' AS "
       "IWTWDIFF,\r\nD.DISCODE, "
       "D.KNAME, U.UNAME AS DOCTOR \r\nFROM DBA.ADM IB\r\nLEFT OUTER JOIN\r\n(SELECT WNO, ONO, DISCODE, "
       "KNAME FROM "
       "DBA.DISI2023 UNION SELECT WNO, ONO, DISCODE, KNAME FROM DBA.DISI2024) D\r\nON IB.ADMNO = D.WNO JOIN "
       "USERINFO "
       "AS U ON IB.DOCTORUID = U.USERID \r\nWHERE CNO = '0000001' AND (D.ONO ='0' OR D.ONO IS NULL) "
       "AND\r\nIB.IWDATE >='2020-01-01'\r\nORDER BY 1 DESC",
       {"2024-03-02|2024-03-10|9일|K29.7|상세불명의 위염|김진료"}},
      {"outpatient history",
       "SELECT JS.JSDATE, D.DISCODE, D.KNAME, U.UNAME AS DOCTOR\r\nFROM JSO2023 JS\r\nLEFT OUTER "
       "JOIN\r\nDBA.DISO2023 "
       "D\r\nON JS.WNO = D.WNO JOIN USERINFO AS U ON JS.DOCTORUID = U.USERID \r\nWHERE CNO = '0000001' AND "
       "(D.ONO ='0' "
       "OR D.ONO IS NULL) AND\r\nJS.JSDATE >='2023-01-01' AND\r\nJS.JSDATE <='2024-12-31'\r\nUNION\r\nSELECT "
       "JS.JSDATE, D.DISCODE, D.KNAME, U.UNAME AS DOCTOR\r\nFROM JSO2024 JS\r\nLEFT OUTER "
       "JOIN\r\nDBA.DISO2024 "
       "D\r\nON JS.WNO = D.WNO JOIN USERINFO AS U ON JS.DOCTORUID = U.USERID \r\nWHERE CNO = '0000001' AND "
       "(D.ONO ='0' "
       "OR D.ONO IS NULL) AND\r\nJS.JSDATE >='2023-01-01' AND\r\nJS.JSDATE <='2024-12-31'\r\nORDER BY 1",
       {"2023-01-02", "2023-05-02", "2023-09-02", "2024-01-02", "2024-05-02", "2024-09-02"},
       -1,
       1},
      {"visit list",
       "SELECT JSDATE, JINTIME, DOCTORUID, WNO, BTUDAYS, ADMNO, '입원' AS ADMOPD,2024 AS YEAR FROM "
       "JSI2024\r\nWHERE "
       "CNO = '0000001'\r\nUNION\r\nSELECT JSDATE, JINTIME, DOCTORUID, WNO, BTUDAYS, -1 AS ADMNO, '외래' AS "
       "ADMOPD, 2024 "
       "AS YEAR FROM JSO2024\r\nWHERE CNO = '0000001'\r\nORDER BY 1 DESC, 2 DESC",
       {"2024-09-02|09:30:00|user01|3|3|-1|외래|2024", "2024-05-02|09:30:00|user02|2|3|-1|외래|2024",
        "2024-03-02|14:00:00|user01|1|1|1|입원|2024", "2024-01-02|09:30:00|user01|1|3|-1|외래|2024"}},
      {"prescriptions with exam results",
       "SELECT TRCODE, KNAME, TRDOSE, TRDAY, TRCNT, TRMETHOD1, TRE.MRES, TRE.SRES1, TRE.SRES2, ITEM, "
       "TR.CGCODE\r\nFROM TRO2024 TR, SUTAKCODEO2024 SUTAK, TRETCO2024 TRE \r\nWHERE TR.WNO = 1\r\n AND "
       "TR.WNO = "
       "SUTAK.WNO \r\n AND TR.ONO = SUTAK.ONO \r\nAND (TR.WNO = TRE.WNO)\r\nAND (TR.ONO = TRE.ONO)\r\n ORDER "
       "BY TR.WNO, "
       "TR.ONO, TR.PONO;",
       {"B1010|일반혈액검사|1|1|1||특이 소견 없음|혈색소 13.5|백혈구 6,500|0901|EX",
        "A0101|타이레놀정 500mg|1.5|3|3|식후 30분||||1100|DR", "M0111|물리치료|1|1|1|||||1001|PT"}},
      {"prescriptions before exam results",
       "SELECT * FROM TRO2023 TR, SUTAKCODEO2023 SUTAK \r\nWHERE TR.WNO = 1\r\n AND TR.WNO = SUTAK.WNO \r\n "
       "AND "
       "TR.ONO = SUTAK.ONO \r\n ORDER BY TR.WNO, TR.ONO, TR.PONO;",
       {},
       3},
      {"prescriptions before 2000-07-01",
       "SELECT '' as trcnt,* FROM TRO1999\r\nWHERE WNO = 1\r\n ORDER BY WNO, ONO, PONO;",
       {},
       3},
      {"stay year", "SELECT SUBSTRING(IWDATE,1,4) AS IWYEAR FROM ADM\r\nWHERE ADMNO = 1", {"2024"}},
      {"special memo",
       "SELECT SMEMO FROM PATIENT P, JSO2024 J\r\nWHERE J.WNO = 1\r\nAND J.CNO = P.CNO",
       {"페니실린 알레르기"}},
      {"insurer-code widths",
       "select * from information_schema.columns\r\nwhere (upper(table_name) like 'JDS%') \r\nand "
       "((upper(column_name) "
       "like 'UNION%') \r\nand (not (upper(column_name) like 'UNIONN%'))) \r\nand (character_maximum_length "
       "<> 15) ",
       {},
       0},
      {"registered templates",
       "(SELECT * FROM TEMPLATE WHERE FILESEQUENCE IS NOT NULL\r\nORDER BY FILESEQUENCE) \r\nUNION "
       "\r\n(SELECT * FROM "
       "TEMPLATE WHERE FILESEQUENCE IS NULL\r\nORDER BY CODE) \r\norder by filesequence nulls last, code",
       {"1", "3"},
       -1,
       1},
      {"template library", "select * from DOCLIB \r\norder by CODE; ", {"1", "2", "3", "4"}, -1, 1},
      {"holidays of a year",
       "SELECT MONTH3 FROM HOLIDAY\r\nWHERE YEAR = '2024'",
       {"1" + std::string(30, '0')}},
      {"holidays of a year without a row", "SELECT MONTH3 FROM HOLIDAY\r\nWHERE YEAR = '2023'", {}},
      {"option by key alone",
       "SELECT SETUPVALUE FROM FOPTION WHERE SETUPSECT = 'TRETC TABLE CREATE DATE'",
       {"2024-01-01"}},
      {"delivery date", "SELECT SETUPVALUE FROM FOPTION \r\nWHERE SETUPSECT = 'STARTDATE' ", {"2023-03-02"}},
      {"workstation address", "select * from PCINFO\r\nwhere IPADDR = '127.0.0.1'", {}, 1},
      {"patient finder",
       "select * from PATIENT \r\nWHERE UDEPT = 3 AND PATIENT LIKE '박%' ORDER BY PATIENT",
       {"0000003|박민수|m"},
       -1,
       3},
      {"disease finder",
       "SELECT DISTINCT UCODE, ENAME, KNAME,DISCODE FROM DISEACODE\r\nWHERE (USERID = 'ZEZORA' OR USERID = "
       "'user01')\r\n ORDER BY UCODE",
       {},
       12},
      {"insurer finder",
       "select * from JOHAP\r\nwhere U_CODE like '111%'\r\norder by U_CODE",
       {"11100011|서울강남지사"}},
      {"patient and second telephone",
       "SELECT P.CNO, P1.TEL2 FROM PATIENT P JOIN PATIENT1 P1 ON P.CNO = P1.CNO",
       {},
       8},
  };
  for (const Probe& probe : probes) {
    // Puts the probe's name into each failure below, which otherwise would show the same source
    // position for the whole table.
    SCOPED_TRACE(probe.name);
    // The try is inside the loop so that a statement the server refuses fails under its own name
    // and the probes after it still run.
    try {
      const std::vector<std::string> rows = Rows(probe.sql);
      if (probe.count >= 0) {
        EXPECT_EQ(rows.size(), static_cast<std::size_t>(probe.count));
      } else {
        // Only the server's rows are cut; the expected ones are compared as written.
        EXPECT_EQ(Leading(rows, probe.fields), probe.rows);
      }
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
  }
}

// The first template's certificate table as the program creates it on its first save, then the
// program's insert and its numbering statements on it; Korean text goes in and comes back.
TEST_F(DemoCatalogue, TakesTheCertificateTableOfTheFirstTemplate) {
  // The process id keeps runs on one machine from meeting in the same table. The name is written
  // in capitals and unquoted, so PostgreSQL stores it in lower case; the lookups below depend on
  // that.
  const std::string table = "JDSPROBE" + std::to_string(getpid());
  Execute(
      connection_.get(),
      Utf8ToAnsi(
          "CREATE TABLE " + table +
          "(\r\nJDSID INTEGER GENERATED BY DEFAULT AS IDENTITY ( INCREMENT 1 START 1 MINVALUE 1 NO MAXVALUE "
          "CACHE 1 "
          ") NOT NULL,\r\nBRKDATE DATE DEFAULT CURRENT_DATE,\r\nDOCTORUID CHAR(10)\r\n,ORDERNUM VARCHAR(6) "
          "DEFAULT "
          "'0'\r\n,CHARTNO1 VARCHAR(10) DEFAULT '0'\r\n,PATIENT1 VARCHAR(16) DEFAULT '0'\r\n,SEX1 VARCHAR(2) "
          "DEFAULT "
          "'0'\r\n,AGE1 VARCHAR(3) DEFAULT '0'\r\n,DOCTOR1 VARCHAR(16) DEFAULT ''\r\n,PREGI1 VARCHAR(20) "
          "DEFAULT "
          "''\r\n,LICENSE1 VARCHAR(10) DEFAULT ''\r\n,DATED1 CHAR(10)\r\n,COMBO1 CHAR(3)\r\n,CHECK1 "
          "CHAR(1)\r\n,RADIO1 CHAR(1)\r\n,RADIO2 CHAR(1)\r\n,ADDRESS1 VARCHAR(60)\r\n,DIAG1 TEXT\r\n,DIAG2 "
          "TEXT\r\n,PHENON1 TEXT\r\n,NORMAL1 TEXT\r\n,PRIMARY KEY "
          "(BRKDATE,ORDERNUM,CHARTNO1,PATIENT1,SEX1,AGE1,DOCTOR1,PREGI1,LICENSE1));"));
  // Drops the table however the test ends, by a failed assertion or an exception as well. It is
  // set up after the CREATE, so a failed create leaves nothing to drop, and it goes at the end of
  // the test body, before TearDown ends the connection.
  struct Drop {
    // Borrowed from the fixture, which outlives this guard.
    TOmniConnection* connection;
    std::string table;
    ~Drop() {
      // An exception leaving a destructor would end the whole process, so a failed drop is
      // reported as a test failure instead.
      try {
        Execute(connection, "DROP TABLE " + table);
      } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
      }
    }
  } drop{connection_.get(), table};

  // SYSTABLE has to list a table made just now, and under its name in capitals, though the server
  // keeps it in lower case.
  EXPECT_EQ(Rows("SELECT * FROM SYSTABLE\r\nWHERE TABLE_NAME = '" + table + "'").size(), 1u);
  // The server's own catalogue has the lower-case names, hence lower() for the table and upper()
  // for the columns. The order by ordinal_position checks that the 21 columns stand in the order
  // of the CREATE.
  EXPECT_EQ(Rows("select upper(column_name) from information_schema.columns where table_name = lower('" +
                 table + "') order by ordinal_position"),
            (std::vector<std::string>{"JDSID",  "BRKDATE", "DOCTORUID", "ORDERNUM", "CHARTNO1", "PATIENT1",
                                      "SEX1",   "AGE1",    "DOCTOR1",   "PREGI1",   "LICENSE1", "DATED1",
                                      "COMBO1", "CHECK1",  "RADIO1",    "RADIO2",   "ADDRESS1", "DIAG1",
                                      "DIAG2",  "PHENON1", "NORMAL1"}));
  // The nine columns of the PRIMARY KEY clause, in alphabetical order because of the order by, not
  // in the order of the key.
  EXPECT_EQ(
      Rows("select CNAME from SYSCOLUMNS where TNAME = '" + table + "' and IN_PRIMARY_KEY = 'Y' order by 1"),
      (std::vector<std::string>{"AGE1", "BRKDATE", "CHARTNO1", "DOCTOR1", "LICENSE1", "ORDERNUM", "PATIENT1",
                                "PREGI1", "SEX1"}));

  // The column names differ in case from the CREATE, which works because they are unquoted. All
  // columns but JDSID are given; the identity fills that one. The whole text is converted to code
  // page 949, as it carries Korean values.
  Execute(connection_.get(),
          Utf8ToAnsi(
              "INSERT INTO " + table +
              "(\r\nBRKDATE\r\n,OrderNum\r\n,ChartNo1\r\n,Patient1\r\n,Sex1\r\n,Age1\r\n,DOCTOR1\r\n,"
              "LICENSE1\r\n,"
              "Dated1\r\n,PREGI1\r\n,Combo1\r\n,Check1\r\n,Radio1\r\n,Radio2\r\n,Address1\r\n,Diag1\r\n,"
              "Diag2\r\n,"
              "Phenon1\r\n,NORMAL1\r\n,DOCTORUID\r\n)\r\nVALUES (\r\n'2024-06-01'\r\n,'1'\r\n,'0000004'\r\n,'"
              "최똠순'\r\n,'여'\r\n,'56'\r\n,'김진료'\r\n,'12345'\r\n,'2024-06-01'\r\n,'680130-2567890'\r\n,'"
              "2'\r\n,"
              "'1'\r\n,'0'\r\n,'1'\r\n,'경기도 성남시'\r\n,'[K29.7] 상세불명의 "
              "위염'\r\n,'[K29.7]'\r\n,'복통'\r\n,"
              "'1주간 치료를 요함'\r\n,'user01'\r\n)"));
  // COMBO1 is CHAR(3) and DOCTORUID CHAR(10), which PostgreSQL pads with blanks; the expected "2"
  // and "user01" require that the padding is gone when the row is read.
  EXPECT_EQ(Rows("SELECT PATIENT1, SEX1, DIAG1, COMBO1, DOCTORUID FROM " + table),
            (std::vector<std::string>{"최똠순|여|[K29.7] 상세불명의 위염|2|user01"}));
  // BRKDATE is a DATE here, and PostgreSQL by itself has no substring for a date, so this also
  // checks that the program's text treatment of dates works on a newly created table.
  EXPECT_EQ(Rows("select count(*) as CNT \r\nfrom " + table + "\r\nwhere substring(BRKDATE, 1, 4) = '2024'"),
            (std::vector<std::string>{"1"}));
  // The WHERE is applied before max, so the cast meets only numbers that IsInteger accepted; one
  // like 'A-1' is left out rather than ending the statement with an error. With no row in the
  // year, coalesce turns the null into 0.
  EXPECT_EQ(Rows("select coalesce(max(CAST(ORDERNUM AS integer)), 0) as MAXVAL \r\nfrom " + table +
                 "\r\nwhere substring(BRKDATE, 1, 4) = '2024'\r\nand IsInteger(ORDERNUM) = 1 "),
            (std::vector<std::string>{"1"}));
}

// Korean text, a code page 949 syllable outside the older Korean code included, comes back as it was
// stored; so does a template's layout text with its CR LF line ends.
TEST_F(DemoCatalogue, KeepsKoreanText) {
  EXPECT_EQ(Rows("SELECT PATIENT, ADDRESS FROM PATIENT WHERE CNO = '0000004'"),
            (std::vector<std::string>{"최똠순|경기도 성남시 분당구 정자동 404"}));
  // Read without conversion, to see the code page 949 bytes themselves: three syllables of two
  // bytes. The middle one ends in 0x63, below the 0xA1 at which both bytes of the older code
  // start, so a client that knows only that code would spoil it.
  EXPECT_EQ(QueryRows(connection_.get(), "SELECT PATIENT FROM PATIENT WHERE CNO = '0000004'"),
            (std::vector<std::string>{"\xC3\xD6\x8C\x63\xBC\xF8"}));

  std::ifstream in(std::string(HALVOY_SOURCE_DIR) + "/demo/templates/jindan.did", std::ios::binary);
  std::string layout;
  // The file is split at LF and joined again with CR LF, with none at the end: "a\nb\n" becomes
  // "a\r\nb". The stored layout must have this form exactly.
  for (std::string line; std::getline(in, line);) layout += (layout.empty() ? "" : "\r\n") + line;
  auto query = Rows("SELECT DID FROM DOCLIB WHERE CODE = 1");
  // Stops the test before query[0] is read from an empty result.
  ASSERT_EQ(query.size(), 1u);
  EXPECT_EQ(query[0], layout);
}

// The template library's layouts are within what the program supports and, together, place every
// field kind 0 to 44 the layout format knows.
TEST_F(DemoCatalogue, TemplatesCoverEveryFieldKind) {
  // Gathered over all the layouts; a single one need not have every kind.
  std::set<int> kinds;
  for (const std::string& did : Rows("SELECT DID FROM DOCLIB ORDER BY CODE")) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    // Cuts at each CR LF: "a\r\nb" gives "a" with from moved to 3, and the line after the loop
    // adds the remaining "b". A text that ends in CR LF therefore gets an empty last line.
    for (std::size_t at; (at = did.find("\r\n", from)) != std::string::npos; from = at + 2)
      lines.push_back(did.substr(from, at - from));
    lines.push_back(did.substr(from));
    SCOPED_TRACE(lines.size() > 2 ? lines[2] : did);
    ASSERT_GT(lines.size(), 5u);
    EXPECT_EQ(lines[0], "RUVOV Ver 1.90 For HLV95");
    EXPECT_EQ(lines[3], "001");
    // New for each layout: a tab number may come again in another template, but not within one.
    std::set<int> tabs;
    std::size_t i = 4;
    // Gives the current line and steps past it. Beyond the end it keeps giving "001", so a cut-off
    // record never reads outside lines: in the tag loop "001" is no known tag, and the assertion
    // there ends the test. The text is static because a reference to it is returned.
    const auto next = [&]() -> const std::string& {
      static const std::string end = "001";
      return i < lines.size() ? lines[i++] : end;
    };
    // Each call uses up one line. A line that does not start with a number makes stoi throw, which
    // fails the test.
    const auto number = [&] { return std::stoi(next()); };
    // A record is the line "002", six numbers, tags with their values, and "004". The list of
    // records ends at "001" or at the end of the text.
    while (i < lines.size() && lines[i] != "001") {
      ASSERT_EQ(next(), "002") << "record at line " << i;
      // The declarators are evaluated from left to right, so their order is the order of the lines
      // in the record. As arguments of one call the reads would have no fixed order.
      const int kind = number(), tab = number(), left = number(), top = number(), width = number(),
                height = number();
      // Stays 0 for a record without a "0033" tag.
      int group = 0;
      // Each branch must take exactly the lines that belong to its tag; one too few, and a value
      // would be read as the next tag.
      for (std::string tag = next(); tag != "004"; tag = next()) {
        if (tag == "0031") {
          // "0031" is followed by a text and then a number.
          next();
          number();
        } else if (tag == "0032" || tag == "0039") {
          number();
        } else if (tag == "0033") {
          group = number();
        } else if (tag == "0034") {
          // "0034" has a count and then that many texts: after "0034" and "2" the next two lines
          // are passed over, whatever they hold, even if one looks like a tag.
          for (int n = number(); n > 0; --n) next();
        } else {
          // These tags have no lines of their own. "0037" is matched by its beginning, since more
          // may follow it on the same line. An unknown tag ends the test, because the number of
          // lines to pass over is not known.
          ASSERT_TRUE(tag == "0035" || tag == "0036" || tag == "0038" || tag.rfind("0037", 0) == 0) << tag;
        }
      }
      while (i < lines.size() && lines[i] == "004") ++i;
      kinds.insert(kind);
      EXPECT_TRUE(kind >= 0 && kind <= 44) << kind;
      EXPECT_TRUE(group >= 0 && group <= 16) << group;
      // The right edge may touch the limit: left 500 with width 64 gives 564 and is accepted,
      // width 65 is not.
      EXPECT_TRUE(left >= 0 && width >= 0 && left + width <= 564) << kind;
      // The limit is 1658, twice 829, so a field may lie wholly in the lower half.
      EXPECT_TRUE(top >= 0 && height >= 0 && top + height <= 2 * 829) << kind;
      // For kinds 0 to 16, 27 to 29 and 34 the tab number must be from 1 to 240 and unique in its
      // layout. For the other kinds it is read but not checked.
      if (kind <= 16 || (kind >= 27 && kind <= 29) || kind == 34) {
        EXPECT_TRUE(tab >= 1 && tab <= 240) << "kind " << kind << " tab " << tab;
        // insert gives false in second when the number is already in the set.
        EXPECT_TRUE(tabs.insert(tab).second) << "tab " << tab << " twice";
      }
    }
  }
  std::set<int> all;
  for (int kind = 0; kind <= 44; ++kind) all.insert(kind);
  // Comparing whole sets fails for a kind that no layout places as well as for one outside 0 to
  // 44.
  EXPECT_EQ(kinds, all);
}

// The registration numbers are the crypto module's cipher text: AES-256-CBC with the program's key
// and IV, base64. OpenSSL decrypts them.
std::string Decrypt(const std::string& base64) {
  // Decoding makes 3 bytes of every 4 characters, so a buffer as long as the base64 text is large
  // enough.
  std::string raw(base64.size(), '\0');
  int length =
      EVP_DecodeBlock(reinterpret_cast<unsigned char*>(raw.data()),
                      reinterpret_cast<const unsigned char*>(base64.data()), static_cast<int>(base64.size()));
  // The error texts of this function cannot equal a registration number, so the caller's
  // comparison fails and shows the reason.
  if (length < 0) return "<not base64>";
  // EVP_DecodeBlock counts the padding as decoded bytes, so the '=' signs are taken off. For 24
  // characters ending in "==" it returns 18; the last other character is at 21, 24 - 21 - 1 = 2,
  // and 16 bytes remain, one AES block. Without this the length would not be a whole number of
  // blocks and the final step would fail.
  length -= static_cast<int>(base64.size() - base64.find_last_not_of('=') - 1);
  // OpenSSL takes 32 bytes here and 16 of iv; the closing zero of each literal is not used. Both
  // must stay the ones the demo's rows were encrypted with.
  static const unsigned char key[] = "Qm7rTz2Lw9PcXv4HnB8dKs1GyF6jEa3U";
  static const unsigned char iv[] = "5820417396038251";
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  // EVP_DecryptUpdate may write up to one block more than it is given, hence the 16 extra bytes.
  std::string plain(raw.size() + 16, '\0');
  int written = 0, last = 0;
  // The steps depend on each other, and && stops at the first that fails. Update holds back the
  // last block until Final has checked and removed its padding, so Final writes after the bytes
  // already there. One block with a 14-character number gives written = 0 and last = 14.
  const bool ok =
      EVP_DecryptInit_ex(context, EVP_aes_256_cbc(), nullptr, key, iv) == 1 &&
      EVP_DecryptUpdate(context, reinterpret_cast<unsigned char*>(plain.data()), &written,
                        reinterpret_cast<const unsigned char*>(raw.data()), length) == 1 &&
      EVP_DecryptFinal_ex(context, reinterpret_cast<unsigned char*>(plain.data()) + written, &last) == 1;
  // Reached after a failed step too, since the result is kept in ok rather than returned at once.
  EVP_CIPHER_CTX_free(context);
  return ok ? plain.substr(0, static_cast<std::size_t>(written + last)) : "<does not decrypt>";
}

TEST_F(DemoCatalogue, HoldsRegistrationNumbersAsCipherText) {
  // Sorted by CNO, because the rows are matched with the expected ones by position. A missing
  // birthday becomes an empty text.
  const std::vector<std::string> rows =
      Rows("SELECT CNO, PREGI, FREGI, coalesce(to_char(BIRTHDAY, 'YYMMDD'), '') FROM PATIENT ORDER BY CNO");
  // Two patients have no fixed number: theirs must start with the birthday the database holds, so
  // a birthday read as 200315 with the rest "-4012345" wants "200315-4012345". The digits 851345
  // are no calendar date (month 13), and such a number must come back unchanged as well.
  const struct {
    const char* cno;
    const char* pregi;  // empty: the birthday's digits and the rest given
    const char* rest;
    // Empty when the column itself must be empty.
    const char* fregi;
  } expected[] = {
      {"0000001", "750312-1234567", "", ""},         {"0000002", "821105-2345678", "", ""},
      {"0000003", "900721-1456789", "", ""},         {"0000004", "680130-2567890", "", ""},
      {"0000005", "", "-4012345", "800101-1111111"}, {"0000006", "", "-3012345", "850505-1222222"},
      {"0000007", "851345-1234567", "", ""},         {"0000008", "850101-1234567", "", ""},
  };
  // The loop indexes both lists with one counter, so their sizes have to agree first.
  ASSERT_EQ(rows.size(), std::size(expected));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i]);
    std::vector<std::string> fields;
    std::size_t from = 0;
    // Splits at the bars and keeps empty fields; the piece after the last bar is added below, so a
    // row without a birthday still gives four fields.
    for (std::size_t at; (at = rows[i].find('|', from)) != std::string::npos; from = at + 1)
      fields.push_back(rows[i].substr(from, at - from));
    fields.push_back(rows[i].substr(from));
    ASSERT_EQ(fields.size(), 4u);
    EXPECT_EQ(fields[0], expected[i].cno);
    // Longer than 20 characters: the program decrypts a value of such a column only then.
    EXPECT_GT(fields[1].size(), 20u);
    // Uses the fixed number if there is one, else joins the row's own birthday with the expected
    // rest.
    const std::string pregi = *expected[i].pregi != '\0' ? expected[i].pregi : fields[3] + expected[i].rest;
    EXPECT_EQ(Decrypt(fields[1]), pregi);
    if (*expected[i].fregi != '\0') {
      EXPECT_EQ(Decrypt(fields[2]), expected[i].fregi);
    } else {
      // A missing number is stored as an empty text, not as the cipher text of one.
      EXPECT_EQ(fields[2], "");
    }
  }
  // The crypto module's vector, from the OpenSSL command line.
  EXPECT_EQ(rows.back().substr(8, 24), "lS6xJuKcGv6V4C+VHLGStw==");
}

}  // namespace
}  // namespace halvoy::test
