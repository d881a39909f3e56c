// The prescription viewer's and the exam results' texts, in code page 949 (each with its Korean in a
// comment).
#pragma once

namespace halvoy {

// 처방조회
inline constexpr char TRViewCaption[] = "\xC3\xB3\xB9\xE6\xC1\xB6\xC8\xB8";
// 처방조회 -
inline constexpr char TRViewCaptionOf[] = "\xC3\xB3\xB9\xE6\xC1\xB6\xC8\xB8 - ";
// 입원
inline constexpr char TRViewInpatient[] = "\xC0\xD4\xBF\xF8";
// 외래
inline constexpr char TRViewOutpatient[] = "\xBF\xDC\xB7\xA1";
// 과거내역
inline constexpr char TRViewPast[] = "\xB0\xFA\xB0\xC5\xB3\xBB\xBF\xAA";
// 외래/입원 선택
inline constexpr char TRViewKindGroup[] = "\xBF\xDC\xB7\xA1/\xC0\xD4\xBF\xF8 \xBC\xB1\xC5\xC3";
// 외래/입원
inline constexpr char TRViewBoth[] = "\xBF\xDC\xB7\xA1/\xC0\xD4\xBF\xF8";
// 선택된 내원일
inline constexpr char TRViewSelected[] = "\xBC\xB1\xC5\xC3\xB5\xC8 \xB3\xBB\xBF\xF8\xC0\xCF";
// 내원일
inline constexpr char TRViewVisitDate[] = "\xB3\xBB\xBF\xF8\xC0\xCF";
// 총진료비
inline constexpr char TRViewTotalFee[] = "\xC3\xD1\xC1\xF8\xB7\xE1\xBA\xF1";
// 초/재진
inline constexpr char TRViewFirst[] = "\xC3\xCA/\xC0\xE7\xC1\xF8";
// 보험구분
inline constexpr char TRViewInsurance[] = "\xBA\xB8\xC7\xE8\xB1\xB8\xBA\xD0";
// 진료구분
inline constexpr char TRViewCareKind[] = "\xC1\xF8\xB7\xE1\xB1\xB8\xBA\xD0";
// 영수액
inline constexpr char TRViewReceived[] = "\xBF\xB5\xBC\xF6\xBE\xD7";
// 입원기간
inline constexpr char TRViewStay[] = "\xC0\xD4\xBF\xF8\xB1\xE2\xB0\xA3";
// 병동
inline constexpr char TRViewWard[] = "\xBA\xB4\xB5\xBF";
// 병실
inline constexpr char TRViewRoom[] = "\xBA\xB4\xBD\xC7";
// 침대
inline constexpr char TRViewBed[] = "\xC4\xA7\xB4\xEB";
// 진료내역조회(특이증상,증상,병명,처방)
inline constexpr char TRViewDetail[] =
    "\xC1\xF8\xB7\xE1\xB3\xBB\xBF\xAA\xC1\xB6\xC8\xB8(\xC6\xAF\xC0\xCC\xC1\xF5\xBB\xF3,\xC1\xF5\xBB\xF3,"
    "\xBA\xB4\xB8\xED,\xC3\xB3\xB9\xE6)";
// 증상
inline constexpr char TRViewSymptom[] = "\xC1\xF5\xBB\xF3";
// 병명
inline constexpr char TRViewDisease[] = "\xBA\xB4\xB8\xED";
// 특이증상
inline constexpr char TRViewSpecial[] = "\xC6\xAF\xC0\xCC\xC1\xF5\xBB\xF3";
// 검사결과
inline constexpr char TRViewExam[] = "\xB0\xCB\xBB\xE7\xB0\xE1\xB0\xFA";
// 확인
inline constexpr char TRViewOk[] = "\xC8\xAE\xC0\xCE";
// 입력하기
inline constexpr char TRViewOkHint[] = "\xC0\xD4\xB7\xC2\xC7\xCF\xB1\xE2";
// 닫기
inline constexpr char TRViewClose[] = "\xB4\xDD\xB1\xE2";
// 모두 선택
inline constexpr char TRViewSelAll[] = "\xB8\xF0\xB5\xCE \xBC\xB1\xC5\xC3";
// 모두 취소
inline constexpr char TRViewUnselAll[] = "\xB8\xF0\xB5\xCE \xC3\xEB\xBC\xD2";
// 지정된 것 선택
inline constexpr char TRViewSelOne[] = "\xC1\xF6\xC1\xA4\xB5\xC8 \xB0\xCD \xBC\xB1\xC5\xC3";
// 지정된 것 취소
inline constexpr char TRViewUnselOne[] = "\xC1\xF6\xC1\xA4\xB5\xC8 \xB0\xCD \xC3\xEB\xBC\xD2";
// 선택
inline constexpr char TRViewColChecked[] = "\xBC\xB1\xC5\xC3";
// 내원일자
inline constexpr char TRViewColDate[] = "\xB3\xBB\xBF\xF8\xC0\xCF\xC0\xDA";
// 진료시간
inline constexpr char TRViewColTime[] = "\xC1\xF8\xB7\xE1\xBD\xC3\xB0\xA3";
// 투여일
inline constexpr char TRViewColDays[] = "\xC5\xF5\xBF\xA9\xC0\xCF";
// 진료의
inline constexpr char TRViewColDoctor[] = "\xC1\xF8\xB7\xE1\xC0\xC7";
// 병명코드
inline constexpr char TRViewColDisCode[] = "\xBA\xB4\xB8\xED\xC4\xDA\xB5\xE5";
// 병명명칭
inline constexpr char TRViewColDisName[] = "\xBA\xB4\xB8\xED\xB8\xED\xC4\xAA";
// 수술
inline constexpr char TRViewColSurgery[] = "\xBC\xF6\xBC\xFA";
// 처방코드
inline constexpr char TRViewColTrCode[] = "\xC3\xB3\xB9\xE6\xC4\xDA\xB5\xE5";
// 처방명칭
inline constexpr char TRViewColTrName[] = "\xC3\xB3\xB9\xE6\xB8\xED\xC4\xAA";
// 투여량
inline constexpr char TRViewColDose[] = "\xC5\xF5\xBF\xA9\xB7\xAE";
// 일수
inline constexpr char TRViewColDay[] = "\xC0\xCF\xBC\xF6";
// 용법
inline constexpr char TRViewColMethod[] = "\xBF\xEB\xB9\xFD";
// 일투수
inline constexpr char TRViewColCount[] = "\xC0\xCF\xC5\xF5\xBC\xF6";
// 현재입원중
inline constexpr char TRViewStaying[] = "\xC7\xF6\xC0\xE7\xC0\xD4\xBF\xF8\xC1\xDF";
//  원
inline constexpr char TRViewWon[] = " \xBF\xF8";
// 초진
inline constexpr char TRViewChojae1[] = "\xC3\xCA\xC1\xF8";
// 재진
inline constexpr char TRViewChojae2[] = "\xC0\xE7\xC1\xF8";
// 일반
inline constexpr char TRViewUdept0[] = "\xC0\xCF\xB9\xDD";
// 직장조합
inline constexpr char TRViewUdept1[] = "\xC1\xF7\xC0\xE5\xC1\xB6\xC7\xD5";
// 국민공단
inline constexpr char TRViewUdept2[] = "\xB1\xB9\xB9\xCE\xB0\xF8\xB4\xDC";
// 의료급여1종
inline constexpr char TRViewUdept3[] =
    "\xC0\xC7\xB7\xE1\xB1\xDE\xBF\xA9"
    "1\xC1\xBE";
// 의료급여2종
inline constexpr char TRViewUdept4[] =
    "\xC0\xC7\xB7\xE1\xB1\xDE\xBF\xA9"
    "2\xC1\xBE";
// 자보
inline constexpr char TRViewUdept5[] = "\xC0\xDA\xBA\xB8";
// 산재
inline constexpr char TRViewUdept6[] = "\xBB\xEA\xC0\xE7";
// 재해
inline constexpr char TRViewUdept7[] = "\xC0\xE7\xC7\xD8";
// 없음
inline constexpr char TRViewJj0[] = "\xBE\xF8\xC0\xBD";
// 본인부담금산정특례
inline constexpr char TRViewJj1[] =
    "\xBA\xBB\xC0\xCE\xBA\xCE\xB4\xE3\xB1\xDD\xBB\xEA\xC1\xA4\xC6\xAF\xB7\xCA";
// 정율
inline constexpr char TRViewJj2[] = "\xC1\xA4\xC0\xB2";
// 70세미만 정액
inline constexpr char TRViewJj3Old[] = "70\xBC\xBC\xB9\xCC\xB8\xB8 \xC1\xA4\xBE\xD7";
// 70세이상 정액
inline constexpr char TRViewJj4Old[] = "70\xBC\xBC\xC0\xCC\xBB\xF3 \xC1\xA4\xBE\xD7";
// 65세미만 정액
inline constexpr char TRViewJj3[] = "65\xBC\xBC\xB9\xCC\xB8\xB8 \xC1\xA4\xBE\xD7";
// 65세이상 정액
inline constexpr char TRViewJj4[] = "65\xBC\xBC\xC0\xCC\xBB\xF3 \xC1\xA4\xBE\xD7";
// 검사결과 조회
inline constexpr char RsltCaption[] = "\xB0\xCB\xBB\xE7\xB0\xE1\xB0\xFA \xC1\xB6\xC8\xB8";
// 검사명 :
inline constexpr char RsltTitle[] = "\xB0\xCB\xBB\xE7\xB8\xED :";
// 검사명 :
inline constexpr char RsltTitleOf[] = "\xB0\xCB\xBB\xE7\xB8\xED : ";
// 수치검사결과1
inline constexpr char RsltSres1[] =
    "\xBC\xF6\xC4\xA1\xB0\xCB\xBB\xE7\xB0\xE1\xB0\xFA"
    "1";
// 수치검사결과2
inline constexpr char RsltSres2[] =
    "\xBC\xF6\xC4\xA1\xB0\xCB\xBB\xE7\xB0\xE1\xB0\xFA"
    "2";
// 소견검사결과
inline constexpr char RsltMres[] = "\xBC\xD2\xB0\xDF\xB0\xCB\xBB\xE7\xB0\xE1\xB0\xFA";
// 닫기(&C)
inline constexpr char RsltClose[] = "\xB4\xDD\xB1\xE2(&C)";
// 처방이 존재하지 않습니다.
inline constexpr char RsltNoPrescription[] =
    "\xC3\xB3\xB9\xE6\xC0\xCC \xC1\xB8\xC0\xE7\xC7\xCF\xC1\xF6 \xBE\xCA\xBD\xC0\xB4\xCF\xB4\xD9.";
// 검사 처방이 아닙니다.
inline constexpr char RsltNotExam[] =
    "\xB0\xCB\xBB\xE7 \xC3\xB3\xB9\xE6\xC0\xCC \xBE\xC6\xB4\xD5\xB4\xCF\xB4\xD9.";
// 검사 결과가 입력되지 않았습니다.
inline constexpr char RsltNoResults[] =
    "\xB0\xCB\xBB\xE7 \xB0\xE1\xB0\xFA\xB0\xA1 \xC0\xD4\xB7\xC2\xB5\xC7\xC1\xF6 "
    "\xBE\xCA\xBE\xD2\xBD\xC0\xB4\xCF\xB4\xD9.";

}  // namespace halvoy
