// Reads the clerk is told about: a list or a record the server did not give is said in Korean,
// with the server's reason under it, and an empty grid is never left to read as "no rows".
#pragma once

#include <functional>
#include <initializer_list>
#include <vector>

class QAbstractScrollArea;
class QLabel;
class QWidget;

namespace halvoy {

class Exception;
class TDataSet;

// 목록을 읽지 못했습니다. (a list whose read failed; the reason follows)
inline constexpr char MsgListNotRead[] =
    "\xB8\xF1\xB7\xCF\xC0\xBB \xC0\xD0\xC1\xF6 \xB8\xF8\xC7\xDF\xBD\xC0\xB4\xCF\xB4\xD9.";
// [불러오기 실패] 증명서 발급 종료후 다시 실행하세요! (the stored certificates could not be read)
inline constexpr char MsgLoadFailed[] =
    "[\xBA\xD2\xB7\xAF\xBF\xC0\xB1\xE2 \xBD\xC7\xC6\xD0] \xC1\xF5\xB8\xED\xBC\xAD \xB9\xDF\xB1\xDE "
    "\xC1\xBE\xB7\xE1\xC8\xC4 \xB4\xD9\xBD\xC3 \xBD\xC7\xC7\xE0\xC7\xCF\xBC\xBC\xBF\xE4!";

// The text in an error box with the server's reason under it.
void TellNotRead(const char* text, const Exception& error);

// Runs a read; a database error is told with the text and gives false. Other errors pass on to
// the handler's runner.
bool ReadOrTell(const std::function<void()>& read, const char* text = MsgListNotRead);

// The lists of a window: a read that fails closes them and shows a mark over their grid until a
// read succeeds, and the clerk is told with the server's reason.
class TListReading {
 public:
  TListReading(QWidget& parent, std::initializer_list<TDataSet*> lists);
  // The mark in the grid's top left corner.
  TListReading(QAbstractScrollArea& grid, std::initializer_list<TDataSet*> lists);
  // For the window's layout, over the grid; hidden until a read fails.
  QLabel* Mark() const noexcept { return mark_; }
  // The last read failed: the grid's emptiness says nothing.
  bool Failed() const noexcept { return failed_; }
  // Whether a failure that follows a failure is told again: a read the clerk asks for is answered
  // each time; reads that follow his typing leave a standing failure to the mark, so that a server
  // that is down costs one box, not one per character.
  enum class TTelling { EachFailure, OncePerFailure };
  bool Read(const std::function<void()>& read, TTelling telling = TTelling::EachFailure);
  // Read as a window's event runs it (other errors as the application shows them).
  void Run(const std::function<void()>& read, TTelling telling = TTelling::EachFailure);

 private:
  QLabel* mark_;
  std::vector<TDataSet*> lists_;
  bool failed_ = false;
};

}  // namespace halvoy
