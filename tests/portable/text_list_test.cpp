#include <gtest/gtest.h>

#include "portable/text_list.h"

namespace {

const char Texts[] = "first\0\0third\0last";

TEST(NthText, GivesEachTextOfTheListAndTheEmptyOnePastItsLast) {
  struct Case {
    size_t Index;
    const char* Text;
  };
  const Case cases[] = {
      {0, "first"}, {1, ""}, {2, "third"}, {3, "last"}, {4, ""}, {1000, ""},
  };
  for (const Case& c : cases)
    EXPECT_STREQ(NthText(Texts, sizeof Texts, c.Index), c.Text) << c.Index;
  // Past the last it points at the list's own terminator, inside the list.
  EXPECT_EQ(NthText(Texts, sizeof Texts, 4), Texts + sizeof Texts - 1);
}

} // namespace
