// The descriptor toolkit: whole writes and reads through short transfers,
// the read limit, which step and error number a failure carries, listings.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "base/fd_io.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace varnoke::test {
namespace {

// Each end has its own owner, so a test can end the stream by resetting write_end while it still
// reads from read_end.
struct Pipe {
  base::UniqueFd read_end;
  base::UniqueFd write_end;
  Pipe() {
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    read_end.reset(fds[0]);
    write_end.reset(fds[1]);
  }
};

// Far more than a pipe holds, so writes and reads come back short.
std::string large_payload() {
  std::string bytes(3 * 1024 * 1024 + 17, '\0');
  // The pattern repeats every 251 bytes, which fits no power-of-two buffer, so a block that is
  // lost, doubled or swapped changes the comparison.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31 % 251);
  return bytes;
}

TEST(FdIo, WholeWritesAndReadsAndCopiesThroughAPipe) {
  const std::string payload = large_payload();
  Pipe in, out;
  // Writer, copier and reader must run at the same time: the payload is larger than a pipe, so a
  // write on the test's own thread would block with nobody reading.
  std::thread writer([&] {
    EXPECT_TRUE(base::write_all(in.write_end.get(), payload).ok());
    // The copier sees the end of its input only once this end is closed; left open, copy_all would
    // wait and the joins below would hang.
    in.write_end.reset();
  });
  std::thread copier([&] {
    EXPECT_TRUE(base::copy_all(in.read_end.get(), out.write_end.get()).ok());
    out.write_end.reset();
  });
  auto read = base::read_all(out.read_end.get());
  // Both threads are joined before the first ASSERT, because an early return with a joinable
  // thread would terminate the program.
  writer.join();
  copier.join();
  ASSERT_TRUE(read.ok());
  EXPECT_TRUE(*read == payload);
}

TEST(FdIo, ReadLimitHoldsForFilesAndPipes) {
  TempDir dir;
  write_file(dir / "f", "12345");
  struct Case {
    size_t limit;
    bool fits;
  };
  // Five bytes against limits of 5, 4 and 0: the limit itself is still accepted, and 0 means no
  // bytes rather than no limit.
  for (const Case& c : {Case{5, true}, Case{4, false}, Case{0, false}}) {
    auto file = base::open_file(dir / "f");
    ASSERT_TRUE(file.ok());
    auto from_file = base::read_all(file->get(), c.limit);
    // A pipe has no size to look at first: the limit holds while reading.
    Pipe pipe;
    ASSERT_TRUE(base::write_all(pipe.write_end.get(), "12345").ok());
    pipe.write_end.reset();
    auto from_pipe = base::read_all(pipe.read_end.get(), c.limit);
    for (const auto* read : {&from_file, &from_pipe}) {
      EXPECT_EQ(read->ok(), c.fits) << c.limit;
      if (read->ok()) {
        EXPECT_EQ(**read, "12345");
      } else {
        EXPECT_EQ(read->error().code, EFBIG);
        EXPECT_EQ(read->error().step, base::IoStep::Read);
      }
    }
  }
}

TEST(FdIo, OpenFailuresCarryTheStepAndTheErrorNumber) {
  TempDir dir;
  write_file(dir / "file", "x");
  fs::create_symlink(dir / "file", dir / "link");
  struct Case {
    const char* name;
    base::OpenOptions options;
    int code;
  };
  // Each case provokes one error number: an absent name, an exclusive create over an existing
  // file, a link that may not be followed, and a regular file opened as a folder.
  const Case cases[] = {
      {"missing", {}, ENOENT},
      {"file", {.access = base::Access::Write, .create = base::Create::New}, EEXIST},
      {"link", {.follow_links = false}, ELOOP},
      {"file", {.folder = true}, ENOTDIR},
  };
  for (const Case& c : cases) {
    auto opened = base::open_file(dir / c.name, c.options);
    ASSERT_FALSE(opened.ok()) << c.name;
    EXPECT_EQ(opened.error().step, base::IoStep::Open);
    EXPECT_EQ(opened.error().code, c.code) << c.name;
    EXPECT_EQ(opened.take_error().text, base::os_error_message(c.code));
  }
  auto created = base::open_file(
      dir / "new", {.access = base::Access::Write, .create = base::Create::New, .mode = 0600});
  ASSERT_TRUE(created.ok());
  auto info = base::file_info(created->get());
  ASSERT_TRUE(info.ok());
  EXPECT_TRUE(info->is_regular());
  // Only the group and other bits are checked: the umask can clear bits of 0600 but never add any.
  EXPECT_EQ(info->mode & 0077, 0u);
}

TEST(FdIo, ReadUpToAtStopsAtTheEnd) {
  TempDir dir;
  write_file(dir / "f", "abcdef");
  auto fd = base::open_file(dir / "f");
  ASSERT_TRUE(fd.ok());
  char buffer[8] = {};
  // Eight bytes are asked for at offset 4 of a six-byte file, so two come back and that is
  // success, not an error.
  auto got = base::read_up_to_at(fd->get(), buffer, sizeof buffer, 4);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(std::string(buffer, *got), "ef");
  // The position was not moved by the read at an offset.
  auto whole = base::read_up_to(fd->get(), buffer, sizeof buffer);
  ASSERT_TRUE(whole.ok());
  EXPECT_EQ(std::string(buffer, *whole), "abcdef");
}

TEST(FdIo, FolderNamesLeaveTheCallersDescriptorListable) {
  TempDir dir;
  write_file(dir / "a", "");
  fs::create_directory(dir / "b");
  auto folder = base::open_file(dir.path(), {.folder = true});
  ASSERT_TRUE(folder.ok());
  // A listing that used up the descriptor's own directory position would return nothing in the
  // second round.
  for (int round = 0; round < 2; ++round) {
    auto names = base::folder_names(folder->get());
    ASSERT_TRUE(names.ok());
    std::sort(names->begin(), names->end());
    EXPECT_EQ(*names, (std::vector<std::string>{"a", "b"})) << "round " << round;
  }
  auto missing = base::folder_names(dir / "none");
  ASSERT_FALSE(missing.ok());
  // Given a path, a folder that cannot be opened is reported as a failed List step, not as Open.
  EXPECT_EQ(missing.error().step, base::IoStep::List);
  EXPECT_EQ(missing.error().code, ENOENT);
}

}  // namespace
}  // namespace varnoke::test
