/*
 * Holds a loaded document's header values and answers page lookups, hit tests, hints and text
 * searches. LoadFromFile fills the tree and then reads the header from it; a failure in either
 * shows in loaded_ and does not reach the caller as an exception. Geometry applies the offsets and
 * zoom to an item, and BuildSearchIndex stores positions worked out that way. FindText sees only
 * that index, so it must be built after loading, and its positions stay those of the zoom at that
 * time.
 */
#include "reports/document/RpXDocument.h"

#include "platform/rtl/AnsiStrings.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/LiteralFormatSettings.h"
#include "platform/rtl/MathUtils.h"
#include "platform/rtl/NumText.h"
#include "platform/rtl/StrUtils.h"
#include "reports/document/RpXDecoders.h"
#include "reports/document/RpXDocConsts.h"

namespace halvoy {

namespace {

// A number with a decimal point; 0 when it does not read as one.
Extended Decimal(const String& text) {
  Extended value = 0;
  return TryStrToFloat(text, value, LiteralFormatSettings()) ? value : 0;
}

// AnsiPos counts from 1 and gives 0 when the part is absent, so a match at the very start counts
// too.
bool Contains(const String& text, const String& part) { return AnsiPos(part, text) > 0; }

}  // namespace

namespace {

// The limit of 268435456 lets the casts to a 32-bit Integer stay in range, with room to add two
// results.
Extended Clamped(Extended value) {
  constexpr Extended kLimit = 1 << 28;
  // Comparisons with NaN are false, so the limits below would let it through to the cast.
  if (!(value == value)) return 0;  // NaN
  return value > kLimit ? kLimit : value < -kLimit ? -kLimit : value;
}

}  // namespace

Integer TRpXDocument::Pixels(Extended value) { return static_cast<Integer>(Round(Clamped(value))); }

// Trunc cuts toward zero: 2.7 gives 2 and -2.7 gives -2.
Integer TRpXDocument::PixelsDown(Extended value) { return static_cast<Integer>(Trunc(Clamped(value))); }

HALVOY_CLASS_IMPL(TRpXDocument, TComponent)

TRpXDocument::TRpXDocument(TComponent* owner)
    : TComponent(owner), scale_(kImagePixelsPerInch / kMillimetresPerInch) {}

TRpXDocument::~TRpXDocument() = default;

void TRpXDocument::LoadFromFile(const String& fileName) {
  loaded_ = false;
  try {
    tree_.LoadFromFile(fileName);
    ReadHeader();
  } catch (const Exception&) {
    loaded_ = false;
  }
  // The count then comes from the tree at hand: the former one when the file could not be read,
  // the new one when only its header failed.
  if (!loaded_) page_count_ = PageCountOf();
  // A new document starts at its first page.
  current_page_ = first_page_;
  file_name_ = loaded_ ? fileName : String();
}

void TRpXDocument::ReadHeader() {
  loaded_ = false;
  page_width_ = 0;
  page_height_ = 0;
  const TRpDocnode* header = tree_.FindNode("Header");
  // A missing header reads like one without attributes and ends in the page width error.
  const TDictionary none;
  const TDictionary& attributes = header != nullptr ? header->Attributes : none;
  Double value = 0;
  if (!TryStrToFloat(attributes.Get("Pagewidth"), value, LiteralFormatSettings())) {
    throw ERangeError(SRpXPageWidthMissing);
  }
  page_width_ = value;
  if (!TryStrToFloat(attributes.Get("Pageheight"), value, LiteralFormatSettings())) {
    throw ERangeError(SRpXPageHeightMissing);
  }
  page_height_ = value;
  paper_name_ = attributes.Get("PaperName");
  if (paper_name_.empty()) paper_name_ = "Unknown";
  if (const TRpDocnode* orientation = tree_.FindNode("Orientation")) {
    // Case does not matter, and a text other than "portrait", even an empty one, gives 1.
    orientation_ = AnsiLowerCase(orientation->Text) == "portrait" ? 0 : 1;
  }
  page_count_ = PageCountOf();
  // Set only once both sizes have been read, because LoadFromFile and BuildSearchIndex go by it.
  loaded_ = true;
  first_page_ = 1;
  last_page_ = page_count_;
}

Integer TRpXDocument::PageCountOf() const {
  std::vector<TRpDocnode*> pages;
  TRpXDocTree::FindAll(tree_.Root(), "Page", pages);
  return static_cast<Integer>(pages.size());
}

void TRpXDocument::ClearTree() noexcept { tree_.FreeRoot(); }

TRpDocnode* TRpXDocument::FindPage(Integer n) const {
  // Goes by the Number attribute, not by the page's place in the document, and gives null when no
  // page carries that number.
  return TRpXDocTree::FindNodeWith(tree_.Root(), "Page", "Number", IntToStr(n));
}

TRpXDocument::TItemGeometry TRpXDocument::Geometry(const TRpDocnode& item) const {
  const TDictionary& a = item.Attributes;
  TItemGeometry g;
  // The offset is zoomed along with the position, while sizes take the zoom alone: offset 10, X 50
  // and zoom 150 give 90, and a width of 50 gives 75.
  g.X = (offset_x_ + Decimal(a.Get("X"))) * zoom_ / 100;
  g.Y = (offset_y_ + Decimal(a.Get("Y"))) * zoom_ / 100;
  g.W = Decimal(a.Get("Width")) * zoom_ / 100;
  g.H = Decimal(a.Get("Height")) * zoom_ / 100;
  // A missing colour reads as an empty string, which ParseColor turns into white.
  g.Color = ParseColor(a.Get("Color"));
  return g;
}

// Sums in 64 bits: a long text at a large size can be wider than 32 bits hold from its position.
TPageItem TRpXDocument::HitControl(Integer x, Integer y) const {
  // Goes from the end so that the item added last wins where several overlap. The edges do not
  // count: X 10 with Width 20 is hit from 11 to 29.
  for (auto item = controls_.rbegin(); item != controls_.rend(); ++item) {
    if (item->X < x && x < Int64{item->X} + item->Width && item->Y < y && y < Int64{item->Y} + item->Height) {
      return *item;
    }
  }
  return TPageItem();
}

TPageItem TRpXDocument::HitBand(Integer x, Integer y) const {
  for (auto item = bands_.rbegin(); item != bands_.rend(); ++item) {
    // A band's Y is its lower edge, unlike a control's: Y 100 with Height 30 is hit from 71 to 99.
    if (item->X < x && x < Int64{item->X} + item->Width && Int64{item->Y} - item->Height < y && y < item->Y) {
      return *item;
    }
  }
  return TPageItem();
}

void TRpXDocument::SetHint(const String& controlID, const String& hint) {
  for (auto& [id, text] : hints_) {
    // Replacing the text here keeps one hint for each identifier, whatever its case.
    if (SameText(id, controlID)) {
      text = hint;
      return;
    }
  }
  hints_.emplace_back(controlID, hint);
}

String TRpXDocument::HintFor(const String& controlID) const {
  for (const auto& [id, text] : hints_) {
    if (SameText(id, controlID)) return text;
  }
  return String();
}

void TRpXDocument::BuildSearchIndex() {
  // A document that did not load has nothing to find, not the texts of the one before it.
  search_index_.clear();
  if (!loaded_) return;
  // Each item goes under the nearest page above it, so a page inside a page does not enter
  // its items twice.
  struct TPending {
    const TRpDocnode* node;
    Integer page;
  };
  std::vector<TPending> pending;
  // A page of -1 means that no page lies above the node, and items there are left out.
  if (tree_.Root() != nullptr) pending.push_back({tree_.Root(), -1});
  Integer pages = 0;
  while (!pending.empty()) {
    const TPending current = pending.back();
    pending.pop_back();
    const TRpDocnode& node = *current.node;
    Integer page = current.page;
    if (node.Name == "Page") {
      // Pages are numbered from 0 in document order. Each pending child carries its own page, so
      // items that follow an inner page still go to the outer one.
      page = pages++;
    } else if (node.Name == "Item" && page >= 0 && AnsiLowerCase(node.Attributes.Get("Type")) == "text") {
      const TItemGeometry g = Geometry(node);
      TPageItem entry;
      entry.Text = node.Text;
      // RecordNo carries the page index here, which is how a search result tells its page.
      entry.RecordNo = page;
      entry.X = Pixels(scale_ * g.X);
      entry.Y = Pixels(scale_ * g.Y);
      search_index_.push_back(std::move(entry));
    }
    // Pushed in reverse so that the first child is popped first, which keeps the index in document
    // order.
    for (auto child = node.Children.rbegin(); child != node.Children.rend(); ++child) {
      pending.push_back({child->get(), page});
    }
  }
}

void TRpXDocument::FindText(const String& text, bool matchCase, std::vector<TPageItem>& list) const {
  const String wanted = matchCase ? text : AnsiLowerCase(text);
  for (const TPageItem& entry : search_index_) {
    // Matches are appended; what the list already holds stays.
    if (Contains(matchCase ? entry.Text : AnsiLowerCase(entry.Text), wanted)) list.push_back(entry);
  }
}

void TRpXDocument::FireEvent(TPrevEventType eventNum, const String& cName, Integer rec, const String& CText) {
  if (report_ == nullptr) return;
  const TRpPreviewXEvent event = report_->OnPrevXEvent();
  // The handler takes the text before the record number, the other way round from this method.
  if (event) event(this, eventNum, cName, CText, rec);
}

}  // namespace halvoy
