// The picture of a search: what it is drawn on, what it shows and says, and
// that the found layout is drawn over the truth.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "draw/Draw.h"
#include "draw/SearchPicture.h"
#include "geometry/Labels.h"
#include "scene/Scene.h"
#include "scene/SceneRecord.h"

using namespace fieldpot;

namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

// A small scene's record: its truth, labels and rays.
Record smallScene() {
  SceneOptions options;
  options.rayCount = 40;
  options.minLayouts = 1e4;
  return recordOf(makeScene(Camera{}, options));
}

TEST(SearchPicture, SaysWhatItIsDrawnOnAndWhatItShows) {
  Record record = smallScene();
  const arma::Col<long long> found = *record.truth;
  const std::string layouts =
      " with the true layout in magenta, the found layout in red and the field model through the found layout in "
      "yellow";
  EXPECT_EQ(searchPicture(record, found).shows, "the record's labels" + layouts);
  record.frame = arma::Cube<unsigned char>(record.geometry->height, record.geometry->width, 3, arma::fill::zeros);
  EXPECT_EQ(searchPicture(record, found).shows, "the record's frame" + layouts);
  record.frame.reset();
  record.labels.reset();
  record.truth.reset();
  EXPECT_EQ(searchPicture(record, found).shows,
            "an empty canvas (the record has no frame or labels) with the found layout in red and the field model "
            "through the found layout in yellow");
}

// The found layout goes over the truth: where they agree, its red shows; the
// picture is the image's size; pixels far from every line keep the labels'
// colours.
TEST(SearchPicture, DrawsTheFoundLayoutOverTheTruthOnTheLabels) {
  const Record record = smallScene();
  const SearchPicture picture = searchPicture(record, *record.truth);
  EXPECT_EQ(picture.canvas.width, record.geometry->width);
  EXPECT_EQ(picture.canvas.height, record.geometry->height);
  bool red = false;
  bool magenta = false;
  for (int y = 0; y < picture.canvas.height; y += 2) {
    for (int x = 0; x < picture.canvas.width; x += 2) {
      const Colour c = pixelAt(picture.canvas, x, y);
      red = red || c == kFoundColour;
      magenta = magenta || c == kTruthColour;
    }
  }
  EXPECT_TRUE(red);
  EXPECT_TRUE(magenta);  // the truth is drawn wider, so it shows beside the found layout
  // The bottom-right corner lies off every line and under no legend.
  const int x = picture.canvas.width - 1, y = picture.canvas.height - 1;
  EXPECT_EQ(pixelAt(picture.canvas, x, y), kLabelColours[(*record.labels)(y, x)]);
}

TEST(SearchPicture, RefusesARecordWithoutRays) {
  Record record = smallScene();
  const arma::Col<long long> found = *record.truth;
  record.geometry.reset();
  EXPECT_THAT([&] { searchPicture(record, found); },
              ThrowsMessage<std::invalid_argument>(
                  StrEq("searchPicture: the record has no rays (no image geometry)")));
}

}  // namespace
