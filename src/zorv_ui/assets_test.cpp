/*
 * Checks that the icon enumerators, names, paths and embedded drawings agree, and that the asset
 * source serves them by exact path and by prefix. Some tests walk all icons to compare the tables
 * with each other, while fixed names and numbers pin them to known values. The drawings are
 * checked twice: as text for their shared attributes, and as rasterised masks for what they show.
 */
#include "zorv_ui/assets.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "frame/gpu/image_io.h"

namespace zorv_ui {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

std::string text_of(std::span<const uint8_t> bytes) { return std::string(bytes.begin(), bytes.end()); }

// The list is returned by value, so it outlives the temporary Assets that made it.
std::vector<std::string> listed(std::string_view prefix) {
  std::vector<std::string> out;
  for (const frame::SharedString& s : Assets().list(prefix)) out.push_back(s.str());
  return out;
}

TEST(AssetsTest, IconNamesMapToTheirPaths) {
  ASSERT_EQ(IconName::all().size(), 54u);
  for (size_t i = 0; i < IconName::all().size(); ++i) {
    IconName icon = IconName::all()[i];
    // The inner cast uses the icon's conversion to its enumerator, the outer one turns that into a
    // number.
    EXPECT_EQ(static_cast<size_t>(static_cast<IconName::Value>(icon)), i);
    EXPECT_EQ(icon.path(), "icons/" + std::string(icon.name()) + ".svg");
  }
  // Name and path come from the same table row, so the loop above cannot notice a row shifted
  // against the enumerators. These fixed pairs can, and the last icon also shows that no row is
  // missing before it.
  EXPECT_EQ(IconName(IconName::Spinner).path(), "icons/spinner.svg");
  EXPECT_EQ(static_cast<int>(IconName::Spinner), 29);
  EXPECT_EQ(IconName(IconName::Check).name(), "check");
  EXPECT_EQ(static_cast<int>(IconName::Check), 18);
  EXPECT_EQ(IconName(IconName::FileJava).name(), "file-java");
}

TEST(AssetsTest, LoadServesExactlyTheIconPaths) {
  Assets assets;
  auto graph = assets.load("icons/graph.svg");
  ASSERT_TRUE(graph.has_value());
  EXPECT_EQ(graph->bytes.data(), IconName(IconName::Graph).svg().data()) << "static bytes, not a copy";
  // Near misses: other case, no directory, empty, directory alone, a trailing space.
  for (std::string_view other : {"icons/graph.SVG", "graph.svg", "", "icons/", "icons/graph.svg ", "Icons/graph.svg"})
    EXPECT_FALSE(assets.load(other).has_value()) << other;
}

TEST(AssetsTest, EveryIconIsAStrokeDrawingThatRasterises) {
  for (IconName icon : IconName::all()) {
    SCOPED_TRACE(icon.name());
    std::string svg = text_of(icon.svg());
    ASSERT_THAT(svg, HasSubstr("<svg"));
    EXPECT_THAT(svg, HasSubstr("fill=\"none\""));
    EXPECT_THAT(svg, HasSubstr("stroke-linecap=\"round\""));
    // This icon has its own 64-unit view box, stroke width and colour; the others share one set of
    // attributes.
    if (icon == IconName::Mark) {
      EXPECT_THAT(svg, HasSubstr("viewBox=\"0 0 64 64\""));
      EXPECT_THAT(svg, HasSubstr("stroke=\"currentColor\""));
      EXPECT_THAT(svg, HasSubstr("stroke-width=\"3.6\""));
    } else {
      EXPECT_THAT(svg, HasSubstr("viewBox=\"0 0 24 24\""));
      EXPECT_THAT(svg, HasSubstr("width=\"24\""));
      EXPECT_THAT(svg, HasSubstr("height=\"24\""));
      EXPECT_THAT(svg, HasSubstr("stroke=\"#000\""));
      EXPECT_THAT(svg, HasSubstr("stroke-width=\"1.8\""));
      EXPECT_THAT(svg, Not(HasSubstr("stroke-width=\"2\"")));
      EXPECT_THAT(svg, HasSubstr("stroke-linejoin=\"round\""));
    }
    auto mask = frame::gpu::rasterize_svg(icon.svg(), 24, 24);
    // Stops the test here on failure, because the mask is dereferenced below.
    ASSERT_TRUE(mask.has_value()) << mask.error().message();
    int covered = 0;
    // Counts the pixels that are more than half covered; over 10 of the 576 must be.
    for (uint8_t a : *mask) covered += a > 128;
    EXPECT_GT(covered, 10) << "the icon draws something";
  }
}

TEST(AssetsTest, TheSpinnerLeavesItsTopLeftQuarterOpen) {
  auto mask = frame::gpu::rasterize_svg(IconName(IconName::Spinner).svg(), 24, 24);
  ASSERT_TRUE(mask.has_value());
  // The mask is stored row by row, 24 bytes each. Pixel 17 has its centre at 17.5, which is 5.5
  // from the middle at 12, so (17, 17) lies about 7.8 from the centre, within a 1.8 wide stroke of
  // radius 8.
  auto at = [&](int x, int y) { return (*mask)[static_cast<size_t>(y * 24 + x)]; };
  // Points of the radius-8 circle around the centre, in each quarter.
  EXPECT_EQ(at(6, 6), 0) << "top left";
  EXPECT_GT(at(17, 6), 100) << "top right";
  EXPECT_GT(at(17, 17), 100) << "bottom right";
  EXPECT_GT(at(6, 17), 100) << "bottom left";
}

TEST(AssetsTest, ListGivesThePathsWithAPrefixInOrder) {
  std::vector<std::string> file_types = listed("icons/file-");
  ASSERT_EQ(file_types.size(), 21u);
  EXPECT_EQ(file_types.front(), "icons/file-rust.svg");
  EXPECT_EQ(file_types.back(), "icons/file-java.svg");
  std::vector<std::string> files = listed("icons/file");
  ASSERT_EQ(files.size(), 22u);
  EXPECT_EQ(files[0], "icons/file.svg");
  // The plain file icon precedes the typed ones in the enumeration, so dropping the first entry
  // must leave exactly the list for the longer prefix.
  EXPECT_EQ(std::vector<std::string>(files.begin() + 1, files.end()), file_types);
  std::vector<std::string> all = listed("");
  ASSERT_EQ(all.size(), 54u);
  for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i], IconName::all()[i].path());
  // The prefix is matched from the start of the path, not from the icon's name.
  EXPECT_TRUE(listed("graph").empty());
}

}  // namespace
}  // namespace zorv_ui
