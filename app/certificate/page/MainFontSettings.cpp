/*
 * Loads and saves the main window's font and the look of its hints in the FONT and HINT sections
 * of an ini file. Both directions use the same keys, so a key changed in one must change in the
 * other. Missing values fall back to defaults, and enumeration numbers out of range become the
 * first value.
 */
#include "app/certificate/page/MainFontSettings.h"

#include "app/foundation/controls/HintDesign.h"
#include "platform/os/IniFile.h"
#include "platform/ui/Graphics.h"

namespace halvoy {

namespace {

constexpr char kFont[] = "FONT";
constexpr char kHint[] = "HINT";
constexpr char kDefaultName[] = "\xB1\xBC\xB8\xB2";  // 굴림
constexpr Integer kDefaultSize = 9;
// Blue is the high byte: 223 * 65536 + 255 * 256 + 255.
constexpr TColor kDefaultHintColor = 14680063;  // light yellow, RGB 255, 255, 223
// The file keeps the hint pause in tenths of a second; the component counts milliseconds.
constexpr Integer kDelayUnit = 10;

// Indexed by the style's enumeration value, so the order must match fsBold to fsStrikeOut.
constexpr const char* kStyleKeys[] = {"Bold", "Italic", "Underline", "Strikeout"};

// The font's name, size, colour and the styles the file adds to those it has.
void ReadFont(const TIniFile& ini, const char* section, TFont& font) {
  font.SetName(ini.ReadString(section, "Name", kDefaultName));
  font.SetSize(ini.ReadInteger(section, "Size", kDefaultSize));
  font.SetColor(ini.ReadInteger(section, "Color", clBlack));
  unsigned bits = font.Style().Bits();
  for (int style = fsBold; style <= fsStrikeOut; ++style) {
    // Bits are only added: a font already bold stays bold even if the file says false.
    if (ini.ReadBool(section, kStyleKeys[style], font.Style().Contains(static_cast<TFontStyle>(style)))) {
      bits |= 1u << style;
    }
  }
  font.SetStyle(TFontStyles::FromBits(bits));
}

void WriteFont(TIniFile& ini, const char* section, const TFont& font) {
  ini.WriteString(section, "Name", font.Name());
  ini.WriteInteger(section, "Size", font.Size());
  ini.WriteInteger(section, "Color", font.Color());
  for (int style = fsBold; style <= fsStrikeOut; ++style) {
    ini.WriteBool(section, kStyleKeys[style], font.Style().Contains(static_cast<TFontStyle>(style)));
  }
}

// A number the enumeration has, else its first value.
template <class E>
E ReadChoice(const TIniFile& ini, const char* key, E last) {
  // The caller passes the enumeration's last value, so extending the enumeration means changing
  // the call.
  const Integer value = ini.ReadInteger(kHint, key, 0);
  return value >= 0 && value <= static_cast<Integer>(last) ? static_cast<E>(value) : static_cast<E>(0);
}

}  // namespace

void LoadMainFontSettings(const TIniFile& ini, TFont& windowFont, THintDesign& hint, QWidget& window) {
  ReadFont(ini, kFont, windowFont);
  TFont hintFont = hint.Font();
  // The hint font's styles come from the file alone.
  hintFont.SetStyle({});
  ReadFont(ini, kHint, hintFont);
  hint.SetFont(hintFont);
  hint.SetShadow(ini.ReadBool(kHint, "Shadow", true));
  // With no entry, 60 * 10 passes 600.
  hint.SetDelay(ini.ReadInteger(kHint, "Delay", 60) * kDelayUnit);
  hint.SetHintStyle(ReadChoice(ini, "Style", hiText));
  hint.SetPosition(ReadChoice(ini, "Position", hiBottomLeft));
  hint.SetColor(ini.ReadInteger(kHint, "HintColor", kDefaultHintColor));
  SetShowHint(window, ini.ReadBool(kHint, "ShowHint", true));
}

void SaveMainFontSettings(TIniFile& ini, const TFont& windowFont, const THintDesign& hint,
                          const QWidget& window) {
  WriteFont(ini, kFont, windowFont);
  // In this section "Color" is the hint's text colour; its background is "HintColor".
  WriteFont(ini, kHint, hint.Font());
  ini.WriteBool(kHint, "Shadow", hint.Shadow());
  // Whole division: 605 is stored as 60 and loads as 600.
  ini.WriteInteger(kHint, "Delay", hint.Delay() / kDelayUnit);
  ini.WriteInteger(kHint, "Style", hint.HintStyle());
  ini.WriteInteger(kHint, "Position", hint.Position());
  ini.WriteBool(kHint, "ShowHint", ShowsHints(window));
  ini.WriteInteger(kHint, "HintColor", hint.Color());
}

}  // namespace halvoy
