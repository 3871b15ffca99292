// DISPLAYDLL_Init over random registry contents (registry_layout.h), each result checked
// against what the walk must make of them (walk_model.h): the failure text it must give, or
// success on the right port, with the ID query on exactly the ports it must probe. Every port
// it opens is one of the emulated displays, reached through "\\.\COM" and a number.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <random>
#include <string>

#include "tests/bed/bed_test.h"
#include "tests/wine/fuzz_budget.h"
#include "tests/wine/registry_layout.h"
#include "tests/wine/walk_model.h"

namespace {

const Bytes IdQuery = {0xFE, 0x35};
const Bytes Marker = {'Z'};

// The displays of FuzzDisplayComs and what each answers to the ID query.
const struct {
  int Com;
  const char* Answer;
  int Id; // -1: never a whole ID
} Displays[] = {
    {71, "id=0047", 0x47}, {72, "id=0048", 0x48}, {73, "silent", -1}, {74, "short=47", -1}};

// Mostly no ID, which is fast; an ID makes the driver ask every candidate, which takes 1.3 s
// for each display that does not answer it.
const char* PickParameters(std::mt19937& random) {
  static const char* const withId[] = {"47", "0x48", "49", " +47", "FFFFFFFF", "-1"};
  if (std::uniform_int_distribution<int>(0, 99)(random) >= 8)
    return "";
  return withId[std::uniform_int_distribution<size_t>(0, 5)(random)];
}

class RegistryFuzz : public BedTest {
protected:
  void SetUp() override {
    BedTest::SetUp();
    for (const auto& d : Displays)
      PlugDisplay(d.Com, d.Answer);
  }
};

TEST_F(RegistryFuzz, InitGivesTheRightPortOrTheRightText) {
  FuzzBudget budget = ReadFuzzBudget("RegistryFuzz", 20261222u, 600);
  DisplayAnswers answers;
  for (const auto& d : Displays)
    answers[d.Com] = d.Id;
  std::map<std::string, int> outcomes;
  int round = 0;
  for (; budget.Allows(round); ++round) {
    std::mt19937 random(budget.Seed + static_cast<uint32_t>(round));
    RegistryLayout layout = GenerateLayout(random);
    const char* parameters = PickParameters(random);
    InstallLayout(layout);
    int32_t requestedId = *parameters ? static_cast<int32_t>(strtoul(parameters, NULL, 16)) : -1;
    InitPrediction expected = PredictInit(requestedId, answers);

    InitResult result = InitDriver(parameters);
    char marker[] = "Z";
    Driver().Write(marker);
    Driver().Done();

    std::string failure;
    if ((result.Text == nullptr) != (expected.Text == nullptr) ||
        (result.Text && std::string(result.Text) != expected.Text))
      failure += std::string("\n  Init gave \"") + (result.Text ? result.Text : "(success)") +
                 "\", expected \"" + (expected.Text ? expected.Text : "(success)") + "\"";
    if (result.Ok != (expected.Text ? 0 : 1))
      failure += "\n  flag " + std::to_string(result.Ok);
    for (const auto& d : Displays) {
      Bytes want;
      for (int probed : expected.Probed) {
        if (probed == d.Com)
          want.insert(want.end(), IdQuery.begin(), IdQuery.end());
      }
      if (expected.OpenedCom == d.Com)
        want.insert(want.end(), Marker.begin(), Marker.end());
      if (TakeReceived(d.Com) != want)
        failure += "\n  COM" + std::to_string(d.Com) + " did not receive what it should";
    }
    RemoveLayout(layout);
    if (!failure.empty()) {
      ADD_FAILURE() << "round " << round << " (" << ReplayHint(budget, round) << "), parameters \""
                    << parameters << "\":" << failure << "\nlayout:" << DescribeLayout(layout);
      break;
    }
    std::string outcome =
        expected.Text ? expected.Text : "success on COM" + std::to_string(expected.OpenedCom);
    ++outcomes[(*parameters ? "ID requested: " : "") + outcome];
  }
  std::printf("[ fuzz     ] RegistryFuzz: %d layouts\n", round);
  for (const auto& [outcome, count] : outcomes)
    std::printf("[ fuzz     ]   %5d  %s\n", count, outcome.c_str());
}

} // namespace
