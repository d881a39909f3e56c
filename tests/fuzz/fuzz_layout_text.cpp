// A certificate template's layout text comes from the database, where anyone with the template
// designer may have written it: reading it must never go outside the page model's tables.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "app/certificate/template/LayoutText.h"
#include "tests/support/LibraryScope.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Started for the whole run; stopped when the process exits.
  static const halvoy::test::TLibraryScope<halvoy::test::TLibrary::Rtl> libraries;
  return 0;
}

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace halvoy;
  const TPageLayout layout = ReadLayoutText(String(reinterpret_cast<const char*>(data), size));
  // Every field sits within its kind's list, each place once, and the counts say so.
  std::size_t fields = 0;
  for (Integer kind = 0; kind < FieldKindCount; ++kind) {
    Require(layout.Counts[kind] >= 0 && layout.Counts[kind] <= FieldKindInfo(kind).Capacity);
    fields += static_cast<std::size_t>(layout.Counts[kind]);
  }
  Require(fields == layout.Fields.size());
  for (const TLayoutField& field : layout.Fields) {
    const TFieldKindInfo& info = FieldKindInfo(field.Attribute.Kind);
    Require(field.Index >= 1 && field.Index <= layout.Counts[field.Attribute.Kind]);
    if (info.HasTabEntry)
      Require(field.Attribute.TabPosition >= 0 && field.Attribute.TabPosition < TabPositionCount);
    if (info.LinkPosition != 0)
      Require(field.Attribute.LinkGroup >= 0 && field.Attribute.LinkGroup <= LinkGroupCount);
  }
  for (const TTabOrderEntry& entry : layout.TabOrder) {
    Require(entry.ListIndex == -1 ||
            (entry.ListIndex >= 1 && entry.ListIndex <= layout.Counts[entry.EntryKind]));
  }
  for (Integer group = 1; group <= LinkGroupCount; ++group) {
    const String text = layout.LinkGroups.Text(group);
    Require(text.size() == 13 || text.size() == 14 || text.size() == 16);
  }
  LayoutNotice(layout);
  return 0;
}
