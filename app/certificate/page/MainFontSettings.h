// The main window's font and its hint look, kept in the program's INI file (sections "FONT" and
// "HINT").
#pragma once

class QWidget;

namespace halvoy {

class TFont;
class THintDesign;
class TIniFile;

// The window's font and the hint component from the file; the window's show-hint switch too. A
// style the file turns on is added, one it turns off is left as it was.
void LoadMainFontSettings(const TIniFile& ini, TFont& windowFont, THintDesign& hint, QWidget& window);
// Writes the same keys back; the hint pause in the tenths of a second it is read in.
void SaveMainFontSettings(TIniFile& ini, const TFont& windowFont, const THintDesign& hint,
                          const QWidget& window);

}  // namespace halvoy
