#include "platform/file_batch.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_home.hpp"

namespace sv::platform {
namespace {

namespace fs = std::filesystem;

// What a batch made of one entry: its content or its failure's message.
struct Outcome {
  bool ok = false;
  std::string text;  // the content, or the failure's message
  bool operator==(const Outcome&) const = default;
};

std::vector<Outcome> loadAll(FileBatch& batch, const std::vector<std::string>& paths,
                             const std::vector<bool>& links) {
  std::vector<FileBatch::Entry> entries;
  for (size_t k = 0; k < paths.size(); ++k) entries.push_back({&paths[k], links[k]});
  batch.Load(entries);
  std::vector<Outcome> out;
  for (size_t k = 0; k < paths.size(); ++k) {
    if (const Error* failure = batch.Failure(k)) {
      out.push_back({false, failure->Text()});
    } else if (std::string* whole = batch.Whole(k)) {
      EXPECT_EQ(batch.Size(k), static_cast<int64_t>(whole->size())) << paths[k];
      out.push_back({true, *whole});
    } else {
      std::string buffer = "left over";
      auto read = batch.ReadAll(k, buffer, 10 << 20);
      out.push_back(read ? Outcome{true, buffer} : Outcome{false, read.error().Text()});
    }
  }
  return out;
}

size_t openDescriptors() {
  return static_cast<size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

// Every kind of entry a walk hands over, in one batch, read through the
// ring and the plain way: the same contents and the same reasons.
TEST(FileBatch, TheRingAndThePlainWayReadTheSame) {
  sv::testing::TempHome dir;
  const size_t head = FileBatch::kHeadBytes;
  struct Case {
    std::string name;
    std::string content;  // written as a regular file unless made below
    bool link = false;
  };
  const std::vector<Case> cases = {
      {"small.txt", "API_KEY=abc\n"},
      {"empty.txt", ""},
      {"head.txt", std::string(head, 'h')},
      {"head-and-one.txt", std::string(head, 'h') + "!"},
      {"large.txt", std::string(3 * head + 17, 'l')},
      {"missing.txt", ""},
      {"swapped.txt", ""},   // a link where the walk saw a regular file
      {"linked.txt", "", true},  // a link followed to small.txt
      {"fifo", ""},          // opening it must not wait for a writer
      {"subdir", ""},
  };
  std::vector<std::string> paths;
  std::vector<bool> links;
  for (const Case& c : cases) {
    paths.push_back(dir.Join(c.name));
    links.push_back(c.link);
    if (c.name == "missing.txt") continue;
    if (c.name == "swapped.txt" || c.name == "linked.txt") {
      fs::create_symlink(dir.Join("small.txt"), paths.back());
    } else if (c.name == "fifo") {
      ASSERT_EQ(::mkfifo(paths.back().c_str(), 0600), 0);
    } else if (c.name == "subdir") {
      fs::create_directory(paths.back());
    } else {
      sv::testing::WriteAll(paths.back(), c.content);
    }
  }
  FileBatch plain(false);
  FileBatch ring(true, 0);
  const std::vector<Outcome> by_plain = loadAll(plain, paths, links);
  const std::vector<Outcome> by_ring = loadAll(ring, paths, links);
  EXPECT_FALSE(plain.UsesRing());
  for (size_t k = 0; k < cases.size(); ++k) {
    EXPECT_EQ(by_ring[k], by_plain[k]) << cases[k].name;
  }
  for (size_t k : {0, 1, 2, 3, 4}) EXPECT_EQ(by_plain[k], (Outcome{true, cases[k].content})) << cases[k].name;
  EXPECT_EQ(by_plain[7], (Outcome{true, cases[0].content}));
  EXPECT_EQ(by_plain[5].text, "open " + paths[5] + ": No such file or directory");
  EXPECT_EQ(by_plain[6].text, "open " + paths[6] + ": Too many levels of symbolic links");
  EXPECT_EQ(by_plain[8].text, "read " + paths[8] + ": not a regular file");
  EXPECT_EQ(by_plain[9].text, "read " + paths[9] + ": not a regular file");
  if (!ring.UsesRing()) GTEST_SKIP() << "this system refuses io_uring: only the plain way was read";
}

// Batch after batch, each lets go of the last one's files; the batch that
// ends lets go of its own.
TEST(FileBatch, LetsGoOfEveryFile) {
  sv::testing::TempHome dir;
  std::vector<std::string> paths;
  for (size_t k = 0; k < FileBatch::kMaxFiles; ++k) {
    paths.push_back(dir.Join("f" + std::to_string(k)));
    sv::testing::WriteAll(paths.back(), std::string(k * 1000, 'x'));
  }
  const std::vector<bool> links(paths.size(), false);
  const size_t before = openDescriptors();
  for (bool use_ring : {false, true}) {
    {
      FileBatch batch(use_ring, 0);
      for (int round = 0; round < 5; ++round) {
        std::vector<Outcome> out = loadAll(batch, paths, links);
        for (size_t k = 0; k < paths.size(); ++k) EXPECT_EQ(out[k].text.size(), k * 1000);
        EXPECT_LE(openDescriptors(), before + FileBatch::kMaxFiles + 1);  // the ring's own
      }
    }
    EXPECT_EQ(openDescriptors(), before) << (use_ring ? "ring" : "plain");
  }
}

}  // namespace
}  // namespace sv::platform
