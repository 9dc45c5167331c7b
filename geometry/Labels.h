#pragma once

namespace fieldpot {

// Classes of a label image: one byte per pixel saying which part of the field
// model (FieldModel.h) the feature detectors saw there. Scenes make label
// images, record files keep them and pictures paint them; a pixel that shows
// several parts takes the highest class.
namespace label {

constexpr unsigned char kOther = 0;
constexpr unsigned char kGrass = 1;
constexpr unsigned char kMarking = 2;  // a straight marking of either family
constexpr unsigned char kCircle = 3;   // the centre circle
constexpr unsigned char kArc = 4;      // an arc beside a penalty box

// Classes run 0 .. kLast.
constexpr unsigned char kLast = kArc;

}  // namespace label

}  // namespace fieldpot
