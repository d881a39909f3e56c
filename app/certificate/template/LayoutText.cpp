#include "app/certificate/template/LayoutText.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>

#include "app/certificate/CertificateConsts.h"
#include "platform/rtl/AnsiStrings.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/StringList.h"

namespace halvoy {

namespace {

constexpr std::array<TFieldKindInfo, FieldKindCount> kKinds = {{
    // 0: Normal / 메모 입력하기
    {"Normal", "\xB8\xDE\xB8\xF0 \xC0\xD4\xB7\xC2\xC7\xCF\xB1\xE2", TFieldMaker::Factory, 72,
     TGroupRule::None, 0, true},
    // 1: 차트번호 / 수진자 차트번호 입력란 만들기
    {"\xC2\xF7\xC6\xAE\xB9\xF8\xC8\xA3",
     "\xBC\xF6\xC1\xF8\xC0\xDA \xC2\xF7\xC6\xAE\xB9\xF8\xC8\xA3 \xC0\xD4\xB7\xC2\xB6\xF5 "
     "\xB8\xB8\xB5\xE9\xB1\xE2",
     TFieldMaker::Factory, 16, TGroupRule::Unchanged, 1, true},
    // 2: 발행번호 / 서식 연번호 입력란 만들기
    {"\xB9\xDF\xC7\xE0\xB9\xF8\xC8\xA3",
     "\xBC\xAD\xBD\xC4 \xBF\xAC\xB9\xF8\xC8\xA3 \xC0\xD4\xB7\xC2\xB6\xF5 \xB8\xB8\xB5\xE9\xB1\xE2",
     TFieldMaker::Factory, 1, TGroupRule::None, 0, true},
    // 3: 환자이름 / 수진자 이름 입력란 만들기
    {"\xC8\xAF\xC0\xDA\xC0\xCC\xB8\xA7",
     "\xBC\xF6\xC1\xF8\xC0\xDA \xC0\xCC\xB8\xA7 \xC0\xD4\xB7\xC2\xB6\xF5 \xB8\xB8\xB5\xE9\xB1\xE2",
     TFieldMaker::Factory, 16, TGroupRule::NegativeAsOne, 2, true},
    // 4: 나이 / 수진자 나이 입력란 만들기
    {"\xB3\xAA\xC0\xCC",
     "\xBC\xF6\xC1\xF8\xC0\xDA \xB3\xAA\xC0\xCC \xC0\xD4\xB7\xC2\xB6\xF5 \xB8\xB8\xB5\xE9\xB1\xE2",
     TFieldMaker::Factory, 16, TGroupRule::NegativeAsOne, 3, true},
    // 5: 성별 / 수진자 성별 입력란 만들기
    {"\xBC\xBA\xBA\xB0",
     "\xBC\xF6\xC1\xF8\xC0\xDA \xBC\xBA\xBA\xB0 \xC0\xD4\xB7\xC2\xB6\xF5 \xB8\xB8\xB5\xE9\xB1\xE2",
     TFieldMaker::Factory, 16, TGroupRule::NegativeAsOne, 4, true},
    // 6: 주소 / 수진자 주소 입력란 만들기
    {"\xC1\xD6\xBC\xD2",
     "\xBC\xF6\xC1\xF8\xC0\xDA \xC1\xD6\xBC\xD2 \xC0\xD4\xB7\xC2\xB6\xF5 \xB8\xB8\xB5\xE9\xB1\xE2",
     TFieldMaker::Factory, 16, TGroupRule::NegativeAsOne, 5, true},
    // 7: 생년월일 / 수진자 생년월일 입력란 만들기
    {"\xBB\xFD\xB3\xE2\xBF\xF9\xC0\xCF",
     "\xBC\xF6\xC1\xF8\xC0\xDA \xBB\xFD\xB3\xE2\xBF\xF9\xC0\xCF \xC0\xD4\xB7\xC2\xB6\xF5 "
     "\xB8\xB8\xB5\xE9\xB1\xE2",
     TFieldMaker::Factory, 16, TGroupRule::Unchanged, 6, true},
    // 8: 날짜입력 / 일반적인 날짜입력란 만들기
    {"\xB3\xAF\xC2\xA5\xC0\xD4\xB7\xC2",
     "\xC0\xCF\xB9\xDD\xC0\xFB\xC0\xCE \xB3\xAF\xC2\xA5\xC0\xD4\xB7\xC2\xB6\xF5 \xB8\xB8\xB5\xE9\xB1\xE2",
     TFieldMaker::Factory, 20, TGroupRule::None, 0, true},
    // 9: 조합기호 / 수진자 조합기호 입력란 만들기
    {"\xC1\xB6\xC7\xD5\xB1\xE2\xC8\xA3",
     "\xBC\xF6\xC1\xF8\xC0\xDA \xC1\xB6\xC7\xD5\xB1\xE2\xC8\xA3 \xC0\xD4\xB7\xC2\xB6\xF5 "
     "\xB8\xB8\xB5\xE9\xB1\xE2",
     TFieldMaker::Factory, 16, TGroupRule::NegativeAsOne, 7, true},
    // 10: 조합명칭 / 수진자 조합명칭 입력란 만들기
    {"\xC1\xB6\xC7\xD5\xB8\xED\xC4\xAA",
     "\xBC\xF6\xC1\xF8\xC0\xDA \xC1\xB6\xC7\xD5\xB8\xED\xC4\xAA \xC0\xD4\xB7\xC2\xB6\xF5 "
     "\xB8\xB8\xB5\xE9\xB1\xE2",
     TFieldMaker::Factory, 16, TGroupRule::Unchanged, 8, true},
    // 11: 병명입력 / 병명 입력란 만들기
    {"\xBA\xB4\xB8\xED\xC0\xD4\xB7\xC2", "\xBA\xB4\xB8\xED \xC0\xD4\xB7\xC2\xB6\xF5 \xB8\xB8\xB5\xE9\xB1\xE2",
     TFieldMaker::Factory, 3, TGroupRule::ControlOnly, 0, true},
    // 12: 증상입력 / 증상 입력란 만들기
    {"\xC1\xF5\xBB\xF3\xC0\xD4\xB7\xC2", "\xC1\xF5\xBB\xF3 \xC0\xD4\xB7\xC2\xB6\xF5 \xB8\xB8\xB5\xE9\xB1\xE2",
     TFieldMaker::Factory, 2, TGroupRule::ControlOnly, 0, true},
    // 13: 피보험자 / 피보험자 이름 입력란 만들기
    {"\xC7\xC7\xBA\xB8\xC7\xE8\xC0\xDA",
     "\xC7\xC7\xBA\xB8\xC7\xE8\xC0\xDA \xC0\xCC\xB8\xA7 \xC0\xD4\xB7\xC2\xB6\xF5 \xB8\xB8\xB5\xE9\xB1\xE2",
     TFieldMaker::Factory, 16, TGroupRule::NegativeAsOne, 9, true},
    // 14: 증번호 / 수진자 보험증번호 입력란 만들기
    {"\xC1\xF5\xB9\xF8\xC8\xA3",
     "\xBC\xF6\xC1\xF8\xC0\xDA \xBA\xB8\xC7\xE8\xC1\xF5\xB9\xF8\xC8\xA3 \xC0\xD4\xB7\xC2\xB6\xF5 "
     "\xB8\xB8\xB5\xE9\xB1\xE2",
     TFieldMaker::Factory, 16, TGroupRule::Unchanged, 10, true},
    // 15: 전화번호 / 수진자 전화번호 입력란 만들기
    {"\xC0\xFC\xC8\xAD\xB9\xF8\xC8\xA3",
     "\xBC\xF6\xC1\xF8\xC0\xDA \xC0\xFC\xC8\xAD\xB9\xF8\xC8\xA3 \xC0\xD4\xB7\xC2\xB6\xF5 "
     "\xB8\xB8\xB5\xE9\xB1\xE2",
     TFieldMaker::Factory, 16, TGroupRule::NegativeAsOne, 11, true},
    // 16: 주민번호 / 수진자 주민등록번호 입력란 만들기
    {"\xC1\xD6\xB9\xCE\xB9\xF8\xC8\xA3",
     "\xBC\xF6\xC1\xF8\xC0\xDA \xC1\xD6\xB9\xCE\xB5\xEE\xB7\xCF\xB9\xF8\xC8\xA3 \xC0\xD4\xB7\xC2\xB6\xF5 "
     "\xB8\xB8\xB5\xE9\xB1\xE2",
     TFieldMaker::Factory, 16, TGroupRule::NegativeAsOne, 12, true},
    // 17: 병원명 / 병원명 입력란 만들기
    {"\xBA\xB4\xBF\xF8\xB8\xED", "\xBA\xB4\xBF\xF8\xB8\xED \xC0\xD4\xB7\xC2\xB6\xF5 \xB8\xB8\xB5\xE9\xB1\xE2",
     TFieldMaker::Clinic, 5, TGroupRule::None, 0, false},
    // 18: 지정번호 / 병원지정번호 입력란 만들기
    {"\xC1\xF6\xC1\xA4\xB9\xF8\xC8\xA3",
     "\xBA\xB4\xBF\xF8\xC1\xF6\xC1\xA4\xB9\xF8\xC8\xA3 \xC0\xD4\xB7\xC2\xB6\xF5 \xB8\xB8\xB5\xE9\xB1\xE2",
     TFieldMaker::Clinic, 5, TGroupRule::None, 0, false},
    // 19: 의사명 / 의사명 입력란 만들기
    {"\xC0\xC7\xBB\xE7\xB8\xED", "\xC0\xC7\xBB\xE7\xB8\xED \xC0\xD4\xB7\xC2\xB6\xF5 \xB8\xB8\xB5\xE9\xB1\xE2",
     TFieldMaker::Clinic, 5, TGroupRule::None, 0, false},
    // 20: 면허번호 / 면허번호 입력란 만들기
    {"\xB8\xE9\xC7\xE3\xB9\xF8\xC8\xA3",
     "\xB8\xE9\xC7\xE3\xB9\xF8\xC8\xA3 \xC0\xD4\xB7\xC2\xB6\xF5 \xB8\xB8\xB5\xE9\xB1\xE2",
     TFieldMaker::Clinic, 5, TGroupRule::None, 0, false},
    // 21: 사업자번호 / 사업자등록번호 입력란 만들기
    {"\xBB\xE7\xBE\xF7\xC0\xDA\xB9\xF8\xC8\xA3",
     "\xBB\xE7\xBE\xF7\xC0\xDA\xB5\xEE\xB7\xCF\xB9\xF8\xC8\xA3 \xC0\xD4\xB7\xC2\xB6\xF5 "
     "\xB8\xB8\xB5\xE9\xB1\xE2",
     TFieldMaker::Clinic, 5, TGroupRule::None, 0, false},
    // 22: 업종 / 업종 입력란 만들기
    {"\xBE\xF7\xC1\xBE", "\xBE\xF7\xC1\xBE \xC0\xD4\xB7\xC2\xB6\xF5 \xB8\xB8\xB5\xE9\xB1\xE2",
     TFieldMaker::Clinic, 5, TGroupRule::None, 0, false},
    // 23: 업태 / 업태 입력란 만들기
    {"\xBE\xF7\xC5\xC2", "\xBE\xF7\xC5\xC2 \xC0\xD4\xB7\xC2\xB6\xF5 \xB8\xB8\xB5\xE9\xB1\xE2",
     TFieldMaker::Clinic, 5, TGroupRule::None, 0, false},
    // 24: 병원주소 / 병원주소 입력란 만들기
    {"\xBA\xB4\xBF\xF8\xC1\xD6\xBC\xD2",
     "\xBA\xB4\xBF\xF8\xC1\xD6\xBC\xD2 \xC0\xD4\xB7\xC2\xB6\xF5 \xB8\xB8\xB5\xE9\xB1\xE2",
     TFieldMaker::Clinic, 5, TGroupRule::None, 0, false},
    // 25: 병원전화 / 병원전화번호 입력란 만들기
    {"\xBA\xB4\xBF\xF8\xC0\xFC\xC8\xAD",
     "\xBA\xB4\xBF\xF8\xC0\xFC\xC8\xAD\xB9\xF8\xC8\xA3 \xC0\xD4\xB7\xC2\xB6\xF5 \xB8\xB8\xB5\xE9\xB1\xE2",
     TFieldMaker::Clinic, 5, TGroupRule::None, 0, false},
    // 26: 발행일 / 발행일 입력란 만들기
    {"\xB9\xDF\xC7\xE0\xC0\xCF", "\xB9\xDF\xC7\xE0\xC0\xCF \xC0\xD4\xB7\xC2\xB6\xF5 \xB8\xB8\xB5\xE9\xB1\xE2",
     TFieldMaker::Clinic, 5, TGroupRule::None, 0, false},
    // 27: 콤보박스 / 콤보박스 만들기
    {"\xC4\xDE\xBA\xB8\xB9\xDA\xBD\xBA", "\xC4\xDE\xBA\xB8\xB9\xDA\xBD\xBA \xB8\xB8\xB5\xE9\xB1\xE2",
     TFieldMaker::Inline, 64, TGroupRule::None, 0, true},
    // 28: 라디오버튼 / 라디오버튼 만들기
    {"\xB6\xF3\xB5\xF0\xBF\xC0\xB9\xF6\xC6\xB0",
     "\xB6\xF3\xB5\xF0\xBF\xC0\xB9\xF6\xC6\xB0 \xB8\xB8\xB5\xE9\xB1\xE2", TFieldMaker::Inline, 128,
     TGroupRule::None, 0, true},
    // 29: 체크박스 / 체크박스 만들기
    {"\xC3\xBC\xC5\xA9\xB9\xDA\xBD\xBA", "\xC3\xBC\xC5\xA9\xB9\xDA\xBD\xBA \xB8\xB8\xB5\xE9\xB1\xE2",
     TFieldMaker::Inline, 128, TGroupRule::None, 0, true},
    // 30: TEXT / 텍스트 입력하기
    {"TEXT", "\xC5\xD8\xBD\xBA\xC6\xAE \xC0\xD4\xB7\xC2\xC7\xCF\xB1\xE2", TFieldMaker::Inline, 640,
     TGroupRule::None, 0, false},
    // 31: 세로선 / 세로선 그리기
    {"\xBC\xBC\xB7\xCE\xBC\xB1", "\xBC\xBC\xB7\xCE\xBC\xB1 \xB1\xD7\xB8\xAE\xB1\xE2", TFieldMaker::Inline,
     216, TGroupRule::None, 0, false},
    // 32: 가로선 / 가로선 그리기
    {"\xB0\xA1\xB7\xCE\xBC\xB1", "\xB0\xA1\xB7\xCE\xBC\xB1 \xB1\xD7\xB8\xAE\xB1\xE2", TFieldMaker::Inline,
     216, TGroupRule::None, 0, false},
    // 33: 박스 / 박스 그리기
    {"\xB9\xDA\xBD\xBA", "\xB9\xDA\xBD\xBA \xB1\xD7\xB8\xAE\xB1\xE2", TFieldMaker::Inline, 128,
     TGroupRule::None, 0, false},
    // 34: 주민번호 / 피보험자 주등록번호 입력란 만들기
    {"\xC1\xD6\xB9\xCE\xB9\xF8\xC8\xA3",
     "\xC7\xC7\xBA\xB8\xC7\xE8\xC0\xDA \xC1\xD6\xB5\xEE\xB7\xCF\xB9\xF8\xC8\xA3 \xC0\xD4\xB7\xC2\xB6\xF5 "
     "\xB8\xB8\xB5\xE9\xB1\xE2",
     TFieldMaker::Factory, 16, TGroupRule::Unchanged, 13, true},
    // 35
    {"", "", TFieldMaker::Nothing, 0, TGroupRule::None, 0, false},
    // 36
    {"", "", TFieldMaker::Nothing, 0, TGroupRule::None, 0, false},
    // 37
    {"", "", TFieldMaker::Nothing, 0, TGroupRule::None, 0, false},
    // 38: 휴대전화 / 수진자 휴대전화번호 입력란 만들기
    {"\xC8\xDE\xB4\xEB\xC0\xFC\xC8\xAD",
     "\xBC\xF6\xC1\xF8\xC0\xDA \xC8\xDE\xB4\xEB\xC0\xFC\xC8\xAD\xB9\xF8\xC8\xA3 \xC0\xD4\xB7\xC2\xB6\xF5 "
     "\xB8\xB8\xB5\xE9\xB1\xE2",
     TFieldMaker::Factory, 16, TGroupRule::NegativeAsOne, TLinkGroups::MobilePosition, false},
    // 39: 외래내원일 / 수진자 외래내원일 입력란 만들기
    {"\xBF\xDC\xB7\xA1\xB3\xBB\xBF\xF8\xC0\xCF",
     "\xBC\xF6\xC1\xF8\xC0\xDA \xBF\xDC\xB7\xA1\xB3\xBB\xBF\xF8\xC0\xCF \xC0\xD4\xB7\xC2\xB6\xF5 "
     "\xB8\xB8\xB5\xE9\xB1\xE2",
     TFieldMaker::Factory, 16, TGroupRule::None, 0, false},
    // 40: 전문의번호 / 전문의 면허번호 입력란 만들기
    {"\xC0\xFC\xB9\xAE\xC0\xC7\xB9\xF8\xC8\xA3",
     "\xC0\xFC\xB9\xAE\xC0\xC7 \xB8\xE9\xC7\xE3\xB9\xF8\xC8\xA3 \xC0\xD4\xB7\xC2\xB6\xF5 "
     "\xB8\xB8\xB5\xE9\xB1\xE2",
     TFieldMaker::Factory, 5, TGroupRule::None, 0, false},
    // 41: 전문의과목 / 전문의 진료과목 입력란 만들기
    {"\xC0\xFC\xB9\xAE\xC0\xC7\xB0\xFA\xB8\xF1",
     "\xC0\xFC\xB9\xAE\xC0\xC7 \xC1\xF8\xB7\xE1\xB0\xFA\xB8\xF1 \xC0\xD4\xB7\xC2\xB6\xF5 "
     "\xB8\xB8\xB5\xE9\xB1\xE2",
     TFieldMaker::Factory, 5, TGroupRule::None, 0, false},
    // 42: 입원날짜 / 수진자 입원날짜 입력란 만들기
    {"\xC0\xD4\xBF\xF8\xB3\xAF\xC2\xA5",
     "\xBC\xF6\xC1\xF8\xC0\xDA \xC0\xD4\xBF\xF8\xB3\xAF\xC2\xA5 \xC0\xD4\xB7\xC2\xB6\xF5 "
     "\xB8\xB8\xB5\xE9\xB1\xE2",
     TFieldMaker::Factory, 16, TGroupRule::None, 0, false},
    // 43: 퇴원날짜 / 수진자 퇴원날짜 입력란 만들기
    {"\xC5\xF0\xBF\xF8\xB3\xAF\xC2\xA5",
     "\xBC\xF6\xC1\xF8\xC0\xDA \xC5\xF0\xBF\xF8\xB3\xAF\xC2\xA5 \xC0\xD4\xB7\xC2\xB6\xF5 "
     "\xB8\xB8\xB5\xE9\xB1\xE2",
     TFieldMaker::Factory, 16, TGroupRule::None, 0, false},
    // 44: 입원기간 / 수진자 입원기간 입력란 만들기
    {"\xC0\xD4\xBF\xF8\xB1\xE2\xB0\xA3",
     "\xBC\xF6\xC1\xF8\xC0\xDA \xC0\xD4\xBF\xF8\xB1\xE2\xB0\xA3 \xC0\xD4\xB7\xC2\xB6\xF5 "
     "\xB8\xB8\xB5\xE9\xB1\xE2",
     TFieldMaker::Factory, 16, TGroupRule::None, 0, false},
}};

constexpr TFieldKindInfo kNoKind = {"", "", TFieldMaker::Nothing, 0, TGroupRule::None, 0, false};

constexpr Byte kDiagnosisKind = 11;
constexpr Byte kSymptomKind = 12;
constexpr Byte kInsurerCodeKind = 9;
constexpr Byte kIssueNumberKind = 2;
constexpr Byte kHorizontalLineKind = 32;
// Insurer-code fields narrower than this print their code in 7 points.
constexpr Integer kNarrowInsurerCode = 90;

// The lines of the layout text, taken from the front; running out is a read error. A stored text
// is read where it stands: a list of its lines would cost a hostile text of line breaks forty
// times its size.
class TLineReader {
 public:
  explicit TLineReader(const TStrings& lines) : lines_(&lines) {}
  // Lines end as in a list's text: CR LF, CR or LF.
  explicit TLineReader(std::string_view text) : text_(text) {}
  bool AtEnd() const { return lines_ != nullptr ? next_ >= lines_->Count() : at_ >= text_.size(); }
  // The 1-based number of the line last taken.
  Integer LineNumber() const noexcept { return next_; }
  String Next() {
    if (AtEnd()) throw EListError("The layout text ends inside a field record");
    return Take();
  }
  String NextOrEmpty() { return AtEnd() ? String() : Take(); }
  Integer NextNumber() { return StrToInt(Next()); }

 private:
  String Take() {
    if (lines_ != nullptr) return lines_->Strings(next_++);
    ++next_;
    const std::size_t start = at_;
    at_ = std::min(text_.find_first_of("\r\n", start), text_.size());
    const String line(text_.substr(start, at_ - start));
    if (at_ < text_.size() && text_[at_] == '\r') ++at_;
    if (at_ < text_.size() && text_[at_] == '\n') ++at_;
    return line;
  }

  const TStrings* lines_ = nullptr;
  std::string_view text_;
  std::size_t at_ = 0;
  Integer next_ = 0;
};

// A place, size or font size held to what a page can hold.
Integer Held(Integer value, Integer bound) { return std::clamp(value, -bound, bound); }

// The start of the text that fits the bytes, a Korean letter never split.
String Cut(const String& text, Integer bytes) {
  return text.substr(0, AnsiCutLength(text, static_cast<std::size_t>(bytes)));
}

// An item or caption of a list as kept: its start when longer than the bound.
struct TListItem {
  String Text;
  bool Cut = false;
};

bool ReachesSecondPage(Integer top, Integer height) {
  return static_cast<std::int64_t>(top) + height > FirstPageBottom;
}

class TLayoutBuilder {
 public:
  explicit TLayoutBuilder(TPageLayout& layout) : layout_(layout) {}

  void ReadFieldList(TLineReader& reader);

 private:
  void ReadTag(const String& tag, TLineReader& reader);
  void MakeField(Integer line);
  // Why the field cannot join the model, if it cannot.
  bool Refuse(const TFieldKindInfo& info, const TDIDOSAttribute& field, Integer index, Integer line);
  // The items of the record's list the field takes (the whole list, or its first item as the
  // caption), as far as the bounds let it.
  void TakeItems(TLayoutField& field, bool wholeList);
  void Note(const TSkippedField& skipped);

  TPageLayout& layout_;
  TDIDOSAttribute record_;
  std::vector<TListItem> items_;
  Integer items_over_ = 0;  // items of the list past MaxItemsPerField, read and dropped
  Integer page_items_ = 0;  // items the page's fields took so far
  bool have_record_ = false;
};

void TLayoutBuilder::Note(const TSkippedField& skipped) {
  if (layout_.Skipped.size() < static_cast<std::size_t>(MaxSkippedKept)) {
    layout_.Skipped.push_back(skipped);
  } else {
    ++layout_.MoreSkipped;
  }
}

void TLayoutBuilder::ReadFieldList(TLineReader& reader) {
  while (!reader.AtEnd()) {
    const String tag = reader.Next();
    if (tag == "001") return;
    ReadTag(tag, reader);
  }
}

void TLayoutBuilder::ReadTag(const String& tag, TLineReader& reader) {
  if (tag == "002") {
    record_ = TDIDOSAttribute();
    items_.clear();
    items_over_ = 0;
    have_record_ = true;
    const Integer kind = reader.NextNumber();
    // A number no kind has makes nothing, as the kinds past 44 do.
    record_.Kind = kind >= 0 && kind <= 0xFF ? static_cast<Byte>(kind) : 0xFF;
    record_.TabPosition = reader.NextNumber();
    record_.Left = Held(reader.NextNumber(), MaxLayoutUnits);
    record_.Top = Held(reader.NextNumber(), MaxLayoutUnits);
    record_.Width = Held(reader.NextNumber(), MaxLayoutUnits);
    record_.Height = Held(reader.NextNumber(), MaxLayoutUnits);
    if (ReachesSecondPage(record_.Top, record_.Height)) layout_.TwoPage = true;
  } else if (tag == "0031") {
    record_.FontName = Cut(reader.Next(), MaxFontNameBytes);
    record_.FontSize = Held(reader.NextNumber(), MaxFontSize);
  } else if (tag == "0032") {
    record_.Value32 = reader.NextNumber();
  } else if (tag == "0033") {
    record_.LinkGroup = reader.NextNumber();
  } else if (tag == "0034") {
    // Every line of the list is read; those past the bound are dropped as they come.
    for (Integer n = reader.NextNumber(); n > 0; --n) {
      const String item = reader.Next();
      if (items_.size() < static_cast<std::size_t>(MaxItemsPerField)) {
        const bool cut = item.size() > static_cast<std::size_t>(MaxItemBytes);
        items_.push_back({cut ? Cut(item, MaxItemBytes) : item, cut});
      } else {
        ++items_over_;
      }
    }
  } else if (tag == "0035") {
    record_.PatientLookup = true;
  } else if (tag == "0036") {
    record_.Enabled = true;
  } else if (tag == "0037" || tag == "0037F") {
    record_.Border = false;
  } else if (tag == "0037T") {
    record_.Border = true;
  } else if (tag == "0038") {
    record_.CodeLookup = false;
  } else if (tag == "0039") {
    record_.Value39 = reader.NextNumber();
  } else if (tag == "004") {
    MakeField(reader.LineNumber());
  }
  // Any other line is no tag and is passed over.
}

bool TLayoutBuilder::Refuse(const TFieldKindInfo& info, const TDIDOSAttribute& field, Integer index,
                            Integer line) {
  std::optional<TSkipReason> reason;
  if (index > info.Capacity) {
    reason = TSkipReason::Capacity;
  } else if (info.HasTabEntry && (field.TabPosition < 0 || field.TabPosition >= TabPositionCount)) {
    reason = TSkipReason::TabPosition;
  } else if (info.LinkPosition != 0 && (field.LinkGroup < 0 || field.LinkGroup > LinkGroupCount)) {
    reason = TSkipReason::LinkGroup;
  } else if (info.LinkPosition != 0 && field.LinkGroup != 0 && index > 9) {
    reason = TSkipReason::LinkIndex;
  }
  if (reason) Note({line, field.Kind, *reason});
  return reason.has_value();
}

void TLayoutBuilder::TakeItems(TLayoutField& field, bool wholeList) {
  const std::size_t wanted = wholeList ? items_.size() : std::min<std::size_t>(1, items_.size());
  const auto room = static_cast<std::size_t>(MaxItemsPerPage - page_items_);
  const std::size_t taken = std::min(wanted, room);
  Integer cut = 0;
  field.Items.reserve(taken);
  for (std::size_t i = 0; i < taken; ++i) {
    field.Items.push_back(items_[i].Text);
    if (items_[i].Cut) ++cut;
  }
  page_items_ += static_cast<Integer>(taken);
  const Integer over = static_cast<Integer>(wanted - taken) + (wholeList ? items_over_ : 0);
  const Byte kind = field.Attribute.Kind;
  if (over > 0) Note({field.Line, kind, TSkipReason::Items, over});
  if (cut > 0) Note({field.Line, kind, TSkipReason::LongText, cut});
}

void TLayoutBuilder::MakeField(Integer line) {
  if (!have_record_) {
    Note({line, record_.Kind, TSkipReason::NoRecord});
    return;
  }
  if (record_.PatientLookup) layout_.PatientLookupSeen = true;
  const TFieldKindInfo& info = FieldKindInfo(record_.Kind);
  if (info.Maker == TFieldMaker::Nothing) return;

  TLayoutField field;
  field.Attribute = record_;
  field.Line = line;
  TDIDOSAttribute& attribute = field.Attribute;
  if (info.Group == TGroupRule::NegativeAsOne && attribute.LinkGroup < 0) attribute.LinkGroup = 1;
  if (attribute.Kind == kInsurerCodeKind && attribute.Width < kNarrowInsurerCode) attribute.FontSize = 7;
  Integer& count = layout_.Counts[attribute.Kind];
  field.Index = count + 1;
  if (Refuse(info, attribute, field.Index, line)) return;
  count = field.Index;

  if (attribute.Kind == 27) {
    TakeItems(field, true);
  } else if (attribute.Kind >= 28 && attribute.Kind <= 30) {
    TakeItems(field, false);
  }
  if (info.HasTabEntry) {
    layout_.TabOrder[attribute.TabPosition] =
        attribute.Kind == kIssueNumberKind ? TTabOrderEntry{kIssueNumberKind, 1, false}
                                           : TTabOrderEntry{attribute.Kind, field.Index, attribute.Enabled};
  }
  if (info.LinkPosition != 0 && attribute.LinkGroup != 0) {
    layout_.LinkGroups.Write(attribute.LinkGroup, info.LinkPosition, field.Index);
  }
  // A horizontal line is one unit high whatever its record says, and prints on the page its top
  // is on.
  if (attribute.Kind == kHorizontalLineKind && attribute.Top > FirstPageBottom) layout_.TwoPage = true;
  if (attribute.Kind == kDiagnosisKind) layout_.DiagnosisSeen = true;
  if (attribute.Kind == kSymptomKind) layout_.SymptomSeen = true;
  layout_.Fields.push_back(std::move(field));
}

String SkipReasonText(TSkipReason reason, Integer count) {
  switch (reason) {
    case TSkipReason::TabPosition: return MsgTabPositionOutside;
    case TSkipReason::LinkGroup: return MsgLinkGroupOutside;
    case TSkipReason::LinkIndex: return MsgLinkIndexTooLarge;
    case TSkipReason::Capacity: return MsgTooManyOfKind;
    case TSkipReason::NoRecord: return MsgFieldWithoutRecord;
    case TSkipReason::Items: return String(MsgItemsLeftOut) + IntToStr(count) + MsgItemsLeftOutCount;
    case TSkipReason::LongText: return String(MsgTextsCut) + IntToStr(count) + MsgTextsCutCount;
  }
  return String();
}

}  // namespace

const TFieldKindInfo& FieldKindInfo(Integer kind) noexcept {
  return kind >= 0 && kind < FieldKindCount ? kKinds[static_cast<std::size_t>(kind)] : kNoKind;
}

void TLinkGroups::Reset() noexcept { groups_ = {}; }

void TLinkGroups::Write(Integer group, Integer position, Integer index) noexcept {
  if (group < 1 || group > LinkGroupCount || position < 1 || position > MobilePosition || index < 0 ||
      index > 9)
    return;
  TGroup& g = groups_[static_cast<std::size_t>(group)];
  g.Joined = true;
  g.Digits[static_cast<std::size_t>(position)] = static_cast<Byte>(index);
}

String TLinkGroups::Text(Integer group) const {
  if (group < 1 || group > LinkGroupCount) return String();
  const TGroup& g = groups_[static_cast<std::size_t>(group)];
  if (!g.Joined) return String(16, '0');
  const Integer length = g.Digits[MobilePosition] != 0 ? MobilePosition : 13;
  String text;
  for (Integer p = 1; p <= length; ++p)
    text += static_cast<char>('0' + g.Digits[static_cast<std::size_t>(p)]);
  return text;
}

Integer TLinkGroups::Index(Integer group, Integer position) const noexcept {
  if (group < 1 || group > LinkGroupCount || position < 1 || position > MobilePosition) return 0;
  return groups_[static_cast<std::size_t>(group)].Digits[static_cast<std::size_t>(position)];
}

const TLayoutField* TPageLayout::Find(Integer kind, Integer index) const noexcept {
  for (const TLayoutField& field : Fields) {
    if (field.Attribute.Kind == kind && field.Index == index) return &field;
  }
  return nullptr;
}

namespace {

TPageLayout ReadLayout(TLineReader& reader) {
  TPageLayout layout;
  if (reader.NextOrEmpty() != LayoutHeader) {
    layout.Outcome = TLayoutOutcome::WrongHeader;
    return layout;
  }
  reader.NextOrEmpty();
  layout.Title = Cut(reader.NextOrEmpty(), MaxItemBytes);
  if (reader.NextOrEmpty() != "001") {
    layout.Outcome = TLayoutOutcome::NoFieldList;
    return layout;
  }
  TLayoutBuilder builder(layout);
  try {
    builder.ReadFieldList(reader);
  } catch (const Exception&) {
    // A line that cannot be read ends the field list; what was made stays.
    layout.Outcome = TLayoutOutcome::Stopped;
    layout.StoppedAtLine = reader.LineNumber();
  }
  for (Integer i = TabPositionCount - 1; i >= 0; --i) {
    if (layout.TabOrder[static_cast<std::size_t>(i)].ListIndex != -1) {
      layout.LastTabEntry = i;
      break;
    }
  }
  return layout;
}

}  // namespace

TPageLayout ReadLayoutText(const TStrings& lines) {
  TLineReader reader(lines);
  return ReadLayout(reader);
}

TPageLayout ReadLayoutText(const String& text) {
  TLineReader reader(text);
  return ReadLayout(reader);
}

String LayoutNotice(const TPageLayout& layout) {
  if (layout.Outcome == TLayoutOutcome::WrongHeader) return MsgLayoutUnreadable;
  if (layout.Skipped.empty()) return String();
  String text = MsgLayoutFieldsLeftOut;
  const std::size_t named = std::min(layout.Skipped.size(), static_cast<std::size_t>(NoticeFieldLines));
  for (std::size_t i = 0; i < named; ++i) {
    const TSkippedField& skipped = layout.Skipped[i];
    text += "\r\n" + IntToStr(skipped.Line) + MsgLayoutLine + " " + FieldKindInfo(skipped.Kind).Name + ": " +
            SkipReasonText(skipped.Reason, skipped.Count);
  }
  const Integer more = static_cast<Integer>(layout.Skipped.size() - named) + layout.MoreSkipped;
  if (more > 0) text += "\r\n" + String(MsgNoticeMore) + IntToStr(more) + MsgNoticeMoreCount;
  return text;
}

}  // namespace halvoy
