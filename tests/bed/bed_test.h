// The test bed for GoogleTest: a fixture that starts and ends each test with a clean bed, and the
// name of the case a test is in for the report of each failure inside it.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "tests/bed/bed.h"

class BedTest : public ::testing::Test {
protected:
  void SetUp() override { ResetBed(); }
  void TearDown() override { ResetBed(); }
};

// BED_CASE(name) names the case of a table that the rest of the block is in: a failure inside
// it, on this thread, is reported with the names of the cases it is in, innermost first (the
// listener in tests/wine/main.cpp prints them). It does what SCOPED_TRACE does, in the thread's
// own storage: GoogleTest keeps its trace in a thread local of its own that, on Windows, starts a
// thread waiting for the traced thread to end, and under Wine such a thread, ending or woken as
// the process exits, crashes the program now and then after its tests have passed.
class BedCase {
public:
  BedCase(const char* file, int line, std::string name)
      : File(file), Line(line), Name(std::move(name)), Outer(Innermost()) {
    Innermost() = this;
  }
  ~BedCase() { Innermost() = Outer; }
  BedCase(const BedCase&) = delete;
  BedCase& operator=(const BedCase&) = delete;

  // The cases this thread is in, a line each, innermost first; empty outside every case.
  static std::string Current() {
    std::string lines;
    for (const BedCase* c = Innermost(); c; c = c->Outer)
      lines += std::string(c->File) + ":" + std::to_string(c->Line) + ": " + c->Name + "\n";
    return lines;
  }

private:
  static const BedCase*& Innermost() {
    static thread_local const BedCase* innermost = nullptr; // a plain pointer: nothing to free
    return innermost;
  }
  const char* File;
  int Line;
  std::string Name;
  const BedCase* Outer;
};

#define BED_CASE(name)                                                                             \
  const BedCase GTEST_CONCAT_TOKEN_(bedCase_, __LINE__)(__FILE__, __LINE__, (name))
