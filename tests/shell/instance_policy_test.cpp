/*
 * Checks the decisions taken when the application's id may already have an owner: which step
 * follows each event, what the user is told, and how the waiting times relate. next_step gets
 * nothing but the event, so each row of kStepRows stands alone and carries no state to the next.
 */
#include "shell/instance_policy.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace casement::instance {
namespace {

struct StepRow {
  const char* name;
  Event event;
  Step step;
};

// googletest finds this by argument-dependent lookup and prints the row's name in failures instead
// of the struct's raw bytes.
void PrintTo(const StepRow& row, std::ostream* os) { *os << row.name; }

class NextStepTest : public testing::TestWithParam<StepRow> {};

TEST_P(NextStepTest, RegistersOnceTheIdCanBeReachedOrIsFree) {
  EXPECT_EQ(next_step(GetParam().event), GetParam().step);
}

const StepRow kStepRows[] = {
    {"NobodyRuns", Event::kNoOwner, Step::kRegister},
    {"RunningInstanceAnswers", Event::kAnswered, Step::kRegister},
    {"NoAnswerAsks", Event::kNoAnswer, Step::kAsk},
    {"WaitedLongEnoughAsksAgain", Event::kAskedAgain, Step::kAsk},
    {"UserWaitsKeepsPinging", Event::kUserWaits, Step::kKeepPinging},
    {"UserClosesEndsTheOwner", Event::kUserCloses, Step::kEndOwner},
    {"OwnerGoneRegisters", Event::kOwnerGone, Step::kRegister},
    {"OwnerCannotBeEndedGivesUp", Event::kEndFailed, Step::kGiveUp},
};

INSTANTIATE_TEST_SUITE_P(Table, NextStepTest, testing::ValuesIn(kStepRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(InstanceDialog, SaysWhatIsWrongAndWhatTheUserCanDo) {
  EXPECT_EQ(dialog_heading("Cuspira"), "Cuspira is not responding");
  const std::string body = dialog_body("Cuspira");
  EXPECT_NE(body.find("wait"), std::string::npos) << body;
  EXPECT_NE(body.find("close it and start afresh"), std::string::npos) << body;
  EXPECT_EQ(body.find('\n'), std::string::npos);
  EXPECT_EQ(kWaitLabel, "Wait");
  EXPECT_NE(give_up_line("Cuspira").find("nothing was started"), std::string::npos);
}

TEST(InstanceTiming, AsksWithinAFewSecondsAndNeverBeforeAPingCouldAnswer) {
  // Only relations are checked, so the values can be tuned as long as the ping interval stays
  // below the timeout, and the timeout below the wait before asking again.
  EXPECT_LE(kPingTimeout, std::chrono::seconds(5));
  EXPECT_LT(kPingInterval, kPingTimeout);
  EXPECT_GT(kWaitBeforeAskingAgain, kPingTimeout);
}

}  // namespace
}  // namespace casement::instance
