-- Demo rows: users, clinics, patients, codes, insurers, holidays, options, templates and visits
-- for several years up to the current one. Run by scripts/demo-db after schema.sql, in the same
-- transaction, with pg_temp.regi holding the patients' birthdays and registration numbers as
-- cipher text, and these psql variables: templates (the template folder), workstation (the
-- option store's workstation key), pc_addresses (blank-separated IPv4 addresses of this machine).
-- Every insert keeps a row that is already there, so a second run changes nothing.
SET search_path = dba, public;

\set t_jindan `sed '$!s/$/\r/' :'templates'/jindan.did`
\set t_sogyeon `sed '$!s/$/\r/' :'templates'/sogyeon.did`
\set t_eysc `sed '$!s/$/\r/' :'templates'/eysc.did`
\set t_admcert `sed '$!s/$/\r/' :'templates'/admcert.did`

-- user01 and user02 are doctors, user03 a clerk; user01 has a specialty (subject 3).
INSERT INTO userinfo (userid, uname, license, doctor, splicense, spsubject) VALUES
  ('user01', '김진료', '12345', 1, '987', '3'),
  ('user02', '이내과', '23456', 1, '', ''),
  ('user03', '박접수', '', 0, '', '')
ON CONFLICT DO NOTHING;

-- The same staff in the clinic without the specialist columns (schema nosp).
INSERT INTO nosp.userinfo (userid, uname, license, doctor) VALUES
  ('user01', '김진료', '12345', 1),
  ('user02', '이내과', '23456', 1),
  ('user03', '박접수', '', 0)
ON CONFLICT DO NOTHING;

INSERT INTO hosinfo (yoyangnum, hname, dpname, reginum, postnum, address, telno, faxno, sjnum, jbnum, sujnum) VALUES
  ('12345678', '할보이의원', '내과', '123-45-67890', '06236', '서울특별시 강남구 테헤란로 123 할보이빌딩 3층',
   '02-555-1234', '02-555-1235', '1234567890', '2345678901', '3456789012'),
  ('87654321', '할보이의원 분원', '가정의학과', '234-56-78901', '48058', '부산광역시 해운대구 센텀중앙로 45',
   '051-777-4321', '051-777-4322', '4567890123', '5678901234', '6789012345')
ON CONFLICT DO NOTHING;

INSERT INTO pcinfo (ipaddr, pcname)
  SELECT a, 'demo' FROM unnest(string_to_array(:'pc_addresses', ' ')) AS a WHERE a <> ''
ON CONFLICT DO NOTHING;

INSERT INTO johap (u_code, u_name) VALUES
  ('11100011', '서울강남지사'),
  ('11200022', '서울서초지사'),
  ('21100033', '부산해운대지사'),
  ('31100044', '경기성남지사'),
  ('91100055', '근로복지공단')
ON CONFLICT DO NOTHING;

-- Shared codes (ZEZORA) and two private codes of the base-data user.
INSERT INTO diseacode (ucode, kname, ename, discode, userid) VALUES
  ('J00', '급성 비인두염[감기]', 'Acute nasopharyngitis [common cold]', 'J00', 'ZEZORA'),
  ('J02.9', '상세불명의 급성 인두염', 'Acute pharyngitis, unspecified', 'J02.9', 'ZEZORA'),
  ('J20.9', '상세불명의 급성 기관지염', 'Acute bronchitis, unspecified', 'J20.9', 'ZEZORA'),
  ('K29.7', '상세불명의 위염', 'Gastritis, unspecified', 'K29.7', 'ZEZORA'),
  ('K59.0', '변비', 'Constipation', 'K59.0', 'ZEZORA'),
  ('I10', '본태성(일차성) 고혈압', 'Essential (primary) hypertension', 'I10', 'ZEZORA'),
  ('E11.9', '합병증을 동반하지 않은 2형 당뇨병', 'Type 2 diabetes mellitus without complications', 'E11.9', 'ZEZORA'),
  ('M54.5', '요통', 'Low back pain', 'M54.5', 'ZEZORA'),
  ('S93.4', '발목의 염좌 및 긴장', 'Sprain and strain of ankle', 'S93.4', 'ZEZORA'),
  ('H52.1', '근시', 'Myopia', 'H52.1', 'ZEZORA'),
  ('U01', '만성 피로', 'Chronic fatigue', 'R53', 'user01'),
  ('U02', '계절성 알레르기 비염', 'Seasonal allergic rhinitis', 'J30.2', 'user01')
ON CONFLICT DO NOTHING;

INSERT INTO symptomcode (ucode, symptom, userid) VALUES
  ('S01', '두통', 'ZEZORA'),
  ('S02', '발열', 'ZEZORA'),
  ('S03', '기침', 'ZEZORA'),
  ('S04', '인후통', 'ZEZORA'),
  ('S05', '복통', 'ZEZORA'),
  ('S06', '설사', 'ZEZORA'),
  ('S07', '오심 및 구토', 'ZEZORA'),
  ('S08', '어지럼증', 'ZEZORA'),
  ('S09', '요통', 'ZEZORA'),
  ('S10', '시력 저하', 'ZEZORA'),
  ('P01', '피로감이 지속됨', 'user01')
ON CONFLICT DO NOTHING;

-- Gender as the finders meet it: upper and lower case and empty. One child (age in months), one
-- newborn (age in days), one registration number whose date part is no date (month 13).
INSERT INTO patient (cno, patient, gender, birthday, pregi, postnum, address, tel, pmemo, smemo, familyid,
                     lastvisit, ucode, uname, udept, cardnum, validdate, father, crelation, fregi, introname,
                     pcid, intcno, grade, oldcno, export, dmno, newcard, vacmemo)
SELECT p.cno, p.patient, p.gender, r.birthday, r.pregi, p.postnum, p.address, p.tel, p.pmemo, p.smemo, p.familyid,
       NULL, p.ucode, p.uname, p.udept, p.cardnum, NULL, p.father, p.crelation, r.fregi, '', 'demo',
       p.familyid, 0, '', 0, 0, 0, ''
FROM (VALUES
  ('0000001', '김철수', 'M', '06236', '서울특별시 강남구 역삼동 101', '010-1111-2222', '고혈압 추적 관찰', '페니실린 알레르기',
   1, '11100011', '서울강남지사', 1, '11111111111', '', 0),
  ('0000002', '이영희', 'F', '06500', '서울특별시 서초구 서초동 202', '010-2222-3333', '', '',
   2, '11200022', '서울서초지사', 2, '22222222222', '', 0),
  ('0000003', '박민수', 'm', '48058', '부산광역시 해운대구 우동 303', '010-3333-4444', '', '',
   3, '21100033', '부산해운대지사', 3, '33333333333', '', 0),
  ('0000004', '최똠순', '', '13494', '경기도 성남시 분당구 정자동 404', '031-444-5555', '', '',
   4, '31100044', '경기성남지사', 4, '44444444444', '', 0),
  ('0000005', '정하은', 'F', '06236', '서울특별시 강남구 역삼동 505', '010-5555-6666', '영유아 검진', '',
   5, '11100011', '서울강남지사', 5, '55555555555', '정우성', 3),
  ('0000006', '한아기', 'M', '06500', '서울특별시 서초구 방배동 606', '010-6666-7777', '신생아', '',
   6, '11200022', '서울서초지사', 6, '66666666666', '한정민', 3),
  ('0000007', '오류진', 'M', '48058', '부산광역시 해운대구 중동 707', '010-7777-8888', '', '',
   7, '91100055', '근로복지공단', 7, '77777777777', '', 0),
  ('0000008', '홍길동', 'M', '13494', '경기도 성남시 분당구 서현동 808', '010-8888-9999', '', '',
   8, '31100044', '경기성남지사', 1, '88888888888', '', 0)
) AS p (cno, patient, gender, postnum, address, tel, pmemo, smemo, familyid, ucode, uname, udept, cardnum,
        father, crelation)
JOIN pg_temp.regi r ON r.cno = p.cno
ON CONFLICT DO NOTHING;

INSERT INTO patient1 (cno, tel2) SELECT cno, '02-000-' || right(cno, 4) FROM patient ON CONFLICT DO NOTHING;

-- 2024 has its public holidays flagged; 2023 has no row.
INSERT INTO holiday (year, month1, month2, month3, month4, month5, month6, month7, month8, month9, month10,
                     month11, month12)
SELECT '2024',
       f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9], f[10], f[11], f[12]
FROM (SELECT array_agg(flags ORDER BY m) AS f
      FROM (SELECT m, string_agg(CASE WHEN (m, d) IN ((3, 1), (5, 5), (6, 6), (8, 15), (10, 3), (10, 9), (12, 25))
                                      THEN '1' ELSE '0' END, '' ORDER BY d) AS flags
            FROM generate_series(1, 12) AS m, generate_series(1, 31) AS d
            GROUP BY m) AS months) AS a
ON CONFLICT DO NOTHING;

-- The template library and two registered templates (one with a list position).
INSERT INTO doclib (code, name, filename, sdate, did) VALUES
  (1, '진단서', 'JINDAN', '2024-01-02', :'t_jindan'),
  (2, '소견서', 'SOGYEON', '2024-01-02', :'t_sogyeon'),
  (3, '시력 진단서', 'EYSC', '2024-01-02', :'t_eysc'),
  (4, '입퇴원 확인서', 'ADMCERT', '2024-01-02', :'t_admcert')
ON CONFLICT DO NOTHING;

INSERT INTO template (code, name, filename, sdate, did, filesequence)
  SELECT code, name, filename, sdate, did, CASE code WHEN 1 THEN 1 END FROM doclib WHERE code IN (1, 3)
ON CONFLICT DO NOTHING;

-- Options (room, user, key). The database years run from 2023 to the current year.
INSERT INTO foption (setuproom, setupuser, setupsect, setupvalue) VALUES
  ('ZEZORA', 'user01', 'DOC YOYANG', '12345678'),
  ('ZEZORA', 'user01', 'DOC NAMEuser01', '김진료'),
  ('ZEZORA', 'user01', 'DOC LICENSEuser01', '12345'),
  ('ZEZORA', 'user01', 'DOC TYPE1', '보건업'),
  ('ZEZORA', 'user01', 'DOC TYPE2', '의원'),
  ('ZEZORA', 'user01', 'DOC UID', 'user01'),
  ('ZEZORA', 'user01', 'DOC MARGINX', '0'),
  ('ZEZORA', 'user01', 'DOC MARGINY', '0'),
  ('ZEZORA', 'user01', 'DOC CHKDATE', '1'),
  ('ZEZORA', 'user01', 'DOC AUTOSAVE ONPRINT', '0'),
  ('ZEZORA', 'user01', 'DOC BPATIENT', '1'),
  ('ZEZORA', 'user01', 'DOC DISLANG', '0'),
  ('ZEZORA', 'user01', 'DOC CHKDISEASE', '1'),
  ('ZEZORA', 'user01', 'DATABASE BEGIN YEAR', '2023'),
  ('ZEZORA', 'user01', 'DATABASE END YEAR', extract(year FROM current_date)::text),
  ('ZEZORA', 'user01', 'ZEPRA LOADFORM SEARCH INDEX', '0'),
  ('ZEZORA', 'ZEZORA', 'FORM NUMBER', 'AUTO'),
  ('ZEZORA', 'ZEZORA', 'ZEPRA PRINT QUEST', '1'),
  ('ZEZORA', 'ZEZORA', 'ZEPRA PRINTCOUNT QUEST', '0'),
  ('ZEZORA', 'ZEZORA', 'CountoSYear', '2023'),
  ('ZEZORA', 'ZEZORA', 'CountoEYear', extract(year FROM current_date)::text),
  ('ZEZORA', 'ZEZORA', 'STARTDATE', '2023-03-02'),
  ('ZEZORA', 'ZEZORA', 'ASDATE', '2'),
  ('ZEZORA', 'ZEZORA', 'TRETC TABLE CREATE DATE', '2024-01-01'),
  ('ZEZORA', left(:'workstation', 10), 'ZEPRA PRINTER', '0'),
  ('ZEZORA', left(:'workstation', 10), 'ZEPRA PRINTER NAME', 'PDF')
ON CONFLICT DO NOTHING;

-- Stays: one closed in 2024, one still open since the start of the current year.
INSERT INTO adm (admno, cno, iwdate, twdate, doctoruid, ward, roomno, bedno) VALUES
  (1, '0000001', '2024-03-02', '2024-03-10', 'user01', '3병동', '301', '2'),
  (2, '0000002', to_char(make_date(extract(year FROM current_date)::int, 1, 2), 'YYYY-MM-DD'), NULL, 'user02',
   '5병동', '502', '1')
ON CONFLICT DO NOTHING;

-- The yearly visit tables: a pre-2000 year (prescriptions without the count column in use) and
-- every year from 2023 to the current one.
CREATE FUNCTION pg_temp.year_tables(y integer) RETURNS void LANGUAGE plpgsql AS $f$
BEGIN
  EXECUTE format($$
    CREATE TABLE IF NOT EXISTS dba.jso%1$s (wno integer PRIMARY KEY, cno varchar(10), jsdate varchar(10),
      jintime varchar(8), doctoruid varchar(10), btudays smallint, chojae smallint, udept smallint,
      jjgubun varchar(1), phenom text);
    CREATE TABLE IF NOT EXISTS dba.jsi%1$s (wno integer PRIMARY KEY, cno varchar(10), jsdate varchar(10),
      jintime varchar(8), doctoruid varchar(10), btudays smallint, admno integer, phenom text);
    CREATE TABLE IF NOT EXISTS dba.diso%1$s (wno integer, ono smallint, scode varchar(10), discode varchar(10),
      kname varchar(100), ename varchar(100), bsusul smallint, PRIMARY KEY (wno, ono));
    CREATE TABLE IF NOT EXISTS dba.disi%1$s (wno integer, ono smallint, scode varchar(10), discode varchar(10),
      kname varchar(100), ename varchar(100), bsusul smallint, PRIMARY KEY (wno, ono));
    CREATE TABLE IF NOT EXISTS dba.tro%1$s (wno integer, ono smallint, pono smallint, trcode varchar(10),
      kname varchar(100), trdose numeric(8, 2), trday smallint, trcnt smallint, trmethod1 varchar(40),
      cgcode varchar(10), PRIMARY KEY (wno, ono, pono));
    CREATE TABLE IF NOT EXISTS dba.tri%1$s (wno integer, ono smallint, pono smallint, trcode varchar(10),
      kname varchar(100), trdose numeric(8, 2), trday smallint, trcnt smallint, trmethod1 varchar(40),
      cgcode varchar(10), PRIMARY KEY (wno, ono, pono));
    CREATE TABLE IF NOT EXISTS dba.sutakcodeo%1$s (wno integer, ono smallint, item varchar(4), PRIMARY KEY (wno, ono));
    CREATE TABLE IF NOT EXISTS dba.sutakcodei%1$s (wno integer, ono smallint, item varchar(4), PRIMARY KEY (wno, ono));
    CREATE TABLE IF NOT EXISTS dba.tretco%1$s (wno integer, ono smallint, mres text, sres1 varchar(100),
      sres2 varchar(100), PRIMARY KEY (wno, ono));
    CREATE TABLE IF NOT EXISTS dba.tretci%1$s (wno integer, ono smallint, mres text, sres1 varchar(100),
      sres2 varchar(100), PRIMARY KEY (wno, ono));
    CREATE TABLE IF NOT EXISTS dba.tsunabo%1$s (wno integer PRIMARY KEY, totjinryobi integer);
  $$, y);
END
$f$;

-- Outpatient visits of a year: three per adult patient, on fixed days, none after today. Each
-- has a main and a second diagnosis and three prescriptions (an exam, a drug, a procedure).
CREATE FUNCTION pg_temp.year_visits(y integer) RETURNS void LANGUAGE plpgsql AS $f$
BEGIN
  EXECUTE format($$
    INSERT INTO dba.jso%1$s (wno, cno, jsdate, jintime, doctoruid, btudays, chojae, udept, jjgubun, phenom)
    SELECT v.wno, v.cno, to_char(least(make_date(%1$s, v.m, v.d), current_date), 'YYYY-MM-DD'), '09:30:00',
           CASE WHEN v.wno %% 2 = 0 THEN 'user02' ELSE 'user01' END, 3, CASE WHEN v.k = 1 THEN 1 ELSE 2 END,
           p.udept, (v.wno %% 5)::text, '두통과 발열이 있음'
    FROM (SELECT row_number() OVER (ORDER BY c, k)::int AS wno, c AS cno, k, (k - 1) * 4 + 1 AS m,
                 1 + right(c, 1)::int AS d
          FROM unnest(ARRAY['0000001', '0000002', '0000003', '0000004', '0000008']) AS c,
               generate_series(1, 3) AS k) AS v
    JOIN dba.patient p ON p.cno = v.cno
    ON CONFLICT DO NOTHING;
    INSERT INTO dba.diso%1$s (wno, ono, scode, discode, kname, ename, bsusul)
    SELECT j.wno, o.ono, d.ucode, d.discode, d.kname, d.ename, CASE WHEN o.ono = 1 AND j.wno = 3 THEN 1 ELSE 0 END
    FROM dba.jso%1$s j, (VALUES (0), (1)) AS o (ono),
         LATERAL (SELECT * FROM dba.diseacode WHERE userid = 'ZEZORA'
                  ORDER BY ucode OFFSET (j.wno + o.ono * 3) %% 10 LIMIT 1) AS d
    ON CONFLICT DO NOTHING;
    INSERT INTO dba.tro%1$s (wno, ono, pono, trcode, kname, trdose, trday, trcnt, trmethod1, cgcode)
    SELECT j.wno, t.ono, 1, t.trcode, t.kname, t.trdose, t.trday, t.trcnt, t.method, t.cgcode
    FROM dba.jso%1$s j, (VALUES (0, 'B1010', '일반혈액검사', 1, 1, 1, '', 'EX'),
                                (1, 'A0101', '타이레놀정 500mg', 1.5, 3, 3, '식후 30분', 'DR'),
                                (2, 'M0111', '물리치료', 1, 1, 1, '', 'PT'))
         AS t (ono, trcode, kname, trdose, trday, trcnt, method, cgcode)
    ON CONFLICT DO NOTHING;
    INSERT INTO dba.sutakcodeo%1$s (wno, ono, item)
    SELECT wno, ono, CASE ono WHEN 0 THEN '0901' WHEN 1 THEN '1100' ELSE '1001' END FROM dba.tro%1$s
    ON CONFLICT DO NOTHING;
    INSERT INTO dba.tretco%1$s (wno, ono, mres, sres1, sres2)
    SELECT wno, ono, CASE ono WHEN 0 THEN '특이 소견 없음' ELSE '' END, CASE ono WHEN 0 THEN '혈색소 13.5' ELSE '' END,
           CASE ono WHEN 0 THEN '백혈구 6,500' ELSE '' END
    FROM dba.tro%1$s WHERE %1$s >= 2024
    ON CONFLICT DO NOTHING;
    INSERT INTO dba.tsunabo%1$s (wno, totjinryobi) SELECT wno, 12000 + wno * 1500 FROM dba.jso%1$s
    ON CONFLICT DO NOTHING;
  $$, y);
END
$f$;

-- The inpatient visit of a stay: its admission day, with a diagnosis (filed under the stay
-- number) and two prescriptions.
CREATE FUNCTION pg_temp.stay_visit(admission integer) RETURNS void LANGUAGE plpgsql AS $f$
DECLARE
  a dba.adm;
BEGIN
  SELECT * INTO a FROM dba.adm WHERE admno = admission;
  EXECUTE format($$
    INSERT INTO dba.jsi%1$s (wno, cno, jsdate, jintime, doctoruid, btudays, admno, phenom)
    VALUES (%2$s, %3$L, %4$L, '14:00:00', %5$L, 1, %2$s, '복통으로 입원') ON CONFLICT DO NOTHING;
    INSERT INTO dba.disi%1$s (wno, ono, scode, discode, kname, ename, bsusul)
    SELECT %2$s, 0, ucode, discode, kname, ename, 0 FROM dba.diseacode WHERE ucode = 'K29.7' AND userid = 'ZEZORA'
    ON CONFLICT DO NOTHING;
    INSERT INTO dba.tri%1$s (wno, ono, pono, trcode, kname, trdose, trday, trcnt, trmethod1, cgcode) VALUES
      (%2$s, 0, 1, 'B1010', '일반혈액검사', 1, 1, 1, '', 'EX'),
      (%2$s, 1, 1, 'A0201', '생리식염수 1L', 1, 1, 1, '정맥주사', 'IV')
    ON CONFLICT DO NOTHING;
    INSERT INTO dba.sutakcodei%1$s (wno, ono, item) VALUES (%2$s, 0, '0902'), (%2$s, 1, '1100')
    ON CONFLICT DO NOTHING;
    INSERT INTO dba.tretci%1$s (wno, ono, mres, sres1, sres2) VALUES
      (%2$s, 0, '경미한 빈혈 소견', '혈색소 11.2', ''), (%2$s, 1, '', '', '')
    ON CONFLICT DO NOTHING;
  $$, left(a.iwdate, 4), a.admno, a.cno, a.iwdate, a.doctoruid);
END
$f$;

SELECT pg_temp.year_tables(y), pg_temp.year_visits(y)
FROM (SELECT 1999 AS y UNION ALL SELECT generate_series(2023, extract(year FROM current_date)::int)) AS years;
SELECT pg_temp.stay_visit(admno) FROM adm WHERE admno IN (1, 2);

UPDATE patient p SET lastvisit = v.last
FROM (SELECT cno, max(jsdate)::date AS last FROM (
        SELECT cno, jsdate FROM jso2023 UNION ALL SELECT cno, jsdate FROM jso2024) AS j GROUP BY cno) AS v
WHERE p.cno = v.cno AND p.lastvisit IS NULL;

-- Saved certificates of the first template (as the program creates its table) and of the
-- eye certificate "EYSC", with issue numbers in 2024 and in the current year, one of them not a
-- number. The program stores registration numbers here as typed.
CREATE TABLE IF NOT EXISTS JDSJINDAN(
JDSID INTEGER GENERATED BY DEFAULT AS IDENTITY ( INCREMENT 1 START 1 MINVALUE 1 NO MAXVALUE CACHE 1 ) NOT NULL,
BRKDATE DATE DEFAULT CURRENT_DATE,
DOCTORUID CHAR(10)
,ORDERNUM VARCHAR(6) DEFAULT '0'
,CHARTNO1 VARCHAR(10) DEFAULT '0'
,PATIENT1 VARCHAR(16) DEFAULT '0'
,SEX1 VARCHAR(2) DEFAULT '0'
,AGE1 VARCHAR(3) DEFAULT '0'
,DOCTOR1 VARCHAR(16) DEFAULT ''
,PREGI1 VARCHAR(20) DEFAULT ''
,LICENSE1 VARCHAR(10) DEFAULT ''
,DATED1 CHAR(10)
,DATED2 CHAR(10)
,COMBO1 CHAR(3)
,CHECK1 CHAR(1)
,CHECK2 CHAR(1)
,CHECK3 CHAR(1)
,RADIO1 CHAR(1)
,RADIO2 CHAR(1)
,ADDRESS1 VARCHAR(60)
,DIAG1 TEXT
,DIAG2 TEXT
,PHENON1 TEXT
,NORMAL1 TEXT
,NORMAL2 TEXT
,PRIMARY KEY (BRKDATE,ORDERNUM,CHARTNO1,PATIENT1,SEX1,AGE1,DOCTOR1,PREGI1,LICENSE1));

INSERT INTO jdsjindan (jdsid, brkdate, doctoruid, ordernum, chartno1, patient1, sex1, age1, doctor1, pregi1, license1,
                       dated1, dated2, combo1, check1, check2, check3, radio1, radio2, address1, diag1, diag2,
                       phenon1, normal1, normal2)
SELECT n, d, 'user01', o, c, p, s, a, '김진료', r, '12345', to_char(d - 3, 'YYYY-MM-DD'), to_char(d, 'YYYY-MM-DD'),
       '0', '0', '1', '1', '1', '0', addr, '[J00] 급성 비인두염[감기]', '[J00]', '발열',
       '상기 환자는 위와 같이 진단함', ''
FROM (VALUES
  (1, DATE '2024-02-05', '1', '0000001', '김철수', '남', '49', '750312-1234567', '서울특별시 강남구 역삼동 101'),
  (2, DATE '2024-05-14', '2', '0000002', '이영희', '여', '41', '821105-2345678', '서울특별시 서초구 서초동 202'),
  (3, DATE '2024-09-03', '3', '0000005', '정하은', '여', '8M', '', '서울특별시 강남구 역삼동 505'),
  (4, DATE '2024-11-20', 'A-1', '0000003', '박민수', '남', '34', '900721-1456789', '부산광역시 해운대구 우동 303'),
  (5, make_date(extract(year FROM current_date)::int, 1, 2), '1', '0000008', '홍길동', '남', '41', '850101-1234567',
   '경기도 성남시 분당구 서현동 808'),
  (6, make_date(extract(year FROM current_date)::int, 1, 3), '2', '0000001', '김철수', '남', '51', '750312-1234567',
   '서울특별시 강남구 역삼동 101')
) AS v (n, d, o, c, p, s, a, r, addr)
ON CONFLICT DO NOTHING;

CREATE TABLE IF NOT EXISTS JDSEYSC(
JDSID INTEGER GENERATED BY DEFAULT AS IDENTITY ( INCREMENT 1 START 1 MINVALUE 1 NO MAXVALUE CACHE 1 ) NOT NULL,
BRKDATE DATE DEFAULT CURRENT_DATE,
DOCTORUID CHAR(10)
,ORDERNUM VARCHAR(6) DEFAULT '0'
,CHARTNO1 VARCHAR(10) DEFAULT '0'
,PATIENT1 VARCHAR(16) DEFAULT '0'
,SEX1 VARCHAR(2) DEFAULT '0'
,AGE1 VARCHAR(3) DEFAULT '0'
,DOCTOR1 VARCHAR(16) DEFAULT ''
,PREGI1 VARCHAR(20) DEFAULT ''
,LICENSE1 VARCHAR(10) DEFAULT ''
,BIRTH1 CHAR(10)
,UNION1 CHAR(15)
,UNIONN1 CHAR(20)
,FATHER1 VARCHAR(16)
,FATREG1 VARCHAR(20)
,CARDNUM1 VARCHAR(20)
,TEL1 VARCHAR(20)
,ADDRESS1 VARCHAR(60)
,DIAG1 TEXT
,NORMAL1 TEXT
,NORMAL2 TEXT
,NORMAL3 TEXT
,NORMAL4 TEXT
,NORMAL5 TEXT
,PRIMARY KEY (BRKDATE,ORDERNUM,CHARTNO1,PATIENT1,SEX1,AGE1,DOCTOR1,PREGI1,LICENSE1));

INSERT INTO jdseysc (jdsid, brkdate, doctoruid, ordernum, chartno1, patient1, sex1, age1, doctor1, pregi1, license1,
                     birth1, union1, unionn1, father1, fatreg1, cardnum1, tel1, address1, diag1, normal1, normal2,
                     normal3, normal4, normal5)
VALUES
  (1, DATE '2024-04-08', 'user01', '1', '0000004', '최똠순', '여', '56', '김진료', '680130-2567890', '12345',
   '1968-01-30', '31100044', '경기성남지사', '최똠순', '680130-2567890', '44444444444', '031-444-5555',
   '경기도 성남시 분당구 정자동 404', '[H52.1] 근시', '0.3', '0.2', '1.0', '0.8', '안경으로 교정함'),
  (2, make_date(extract(year FROM current_date)::int, 1, 5), 'user02', '1', '0000006', '한아기', '남', '0D', '이내과',
   '', '23456', '', '11200022', '서울서초지사', '한정민', '', '66666666666', '010-6666-7777',
   '서울특별시 서초구 방배동 606', '[H52.1] 근시', '', '', '', '', '')
ON CONFLICT DO NOTHING;

-- Reference texts of the first template, numbered 9 and 10.
CREATE TABLE IF NOT EXISTS JDSS1(
JDSID Integer GENERATED BY DEFAULT AS IDENTITY ( INCREMENT 1 START 1 MINVALUE 1 NO MAXVALUE CACHE 1 ) NOT NULL,
S_CODE VARCHAR(5) DEFAULT '0'
,S_NAME VARCHAR(40)
,COMBO1 CHAR(3)
,CHECK1 CHAR(1)
,CHECK2 CHAR(1)
,CHECK3 CHAR(1)
,RADIO1 CHAR(1)
,RADIO2 CHAR(1)
,DIAG1 TEXT
,DIAG2 TEXT
,PHENON1 TEXT
,NORMAL1 TEXT
,NORMAL2 TEXT
,PRIMARY KEY (S_CODE));

INSERT INTO jdss1 (jdsid, s_code, s_name, combo1, check1, check2, check3, radio1, radio2, diag1, diag2, phenon1,
                   normal1, normal2) VALUES
  (1, '9', '감기 소견', '0', '0', '1', '0', '1', '0', '[J00] 급성 비인두염[감기]', '[J00]', '발열, 기침', '3일간 안정 가료를 요함', ''),
  (2, '10', '위염 소견', '0', '1', '0', '0', '1', '0', '[K29.7] 상세불명의 위염', '[K29.7]', '복통', '1주간 약물 치료를 요함', '')
ON CONFLICT DO NOTHING;

-- Numbers given explicitly above must not come again from the identity sequences; a sequence
-- that is already further stays where it is.
DO $$
DECLARE
  c record;
  seq regclass;
  used bigint;
BEGIN
  FOR c IN SELECT table_name, column_name FROM information_schema.columns
           WHERE table_schema = 'dba' AND is_identity = 'YES' LOOP
    seq := pg_get_serial_sequence(format('dba.%I', c.table_name), c.column_name)::regclass;
    EXECUTE format('SELECT max(%I) FROM dba.%I', c.column_name, c.table_name) INTO used;
    IF used > (SELECT coalesce(q.last_value, 0) FROM pg_sequences q
               WHERE format('%I.%I', q.schemaname, q.sequencename)::regclass = seq) THEN
      PERFORM setval(seq, used);
    END IF;
  END LOOP;
END
$$;
