// The structured result: an expiring one hands its failure on without a
// copy, and one whose failure has a text becomes the program's Result.
#include <gtest/gtest.h>

#include <cerrno>

#include "base/fd_io.h"
#include "base/result.h"

namespace varnoke::test {
namespace {

// Counts the copies that led to it.
struct Counted {
  int copies = 0;
  Counted() = default;
  Counted(const Counted& other) : copies(other.copies + 1) {}
  Counted(Counted&&) = default;
  Counted& operator=(const Counted&) = delete;
  Counted& operator=(Counted&&) = default;
};

TEST(Failable, AnExpiringFailureIsMovedAndOneWithATextBecomesAResult) {
  Failable<int, Counted> failed{Counted{}};
  EXPECT_EQ(failed.error().copies, 0);
  const Counted taken = std::move(failed).error();
  EXPECT_EQ(taken.copies, 0);

  base::IoResult<int> io_failed{base::IoError{base::IoStep::Read, ENOENT}};
  EXPECT_EQ(io_failed.take_error().text, base::os_error_message(ENOENT));
  const Result<int> worded = std::move(io_failed).to_result();
  ASSERT_FALSE(worded);
  EXPECT_EQ(worded.error(), base::os_error_message(ENOENT));

  const Result<int> passed = base::IoResult<int>{7}.to_result();
  ASSERT_TRUE(passed);
  EXPECT_EQ(*passed, 7);
}

}  // namespace
}  // namespace varnoke::test
