// The channel back to the caller: an answer that cannot be sent turns into an
// error answer instead of an exception on the caller's thread.
#include <gtest/gtest.h>

#include <new>
#include <vector>

#include "base/command.h"

namespace varnoke::base {
namespace {

TEST(Responder, AnAnswerThatCannotBeSentBecomesAnError) {
  std::vector<Answer> sent;
  Responder responder([&](const Answer& answer) {
    if (answer.ok) throw std::bad_alloc();  // encoding the value ran out of memory
    sent.push_back(answer);
  });
  EXPECT_NO_THROW(responder.resolve(Json(std::string(16, 'x'))));
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].error_text(), "the answer could not be sent: std::bad_alloc");
  // Settled once: later answers are dropped.
  responder.reject("late");
  EXPECT_EQ(sent.size(), 1u);

  Responder silent([](const Answer&) { throw std::bad_alloc(); });
  EXPECT_NO_THROW(silent.reject("x"));
  EXPECT_TRUE(silent.settled());
}

}  // namespace
}  // namespace varnoke::base
