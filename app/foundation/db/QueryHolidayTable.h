// Table HOLIDAY of the calendar over the program's query class.
#pragma once

#include <memory>

namespace halvoy {

class IHolidayTable;

// A holiday table whose statements run through a TtsQuery on the shared connection.
std::unique_ptr<IHolidayTable> CreateQueryHolidayTable();
// Every calendar made from now on reads its holidays from the database (start-up calls this
// once the connection settings are in place).
void InstallQueryHolidayTables();

}  // namespace halvoy
