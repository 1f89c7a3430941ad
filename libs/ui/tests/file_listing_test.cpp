// Listing a folder's files on real files, links and sub-folders.
#include "quarn/ui/project/file_listing.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "quarn/testing/scratch_dir.hpp"

namespace quarn::ui {
namespace {

TEST(FileListing, FolderListingSkipsLinksAndFolders) {
  test::ScratchDir dir;
  const auto root = dir.path();
  std::filesystem::create_directories(root / "sub");
  EXPECT_TRUE(list_files_with_mtime(root).empty());  // only a sub-folder
  std::ofstream(root / "a.json") << "{}";
  std::filesystem::create_symlink(root / "a.json", root / "link.json");
  const std::vector<FileStamp> files = list_files_with_mtime(root);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].path.filename(), "a.json");
  EXPECT_GT(files[0].modified, 0u);
  EXPECT_TRUE(list_files_with_mtime(root / "missing").empty());
}

}  // namespace
}  // namespace quarn::ui
