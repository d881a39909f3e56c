// A certificate template's layout text, read into the page model it describes: the fields in
// the order they are made, each with its place in its kind's list, the tab-order table and the
// link groups. Making the controls from the model is the page's business.
#pragma once

#include <array>
#include <vector>

#include "platform/rtl/RtlTypes.h"

namespace halvoy {

class TStrings;

inline constexpr char LayoutHeader[] = "RUVOV Ver 1.90 For HLV95";
inline constexpr Integer FieldKindCount = 45;
// Tab positions 0 to 240.
inline constexpr Integer TabPositionCount = 241;
inline constexpr Integer LinkGroupCount = 16;
// The last page unit of the first A4 page; a field reaching below it makes the page two pages.
inline constexpr Integer FirstPageBottom = 829;
// Hidden controls the page keeps for each clinic kind (17 to 26).
inline constexpr Integer ClinicFieldSetCount = 5;

// Bounds on what a stored layout can make the page hold; docs/program.md says why these. What
// passes one is left out and named in the notice (places, sizes and names are held silently).
// Items of one combo box's list.
inline constexpr Integer MaxItemsPerField = 500;
// Items the fields of a page take together, a caption of a radio button, check box or text
// counting as one.
inline constexpr Integer MaxItemsPerPage = 5000;
// Bytes of an item or a caption, and of the title; a longer one keeps its start.
inline constexpr Integer MaxItemBytes = 1000;
// Bytes of a font name: as many as the desktop's font names hold.
inline constexpr Integer MaxFontNameBytes = 31;
// Places and sizes lie within -10000 to 10000 page units and font sizes within -1000 to 1000
// points: far past the two pages (564 by 1660 units), far from int's limits at any view rate or
// printer resolution.
inline constexpr Integer MaxLayoutUnits = 10000;
inline constexpr Integer MaxFontSize = 1000;
// Fields left out that the layout keeps by line; the rest are only counted.
inline constexpr Integer MaxSkippedKept = 100;
// Lines of the notice that name a field left out; "... 외 N건" counts the rest.
inline constexpr Integer NoticeFieldLines = 20;

// One field record of the layout text. Kind, TabPosition to Width and FontSize are what the
// record's "002" and "0031" lines say; the rest are the tags' marks.
struct TDIDOSAttribute {
  Byte Kind = 0;
  Integer TabPosition = 0;
  Integer Left = 1;
  Integer Top = 1;
  Integer Height = 1;
  Integer Width = 1;
  String FontName = "\xB1\xBC\xB8\xB2";  // "굴림"
  Integer FontSize = 10;
  Integer Value32 = 0;
  Integer LinkGroup = 0;
  bool PatientLookup = false;
  bool Enabled = true;
  bool Border = true;
  Integer Reserved = 0;
  bool CodeLookup = true;
  Integer Value39 = 0;
  bool operator==(const TDIDOSAttribute&) const = default;
};

// How the page makes a field of a kind.
enum class TFieldMaker : Byte {
  Factory,  // a control of the kind's class, made for the field
  Clinic,   // the next of the kind's hidden clinic controls, placed
  Inline,   // combo box, radio button, check box, text, lines and box
  Nothing,  // kinds 35 to 37 and every number past 44
};

// What a field's LinkGroup means for its kind.
enum class TGroupRule : Byte {
  None,           // no group
  Unchanged,      // the group as the record gives it
  NegativeAsOne,  // a negative group counts as group 1
  ControlOnly,    // kept on the control, joins no group
};

struct TFieldKindInfo {
  const char* Name;  // the designer's name of the kind
  const char* Hint;
  TFieldMaker Maker;
  Integer Capacity;      // fields of the kind one page holds
  TGroupRule Group;      // how its LinkGroup counts
  Integer LinkPosition;  // its character in a link group's text, 0 for none
  bool HasTabEntry;      // it writes an entry of the tab-order table
};

// The kind's row of the table; kinds past 44 get the row of a kind that makes nothing.
const TFieldKindInfo& FieldKindInfo(Integer kind) noexcept;

// An entry of the tab-order table: which control a tab position names.
struct TTabOrderEntry {
  Byte EntryKind = 0;
  Integer ListIndex = -1;  // 1-based index in the kind's list; -1 for an empty entry
  bool Focusable = false;
  bool operator==(const TTabOrderEntry&) const = default;
};

// The sixteen link groups. Character p of a group's text is the list index (one digit) of the
// group's field of the kind at link position p; a group nothing joined reads sixteen zeros.
class TLinkGroups {
 public:
  // The position the mobile field takes: one of its own after the thirteen of the patient and
  // insurer fields.
  static constexpr Integer MobilePosition = 14;

  void Reset() noexcept;
  // Group 1 to 16 records index 1 to 9 at the position.
  void Write(Integer group, Integer position, Integer index) noexcept;
  // Thirteen characters once a field joined the group, fourteen when one of them is a mobile
  // field.
  String Text(Integer group) const;
  // The index at the position, 0 for none.
  Integer Index(Integer group, Integer position) const noexcept;

 private:
  struct TGroup {
    bool Joined = false;
    std::array<Byte, MobilePosition + 1> Digits{};
  };
  std::array<TGroup, LinkGroupCount + 1> groups_{};
};

// One field of the page, as the layout text makes it.
struct TLayoutField {
  TDIDOSAttribute Attribute;  // LinkGroup as the kind's group rule counts it
  Integer Index = 0;          // 1-based place in its kind's list (clinic kinds: the hidden control)
  std::vector<String> Items;  // the combo box's items; radio button, check box and text: the caption
  Integer Line = 0;           // 1-based line of the "004" that made it
};

// Why a field the layout asks for is not on the page. Each of these would place it outside the
// page model's tables, which stored templates cannot be trusted to respect.
enum class TSkipReason : Byte {
  TabPosition,  // a tab position outside 0 to 240
  LinkGroup,    // a link group outside 0 to 16
  LinkIndex,    // a tenth field of its kind in a link group: an index one digit cannot hold
  Capacity,     // more fields of the kind than its list holds
  NoRecord,     // a "004" before the first "002"
  // The field is made, but without part of what its record gives:
  Items,     // Count items of its list past MaxItemsPerField or MaxItemsPerPage
  LongText,  // Count items or its caption cut to MaxItemBytes
};

struct TSkippedField {
  Integer Line;  // the "004" line
  Byte Kind;
  TSkipReason Reason;
  Integer Count = 0;  // Items and LongText: how many
};

enum class TLayoutOutcome : Byte {
  Built,        // the field list ran to "001" or the end of the text
  WrongHeader,  // the first line is not the header: an empty page
  NoFieldList,  // the fourth line is not "001": an empty page
  Stopped,      // a line could not be read; the fields made before it stay
};

struct TPageLayout {
  TLayoutOutcome Outcome = TLayoutOutcome::Built;
  String Title;
  std::vector<TLayoutField> Fields;
  std::array<Integer, FieldKindCount> Counts{};
  std::array<TTabOrderEntry, TabPositionCount> TabOrder{};
  // The last used entry of the tab-order table, -1 when there is none.
  Integer LastTabEntry = -1;
  TLinkGroups LinkGroups;
  bool TwoPage = false;
  bool DiagnosisSeen = false;
  bool SymptomSeen = false;
  bool PatientLookupSeen = false;
  // The first MaxSkippedKept fields left out (or cut), and how many more there were.
  std::vector<TSkippedField> Skipped;
  Integer MoreSkipped = 0;
  // Stopped: the 1-based line that could not be read.
  Integer StoppedAtLine = 0;

  bool Present(Integer kind) const noexcept { return kind >= 0 && kind < FieldKindCount && Counts[kind] > 0; }
  // The field of the kind at its 1-based list index, or null.
  const TLayoutField* Find(Integer kind, Integer index) const noexcept;
};

// Reads the layout text, one entry of the list a line (CR LF, CR or LF ends a line in the text).
TPageLayout ReadLayoutText(const TStrings& lines);
TPageLayout ReadLayoutText(const String& text);

// The notice the user gets for the layout, empty when there is none: the unreadable-layout
// message for a wrong header, a list of the fields left out when some were (the first
// NoticeFieldLines of them, and how many more).
String LayoutNotice(const TPageLayout& layout);

}  // namespace halvoy
