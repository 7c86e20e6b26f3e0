// Whole-file reads, atomic writes, lock files and setting a file aside.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include "base/file_io.h"
#include "base/file_read.h"
#include "base/unique_fd.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace varnoke::test {
namespace {

// Follows links, so for a link this is the inode of its target.
ino_t inode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  return st.st_ino;
}

TEST(FileIo, ReadTellsMissingFromUnreadable) {
  TempDir dir;
  auto missing = base::read_file_bytes(dir / "none");
  ASSERT_TRUE(missing.ok());
  // Absence is a success holding an empty optional, so callers can tell "no file yet" from a read
  // that failed.
  EXPECT_FALSE(missing->has_value());

  auto folder = base::read_file_bytes(dir.path());
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error(), "Is a directory (os error 21)");

  // The explicit length keeps the NUL byte; with CR, LF and a byte that is not valid UTF-8, it
  // shows that nothing is translated or cut short.
  write_file(dir / "f", std::string("a\0\r\n\xff", 5));
  auto bytes = base::read_file_bytes(dir / "f");
  ASSERT_TRUE(bytes.ok() && bytes->has_value());
  EXPECT_EQ(**bytes, std::string("a\0\r\n\xff", 5));
}

// read_file_bytes of `path` on a thread, with a bound: a read that waits for
// a named pipe's writer is let go by opening the pipe for writing, and fails.
Result<std::optional<std::string>> read_bounded(const fs::path& path) {
  // The lambda borrows path by reference, which holds because get() below waits for the thread
  // before this function returns.
  auto reading = std::async(std::launch::async, [&] { return base::read_file_bytes(path); });
  if (reading.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    ADD_FAILURE() << "no answer for " << path;
    // O_NONBLOCK keeps this open from blocking in turn if no reader is waiting. The descriptor
    // closes at the end of the block, so a reader that was let go then meets the end of the pipe.
    base::UniqueFd writer(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
  }
  return reading.get();
}

// Every file the program reads goes through read_file_bytes: only a regular
// file is read, without waiting for a pipe's writer and without opening a
// device, and no more than the limit.
TEST(FileIo, ReadTakesOnlyRegularFilesUpToTheLimit) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir / "zero");
  const fs::path large = dir / "large";
  write_file(large, "");
  // Growing the file by resize gives it its size without writing 64 MiB of data from the test.
  fs::resize_file(large, base::kFileBytesLimit + 1);
  // The messages name the path as it was asked for: the link called zero is refused under its own
  // name, though it is the device behind it that is not regular.
  for (const auto& [path, error] : std::vector<std::pair<fs::path, std::string>>{
           {dir / "fifo", "not a regular file: " + (dir / "fifo").string()},
           {dir / "zero", "not a regular file: " + (dir / "zero").string()},
           {fs::path("/dev/null"), "not a regular file: /dev/null"},
           {large, "file is larger than 64 MiB, the most accepted: " + large.string()},
       }) {
    auto refused = read_bounded(path);
    ASSERT_FALSE(refused.ok()) << path;
    EXPECT_EQ(refused.error(), error);
  }
  // One byte less puts the file exactly at the limit, which must still be read whole.
  fs::resize_file(large, base::kFileBytesLimit);
  auto whole = base::read_file_bytes(large);
  ASSERT_TRUE(whole.ok() && whole->has_value()) << whole.error();
  EXPECT_EQ((*whole)->size(), base::kFileBytesLimit);
  // A link that leads nowhere is nothing, as a missing file is.
  fs::create_symlink(dir / "gone", dir / "dangling");
  auto nothing = base::read_file_bytes(dir / "dangling");
  ASSERT_TRUE(nothing.ok()) << nothing.error();
  EXPECT_FALSE(nothing->has_value());
}

TEST(FileIo, AtomicWriteReplacesWholeAndKeepsMode) {
  TempDir dir;
  const fs::path file = dir / "state.json";
  ASSERT_TRUE(base::write_file_atomic(file, "first").ok());
  ::chmod(file.c_str(), 0640);
  // Taken after the chmod and before the second write, so the checks below can show both that the
  // inode changed and that 0640 was carried over to the new one.
  const ino_t before = inode_of(file);
  ASSERT_TRUE(base::write_file_atomic(file, "second").ok());
  EXPECT_EQ(read_file(file), "second");
  EXPECT_NE(inode_of(file), before);  // a new file took the name
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1u) << "no temporary file is left behind";

  auto failed = base::write_file_atomic(dir / "no-folder" / "x", "y");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "No such file or directory (os error 2)");
}

TEST(FileIo, AtomicWriteOfAUsersFileGivesOnlyNewFilesTheNewMode) {
  TempDir dir;
  const fs::path file = dir / "export.json";
  // With the umask cleared, a file created with wider bits would keep them, so 0600 below can only
  // come from the requested mode.
  const mode_t umask_before = ::umask(0);  // 0600 must not depend on the umask
  ASSERT_TRUE(base::write_file_atomic(file, "one", base::NewFileMode{0600}).ok());
  ::umask(umask_before);
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ::chmod(file.c_str(), 0644);
  // The file exists now with 0644, so the 0600 passed here must have no effect.
  ASSERT_TRUE(base::write_file_atomic(file, "two", base::NewFileMode{0600}).ok());
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_EQ(read_file(file), "two");
}

TEST(FileIo, RegularFileReadRefusesOtherKindsAndLargeFiles) {
  TempDir dir;
  write_file(dir / "small", "abc");
  // Three bytes at a limit of 3 pass; the same file at a limit of 2 is refused.
  auto small = base::read_regular_file(dir / "small", 3);
  ASSERT_TRUE(small.ok()) << small.error();
  EXPECT_EQ(*small, "abc");
  auto large = base::read_regular_file(dir / "small", 2);
  ASSERT_FALSE(large.ok());
  EXPECT_EQ(large.error(),
            "file is larger than 2 bytes, the most accepted: " + (dir / "small").string());
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  for (const fs::path& other : {dir / "fifo", fs::path("/dev/null")}) {
    auto refused = base::read_regular_file(other, 100);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "not a regular file: " + other.string());
  }
  // Unlike read_file_bytes, this read reports a missing file as an error.
  auto missing = base::read_regular_file(dir / "none", 100);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

// A write first clears what killed writes of the same file left: regular
// files of its temporary naming that no one holds locked. A live writer's
// file stays whatever PID its name gives (one in another PID namespace
// names a process that runs nowhere here), and so does anything else.
TEST(FileIo, AtomicWriteRemovesWhatAKilledWriteLeftAndFollowsLinks) {
  TempDir dir;
  const fs::path file = dir / "httpd.conf";
  write_file(file, "old");
  const fs::path orphan = dir / ".httpd.conf.tmp-4194305-0";
  const fs::path ours_dead = dir / (".httpd.conf.tmp-" + std::to_string(::getpid()) + "-999999");
  const fs::path live = dir / ".httpd.conf.tmp-4194305-1";
  for (const fs::path& p : {orphan, ours_dead, live}) write_file(p, "half of a li");
  // The lock is what tells live from orphan, whose names differ only in the last number. The
  // descriptor must stay open through the write below, since closing it would release the lock.
  base::UniqueFd writer(::open(live.c_str(), O_WRONLY | O_CLOEXEC));
  ASSERT_EQ(::flock(writer.get(), LOCK_EX), 0);
  // Near misses of the temporary naming: another file's name, a suffix that is not a number, no
  // leading dot, and a matching name that is a link.
  const std::vector<fs::path> kept = {live, dir / ".other.conf.tmp-4194305-0",
                                      dir / ".httpd.conf.tmp-4194305-x", dir / "httpd.conf.tmp-1-0",
                                      dir / ".httpd.conf.tmp-4194305-2"};
  // Skips the first entry, which is already written and locked, and the last, which is created as
  // a link just below.
  for (size_t i = 1; i + 1 < kept.size(); ++i) write_file(kept[i], "the user's");
  fs::create_symlink(file, kept.back());
  fs::create_directory(dir / ".httpd.conf.tmp-4194305-3");
  // A replacement of the same file still being written.
  auto open_write = base::FileReplacement::create(file);
  ASSERT_TRUE(open_write.ok()) << open_write.error();
  ASSERT_TRUE(open_write->write("the later").ok());

  // Must clear the two dead files while open_write still has its own temporary file in the same
  // folder.
  ASSERT_TRUE(base::write_file_atomic(file, "new").ok());
  EXPECT_EQ(read_file(file), "new");
  EXPECT_FALSE(fs::exists(orphan));
  EXPECT_FALSE(fs::exists(ours_dead)) << "our PID, but no writer holds it";
  // symlink_status looks at the link itself; following it would only show that httpd.conf exists.
  for (const fs::path& p : kept) EXPECT_TRUE(fs::exists(fs::symlink_status(p))) << p;
  EXPECT_TRUE(fs::is_directory(dir / ".httpd.conf.tmp-4194305-3"));
  // Succeeds only if the write above left this replacement's temporary file alone. The later
  // commit takes the name, so its text wins.
  ASSERT_TRUE(open_write->commit().ok());
  EXPECT_EQ(read_file(file), "the later");

  fs::create_symlink(file, dir / "link.conf");
  // A plain rename onto link.conf would replace the link with a regular file; the write has to
  // land on the link's target instead.
  ASSERT_TRUE(base::write_file_atomic(dir / "link.conf", "through the link").ok());
  EXPECT_TRUE(fs::is_symlink(dir / "link.conf"));
  EXPECT_EQ(read_file(file), "through the link");
}

// A write to a link that leads nowhere would put a regular file in the
// link's place: it is refused, as cp refuses it, and the link stays.
TEST(FileIo, AWriteThroughALinkThatLeadsNowhereIsRefused) {
  TempDir dir;
  fs::create_symlink(dir / "missing", dir / "dangling");
  fs::create_symlink("no-folder/x", dir / "relative");
  fs::create_symlink(dir / "dangling", dir / "chain");
  fs::create_symlink("loop", dir / "loop");
  // The message shows the target as the link stores it, one step only: the relative target stays
  // relative, and chain names dangling rather than the missing file at its end.
  const std::vector<std::pair<fs::path, std::string>> links{
      {dir / "dangling", " → " + (dir / "missing").string()},
      {dir / "relative", " → no-folder/x"},
      {dir / "chain", " → " + (dir / "dangling").string()},
  };
  // Records each name with its target, so a changed link shows up in the comparison. Anything that
  // is not a link, such as a leftover temporary file, makes read_symlink throw, which fails the
  // test as well.
  const auto entries = [&] {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      names.push_back(entry.path().filename().string() + " -> " +
                      fs::read_symlink(entry.path()).string());
    }
    std::sort(names.begin(), names.end());
    return names;
  };
  const auto before = entries();
  // Each way of writing is wrapped in the same signature, so all of them meet the same links and
  // must give the same messages.
  const std::vector<std::pair<const char*, std::function<Status(const fs::path&)>>> writes{
      {"write_file_atomic", [](const fs::path& p) { return base::write_file_atomic(p, "x"); }},
      {"a new file's mode",
       [](const fs::path& p) { return base::write_file_atomic(p, "x", base::NewFileMode{0600}); }},
      {"FileReplacement",
       [](const fs::path& p) -> Status {
         auto made = base::FileReplacement::create(p);
         // A refusal may come from create or from commit; either one reaches the checks below as a
         // Status.
         if (!made) return made.take_error();
         return made->commit();
       }},
  };
  for (const auto& [name, write] : writes) {
    for (const auto& [link, where] : links) {
      auto refused = write(link);
      ASSERT_FALSE(refused.ok()) << name << " " << link;
      EXPECT_EQ(refused.error(), "the link points to nothing: " + link.string() + where) << name;
    }
    // A link to itself has no missing target to name, so the system's own error text is expected
    // here.
    auto loop = write(dir / "loop");
    ASSERT_FALSE(loop.ok()) << name;
    EXPECT_EQ(loop.error(), "Too many levels of symbolic links (os error 40)") << name;
    EXPECT_EQ(entries(), before) << name;
  }
}

TEST(FileIo, LockFileSerialisesHolders) {
  TempDir dir;
  const fs::path lock_path = dir / ".lock";
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  auto work = [&] {
    for (int i = 0; i < 50; ++i) {
      auto lock = base::lock_file(lock_path);
      ASSERT_TRUE(lock.ok()) << lock.error();
      // fetch_add returns the count before the addition, so anything but 0 means the other thread
      // is inside too. The count drops again before lock goes out of scope, so a correct handover
      // never counts as an overlap.
      if (inside.fetch_add(1) != 0) overlapped = true;
      // Gives the other thread a chance to run while the lock is held, which makes a lock that
      // does not exclude more likely to show.
      std::this_thread::yield();
      inside.fetch_sub(1);
    }
  };
  std::thread a(work), b(work);
  a.join();
  b.join();
  EXPECT_FALSE(overlapped.load());
}

TEST(FileIo, ALockFileThatIsALinkIsRefused) {
  TempDir dir;
  write_file(dir / "elsewhere", "x");
  fs::create_symlink(dir / "elsewhere", dir / ".lock");
  fs::create_symlink(dir / "missing", dir / ".dangling.lock");
  for (const char* name : {".lock", ".dangling.lock"}) {
    auto lock = base::lock_file(dir / name);
    ASSERT_FALSE(lock.ok()) << name;
    EXPECT_EQ(lock.error(), "Too many levels of symbolic links (os error 40)");
  }
  // Opening the lock file through the dangling link with creation allowed would have made this
  // file.
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST(FileIo, SetAsideKeepsTheBytesUnderANewName) {
  TempDir dir;
  write_file(dir / "vhosts.json", "[broken");
  auto first = base::set_file_aside(dir / "vhosts.json");
  ASSERT_TRUE(first.ok()) << first.error();
  // The name is free again after the first move, so a second broken file can take it and be set
  // aside in turn.
  write_file(dir / "vhosts.json", "[broken again");
  auto second = base::set_file_aside(dir / "vhosts.json");
  ASSERT_TRUE(second.ok()) << second.error();
  // Two moves in quick succession must not share a name, or the second would overwrite the bytes
  // kept by the first.
  EXPECT_NE(*first, *second);
  EXPECT_FALSE(fs::exists(dir / "vhosts.json"));
  // rfind with position 0 can match only at the start, so this is a prefix test; what follows the
  // prefix is left open.
  EXPECT_EQ(first->filename().string().rfind("vhosts.json.corrupt-", 0), 0u);
  EXPECT_EQ(read_file(*first), "[broken");
  EXPECT_EQ(read_file(*second), "[broken again");
}

}  // namespace
}  // namespace varnoke::test
