// The engine's paper sources and paper sizes: their device codes, which both reading and writing
// a printer's device mode use, and the paper dimensions that reports lay their pages out on.
#pragma once

#include <optional>

#include "platform/rtl/EnumInfo.h"
#include "platform/rtl/RtlTypes.h"

namespace halvoy {

enum class TRpBin : Byte {
  First,
  Upper,
  Lower,
  Middle,
  Manual,
  Envelope,
  EnvManual,
  Auto,
  Tractor,
  SmallFormat,
  LargeFormat,
  LargeCapacity,
  Cassette,
  Last
};
HALVOY_ENUM_INFO(TRpBin, TRpBin::First, TRpBin::Upper, TRpBin::Lower, TRpBin::Middle, TRpBin::Manual,
                 TRpBin::Envelope, TRpBin::EnvManual, TRpBin::Auto, TRpBin::Tractor, TRpBin::SmallFormat,
                 TRpBin::LargeFormat, TRpBin::LargeCapacity, TRpBin::Cassette, TRpBin::Last)

enum class TRpPaperSize : Byte {
  Default,
  Letter,
  LetterSmall,
  Tabloid,
  Ledger,
  Legal,
  Statement,
  Executive,
  A3,
  A4,
  A4Small,
  A5,
  B4,
  B5,
  Folio,
  Quarto,
  rp10X14,
  rp11X17,
  Note,
  Env9,
  Env10,
  Env11,
  Env12,
  Env14,
  CSheet,
  DSheet,
  ESheet,
  EnvDL,
  EnvC5,
  EnvC3,
  EnvC4,
  EnvC6,
  EnvC65,
  EnvB4,
  EnvB5,
  EnvB6,
  EnvItaly,
  EnvMonarch,
  EnvPersonal,
  FanfoldUSStd,
  FanfoldGerStd,
  FanfoldGerLegal,
  B4ISO,
  PostcardJap,
  rp9X11,
  rp10X11,
  rp15X11,
  EnvInvite,
  Reserved1,
  Reserved2,
  LetterExtra,
  LegalExtra,
  TabloidExtra,
  A4Extra,
  LetterTrans,
  A4Trans,
  LetterExtraTrans,
  SuperASuperAA4,
  SuperBSuperBA3,
  LetterPlus,
  A4Plus,
  A5Trans,
  B5Trans,
  A3Extra,
  A5Extra,
  B5Extra,
  A2,
  A3Trans,
  A3ExtraTrans,
  Custom
};
HALVOY_ENUM_INFO(TRpPaperSize, TRpPaperSize::Default, TRpPaperSize::Letter, TRpPaperSize::LetterSmall,
                 TRpPaperSize::Tabloid, TRpPaperSize::Ledger, TRpPaperSize::Legal, TRpPaperSize::Statement,
                 TRpPaperSize::Executive, TRpPaperSize::A3, TRpPaperSize::A4, TRpPaperSize::A4Small,
                 TRpPaperSize::A5, TRpPaperSize::B4, TRpPaperSize::B5, TRpPaperSize::Folio,
                 TRpPaperSize::Quarto, TRpPaperSize::rp10X14, TRpPaperSize::rp11X17, TRpPaperSize::Note,
                 TRpPaperSize::Env9, TRpPaperSize::Env10, TRpPaperSize::Env11, TRpPaperSize::Env12,
                 TRpPaperSize::Env14, TRpPaperSize::CSheet, TRpPaperSize::DSheet, TRpPaperSize::ESheet,
                 TRpPaperSize::EnvDL, TRpPaperSize::EnvC5, TRpPaperSize::EnvC3, TRpPaperSize::EnvC4,
                 TRpPaperSize::EnvC6, TRpPaperSize::EnvC65, TRpPaperSize::EnvB4, TRpPaperSize::EnvB5,
                 TRpPaperSize::EnvB6, TRpPaperSize::EnvItaly, TRpPaperSize::EnvMonarch,
                 TRpPaperSize::EnvPersonal, TRpPaperSize::FanfoldUSStd, TRpPaperSize::FanfoldGerStd,
                 TRpPaperSize::FanfoldGerLegal, TRpPaperSize::B4ISO, TRpPaperSize::PostcardJap,
                 TRpPaperSize::rp9X11, TRpPaperSize::rp10X11, TRpPaperSize::rp15X11, TRpPaperSize::EnvInvite,
                 TRpPaperSize::Reserved1, TRpPaperSize::Reserved2, TRpPaperSize::LetterExtra,
                 TRpPaperSize::LegalExtra, TRpPaperSize::TabloidExtra, TRpPaperSize::A4Extra,
                 TRpPaperSize::LetterTrans, TRpPaperSize::A4Trans, TRpPaperSize::LetterExtraTrans,
                 TRpPaperSize::SuperASuperAA4, TRpPaperSize::SuperBSuperBA3, TRpPaperSize::LetterPlus,
                 TRpPaperSize::A4Plus, TRpPaperSize::A5Trans, TRpPaperSize::B5Trans, TRpPaperSize::A3Extra,
                 TRpPaperSize::A5Extra, TRpPaperSize::B5Extra, TRpPaperSize::A2, TRpPaperSize::A3Trans,
                 TRpPaperSize::A3ExtraTrans, TRpPaperSize::Custom)

inline constexpr Integer RpBinCount = 14;
inline constexpr Integer RpPaperSizeCount = 70;

// A paper's width and length in millimetres; both 0 for Default and Custom, whose size is the
// printer's or the report's.
struct TRpPaperDimensions {
  Extended Width;
  Extended Length;
};

// The tables' lookups raise ERangeError for a value outside its enumeration (a value cast from a
// number a file or a caller gave).

// The device paper-source code of a bin.
Integer BinCode(TRpBin bin);
// The device paper code of a paper size: its ordinal, 256 for Custom.
Integer PaperCode(TRpPaperSize size);
const TRpPaperDimensions& PaperDimensions(TRpPaperSize size);
// The paper's width and length in tenths of a millimetre, as the table's millimetres times 10,
// rounded.
Integer PaperWidthOf(TRpPaperSize size);
Integer PaperLengthOf(TRpPaperSize size);

// The first bin or paper size in table order whose device code is code; none when no entry has it.
// Bin code 1 is both First and Upper, and 14 both Cassette and Last: the first wins.
std::optional<TRpBin> FindBin(Integer code);
std::optional<TRpPaperSize> FindPaperSize(Integer code);
// The first standard paper size (Letter to A3ExtraTrans) whose table size, in tenths of a
// millimetre, is width by length; none when no entry has that size.
std::optional<TRpPaperSize> FindPaperSizeBySize(Integer width, Integer length);

}  // namespace halvoy
