/*
 * Runs the movie file functions against real files in test folders and checks what is left on
 * disk. One path writes to a temporary file, closes it and then moves it over the final name; the
 * other writes straight into the named file. Both step back two bytes and overwrite them, so a
 * correct result reads "ABCxy". Targets that cannot be replaced by a move, such as a device, yield
 * an empty temporary name and still go through the same sequence of calls.
 */
#include "platform/movie_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/fixture_video.h"

namespace {

std::string contents(const std::string& path) {
  // A file that cannot be opened reads as an empty string, the same as an empty file.
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeText(const std::string& path, const std::string& text) {
  // The unnamed stream is destroyed at the end of this statement, so the text is on file before
  // the caller's next step.
  std::ofstream(path, std::ios::binary) << text;
}

// Writes "ABCDE", patches its last two bytes, and moves the file over final_path.
bool writePatchedMovie(const std::string& final_path, std::string* temp_out = nullptr) {
  FileHandle file;
  std::string temp;
  if (!createTempFileBeside(final_path, file, temp)) return false;
  if (temp_out != nullptr) *temp_out = temp;
  // The chain stops at the first failure, so the move happens only after every write and the close
  // have succeeded.
  return writeFileBytes(file, "ABCDE", 5) && moveBackTwoBytes(file) &&
         writeFileBytes(file, "xy", 2) && closeFile(file) && moveTempFileOver(temp, final_path);
}

}  // namespace

TEST(MovieFile, ReplacesAFileOnlyWhenTheMovieIsComplete) {
  const std::string folder = makeTestFolder("movie-file");
  const std::string path = folder + "/out.qvn";
  writeText(path, "old movie");
  chmod(path.c_str(), 0640);

  FileHandle file;
  std::string temp;
  ASSERT_TRUE(createTempFileBeside(path, file, temp));
  // Sharing a folder keeps both names on one file system, where a rename can replace the old file
  // in one step.
  EXPECT_EQ(std::filesystem::path(temp).parent_path(), std::filesystem::path(folder));
  ASSERT_TRUE(writeFileBytes(file, "new", 3));
  EXPECT_EQ(contents(path), "old movie");  // untouched while the run goes on
  ASSERT_TRUE(closeFile(file));
  removeTempFile(temp);  // a failed run
  EXPECT_FALSE(std::filesystem::exists(temp));
  EXPECT_EQ(contents(path), "old movie");

  ASSERT_TRUE(writePatchedMovie(path, &temp));
  EXPECT_EQ(contents(path), "ABCxy");
  EXPECT_FALSE(std::filesystem::exists(temp));
  struct stat status {};
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  // The mask drops the file type bits that st_mode also holds.
  EXPECT_EQ(status.st_mode & 07777, 0640u);  // the replaced file's permissions stay
}

TEST(MovieFile, CreatesOrReplacesAFileInPlace) {
  const std::string path = makeTestFolder("movie-file-direct") + "/direct.qvn";
  // Longer than the five new bytes, so leftover old text would show in the final comparison.
  writeText(path, "a much longer old file");
  FileHandle file;
  ASSERT_TRUE(createFileReplacing(path, file));
  ASSERT_TRUE(writeFileBytes(file, "ABCDE", 5));
  ASSERT_TRUE(moveBackTwoBytes(file));
  ASSERT_TRUE(writeFileBytes(file, "xy", 2));
  ASSERT_TRUE(closeFile(file));
  EXPECT_EQ(file.fd, -1);
  EXPECT_EQ(contents(path), "ABCxy");
}

TEST(MovieFile, KeepsLinksDevicesAndFolders) {
  const std::string folder = makeTestFolder("movie-file-kinds");
  const std::string target = folder + "/target.qvn";
  const std::string link = folder + "/link.qvn";
  writeText(target, "old");
  std::filesystem::create_symlink(target, link);
  ASSERT_TRUE(writePatchedMovie(link));
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(contents(target), "ABCxy");

  std::string temp = "unchanged";
  ASSERT_TRUE(writePatchedMovie("/dev/null", &temp));
  EXPECT_EQ(temp, "");  // written directly: the device stays a device
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));

  const std::string locked = folder + "/locked.qvn";
  writeText(locked, "keep me");
  chmod(locked.c_str(), 0444);
  FileHandle file;
  if (geteuid() != 0) {  // root may write any file
    EXPECT_FALSE(createTempFileBeside(locked, file, temp));
    EXPECT_EQ(contents(locked), "keep me");
  }
  const std::string pipe = folder + "/pipe.qvn";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_FALSE(createTempFileBeside(pipe, file, temp));  // no reader, and it cannot seek
  EXPECT_FALSE(createTempFileBeside("", file, temp));
  EXPECT_FALSE(createTempFileBeside(folder, file, temp));
  EXPECT_FALSE(createTempFileBeside(folder + "/no-such-folder/x.qvn", file, temp));
  // The refused calls above share this handle; -1 shows that none left it open.
  EXPECT_EQ(file.fd, -1);
}

TEST(MovieFile, TellsTheSameFileUnderAnotherName) {
  const std::string folder = makeTestFolder("movie-file-same");
  const std::string path = folder + "/clip.mp4";
  writeText(path, "video");
  EXPECT_TRUE(namesSameFile(path, folder + "/./clip.mp4"));
  // Leaves the folder and re-enters it by name, so comparing the path strings would not be enough.
  EXPECT_TRUE(namesSameFile(path, folder + "/../" +
                                      std::filesystem::path(folder).filename().string() +
                                      "/clip.mp4"));
  // No file of this name exists, and that counts as a different file.
  EXPECT_FALSE(namesSameFile(path, folder + "/other.mp4"));
}
