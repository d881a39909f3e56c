/*
 * Lets the calendar read and change its holidays through the program's query class. Each statement
 * gets a fresh TtsQuery, filled line by line, and Open copies the whole result into text rows
 * before that query is freed. Installing the factory makes calendars use this table.
 */
#include "app/foundation/db/QueryHolidayTable.h"

#include "app/foundation/controls/DatePicker.h"
#include "app/foundation/db/SqlDialect.h"
#include "app/foundation/db/TsQuery.h"
#include "platform/db/Fields.h"
#include "platform/rtl/StringList.h"

namespace halvoy {

namespace {

class TQueryHolidayTable : public IHolidayTable {
 public:
  std::vector<std::vector<String>> Open(const std::vector<String>& sql) override {
    const auto query = Query(sql);
    query->OpenAll();
    std::vector<std::vector<String>> rows;
    for (; !query->Eof(); query->Next()) {
      std::vector<String>& row = rows.emplace_back();
      // Cells keep the order of the select list, so callers find them by position; an empty result
      // gives no rows.
      for (Integer i = 0; i < query->FieldCount(); ++i)
        row.push_back(FieldAsString(query->Fields()->Fields(i)));
    }
    return rows;
  }
  void ExecSql(const std::vector<String>& sql) override { Query(sql)->ExecSQL(); }
  String Quoted(const String& text) const override { return SqlQuoted(text); }

 private:
  static TOwned<TtsQuery> Query(const std::vector<String>& sql) {
    auto query = MakeOwned<TtsQuery>(nullptr);
    for (const String& line : sql) query->SQL()->Add(line);
    return query;
  }
};

}  // namespace

std::unique_ptr<IHolidayTable> CreateQueryHolidayTable() { return std::make_unique<TQueryHolidayTable>(); }

void InstallQueryHolidayTables() { SetHolidayTableFactory(CreateQueryHolidayTable); }

}  // namespace halvoy
