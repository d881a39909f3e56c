// The texts of the finders and the doctor list, in code page 949 (each with its Korean in a comment).
#pragma once

namespace halvoy {

// 검색(&S)
inline constexpr char FindTextSearch[] = "\xB0\xCB\xBB\xF6(&S)";
// 확인(&O)
inline constexpr char FindTextOk[] = "\xC8\xAE\xC0\xCE(&O)";
// 취소(&C)
inline constexpr char FindTextCancel[] = "\xC3\xEB\xBC\xD2(&C)";
// 닫기(&C)
inline constexpr char FindTextClose[] = "\xB4\xDD\xB1\xE2(&C)";
// 환자정보 불러오기
inline constexpr char FindPaCaption[] = "\xC8\xAF\xC0\xDA\xC1\xA4\xBA\xB8 \xBA\xD2\xB7\xAF\xBF\xC0\xB1\xE2";
// 환자 목록
inline constexpr char FindPaTitle[] = "\xC8\xAF\xC0\xDA \xB8\xF1\xB7\xCF";
// 차트번호
inline constexpr char FindPaChartNo[] = "\xC2\xF7\xC6\xAE\xB9\xF8\xC8\xA3";
// 수진자명
inline constexpr char FindPaName[] = "\xBC\xF6\xC1\xF8\xC0\xDA\xB8\xED";
// 성별
inline constexpr char FindPaGender[] = "\xBC\xBA\xBA\xB0";
// 생년월일
inline constexpr char FindPaBirthday[] = "\xBB\xFD\xB3\xE2\xBF\xF9\xC0\xCF";
// 주민등록번호
inline constexpr char FindPaRegiNo[] = "\xC1\xD6\xB9\xCE\xB5\xEE\xB7\xCF\xB9\xF8\xC8\xA3";
// 남
inline constexpr char FindPaMale[] = "\xB3\xB2";
// 여
inline constexpr char FindPaFemale[] = "\xBF\xA9";
// "  전체"
inline constexpr char FindPaTabAll[] = "  \xC0\xFC\xC3\xBC";
// 직장조합
inline constexpr char FindPaTabWork[] = "\xC1\xF7\xC0\xE5\xC1\xB6\xC7\xD5";
// 국민공단
inline constexpr char FindPaTabNational[] = "\xB1\xB9\xB9\xCE\xB0\xF8\xB4\xDC";
// 보호 1종
inline constexpr char FindPaTabAid1[] = "\xBA\xB8\xC8\xA3 1\xC1\xBE";
// 보호 2종
inline constexpr char FindPaTabAid2[] = "\xBA\xB8\xC8\xA3 2\xC1\xBE";
// "  자보"
inline constexpr char FindPaTabCar[] = "  \xC0\xDA\xBA\xB8";
// "  산재"
inline constexpr char FindPaTabIndustrial[] = "  \xBB\xEA\xC0\xE7";
// "  일반"
inline constexpr char FindPaTabGeneral[] = "  \xC0\xCF\xB9\xDD";
// 병명 불러오기
inline constexpr char FindDisCaption[] = "\xBA\xB4\xB8\xED \xBA\xD2\xB7\xAF\xBF\xC0\xB1\xE2";
// 등록된 병명
inline constexpr char FindDisTitle[] = "\xB5\xEE\xB7\xCF\xB5\xC8 \xBA\xB4\xB8\xED";
// 병명코드
inline constexpr char FindDisCode[] = "\xBA\xB4\xB8\xED\xC4\xDA\xB5\xE5";
// 병명명칭
inline constexpr char FindDisName[] = "\xBA\xB4\xB8\xED\xB8\xED\xC4\xAA";
// 영문
inline constexpr char FindDisEnglish[] = "\xBF\xB5\xB9\xAE";
// 한글
inline constexpr char FindDisKorean[] = "\xC7\xD1\xB1\xDB";
// 증상 불러오기
inline constexpr char FindPheCaption[] = "\xC1\xF5\xBB\xF3 \xBA\xD2\xB7\xAF\xBF\xC0\xB1\xE2";
// 등록된 증상
inline constexpr char FindPheTitle[] = "\xB5\xEE\xB7\xCF\xB5\xC8 \xC1\xF5\xBB\xF3";
// 증상코드
inline constexpr char FindPheCode[] = "\xC1\xF5\xBB\xF3\xC4\xDA\xB5\xE5";
// 증상명칭
inline constexpr char FindPheName[] = "\xC1\xF5\xBB\xF3\xB8\xED\xC4\xAA";
// 조합기호 불러오기
inline constexpr char FindUnionCaption[] =
    "\xC1\xB6\xC7\xD5\xB1\xE2\xC8\xA3 \xBA\xD2\xB7\xAF\xBF\xC0\xB1\xE2";
// 등록된 조합코드
inline constexpr char FindUnionTitle[] = "\xB5\xEE\xB7\xCF\xB5\xC8 \xC1\xB6\xC7\xD5\xC4\xDA\xB5\xE5";
// 조합코드
inline constexpr char FindUnionCode[] = "\xC1\xB6\xC7\xD5\xC4\xDA\xB5\xE5";
// 조합명칭
inline constexpr char FindUnionName[] = "\xC1\xB6\xC7\xD5\xB8\xED\xC4\xAA";
// 의사목록
inline constexpr char DoctorListCaption[] = "\xC0\xC7\xBB\xE7\xB8\xF1\xB7\xCF";
// 의사 목록
inline constexpr char DoctorListTitle[] = "\xC0\xC7\xBB\xE7 \xB8\xF1\xB7\xCF";
// 의사명
inline constexpr char DoctorListName[] = "\xC0\xC7\xBB\xE7\xB8\xED";
// 면허번호
inline constexpr char DoctorListLicense[] = "\xB8\xE9\xC7\xE3\xB9\xF8\xC8\xA3";
// 전문의번호
inline constexpr char DoctorListSpLicense[] = "\xC0\xFC\xB9\xAE\xC0\xC7\xB9\xF8\xC8\xA3";
// 전문의과목
inline constexpr char DoctorListSpSubject[] = "\xC0\xFC\xB9\xAE\xC0\xC7\xB0\xFA\xB8\xF1";

}  // namespace halvoy
