/*
 * Runs the gate against a real directory tree with files, links that stay inside and links that
 * lead out. The fixture builds the tree afresh for each test and registers its served folder as
 * "app"; the tests then resolve paths, add and forget folders, and ask which paths are held.
 */
#include "FileGate.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace rtweb {
namespace {

namespace fs = std::filesystem;

class FileGateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process number keeps simultaneous runs apart. Expected paths are built from base_ while
    // the gate answers with resolved ones, so the temporary directory must not itself be reached
    // through a link.
    base_ = fs::temp_directory_path() / ("rtweb_gate_" + std::to_string(::getpid()));
    // Clears what an interrupted run may have left, since creating a link that already exists
    // would throw.
    fs::remove_all(base_);
    fs::create_directories(base_ / "served/sub");
    fs::create_directories(base_ / "outside");
    write(base_ / "served/index.html");
    write(base_ / "served/sub/a.wrl");
    write(base_ / "outside/secret.txt");
    fs::create_symlink(base_ / "outside/secret.txt", base_ / "served/link_out.txt");
    fs::create_symlink(base_ / "served/sub/a.wrl", base_ / "served/link_in.wrl");
    fs::create_directory_symlink(base_ / "outside", base_ / "served/dir_out");
    ASSERT_TRUE(gate_.allow("app", (base_ / "served").string()));
  }
  void TearDown() override { fs::remove_all(base_); }
  static void write(const fs::path& path) { std::ofstream(path) << "x"; }

  fs::path base_;
  FileGate gate_;
};

TEST_F(FileGateTest, ServesFilesInsideTheFolderAndLinksThatStayInside) {
  EXPECT_EQ(gate_.resolve("app", "index.html").value(), (base_ / "served/index.html").string());
  EXPECT_EQ(gate_.resolve("app", "sub/a.wrl").value(), (base_ / "served/sub/a.wrl").string());
  // The answer is the link's target, not the name asked for.
  EXPECT_EQ(gate_.resolve("app", "link_in.wrl").value(), (base_ / "served/sub/a.wrl").string());
}

TEST_F(FileGateTest, RefusesEveryWayOut) {
  // The list reaches each check in resolve. Dot steps, empty steps, the absolute path, the
  // backslash and the empty string fail on their text, even sub/../index.html, which would end
  // inside. The two links fail after resolving, missing.txt does not resolve, and sub is not a
  // regular file.
  const char* refused[] = {"../outside/secret.txt",
                           "sub/../../outside/secret.txt",
                           "/etc/passwd",
                           "link_out.txt",
                           "dir_out/secret.txt",
                           "sub/./a.wrl",
                           "sub//a.wrl",
                           "sub/../index.html",
                           "",
                           "sub",
                           "missing.txt",
                           "sub\\a.wrl",
                           "sub/"};
  for (const char* path : refused) {
    std::string why;
    EXPECT_FALSE(gate_.resolve("app", path, &why).has_value()) << path;
    EXPECT_FALSE(why.empty()) << path;
  }
}

TEST_F(FileGateTest, UnknownAndForgottenFoldersServeNothing) {
  EXPECT_FALSE(gate_.resolve("results0", "index.html").has_value());
  EXPECT_FALSE(
      gate_.allow("results0", (base_ / "served/index.html").string()));  // a file, not a folder
  EXPECT_FALSE(gate_.allow("results0", (base_ / "nowhere").string()));
  gate_.forget("app");
  EXPECT_FALSE(gate_.resolve("app", "index.html").has_value());
}

TEST_F(FileGateTest, AFolderThatIsALinkIsKeptResolved) {
  fs::create_directory_symlink(base_ / "served", base_ / "alias");
  ASSERT_TRUE(gate_.allow("alias", (base_ / "alias").string()));
  // Were the link's own path kept, the resolved files below it would not begin with the folder's
  // path and would all be refused.
  EXPECT_EQ(gate_.folder("alias"), (base_ / "served").string());
  EXPECT_TRUE(gate_.resolve("alias", "sub/a.wrl").has_value());
  // The sibling whose name begins like the folder's is not inside it.
  fs::create_directories(base_ / "served2");
  write(base_ / "served2/x.txt");
  fs::create_symlink(base_ / "served2/x.txt", base_ / "served/sibling.txt");
  EXPECT_FALSE(gate_.resolve("app", "sibling.txt").has_value());
}

// A folder a component reports is served only inside one the operator named: the folder
// itself and those below it are held, its neighbours with a common prefix and its parent not.
TEST_F(FileGateTest, HoldsOnlyPathsInsideTheFoldersOfItsPrefix) {
  std::string served = (base_ / "served").string();
  EXPECT_TRUE(gate_.holds("app", served));
  EXPECT_TRUE(gate_.holds("app", served + "/sub"));
  // holds compares text only, so this path need not exist.
  EXPECT_FALSE(gate_.holds("app", served + "-other"));
  EXPECT_FALSE(gate_.holds("app", base_.string()));
  EXPECT_FALSE(gate_.holds("results", served + "/sub")) << "app is not a results folder";
  ASSERT_TRUE(gate_.allow("results1", (base_ / "outside").string()));
  // The prefix "results" matches the key "results1".
  EXPECT_TRUE(gate_.holds("results", (base_ / "outside").string()));
  EXPECT_FALSE(gate_.holds("results", served));
}

}  // namespace
}  // namespace rtweb
