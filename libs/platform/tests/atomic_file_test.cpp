/*
 * Runs the atomic writer, the clean-up of its temporary files and the capped readers against real
 * folders, child processes, FIFOs and a tiny mounted disk. Tests that touch the disk work inside a
 * TempDir of their own. After a write they compare the contents and usually the folder's whole
 * listing too, so a forgotten temporary file fails a test just as wrong bytes do. Failures are
 * told apart by the step, code or message in the returned error.
 */
#include "quarn/platform/atomic_file.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform_test_support.hpp"
#include "quarn/platform/process.hpp"
#include "quarn/platform/read_file.hpp"

namespace quarn::platform {
namespace {
namespace fs = std::filesystem;

// A fresh folder for one test, removed with the object. The process id and a counter make the
// name, so two objects in process 1234 get endings -1234-0 and -1234-1, and test processes running
// side by side stay apart. Copying is deleted because each copy would remove the same folder.
class TempDir {
 public:
  TempDir() {
    const char* base = std::getenv("QUARN_TEST_TMP");
    static int n = 0;
    path_ = fs::path(base ? base : fs::temp_directory_path().string()) /
            ("platform-files-" + std::to_string(::getpid()) + "-" + std::to_string(n++));
    // A process id can come round again, so a folder left by a run that died may already have this
    // name.
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempDir() {
    // The overload with an error code keeps a failed removal from throwing out of the destructor,
    // which would end the program.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  [[nodiscard]] const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Sorted because directory iteration has no set order. Names with a leading dot are included,
// which is what makes leftover temporary files visible.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(AtomicWrite, CreatesTheFolderChainAndReplacesTheTarget) {
  TempDir tmp;
  const fs::path target = tmp.path() / "a" / "b" / "c.json";
  ASSERT_TRUE(write_file_atomically(target, std::string_view("first")));
  EXPECT_EQ(slurp(target), "first");
  // The length is given because a plain literal would end at the zero byte and leave only "x".
  const std::string binary("x\0y\n", 4);
  ASSERT_TRUE(write_file_atomically(target, std::string_view(binary)));
  EXPECT_EQ(slurp(target), binary);
  ASSERT_TRUE(write_file_atomically(target, std::string_view("")));
  EXPECT_EQ(slurp(target), "");
  // The listing also shows that the empty write left a file in place, and that none of the three
  // writes left a temporary one.
  EXPECT_EQ(names_in(target.parent_path()), std::vector<std::string>{"c.json"});
}

TEST(AtomicWrite, TemporaryNamesCarryTheFileNamePidAndCounter) {
  const std::string pid = std::to_string(::getpid());
  // The three cases are an ordinary name, a path with no file name, and a name holding a byte that
  // cannot occur in UTF-8. The last two share a fixed name in place of their own.
  EXPECT_EQ(atomic_temp_name("/x/settings.json", 0), ".settings.json.tmp-" + pid + "-0");
  EXPECT_EQ(atomic_temp_name("/x/y/", 7), ".quarn-write.tmp-" + pid + "-7");
  EXPECT_EQ(atomic_temp_name("/x/\xff.json", 3), ".quarn-write.tmp-" + pid + "-3");
}

TEST(AtomicWrite, FailedRenameLeavesTargetAndNoTemporaryFile) {
  TempDir tmp;
  const fs::path target = tmp.path() / "target";
  // A file cannot be renamed over a folder, so everything up to the rename succeeds and only that
  // last step fails.
  fs::create_directories(target / "inside");
  const auto result = write_file_atomically(target, std::string_view("bytes"));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().step, FileStep::rename);
  EXPECT_FALSE(result.error().message().empty());
  EXPECT_TRUE(fs::is_directory(target / "inside"));
  EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"target"});
}

TEST(AtomicWrite, FolderThatCannotBeCreatedIsReported) {
  TempDir tmp;
  std::ofstream(tmp.path() / "file") << "not a folder";
  const auto result = write_file_atomically(tmp.path() / "file" / "x.json", std::string_view("{}"));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().step, FileStep::create_folder);
  EXPECT_EQ(slurp(tmp.path() / "file"), "not a folder");
}

TEST(AtomicWrite, TargetWithoutFileNameUsesTheStandInName) {
  TempDir tmp;
  // "dir/" names the folder itself: the rename fails and the stand-in temp is gone.
  const auto result = write_file_atomically(tmp.path() / "dir" / "", std::string_view("x"));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().path, tmp.path() / "dir" / "");
  // is_empty throws for a missing path, so this also shows that the folder was created before the
  // rename failed.
  EXPECT_TRUE(fs::is_empty(tmp.path() / "dir"));
}

TEST(AtomicWrite, DeadProcessesTemporaryFilesAreRemoved) {
  TempDir tmp;
  // A process id that certainly ran and has ended: a child that was reaped.
  auto child = spawn(Command{.program = "true"});
  ASSERT_TRUE(child);
  const pid_t dead = child->pid();
  // Until it is waited for, an ended child stays a zombie and its process id still exists.
  ASSERT_TRUE(child->wait());
  const std::string self = std::to_string(::getpid());
  const std::vector<std::string> files = {
      ".settings.json.tmp-" + std::to_string(dead) + "-4",  // dead writer: removed
      ".layout.json.tmp-" + std::to_string(dead) + "-0",    // dead writer: removed
      ".settings.json.tmp-" + self + "-9",                  // this process: kept
      ".settings.json.tmp-1-2",                             // pid 1 runs: kept
      ".tmp-" + std::to_string(dead) + "-1",                // no target name: not ours
      "settings.json.tmp-" + std::to_string(dead) + "-1",   // no leading dot: not ours
      ".x.tmp-abc-1",
      "settings.json",
  };
  for (const auto& f : files) std::ofstream(tmp.path() / f) << "x";
  EXPECT_EQ(remove_dead_temp_files(tmp.path()), 2u);
  // The two files expected to go must stay first in the list, since everything after them is
  // expected to remain.
  std::vector<std::string> expected(files.begin() + 2, files.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names_in(tmp.path()), expected);
  EXPECT_EQ(remove_dead_temp_files(tmp.path() / "missing"), 0u);
}

TEST(AtomicWrite, AWriteRemovesTheLeftoversOfKilledWritersOfTheSameTarget) {
  TempDir tmp;
  const fs::path target = tmp.path() / "film.quarn";
  ASSERT_TRUE(write_file_atomically(target, std::string_view("v0")));
  // A save big enough that a kill often lands between creating and renaming its file.
  const std::string big(4 << 20, 'x');
  // The fixed seed repeats the same delays in every run, though where each kill lands still
  // depends on the machine.
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> delay_us(0, 20000);
  std::size_t leftovers_before_last_write = 0;
  for (int round = 0; round < 40; ++round) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child must never leave this loop, or it would carry on running the tests as a second
    // process; only the kill ends it.
    if (pid == 0) {
      for (;;) (void)write_file_atomically(target, std::string_view(big));
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(rng)));
    ::kill(pid, SIGKILL);
    int status = 0;
    // Reaping the child here matters for the next write, which has to find that its process id is
    // gone.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // One is taken off for the target itself, which exists from the first write on and is only
    // ever replaced.
    leftovers_before_last_write = names_in(tmp.path()).size() - 1;
    // Each later write clears what the kills left, so they never pile up.
    ASSERT_LE(leftovers_before_last_write, 1u) << "round " << round;
    ASSERT_TRUE(write_file_atomically(target, std::string_view("v1")));
    ASSERT_EQ(names_in(tmp.path()), std::vector<std::string>{"film.quarn"}) << "round " << round;
  }
  // Another target's leftover in the same folder is not this writer's business.
  auto child = spawn(Command{.program = "true"});
  ASSERT_TRUE(child);
  const std::string dead = std::to_string(child->pid());
  ASSERT_TRUE(child->wait());
  std::ofstream(tmp.path() / (".other.json.tmp-" + dead + "-3")) << "x";
  std::ofstream(tmp.path() / (".film.quarn.tmp-" + dead + "-8")) << "x";
  ASSERT_TRUE(write_file_atomically(target, std::string_view("v2")));
  // Both planted files carry the same dead process id, so only the target's name decides which one
  // goes.
  EXPECT_EQ(names_in(tmp.path()), (std::vector<std::string>{".other.json.tmp-" + dead + "-3", "film.quarn"}));
  EXPECT_EQ(slurp(target), "v2");
}

TEST(ReadWholeFile, ReadsRegularFilesUpToTheCapOnly) {
  TempDir tmp;
  const fs::path file = tmp.path() / "r.json";
  std::ofstream(file) << "0123456789";
  // The cap is inclusive: ten bytes pass with a cap of 10. With 9 the result is an error, not the
  // first nine bytes.
  auto whole = read_whole_file(file, 10);
  ASSERT_TRUE(whole);
  EXPECT_EQ(*whole, "0123456789");
  auto capped = read_whole_file(file, 9);
  ASSERT_FALSE(capped);
  EXPECT_EQ(capped.error().code, std::errc::file_too_large);

  auto folder = read_whole_file(tmp.path());
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().code, std::errc::is_a_directory);
  auto missing = read_whole_file(tmp.path() / "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().step, FileStep::open);
  EXPECT_NE(missing.error().message().find("missing"), std::string::npos);

  // A FIFO with no writer is refused at once instead of waiting for one.
  const fs::path fifo = tmp.path() / "fifo.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto from_fifo = read_whole_file(fifo);
  ASSERT_FALSE(from_fifo);
  EXPECT_EQ(from_fifo.error().step, FileStep::not_regular);
  EXPECT_EQ(from_fifo.error().message(), fifo.string() + " is not a regular file");
}

TEST(ReadFileHead, StopsAtTheCapAndRefusesWhatIsNotAFile) {
  TempDir tmp;
  const fs::path file = tmp.path() / "big.bin";
  // Longer than one read of the reader's buffer, so the cut falls inside a later read.
  const std::string bytes(20000, 'x');
  std::ofstream(file, std::ios::binary) << bytes << "tail";
  // The expected size is the smaller of the cap and the file's 20004 bytes, 20000 plus the four of
  // "tail". Unlike in read_whole_file, a file longer than the cap is cut without an error.
  for (const auto& [cap, want] :
       {std::pair{std::size_t{10}, std::size_t{10}}, std::pair{std::size_t{8192}, std::size_t{8192}},
        std::pair{std::size_t{12000}, std::size_t{12000}}, std::pair{std::size_t{1} << 20, std::size_t{20004}}}) {
    auto head = read_file_head(file, cap);
    ASSERT_TRUE(head) << cap;
    EXPECT_EQ(head->size(), want) << cap;
  }
  EXPECT_EQ(read_file_head(file, 1u << 20)->substr(20000), "tail");
  EXPECT_EQ(read_file_head(tmp.path(), 16).error().code, std::errc::is_a_directory);
  const fs::path fifo = tmp.path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(read_file_head(fifo, 16).error().step, FileStep::not_regular);
}

TEST(AtomicWrite, AFullDiskNamesTheTargetAndLeavesNoTemporary) {
  TempDir tmp;
  const fs::path small = tmp.path() / "small";
  fs::create_directories(small);
  // Mounting needs privileges that an ordinary user lacks, so the test is skipped there.
  if (::mount("tmpfs", small.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=16k") != 0)
    GTEST_SKIP() << "no tmpfs can be mounted here: " << std::strerror(errno);
  // Declared after tmp, so it unmounts before TempDir removes the tree, also when an assertion
  // returns early. A folder that is still a mount point cannot be removed.
  struct Unmount {
    const fs::path& at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{small};
  const fs::path target = small / "project.quarn";
  // 65536 bytes cannot fit on a disk of 16384, so the space runs out during the write.
  const auto result = write_file_atomically(target, std::string(64 * 1024, 'x'));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "could not write " + target.string() + ": No space left on device");
  EXPECT_TRUE(fs::is_empty(small));
}

}  // namespace
}  // namespace quarn::platform
