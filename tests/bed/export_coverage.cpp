/*
 * Checks a table of cases against a list of exported functions and puts the differences into one
 * message. Row names and "not here" entries are first reduced to full function names by
 * FunctionOfRow, then compared with the export list in both directions: names that are no export,
 * and exports that are in neither list or in both.
 */
#include "tests/bed/export_coverage.h"

#include <algorithm>
#include <cctype>

namespace {

const std::string Prefix = "DISPLAYDLL_";

bool IsExport(const std::string& name, const DriverExport* exports, size_t count) {
  return std::any_of(exports, exports + count,
                     [&](const DriverExport& e) { return name == e.Name; });
}

bool Contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

std::string Joined(const std::vector<std::string>& names) {
  std::string all;
  for (const std::string& name : names)
    all += (all.empty() ? "" : ", ") + name;
  return all.empty() ? "none" : all;
}

} // namespace

std::string FunctionOfRow(const std::string& row) {
  // "DISPLAYDLL_SetBacklight on" starts at 11, after the prefix, and stops at the space at 23;
  // "Write(null)" starts at 0 and stops at the bracket at 5. An underscore ends the name too.
  size_t at = row.compare(0, Prefix.size(), Prefix) == 0 ? Prefix.size() : 0;
  size_t end = at;
  // The cast keeps a char above 127 from reaching isalnum as a negative value, which is undefined.
  while (end < row.size() && std::isalnum(static_cast<unsigned char>(row[end])))
    ++end;
  return Prefix + row.substr(at, end - at);
}

std::string ExportCoverageFault(const std::string& table, const std::vector<std::string>& rows,
                                const std::vector<NotHere>& notHere, const DriverExport* exports,
                                size_t exportCount) {
  std::vector<std::string> covered, leftOut, unknown;
  // Several rows may be about one function, so covered takes each name once; a row of no export
  // goes to unknown and covers nothing.
  for (const std::string& row : rows) {
    std::string function = FunctionOfRow(row);
    if (!IsExport(function, exports, exportCount))
      unknown.push_back("\"" + row + "\" (a row)");
    else if (!Contains(covered, function))
      covered.push_back(function);
  }
  for (const NotHere& n : notHere) {
    std::string function = FunctionOfRow(n.Function);
    if (!IsExport(function, exports, exportCount))
      unknown.push_back("\"" + std::string(n.Function) + "\" (not here)");
    else
      leftOut.push_back(function);
  }
  std::vector<std::string> missing, both, wanted;
  for (size_t i = 0; i < exportCount; ++i) {
    std::string name = exports[i].Name;
    wanted.push_back(name);
    bool hasRow = Contains(covered, name), isLeftOut = Contains(leftOut, name);
    if (!hasRow && !isLeftOut)
      missing.push_back(name);
    if (hasRow && isLeftOut)
      both.push_back(name);
  }
  if (missing.empty() && unknown.empty() && both.empty())
    return "";
  std::string fault = table + ":";
  if (!missing.empty())
    fault += " no row and no \"not here\" entry for " + Joined(missing) + ";";
  if (!unknown.empty())
    fault += " not an exported function: " + Joined(unknown) + ";";
  if (!both.empty())
    fault += " both a row and \"not here\": " + Joined(both) + ";";
  return fault + "\n  got rows for " + Joined(covered) + "; not here: " + Joined(leftOut) +
         "\n  wanted a row or a \"not here\" entry, not both, for each of the " +
         std::to_string(exportCount) + " functions of driver/exports.h: " + Joined(wanted);
}
