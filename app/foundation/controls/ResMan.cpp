/*
 * Keeps a table of small cell pictures, looked up by number, and draws them into grid cells. The
 * constructor turns each entry of GridCellBitmapNames into a pointer to a picture held by
 * ProgramBitmap; Bitmap does the checked lookup and DrawImage places and blends the result. A
 * single shared manager lives between CreateResManager and FreeResManager, and outside that span
 * ResManager returns null. The position of a name in the table is its number, and the drawing code
 * has special cases tied to such numbers.
 */
#include "app/foundation/controls/ResMan.h"

#include <QImage>
#include <QPainter>
#include <algorithm>

#include "app/foundation/controls/ProgramBitmaps.h"
#include "platform/ui/Canvas.h"

namespace halvoy {

// A name's position, counted from 0, is the index that Bitmap and DrawImage take: TRFFF is 0,
// CHECKON 13, MOBILECANCEL 53 and DROPDOWN 110. Inserting, removing or reordering names shifts the
// indices after that point, and AtLeft and DrawImage compare against literal numbers, so they must
// change with it. Appending at the end keeps the existing numbers. kGridCellBitmapCount must match
// the list: more names than the count do not compile, and fewer leave null pointers at the end,
// from which the constructor cannot make a name.
const std::array<const char*, kGridCellBitmapCount> GridCellBitmapNames = {"TRFFF",
                                                                           "TRGASAN",
                                                                           "TRILBAN",
                                                                           "TRBCG",
                                                                           "TR100",
                                                                           "TRJABO",
                                                                           "TRNONE",
                                                                           "DEL_NURMEMO",
                                                                           "EDT_NURMEMO",
                                                                           "TREEPLUS",
                                                                           "TREESUBBEGIN",
                                                                           "TREESUB",
                                                                           "TREESUBEND",
                                                                           "CHECKON",
                                                                           "CHECKOFF",
                                                                           "TRBIG",
                                                                           "EDITROW",
                                                                           "VON",
                                                                           "XCHECKON",
                                                                           "XCHECKOFF",
                                                                           "DRUGINFOON",
                                                                           "DRUGINFOOFF",
                                                                           "NONE",
                                                                           "CHOJIN",
                                                                           "JAEJIN",
                                                                           "EXAMDISR",
                                                                           "SUTAKDISR",
                                                                           "DRUGINFODIS14R",
                                                                           "EXAMONR",
                                                                           "SUTAKONR",
                                                                           "DRUGINFOON14R",
                                                                           "EXAMOFFR",
                                                                           "SUTAKOFFR",
                                                                           "DRUGINFOOFF14R",
                                                                           "GRAPHICONR",
                                                                           "IMGONR",
                                                                           "PACSONR",
                                                                           "SUTAKDATER",
                                                                           "SUTAKDETAILR",
                                                                           "JDANG",
                                                                           "JGUMJIN",
                                                                           "TRCMEDIT",
                                                                           "BELL",
                                                                           "CHRONIC_BOTH",
                                                                           "CHRONIC_DANG",
                                                                           "CHRONIC_DANGGI",
                                                                           "CHRONIC_GI",
                                                                           "CHRONIC_GO",
                                                                           "CHRONIC_GODANG",
                                                                           "CHRONIC_GODANGGI",
                                                                           "CHRONIC_GOGI",
                                                                           "MOBILENONVISIT",
                                                                           "MOBILEVISIT",
                                                                           "MOBILECANCEL",
                                                                           "MOBILENEWNONVISIT",
                                                                           "MOBILENEWVISIT",
                                                                           "RSVTORECEIPT",
                                                                           "HLVSELFCOUNTER",
                                                                           "BST",
                                                                           "HLVSELFCOUNTERNEW",
                                                                           "HLVSELFCOUNTEROLD",
                                                                           "CALLJUB",
                                                                           "MOBILEPAY",
                                                                           "CALLJUB_VIDEO",
                                                                           "PROCHISTORY",
                                                                           "DOWNLOAD",
                                                                           "CMEMO_N",
                                                                           "CMEMO_C",
                                                                           "CMEMO_NU",
                                                                           "CMEMO_CU",
                                                                           "CLAIM_N",
                                                                           "CLAIM_C",
                                                                           "CLAIM_NU",
                                                                           "CLAIM_CU",
                                                                           "CALL_N",
                                                                           "CALL_C",
                                                                           "CALL_NU",
                                                                           "CALL_CU",
                                                                           "ETCMEMO_N",
                                                                           "ETCMEMO_C",
                                                                           "ETCMEMO_NU",
                                                                           "ETCMEMO_CU",
                                                                           "SISULJUB",
                                                                           "TRCOLCONFIG",
                                                                           "BOGUN",
                                                                           "MOBILEPAPER",
                                                                           "HOMONYM",
                                                                           "MOONJINVIEW",
                                                                           "EXAM_COMPLETE",
                                                                           "EXAM_COMPLETE_SELECTED",
                                                                           "EXAM_INPROGRESS",
                                                                           "EXAM_WAIT",
                                                                           "INJECTION_COMPLETE",
                                                                           "INJECTION_COMPLETE_SELECTED",
                                                                           "INJECTION_INPROGRESS",
                                                                           "INJECTION_WAIT",
                                                                           "PHYSIC_COMPLETE",
                                                                           "PHYSIC_COMPLETE_SELECTED",
                                                                           "PHYSIC_INPROGRESS",
                                                                           "PHYSIC_WAIT",
                                                                           "RADIO_COMPLETE",
                                                                           "RADIO_COMPLETE_SELECTED",
                                                                           "RADIO_INPROGRESS",
                                                                           "RADIO_WAIT",
                                                                           "PASSMEMO",
                                                                           "TROORDER",
                                                                           "CALLJUB_UNTACT",
                                                                           "RAPIDANTIGEN",
                                                                           "COVID19BEHOME",
                                                                           "COVID19FACETOFACE",
                                                                           "DROPDOWN"};

namespace {

// Owns the one shared manager. It is null until CreateResManager runs and again after
// FreeResManager.
std::unique_ptr<TResManager> g_res_manager;

// Drawn from the cell's left edge instead of its middle.
bool AtLeft(Integer index) {
  // By the name table, 51 to 55 are the five names from MOBILENONVISIT to MOBILENEWVISIT, 57, 59
  // and 60 are the HLVSELFCOUNTER names, and 86 is HOMONYM. The gaps are deliberate cases too: 56
  // (RSVTORECEIPT) and 58 (BST) stay centred.
  return (index >= 51 && index <= 55) || index == 57 || index == 59 || index == 60 || index == 86;
}

}  // namespace

// Asks for every picture up front, so later lookups only read a pointer. Some pictures contain
// text drawn with QFont, so the QGuiApplication must exist before a manager is made, and
// construction belongs on the main thread, as ProgramBitmap requires.
TResManager::TResManager() {
  // Keeping the address works because ProgramBitmap returns a reference into a static std::map:
  // later insertions do not move its entries, and none is erased. The manager borrows the pictures
  // and does not own them.
  for (std::size_t i = 0; i < kGridCellBitmapCount; ++i) bitmaps_[i] = &ProgramBitmap(GridCellBitmapNames[i]);
}

// The pictures are not deleted here, since they belong to ProgramBitmap's map and outlive this
// manager while the program runs.
TResManager::~TResManager() = default;

// Returns a borrowed picture, or null for an index outside the table, which DrawImage relies on to
// skip unknown numbers.
const QImage* TResManager::Bitmap(Integer index) const {
  if (index < 0 || index >= static_cast<Integer>(kGridCellBitmapCount)) return nullptr;
  return bitmaps_[static_cast<std::size_t>(index)];
}

// Works in layers: the optional cell colour, then a window-coloured ground for three of the
// pictures, then the picture itself. The order matters because the picture is combined with
// whatever is already there. With clNone the cell keeps what the caller painted before. An index
// outside the table still gets the fill but no picture, so -1 with a colour just clears the cell.
void TResManager::DrawImage(TCanvas& canvas, const TRect& rect, Integer index, TColor color) const {
  if (color != clNone) {
    canvas.Brush().SetStyle(bsSolid);
    canvas.Brush().SetColor(color);
    canvas.FillRect(rect);
  }
  const QImage* bitmap = Bitmap(index);
  if (bitmap == nullptr) return;
  // White parts of a picture let the ground through, so on a coloured cell the inside of TRFFF,
  // CHECKON and CHECKOFF would take the cell's colour. A patch of the window colour under them
  // prevents that. The crossed boxes at 18 and 19 get no patch and do show the cell's colour
  // inside.
  if (index == 0 || index == 13 || index == 14) {
    // These sizes repeat those ProgramBitmap draws, 22 x 12 for TRFFF and 12 x 12 for the check
    // boxes. If a picture's size changes there, change it here too, or the patch will no longer
    // match its frame.
    const Integer boxWidth = index == 0 ? 22 : 12;
    const Integer boxHeight = 12;
    // The same centring as for the picture below, so patch and picture coincide: in a cell 100
    // wide and 20 high at 0, 0, a check box has both at left (100 - 12) / 2 = 44 and top (20 - 12)
    // / 2 = 4.
    const Integer left = rect.Left + (rect.Width() - boxWidth) / 2;
    const Integer top = rect.Top + (rect.Height() - boxHeight) / 2;
    canvas.Brush().SetStyle(bsSolid);
    canvas.Brush().SetColor(clWindow);
    canvas.FillRect({left, top, left + boxWidth, top + boxHeight});
  }
  // Height is centred for every picture, including those at the left edge. A picture taller than
  // the cell gets a negative offset and sticks out above and below: 16 in a cell of 10 starts 3
  // pixels higher.
  const Integer top = rect.Top + (rect.Height() - bitmap->height()) / 2;
  // In a cell whose left edge is 100, index 51 is drawn at 103 and index 53 at 105, while a
  // centred 16-pixel picture in a width of 30 is drawn at 107.
  const Integer left = AtLeft(index) ? rect.Left + 3 + (index == 53 ? 2 : 0)
                                     : rect.Left + (rect.Width() - bitmap->width()) / 2;
  QPainter& painter = canvas.Painter();
  const QPainter::CompositionMode mode = painter.compositionMode();
  // Combines picture and ground bit by bit with AND. White (0xFF in each channel) leaves the
  // ground as it is, and black (0x00) stays black, which is how an opaque picture appears to have
  // a clear background. Other colours mix with the ground: a channel of 0xC0 over 0x80 gives 0x80.
  // The fills above must come before this switch, or they would be combined instead of covering
  // the cell.
  painter.setCompositionMode(QPainter::RasterOp_SourceAndDestination);
  canvas.Draw(left, top, *bitmap);
  // The painter belongs to the caller's canvas, so its former mode is put back; otherwise the next
  // cell's fill and text would be combined with AND as well.
  painter.setCompositionMode(mode);
}

// The pointer is borrowed and may be null. Callers must not delete it or keep it past
// FreeResManager.
TResManager* ResManager() { return g_res_manager.get(); }

// A repeated call keeps the existing manager, so pointers handed out earlier stay valid. The check
// takes no lock, so calls must not run at the same time.
void CreateResManager() {
  if (!g_res_manager) g_res_manager = std::make_unique<TResManager>();
}

// Does nothing when there is no manager. The pictures stay in ProgramBitmap's map, so a manager
// created later picks up the same ones without drawing them again.
void FreeResManager() { g_res_manager.reset(); }

}  // namespace halvoy
