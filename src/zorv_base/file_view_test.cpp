/*
 * Checks that a FileView keeps the bytes its file had on opening, whether mapped or read into
 * memory. The tests put files in a temporary folder, open views on them, then move or release a
 * view, or change the file through its path, and compare the view with the text first written.
 * Failed opens are compared with read_regular_file instead. The tests that expect mapped() to be
 * true need a temporary folder on a file system that grants read leases.
 */
#include "zorv_base/file_view.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "zorv_base/file.h"

namespace zorv_base {
namespace {

// Declared first in each test, so it is destroyed last and the folder is removed only after the
// views on its files have closed.
class ViewFolder {
 public:
  ViewFolder() {
    // mkdtemp writes the chosen name over the X's, so it needs a writable string rather than a
    // constant.
    std::string templ = (std::filesystem::temp_directory_path() / "zorv-file-view-XXXXXX").string();
    dir_ = ::mkdtemp(templ.data());
  }
  ~ViewFolder() { std::filesystem::remove_all(dir_); }
  std::filesystem::path write(const std::string& name, const std::string& content) const {
    // The temporary stream closes at the end of this statement. The text is then wholly written
    // and no writing descriptor is left open, which would keep a view from getting its lease.
    std::ofstream(dir_ / name, std::ios::binary) << content;
    return dir_ / name;
  }
  const std::filesystem::path& path() const { return dir_; }

 private:
  std::filesystem::path dir_;
};

// Bytes that differ page by page, so that a page read from the wrong place shows.
std::string pages_of_text(size_t pages) {
  std::string out;
  // Whole lines are added until the size is reached, so the text can end a little past the last
  // page: 64 pages ask for 262144 bytes and get 262152.
  for (size_t i = 0; out.size() < pages * 4096; ++i) out += "line " + std::to_string(i) + "\n";
  return out;
}

std::string view_text(const FileView& view) { return std::string(view.bytes().begin(), view.bytes().end()); }

TEST(FileView, GivesTheFileWhetherMappedOrRead) {
  ViewFolder folder;
  const std::string content = pages_of_text(5);
  const auto file = folder.write("f", content);
  struct Case {
    FileView::Mode mode;
    bool mapped;
  };
  for (const Case& c : {Case{FileView::Mode::Map, true}, Case{FileView::Mode::Read, false}}) {
    auto view = FileView::open(file, c.mode);
    ASSERT_TRUE(view.has_value()) << view.error().message();
    EXPECT_EQ(view->mapped(), c.mapped);
    EXPECT_EQ(view_text(*view), content);
    // Pages given back are read again; a view moved keeps its bytes where they were.
    view->release(0, content.size());
    const uint8_t* at = view->bytes().data();
    FileView moved = std::move(*view);
    EXPECT_EQ(moved.bytes().data(), at);
    EXPECT_EQ(view_text(moved), content);
  }
  // An empty file has nothing to map.
  auto empty = FileView::open(folder.write("empty", ""));
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->bytes().empty());
}

TEST(FileView, FailsAsAWholeReadWouldAndNeverBlocksOnAFifo) {
  ViewFolder folder;
  // Nothing ever opens the other end, so an open that waited for a writer would hang the test here
  // instead of failing it.
  ASSERT_EQ(::mkfifo((folder.path() / "fifo").c_str(), 0600), 0);
  std::filesystem::create_directory(folder.path() / "dir");
  for (const char* name : {"missing", "fifo", "dir"}) {
    for (FileView::Mode mode : {FileView::Mode::Map, FileView::Mode::Read}) {
      auto view = FileView::open(folder.path() / name, mode);
      auto read = read_regular_file(folder.path() / name);
      ASSERT_FALSE(view.has_value()) << name;
      ASSERT_FALSE(read.has_value()) << name;
      // Compared with the error of a whole read of the same path, so the test fixes no error code
      // of its own.
      EXPECT_EQ(view.error(), read.error()) << name;
    }
  }
}

TEST(FileView, AFileCutOrRewrittenInPlaceOrReplacedKeepsTheBytesOpened) {
  ViewFolder folder;
  const std::string content = pages_of_text(64);
  struct Case {
    const char* name;
    bool copied;  // the view had to leave the file's pages
    void (*change)(const std::filesystem::path&);
  };
  const Case cases[] = {
      {"truncated", true, [](const auto& f) { std::filesystem::resize_file(f, 0); }},
      {"cut to a page", true, [](const auto& f) { std::filesystem::resize_file(f, 4096); }},
      {"opened for writing with truncation",
       true,
       [](const auto& f) { std::ofstream(f, std::ios::binary | std::ios::trunc) << "short"; }},
      {"rewritten in place",
       true,
       [](const auto& f) {
         const int fd = ::open(f.c_str(), O_WRONLY);
         ASSERT_GE(fd, 0);
         const std::string junk(8192, 'x');
         // Bytes 100 to 8291 are overwritten, which touches the first three 4 KiB pages and leaves
         // the size unchanged, so only the content can give a wrong view away.
         ASSERT_EQ(::pwrite(fd, junk.data(), junk.size(), 100), static_cast<ssize_t>(junk.size()));
         ::close(fd);
       }},
      {"replaced by a rename",
       false,
       [](const auto& f) {
         // The new text goes to a second file, so the viewed one is never opened for writing and
         // the view can stay mapped.
         std::ofstream(f.string() + ".new", std::ios::binary) << "other";
         std::filesystem::rename(f.string() + ".new", f);
       }},
      {"removed", false, [](const auto& f) { std::filesystem::remove(f); }},
  };
  for (const Case& c : cases) {
    const auto file = folder.write(c.name, content);
    auto view = FileView::open(file);
    ASSERT_TRUE(view.has_value()) << c.name;
    ASSERT_TRUE(view->mapped()) << c.name;
    // A reader goes on while the file changes under it.
    std::atomic<bool> done{false};
    // The reader only records a mismatch; the main thread checks it after the join, when no
    // further comparison can be running.
    std::atomic<bool> same{true};
    std::thread reader([&] {
      while (!done) {
        if (view_text(*view) != content) same = false;
      }
    });
    // Drops the pages while the reader is using them, so it has to fetch them again around the
    // moment the file changes.
    view->release(0, content.size());
    c.change(file);
    done = true;
    reader.join();
    EXPECT_TRUE(same) << c.name;
    EXPECT_EQ(view_text(*view), content) << c.name;
    EXPECT_EQ(view->mapped(), !c.copied) << c.name;
    // Giving pages back never loses a copy's bytes.
    view->release(0, content.size());
    EXPECT_EQ(view_text(*view), content) << c.name;
  }
}

TEST(FileView, ManyViewsOfOneFileAllKeepTheirBytes) {
  ViewFolder folder;
  const std::string content = pages_of_text(8);
  const auto file = folder.write("shared", content);
  std::vector<FileView> views;
  // The vector moves its views whenever it grows, so views with live leases change their place in
  // memory many times here.
  for (int i = 0; i < 20; ++i) views.push_back(std::move(*FileView::open(file)));
  // Opened on threads that end before the file changes.
  for (int i = 0; i < 3; ++i) std::thread([&] { views.push_back(std::move(*FileView::open(file))); }).join();
  // Erasing moves the later views down over the closed ones, which also tests move assignment on
  // open views. Of 23 views, 18 remain.
  views.erase(views.begin() + 5, views.begin() + 10);  // closed views give their leases up
  // One truncation has to make every remaining view copy its bytes, not just the first.
  std::filesystem::resize_file(file, 0);
  for (const FileView& v : views) {
    EXPECT_FALSE(v.mapped());
    EXPECT_EQ(view_text(v), content);
  }
}

}  // namespace
}  // namespace zorv_base
