#pragma once

#include <string>
#include <utility>

#include "record/MemoryLimit.h"
#include "record/Record.h"

namespace fieldpot {

// Record files: one HDF5 file per image (docs/record-format.md has the
// table and a Python example). Arrays are in numpy's C order with the same
// indices as in Armadillo: cell (i, j) of a table at [i, j], cube entry
// (i, j, k) at [i, j, k].
//
//   attribute format_version     int64 scalar, kRecordFormatVersion
//   grass, non_grass, hor_lines, ver_lines, ellipsis, circle, field, non_field
//                                int64 (rows, cols): cell counts, >= 0, one
//                                shape for all eight
//   initial_tblr                 int64 (8,): intervals of usable ray positions
//                                (geometry/Tblr.h): top and bottom in 2..rows - 1,
//                                left and right in 2..cols - 1
//   hor_ray_pos                  int64 (top, bottom, 4)   top, bottom, left and
//   ver_ray_pos                  int64 (left, right, 5)   right: the interval
//   hor_ray_pos_ellipsis         int64 (top, bottom, 4)   lengths of initial_tblr;
//   ver_ray_pos_ellipsis         int64 (left, right, 8)   entries 0 (none) or usable
//   truth (optional)             int64 (8,): a layout (t, t, b, b, l, l, r, r)
//   rays/ (optional)             width, height: int64 scalars, pixels;
//                                spacing int64 scalar: 0 rays evenly spaced in
//                                angle (files of version 3 and before), 1 by the
//                                field's plane (geometry/RayGeometry.h);
//                                first/ and second/: vp, base, horizon float64
//                                (3,): the vanishing point and two lines of its
//                                pencil, homogeneous; coordinates float64
//                                (count,), increasing; count int64 scalar.
//                                Version 3 and before: vp float64 (2,),
//                                first_angle, step float64 scalars, count
//   camera/ (optional)           position float64 (3,); pan, tilt, focal float64
//                                scalars; width, height int64 scalars
//   labels (optional, with rays/) uint8 (height, width): the label image, one
//                                class 0..label::kLast per pixel (geometry/Labels.h)
//   frame (optional, with rays/) uint8 (height, width, 3): the frame's colours,
//                                red, green, blue
//
// Tables, cubes, labels and the frame are written in gzip-compressed chunks;
// the rest plainly. Any dataset may be read from plain, compact or chunked
// storage; chunks may use gzip and shuffle, no other filter. Data never
// written reads as 0.
//
// Files are written as version 4; version 1 files, which have no labels and
// no frame, version 2 files, which have no frame, and version 3 files, whose
// fans are spaced in angle about finite vanishing points, are read too.
constexpr long long kRecordFormatVersion = 4;

// Images larger than this on either side are refused.
constexpr long long kMaxImageSide = 1 << 14;

// Bytes that loading a record of rows x cols cells takes at its peak, about:
// its eight accumulators of 8-byte entries and one table of counts read.
// Measured: 2048 x 2048 cells load and search in 330 MB.
double recordMemoryBytes(unsigned long long rows, unsigned long long cols);

// The shape (rows, cols) of a record file's tables, read without loading
// them; throws as loadRecord does for a file that has no grass table.
std::pair<unsigned long long, unsigned long long> recordTableShape(const std::string& path);

// Reads a record file; the accumulators are formed as prefix sums of the cell
// counts. Throws std::runtime_error "<file>: <dataset>: <problem>" (or
// "<file>: <problem>" for the file as a whole) when the file is missing or not
// HDF5, or when a dataset is missing, not of its type, of another rank or
// too large, stored with another filter or damaged, when tables disagree in
// shape, a cube has another slice count or does not fit initial_tblr, a count
// is negative or the counts sum past 64 bits, a value lies outside the
// ranges above, or labels come without rays/, in a version 1 file or in
// another shape than the image's, or the frame does so or comes in a version
// 1 or 2 file. Nothing is returned then.
Record loadRecord(const std::string& path);

// Reads a record file as above, after refusing, before its tables are read,
// one whose tables would take more memory than `memory` allows
// (recordMemoryBytes of recordTableShape): MemoryLimitExceeded
// "<path>: a record of <rows> x <cols> cells needs about X GB of memory,
// more than the Y GB allowed (see <setting>)" (record/MemoryLimit.h).
Record loadRecord(const std::string& path, const MemoryLimit& memory);

// Writes `record` as a record file, its accumulators turned back into cell counts. Throws
// std::runtime_error in loadRecord's words when the record is not one
// loadRecord would accept (an accumulator that is not the prefix sums of
// non-negative counts among them), before the file is touched, and when the
// file cannot be written, after removing what was written.
void writeRecord(const std::string& path, const Record& record);

// Writes `record` as writeRecord does, under the name path + ".part" first
// and then renamed to `path` (files/AtomicWrite.h), so that a name always
// means a whole record, even when the writer is killed half-way. Throws as
// writeRecord does, and "<path>: cannot write: <reason>" when the rename
// fails.
void writeRecordAtomically(const std::string& path, const Record& record);

}  // namespace fieldpot
