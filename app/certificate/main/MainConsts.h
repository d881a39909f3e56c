// The main window's texts, in code page 949 (each with its Korean in a comment).
#pragma once

namespace halvoy::main_texts {

// 서식선택
inline constexpr char CapSelect[] = "\xBC\xAD\xBD\xC4\xBC\xB1\xC5\xC3";
// 초기화
inline constexpr char CapInit[] = "\xC3\xCA\xB1\xE2\xC8\xAD";
// 불러오기
inline constexpr char CapLoad[] = "\xBA\xD2\xB7\xAF\xBF\xC0\xB1\xE2";
// 저장하기
inline constexpr char CapSave[] = "\xC0\xFA\xC0\xE5\xC7\xCF\xB1\xE2";
// 증상조회
inline constexpr char CapPhenom[] = "\xC1\xF5\xBB\xF3\xC1\xB6\xC8\xB8";
// 병명조회
inline constexpr char CapDisease[] = "\xBA\xB4\xB8\xED\xC1\xB6\xC8\xB8";
// 조합기호
inline constexpr char CapUnion[] = "\xC1\xB6\xC7\xD5\xB1\xE2\xC8\xA3";
// 발행번호
inline constexpr char CapOrderNum[] = "\xB9\xDF\xC7\xE0\xB9\xF8\xC8\xA3";
// 환자정보
inline constexpr char CapPatientInfo[] = "\xC8\xAF\xC0\xDA\xC1\xA4\xBA\xB8";
// 처방조회
inline constexpr char CapTreatment[] = "\xC3\xB3\xB9\xE6\xC1\xB6\xC8\xB8";
// 기록조회
inline constexpr char CapSearchPatient[] = "\xB1\xE2\xB7\xCF\xC1\xB6\xC8\xB8";
// 참고열기
inline constexpr char CapRefOpen[] = "\xC2\xFC\xB0\xED\xBF\xAD\xB1\xE2";
// 참고저장
inline constexpr char CapRefSave[] = "\xC2\xFC\xB0\xED\xC0\xFA\xC0\xE5";
// 환경설정
inline constexpr char CapConfig[] = "\xC8\xAF\xB0\xE6\xBC\xB3\xC1\xA4";
// 출력
inline constexpr char CapPrint[] = "\xC3\xE2\xB7\xC2";
// 종료
inline constexpr char CapClose[] = "\xC1\xBE\xB7\xE1";
// 취소
inline constexpr char CapCancel[] = "\xC3\xEB\xBC\xD2";
//  서식불러오기
inline constexpr char CapSelectFirst[] = " \xBC\xAD\xBD\xC4\xBA\xD2\xB7\xAF\xBF\xC0\xB1\xE2 ";
//  다른서식
inline constexpr char CapSelectOther[] = " \xB4\xD9\xB8\xA5\xBC\xAD\xBD\xC4 ";
// 서식(&F)
inline constexpr char MenuTextForm[] = "\xBC\xAD\xBD\xC4(&F)";
// 정보입력(&I)
inline constexpr char MenuTextInfo[] = "\xC1\xA4\xBA\xB8\xC0\xD4\xB7\xC2(&I)";
// 참고자료(&R)
inline constexpr char MenuTextRefData[] = "\xC2\xFC\xB0\xED\xC0\xDA\xB7\xE1(&R)";
// 보기(&V)
inline constexpr char MenuTextView[] = "\xBA\xB8\xB1\xE2(&V)";
// 도구(&T)
inline constexpr char MenuTextTool[] = "\xB5\xB5\xB1\xB8(&T)";
// 도움말(&H)
inline constexpr char MenuTextHelp[] = "\xB5\xB5\xBF\xF2\xB8\xBB(&H)";
// 증상입력
inline constexpr char MenuTextPhenomAdd[] = "\xC1\xF5\xBB\xF3\xC0\xD4\xB7\xC2";
// 병명입력
inline constexpr char MenuTextDiseaseAdd[] = "\xBA\xB4\xB8\xED\xC0\xD4\xB7\xC2";
// 조합기호입력
inline constexpr char MenuTextUnionAdd[] = "\xC1\xB6\xC7\xD5\xB1\xE2\xC8\xA3\xC0\xD4\xB7\xC2";
// 보험자입력
inline constexpr char MenuTextUnionAddPopup[] = "\xBA\xB8\xC7\xE8\xC0\xDA\xC0\xD4\xB7\xC2";
// 환자정보입력
inline constexpr char MenuTextPatientInfoAdd[] = "\xC8\xAF\xC0\xDA\xC1\xA4\xBA\xB8\xC0\xD4\xB7\xC2";
// 도구모음
inline constexpr char MenuTextToolBar[] = "\xB5\xB5\xB1\xB8\xB8\xF0\xC0\xBD";
// 없음
inline constexpr char MenuTextToolBarNone[] = "\xBE\xF8\xC0\xBD";
// 그림
inline constexpr char MenuTextToolBarPicture[] = "\xB1\xD7\xB8\xB2";
// 설명
inline constexpr char MenuTextToolBarDesc[] = "\xBC\xB3\xB8\xED";
// 그림과 설명
inline constexpr char MenuTextToolBarPicNDesc[] = "\xB1\xD7\xB8\xB2\xB0\xFA \xBC\xB3\xB8\xED";
// 설명 위치
inline constexpr char MenuTextDescPosition[] = "\xBC\xB3\xB8\xED \xC0\xA7\xC4\xA1";
// 아래
inline constexpr char MenuTextDescBottom[] = "\xBE\xC6\xB7\xA1";
// 오른쪽
inline constexpr char MenuTextDescRight[] = "\xBF\xC0\xB8\xA5\xC2\xCA";
// 상태표시줄
inline constexpr char MenuTextStatusBar[] = "\xBB\xF3\xC5\xC2\xC7\xA5\xBD\xC3\xC1\xD9";
// 화면크기조정
inline constexpr char MenuTextViewRate[] = "\xC8\xAD\xB8\xE9\xC5\xA9\xB1\xE2\xC1\xB6\xC1\xA4";
// 증명서 발급 정보
inline constexpr char MenuTextHelpAbout[] = "\xC1\xF5\xB8\xED\xBC\xAD \xB9\xDF\xB1\xDE \xC1\xA4\xBA\xB8";
// 다른서식
inline constexpr char MenuTextPopupOther[] = "\xB4\xD9\xB8\xA5\xBC\xAD\xBD\xC4";
// 화면초기화
inline constexpr char MenuTextPopupInit[] = "\xC8\xAD\xB8\xE9\xC3\xCA\xB1\xE2\xC8\xAD";
// 서식출력
inline constexpr char MenuTextPopupPrint[] = "\xBC\xAD\xBD\xC4\xC3\xE2\xB7\xC2";
// 작업종료
inline constexpr char MenuTextPopupClose[] = "\xC0\xDB\xBE\xF7\xC1\xBE\xB7\xE1";
// 한줄삭제
inline constexpr char MenuTextLineDelete[] = "\xC7\xD1\xC1\xD9\xBB\xE8\xC1\xA6";
// 모두삭제
inline constexpr char MenuTextDeleteAll[] = "\xB8\xF0\xB5\xCE\xBB\xE8\xC1\xA6";
// 모두선택
inline constexpr char MenuTextSelectAll[] = "\xB8\xF0\xB5\xCE\xBC\xB1\xC5\xC3";
// 내원일 조회
inline constexpr char MenuTextJsDate[] = "\xB3\xBB\xBF\xF8\xC0\xCF \xC1\xB6\xC8\xB8";
// 차트의 환자 불러오기
inline constexpr char MenuTextChartLoad[] =
    "\xC2\xF7\xC6\xAE\xC0\xC7 \xC8\xAF\xC0\xDA \xBA\xD2\xB7\xAF\xBF\xC0\xB1\xE2";
// A4 첫장만 출력하기
inline constexpr char TextPrintFirstPageA4[] = "A4 \xC3\xB9\xC0\xE5\xB8\xB8 \xC3\xE2\xB7\xC2\xC7\xCF\xB1\xE2";
// 출력매수
inline constexpr char TextPrintCount[] = "\xC3\xE2\xB7\xC2\xB8\xC5\xBC\xF6";
// 화면크기
inline constexpr char TextViewRate[] = "\xC8\xAD\xB8\xE9\xC5\xA9\xB1\xE2";
// 작업일
inline constexpr char TextWorkDate[] = "\xC0\xDB\xBE\xF7\xC0\xCF";
// 적용
inline constexpr char TextApply[] = "\xC0\xFB\xBF\xEB";
// 달력에서 작업일을 선택합니다.
inline constexpr char HintDate[] =
    "\xB4\xDE\xB7\xC2\xBF\xA1\xBC\xAD \xC0\xDB\xBE\xF7\xC0\xCF\xC0\xBB "
    "\xBC\xB1\xC5\xC3\xC7\xD5\xB4\xCF\xB4\xD9.";
// 증명서 발급 프로그램을 종료하시겠습니까?
inline constexpr char MsgCloseQuestion[] =
    "\xC1\xF5\xB8\xED\xBC\xAD \xB9\xDF\xB1\xDE \xC7\xC1\xB7\xCE\xB1\xD7\xB7\xA5\xC0\xBB "
    "\xC1\xBE\xB7\xE1\xC7\xCF\xBD\xC3\xB0\xDA\xBD\xC0\xB4\xCF\xB1\xEE?";

}  // namespace halvoy::main_texts
