// Whether a table of cases that is meant to have a row for each exported function has one for
// every function of driver/exports.h. A table that leaves a function out on purpose says so
// beside it, in a short "not here" list with the reason; a function added to driver/exports.h
// then fails each such table's check until the table gets a row for it or says why not.
#pragma once
#include <stddef.h>

#include <string>
#include <vector>

#include "driver/exports.h"

// A function that a table leaves out on purpose, and why.
struct NotHere {
  const char* Function; // "Init" or "DISPLAYDLL_Init"
  const char* Why;
};

// The exported name that a row's name is about: "DISPLAYDLL_SetBacklight on", "SetBacklight off",
// "Write(null)" and "Init with a null flag" give "DISPLAYDLL_SetBacklight", "DISPLAYDLL_Write"
// and "DISPLAYDLL_Init".
std::string FunctionOfRow(const std::string& row);

// "" when each function of `exports` has a row in `rows` or is in `notHere`, not both, and every
// row and every entry of `notHere` is about one of `exports`. Otherwise what is wrong, naming
// `table`, the functions missing and the names that are no export, with what the table has (got)
// against the whole list (wanted).
std::string ExportCoverageFault(const std::string& table, const std::vector<std::string>& rows,
                                const std::vector<NotHere>& notHere,
                                const DriverExport* exports = DriverExports,
                                size_t exportCount = DriverExportCount);

// The names of a table's rows, read from the field `name` of each: RowNames(Cases, &Case::Name).
template <class Rows, class Field> std::vector<std::string> RowNames(const Rows& rows, Field name) {
  std::vector<std::string> names;
  for (const auto& row : rows)
    names.push_back(row.*name);
  return names;
}
