// The program's own files: written whole through a temporary file, read back only when
// they are regular files of bounded size.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "shared/utils/private_files.hpp"
#include "shared/utils/regular_file.hpp"

namespace {

namespace fs = std::filesystem;
using vozira_shared::utils::read_regular_file;
using vozira_shared::utils::write_file_atomically;

// Gives each test a new, empty folder and removes it with its content afterwards. The tests rely
// on this when they count the entries in it.
class PrivateFiles : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "vk-files-XXXXXX").string();
        // mkdtemp writes the chosen name over the six X characters, so it needs a writable string,
        // and folder can be set from it only after the call.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
    }
    void TearDown() override { fs::remove_all(folder); }

    std::string content(const fs::path& file) const {
        std::stringstream text;
        // An absent file and an empty one both read as an empty string.
        text << std::ifstream(file, std::ios::binary).rdbuf();
        return text.str();
    }

    fs::path folder;
};

TEST_F(PrivateFiles, AWriteReplacesTheWholeFileWithExactlyTheModeAsked) {
    const auto file = folder / "state.json";
    std::ofstream(file) << "a much longer former content";
    ::chmod(file.c_str(), 0666);
    // A file created with mode 0640 under this umask would end up as 0600. Expecting 0640 proves
    // that the mode asked for wins over the umask as well as over the 0666 of the former file.
    const mode_t before = ::umask(0077);
    ASSERT_TRUE(write_file_atomically(file, "new", 0640));
    ::umask(before);
    EXPECT_EQ(content(file), "new");
    struct stat info {};
    ::stat(file.c_str(), &info);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), {}), 1);  // no temporary file left
}

TEST_F(PrivateFiles, APlantedLinkIsReplacedAndItsTargetLeftAlone) {
    const auto target = folder / "target";
    std::ofstream(target) << "precious";
    fs::create_symlink(target, folder / "state.json");
    // Opening the link for writing would follow it and overwrite the target, so the link itself
    // has to be replaced.
    ASSERT_TRUE(write_file_atomically(folder / "state.json", "new"));
    EXPECT_FALSE(fs::is_symlink(folder / "state.json"));
    EXPECT_EQ(content(target), "precious");
}

TEST_F(PrivateFiles, AFailedWriteLeavesNothingBehind) {
    // The parent folder is missing, and the write must not create it: the count below expects no
    // entry at all.
    auto written = write_file_atomically(folder / "absent" / "state.json", "new");
    ASSERT_FALSE(written);
    EXPECT_NE(written.error().find("No such file or directory"), std::string::npos) << written.error();
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), {}), 0);
}

TEST_F(PrivateFiles, OnlyRegularFilesWithinTheLimitAreRead) {
    std::ofstream(folder / "ten") << "0123456789";
    // The limit is inclusive: ten bytes pass a limit of 10 and fail one of 9.
    EXPECT_EQ(*read_regular_file(folder / "ten", 10), "0123456789");
    EXPECT_EQ(read_regular_file(folder / "ten", 9).error().reason, "larger than 9 bytes");

    // An ordinary open of a FIFO for reading waits for a writer, and none comes here, so the file
    // has to be refused without waiting.
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    EXPECT_EQ(read_regular_file(folder / "fifo", 10).error().reason, "not a regular file");
    // The device reports a size of 0 but its data has no end, so a check of the size alone would
    // let it through.
    EXPECT_EQ(read_regular_file("/dev/zero", 10).error().reason, "not a regular file");
    EXPECT_EQ(read_regular_file(folder, 10).error().reason, "Is a directory");
    EXPECT_EQ(read_regular_file(folder / "absent", 10).error().reason, "No such file or directory");
}

}  // namespace
