// The resource table pages' images, menus and tray icons live in, and the image type.
#include "shell/resources.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "shell/image.h"

namespace casement {
namespace {

// Counts closes in an int owned by the test. Several probes share one counter, so it gives the
// total over the table, and a resource closed twice shows up as one too many.
class Probe : public Resource {
 public:
  explicit Probe(int* closed) : closed_(closed) {}
  std::string kind() const override { return "probe"; }
  void on_close() override { ++*closed_; }

 private:
  int* closed_;
};

TEST(ResourceTable, IdsStartAtOneAndAreNeverReused) {
  ResourceTable table;
  int closed = 0;
  ResourceId a = table.add(std::make_shared<Probe>(&closed));
  ResourceId b = table.add(std::make_shared<Probe>(&closed));
  EXPECT_EQ(a, 1u);
  EXPECT_EQ(b, 2u);
  ASSERT_TRUE(table.close(a));
  // Id 1 is free again by now, yet the next id is 3. A holder of the stale id 1 thus gets an error
  // instead of someone else's resource.
  EXPECT_EQ(table.add(std::make_shared<Probe>(&closed)), 3u);
  EXPECT_EQ(closed, 1);
}

// A lookup fails in two ways with different texts: the id exists but has another kind, or the id
// is unknown. A closed id counts as unknown, so closing it again gives the same text as an id
// never handed out.
TEST(ResourceTable, LookUpsNameWhatIsWrong) {
  ResourceTable table;
  int closed = 0;
  ResourceId probe = table.add(std::make_shared<Probe>(&closed));
  auto image = table.get<Image>(probe, "image");
  ASSERT_FALSE(image);
  EXPECT_EQ(image.error(), R"(resource id 1 has kind "probe", expected "image")");
  auto missing = table.get<Probe>(7, "probe");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "resource id 7 not found");
  // The failed lookup as an image has left the probe in place.
  ASSERT_TRUE(table.get<Probe>(probe, "probe"));

  ASSERT_TRUE(table.close(probe));
  auto again = table.close(probe);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "resource id 1 not found");
  EXPECT_EQ(closed, 1) << "a second close must not close twice";
}

TEST(ResourceTable, ClearClosesEverythingOnce) {
  ResourceTable table;
  int closed = 0;
  for (int i = 0; i < 3; ++i) table.add(std::make_shared<Probe>(&closed));
  table.clear();
  // The second call finds an empty table, so the count stays at 3 and does not reach 6.
  table.clear();
  EXPECT_EQ(closed, 3);
  EXPECT_EQ(table.size(), 0u);
}

TEST(ResourceTable, ConcurrentAddsGetDistinctIds) {
  ResourceTable table;
  int closed = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 250; ++i) table.add(std::make_shared<Probe>(&closed));
    });
  }
  for (auto& thread : threads) thread.join();
  // Four threads add 250 each. Ids count up from 1 without gaps, so 1000 must be the last one; a
  // lost or doubled id would show in the size or in these two lookups.
  EXPECT_EQ(table.size(), 1000u);
  EXPECT_TRUE(table.find(1000));
  EXPECT_FALSE(table.find(1001));
}

TEST(Image, RgbaMustMatchTheSize) {
  struct Row {
    const char* name;
    // Given apart from the dimensions so that the two can disagree.
    std::size_t bytes;
    std::uint32_t width, height;
    const char* error;  // nullptr: accepted
  };
  // In the zero_width row the buffer does match, as 0 * 3 * 4 is 0, so only the check for a
  // minimum of 1 can refuse it.
  const Row rows[] = {
      {"exact", 2 * 3 * 4, 2, 3, nullptr},
      {"one_short", 2 * 3 * 4 - 1, 2, 3, "expected 24 bytes of RGBA for a 2x3 image, got 23"},
      {"one_over", 25, 2, 3, "expected 24 bytes of RGBA for a 2x3 image, got 25"},
      {"zero_width", 0, 0, 3, "image width and height must be at least 1"},
      // width * height * 4 overflows 32 bits; the check must not wrap around to 0.
      {"overflow", 0, 65536, 16384,
       "expected 4294967296 bytes of RGBA for a 65536x16384 image, got 0"},
      // 2^31 x 2^31 x 4 wraps 64 bits to exactly 0, which an empty buffer would match.
      {"overflow_64_bits", 0, 2147483648u, 2147483648u,
       "a 2147483648x2147483648 image is too large to hold"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto image = Image::from_rgba(std::vector<std::uint8_t>(row.bytes, 7), row.width, row.height);
    if (row.error == nullptr) {
      ASSERT_TRUE(image) << image.error();
      EXPECT_EQ((*image)->width(), row.width);
      EXPECT_EQ((*image)->height(), row.height);
      EXPECT_EQ((*image)->rgba().size(), row.bytes);
    } else {
      ASSERT_FALSE(image);
      EXPECT_EQ(image.error(), row.error);
    }
  }
}

}  // namespace
}  // namespace casement
