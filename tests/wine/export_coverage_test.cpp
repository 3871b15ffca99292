// The check that a table of cases has a row for every exported function, or says why not
// (tests/bed/export_coverage.h), on a list of three functions of its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/bed/export_coverage.h"

namespace {

// The number after @ in a decorated stdcall name is the size of the arguments in bytes, so @8
// stands for two 4-byte arguments and matches the third field.
const DriverExport Three[] = {{"DISPLAYDLL_Ab", "DISPLAYDLL_Ab@0", 0},
                              {"DISPLAYDLL_Cd", "DISPLAYDLL_Cd@4", 4},
                              {"DISPLAYDLL_Ef", "DISPLAYDLL_Ef@8", 8}};

struct CoverageCase {
  const char* Name;
  // A row starts with a function's name, with or without the DISPLAYDLL_ prefix, and may go on
  // with text that describes the case.
  std::vector<std::string> Rows;
  std::vector<NotHere> NotHereList;
  const char* Named; // what the fault must say; null: no fault
};

// In the first case Ab has two rows, Cd is named without its prefix and directly followed by a
// bracket, and Ef has a reason, so no fault is due. DISPLAYDLL_Abc further down checks that a name
// which merely begins with DISPLAYDLL_Ab is not accepted as a row for it.
const CoverageCase CoverageCases[] = {
    {"a row or a reason for each, rows named three ways",
     {"DISPLAYDLL_Ab on", "DISPLAYDLL_Ab off", "Cd(null)"},
     {{"Ef", "why"}},
     nullptr},
    {"a function with neither",
     {"DISPLAYDLL_Ab", "Cd with a null text"},
     {},
     "no row and no \"not here\" entry for DISPLAYDLL_Ef;"},
    {"a reason for a function that is not exported",
     {"Ab", "Cd", "Ef"},
     {{"Gh", "why"}},
     "not an exported function: \"Gh\" (not here);"},
    {"a row for a function that is not exported",
     {"Ab", "Cd", "Ef", "DISPLAYDLL_Abc"},
     {},
     "not an exported function: \"DISPLAYDLL_Abc\" (a row);"},
    {"both a row and a reason",
     {"Ab", "Cd", "Ef"},
     {{"DISPLAYDLL_Cd", "why"}},
     "both a row and \"not here\": DISPLAYDLL_Cd;"},
};

TEST(ExportsCoverage, NamesWhatATableMissesOrNamesWrongly) {
  for (const CoverageCase& c : CoverageCases) {
    std::string fault = ExportCoverageFault("the table", c.Rows, c.NotHereList, Three, 3);
    if (!c.Named) {
      EXPECT_EQ(fault, "") << c.Name;
      continue;
    }
    // Searching backwards from position 0 can match only at the start, so this tests that the
    // fault begins with the table's name.
    EXPECT_EQ(fault.rfind("the table:", 0), 0u) << c.Name << ": " << fault;
    EXPECT_NE(fault.find(c.Named), std::string::npos) << c.Name << ": got\n"
                                                      << fault << "\nwanted it to say: " << c.Named;
    // The full list of functions is expected in each fault, whatever its kind, so that a reader
    // can correct the table from the message alone.
    EXPECT_NE(fault.find("wanted a row or a \"not here\" entry, not both, for each of the 3 "
                         "functions of driver/exports.h: DISPLAYDLL_Ab, DISPLAYDLL_Cd, "
                         "DISPLAYDLL_Ef"),
              std::string::npos)
        << c.Name << ": " << fault;
  }
}

TEST(ExportsCoverage, ChecksAgainstTheDriversListByDefault) {
  // Leaving out the list and its count selects the driver's own. An empty table makes each
  // function a missing one, so the fault must name them all; the same names given as rows must
  // then clear it.
  std::string fault = ExportCoverageFault("the table", {}, {});
  std::vector<std::string> all;
  for (const DriverExport& e : DriverExports) {
    EXPECT_NE(fault.find(e.Name), std::string::npos) << "got\n" << fault << "\nwanted " << e.Name;
    all.push_back(e.Name);
  }
  EXPECT_EQ(ExportCoverageFault("the table", all, {}), "");
}

} // namespace
