// Feeds loadRecord with record files built from the fuzz input. The input
// does not hold file bytes: it describes a file (which datasets exist, their
// types, shapes, values and storage, the format_version attribute, the
// optional groups, links in place of objects), which is written with the
// HDF5 C library and then damaged only inside raw data: chunks replaced by
// arbitrary bytes or by deflate streams of the wrong length, bytes
// overwritten inside stored chunks and contiguous data. That is the part of a
// file our loader decodes itself (inflate, unshuffle, edge chunks, the
// checks on every value).
//
// HDF5's own metadata (superblock, object headers, B-trees, heaps) is never
// damaged: HDF5 1.10 crashes and reads out of bounds on damaged metadata
// before our code sees anything, and fuzzing it would fuzz HDF5, not us.
//
// The only outcomes allowed are a record or a std::runtime_error or
// std::invalid_argument whose message starts with "<file>: " (and
// std::bad_alloc). A record must pass what the loader promises: eight tables
// of one non-empty shape holding prefix sums of non-negative counts (the
// counts written, when the table was written plainly), cubes fitting
// initial_tblr, labels of the rays' size holding classes only, a record that
// writeRecord accepts and that reads back
// identical, and that can be scored at its initial_tblr (or refused with
// Armadillo's errors, as the potentials may do on any record). An HDF5 handle
// left open, anything else, and the sanitizers' reports end the run.
//
// Input layout, read front to back (missing bytes read as 0):
//   grid        rows, cols (one byte each, 1 + b % 24), initial_tblr (8
//               integers; the cubes' expected shapes follow from it)
//   version     form byte of the format_version attribute, see putVersion
//   datasets    the eight tables, initial_tblr, the four cubes and truth,
//               each as described at putData
//   groups      rays (width, height, first/ and second/ with vp, first_angle,
//               step, count: fans of version 3 and before, which version 4
//               files lack) and camera (position, pan, tilt, focal, width,
//               height), each as described at putGroup, members as at putData
//   labels      a byte: odd for a labels dataset as described at putData, of
//               uint8 and the rays' height x width (sides outside 1..24
//               clamped to it), else none
// An integer is one byte b < 192 standing for b - 64, or a byte >= 192
// followed by 8 bytes of any 64-bit value (little-endian). A float is one
// byte: 0 NaN, 1 +inf, 2 -inf, 3 followed by 8 bytes of any double, else
// b - 128.

#include <hdf5.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "featio/Hdf5.h"
#include "featio/RecordFile.h"
#include "fuzz/FuzzInput.h"
#include "geometry/Labels.h"
#include "search/NodeScorer.h"
#include "search/Weights.h"

using namespace fieldpot;

namespace {

constexpr unsigned kMaxSide = 24;
constexpr unsigned kMaxRank = 4;
// Datasets of own shape are cut down to this many entries, to keep runs fast.
constexpr unsigned long long kMaxDataEntries = 1ULL << 13;
// Longest chunk written as raw bytes.
constexpr unsigned kMaxRawChunk = 4096;
// Longest run of bytes overwritten inside stored data.
constexpr unsigned kMaxOverwrite = 16;

class Input : public FuzzInput {
public:
  using FuzzInput::FuzzInput;

  unsigned small(unsigned long long n) { return n == 0 ? 0 : static_cast<unsigned>(byte() % n); }

  arma::Col<unsigned char> bytes(arma::uword n) {
    arma::Col<unsigned char> out(n);
    for (arma::uword i = 0; i < n; ++i) out(i) = static_cast<unsigned char>(byte());
    return out;
  }

  // Two bytes, little-endian.
  unsigned word() {
    const unsigned low = byte();
    return low | (byte() << 8);
  }
};

// One file per process in memory-backed storage when there is some, so that
// parallel runs (-jobs) do not share files.
std::string gFile;
std::string gCopy;

void removeFiles() {
  std::remove(gFile.c_str());
  std::remove(gCopy.c_str());
}

// Found a fault: stop with a line that says which.
[[noreturn]] void fail(const std::string& what) {
  removeFiles();
  std::fprintf(stderr, "record_file_fuzzer: %s\n", what.c_str());
  std::abort();
}

// Writing the file.

enum class Kind { kInteger, kFloat, kText, kByte };

struct FileType {
  h5::Id type;
  Kind kind;
};

// 0 and 1: int64 (little-, big-endian), 2 and 3: float64; then int32,
// uint64, uint8, float32 and an 8-byte string.
FileType fileType(unsigned code) {
  const auto copy = [](hid_t type) { return h5::Id(H5Tcopy(type)); };
  switch (code % 9) {
    case 0: return {copy(H5T_STD_I64LE), Kind::kInteger};
    case 1: return {copy(H5T_STD_I64BE), Kind::kInteger};
    case 2: return {copy(H5T_IEEE_F64LE), Kind::kFloat};
    case 3: return {copy(H5T_IEEE_F64BE), Kind::kFloat};
    case 4: return {copy(H5T_STD_I32LE), Kind::kInteger};
    case 5: return {copy(H5T_STD_U64LE), Kind::kInteger};
    case 6: return {copy(H5T_STD_U8LE), Kind::kInteger};
    case 7: return {copy(H5T_IEEE_F32LE), Kind::kFloat};
    default: {
      h5::Id text = copy(H5T_C_S1);
      H5Tset_size(text.get(), 8);
      return {std::move(text), Kind::kText};
    }
  }
}

// Bytes to overwrite at a file address once the file is closed.
struct Damage {
  haddr_t address;
  arma::Col<unsigned char> bytes;
};

// What the loader expects of a dataset; `values`, when given, are written in
// place of values from the input (initial_tblr, which also shapes the cubes).
struct Expected {
  Kind kind;
  arma::uvec shape;
  const arma::Col<long long>* values = nullptr;
};

// A shape of own rank (byte % 5) and dimensions (byte % 25 each), cut down
// to kMaxDataEntries entries.
arma::uvec ownShape(Input& in) {
  arma::uvec shape(in.small(kMaxRank + 1));
  for (arma::uword i = 0; i < shape.n_elem; ++i) shape(i) = in.small(kMaxSide + 1);
  while (arma::prod(shape) > kMaxDataEntries) shape(shape.index_max()) /= 2;
  return shape;
}

// Link byte % 4: a soft link to the target, a hard link to it, an external
// link, a dangling soft link. Target byte % 5: grass, rays, camera, the root
// group, initial_tblr.
void putLink(Input& in, hid_t loc, const char* name) {
  const unsigned how = in.small(4);
  const char* const targets[] = {"/grass", "/rays", "/camera", "/", "/initial_tblr"};
  const char* target = targets[in.small(5)];
  switch (how) {
    case 0: H5Lcreate_soft(target, loc, name, H5P_DEFAULT, H5P_DEFAULT); break;
    case 1: H5Lcreate_hard(loc, target, loc, name, H5P_DEFAULT, H5P_DEFAULT); break;
    case 2: H5Lcreate_external("absent.h5", target, loc, name, H5P_DEFAULT, H5P_DEFAULT); break;
    default: H5Lcreate_soft("/nowhere", loc, name, H5P_DEFAULT, H5P_DEFAULT); break;
  }
}

// Where a dataset's data lies in the file (H5Dflush first, so that no chunk
// waits in the cache).
std::vector<Damage> storedRanges(hid_t dataset, H5D_layout_t layout, std::vector<hsize_t>& sizes) {
  std::vector<Damage> ranges;
  H5Dflush(dataset);
  if (layout == H5D_CONTIGUOUS) {
    const haddr_t address = H5Dget_offset(dataset);
    if (address != HADDR_UNDEF) {
      ranges.push_back({address, {}});
      sizes.push_back(H5Dget_storage_size(dataset));
    }
    return ranges;
  }
  // HDF5 1.10 does not take H5S_ALL here.
  const h5::Id space(H5Dget_space(dataset));
  hsize_t count = 0;
  if (H5Dget_num_chunks(dataset, space.get(), &count) < 0) return ranges;
  for (hsize_t c = 0; c < count; ++c) {
    hsize_t offset[H5S_MAX_RANK];
    unsigned mask = 0;
    haddr_t address = HADDR_UNDEF;
    hsize_t size = 0;
    if (H5Dget_chunk_info(dataset, space.get(), c, offset, &mask, &address, &size) >= 0 && address != HADDR_UNDEF &&
        size > 0) {
      ranges.push_back({address, {}});
      sizes.push_back(size);
    }
  }
  return ranges;
}

// Replaces one chunk by raw bytes: mode byte % 3 picks the input's bytes as
// they are, deflated, or deflated and cut short; then a filter mask byte.
void replaceChunk(Input& in, hid_t dataset, const arma::uvec& shape, const hsize_t* chunk) {
  hsize_t offset[H5S_MAX_RANK];
  for (arma::uword i = 0; i < shape.n_elem; ++i) {
    const unsigned long long along = (shape(i) + chunk[i] - 1) / chunk[i];
    offset[i] = in.small(along) * chunk[i];
  }
  const unsigned mode = in.small(3);
  const unsigned mask = in.byte();
  arma::Col<unsigned char> bytes = in.bytes(in.word() % (kMaxRawChunk + 1));
  if (mode > 0) {
    arma::Col<unsigned char> packed(compressBound(bytes.n_elem));
    uLongf length = static_cast<uLongf>(packed.n_elem);
    if (compress2(packed.memptr(), &length, bytes.memptr(), bytes.n_elem, 6) != Z_OK) return;
    if (mode == 2) length = static_cast<uLongf>(in.word() % (length + 1));
    bytes = packed.head(length);
  }
  if (bytes.is_empty()) return;
  H5Dwrite_chunk(dataset, H5P_DEFAULT, mask, offset, bytes.n_elem, bytes.memptr());
}

// A dataset: form byte % 8 is
//   0 as expected, 1 absent, 2 own type (type byte, see fileType), 3 own
//   shape (see ownShape), 4 own type and shape, 5 a link (see putLink),
//   6 a group, 7 a dataset with no data (null dataspace);
// then, for a dataset with data, a storage byte:
//   bits 0-1 layout: 0 contiguous, 1 compact, 2 and 3 chunked (a chunk byte
//   per dimension follows, 1 + b % side); bit 2: values not written (then
//   they read as 0); bit 3: big-endian (as expected only); bits 4-7 for
//   chunks: shuffle, gzip (a level byte follows), shuffle after gzip,
//   fletcher32;
// then the values (integers, floats or 8 bytes of text each), then a damage
// byte % 4 for written contiguous or chunked data: 0 none, 1 bytes
// overwritten (range byte, offset word, length byte % 16 + 1, bytes), 2 a
// chunk replaced (see replaceChunk), 3 both, replacement first.
// Returns whether the dataset holds exactly `written`, as expected.
bool putData(Input& in, hid_t loc, const char* name, const Expected& expected, std::vector<Damage>& damage,
             arma::Col<long long>& written) {
  const unsigned form = in.small(8);
  if (form == 1) return false;
  if (form == 5) {
    putLink(in, loc, name);
    return false;
  }
  if (form == 6) {
    h5::Id(H5Gcreate2(loc, name, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
    return false;
  }
  if (form == 7) {
    const h5::Id space(H5Screate(H5S_NULL));
    h5::Id(H5Dcreate2(loc, name, H5T_STD_I64LE, space.get(), H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
    return false;
  }
  const unsigned ownTypeCode = form == 2 || form == 4 ? in.byte() : 0;
  const arma::uvec shape = form == 3 || form == 4 ? ownShape(in) : expected.shape;
  const unsigned storage = in.byte();
  unsigned layout = storage & 3;
  if (layout >= 2 && shape.is_empty()) layout = 0;  // a scalar cannot be chunked
  const bool bigEndian = (storage & 8) != 0;
  const unsigned expectedCode =
      expected.kind == Kind::kByte ? 6 : (expected.kind == Kind::kFloat ? 2 : 0) + (bigEndian ? 1 : 0);
  const FileType type = fileType(form == 2 || form == 4 ? ownTypeCode : expectedCode);

  const h5::Id properties(H5Pcreate(H5P_DATASET_CREATE));
  hsize_t chunk[H5S_MAX_RANK];
  if (layout == 1) H5Pset_layout(properties.get(), H5D_COMPACT);
  if (layout >= 2) {
    for (arma::uword i = 0; i < shape.n_elem; ++i) chunk[i] = 1 + in.small(std::max<arma::uword>(shape(i), 1));
    H5Pset_chunk(properties.get(), static_cast<int>(shape.n_elem), chunk);
    if (storage & 0x10) H5Pset_shuffle(properties.get());
    if (storage & 0x20) H5Pset_deflate(properties.get(), in.small(10));
    if (storage & 0x40) H5Pset_shuffle(properties.get());
    if (storage & 0x80) H5Pset_fletcher32(properties.get());
  }
  hsize_t dims[H5S_MAX_RANK];
  for (arma::uword i = 0; i < shape.n_elem; ++i) dims[i] = shape(i);
  const h5::Id space(shape.is_empty() ? H5Screate(H5S_SCALAR)
                                      : H5Screate_simple(static_cast<int>(shape.n_elem), dims, nullptr));
  const h5::Id dataset(
      H5Dcreate2(loc, name, type.type.get(), space.get(), H5P_DEFAULT, properties.get(), H5P_DEFAULT));
  if (dataset.get() < 0) return false;  // HDF5 refused this storage: the dataset is missing

  const arma::uword n = static_cast<arma::uword>(arma::prod(shape));
  const bool writes = (storage & 4) == 0 && n > 0;
  written.zeros(n);
  if (type.kind == Kind::kInteger) {
    if (form == 0 && expected.values != nullptr) {
      written = *expected.values;
    } else {
      for (arma::uword i = 0; i < n; ++i) written(i) = in.integer();
    }
    if (writes) H5Dwrite(dataset.get(), H5T_NATIVE_LLONG, H5S_ALL, H5S_ALL, H5P_DEFAULT, written.memptr());
  } else if (type.kind == Kind::kFloat) {
    arma::Col<double> values(n);
    for (arma::uword i = 0; i < n; ++i) values(i) = in.weight();
    if (writes) H5Dwrite(dataset.get(), H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.memptr());
  } else {
    arma::Col<unsigned char> text = in.bytes(8 * n);
    if (writes) H5Dwrite(dataset.get(), type.type.get(), H5S_ALL, H5S_ALL, H5P_DEFAULT, text.memptr());
  }
  if (!writes) written.zeros();
  if (!writes || layout == 1) return form == 0 && expected.kind == Kind::kInteger;

  const unsigned harm = in.small(4);
  if ((harm & 2) && layout >= 2) replaceChunk(in, dataset.get(), shape, chunk);
  if (harm & 1) {
    std::vector<hsize_t> sizes;
    std::vector<Damage> ranges = storedRanges(dataset.get(), layout >= 2 ? H5D_CHUNKED : H5D_CONTIGUOUS, sizes);
    if (!ranges.empty()) {
      const unsigned r = in.small(ranges.size());
      const unsigned at = in.word() % sizes[r];
      const unsigned length = 1 + in.small(kMaxOverwrite);
      damage.push_back({ranges[r].address + at, in.bytes(std::min<hsize_t>(length, sizes[r] - at))});
    }
  }
  return harm == 0 && form == 0 && expected.kind == Kind::kInteger;
}

// format_version, form byte % 8: 0 int64 1, 1 absent, 2 int64 of any value
// (integer), 3 own type (type byte) and value, 4 int64 of rank 1 (length
// byte % 4, integers), 5 a dataset in its place, 6 no data (null
// dataspace), 7 a second attribute beside int64 1.
void putVersion(Input& in, hid_t root) {
  const unsigned form = in.small(8);
  if (form == 1) return;
  if (form == 5) {
    const h5::Id space(H5Screate(H5S_SCALAR));
    const h5::Id dataset(
        H5Dcreate2(root, "format_version", H5T_STD_I64LE, space.get(), H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
    const long long one = kRecordFormatVersion;
    H5Dwrite(dataset.get(), H5T_NATIVE_LLONG, H5S_ALL, H5S_ALL, H5P_DEFAULT, &one);
    return;
  }
  const FileType type = fileType(form == 3 ? in.byte() : 0);
  hsize_t length = form == 4 ? in.small(4) : 1;
  const h5::Id space(form == 6   ? H5Screate(H5S_NULL)
                     : form == 4 ? H5Screate_simple(1, &length, nullptr)
                                 : H5Screate(H5S_SCALAR));
  const char* name = form == 7 ? "format_version_" : "format_version";
  const h5::Id attribute(H5Acreate2(root, name, type.type.get(), space.get(), H5P_DEFAULT, H5P_DEFAULT));
  if (attribute.get() < 0 || form == 6) return;
  if (type.kind == Kind::kText) {
    arma::Col<unsigned char> text = in.bytes(8 * length);
    H5Awrite(attribute.get(), type.type.get(), text.memptr());
  } else if (type.kind == Kind::kFloat) {
    arma::Col<double> values(length);
    for (arma::uword i = 0; i < length; ++i) values(i) = in.weight();
    H5Awrite(attribute.get(), H5T_NATIVE_DOUBLE, values.memptr());
  } else {
    arma::Col<long long> values(length);
    for (arma::uword i = 0; i < length; ++i) values(i) = form == 0 || form == 7 ? kRecordFormatVersion : in.integer();
    H5Awrite(attribute.get(), H5T_NATIVE_LLONG, values.memptr());
  }
  if (form == 7) putVersion(in, root);
}

// A group, form byte % 4: 0 present (absent when `optional`), 1 absent
// (present when `optional`), 2 a dataset in its place, 3 a link (see
// putLink). Returns the group, an invalid Id when there is none.
h5::Id putGroup(Input& in, hid_t loc, const char* name, bool optional) {
  unsigned form = in.small(4);
  if (optional && form < 2) form = 1 - form;
  if (form == 0) return h5::Id(H5Gcreate2(loc, name, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
  if (form == 2) {
    const h5::Id space(H5Screate(H5S_SCALAR));
    h5::Id(H5Dcreate2(loc, name, H5T_STD_I64LE, space.get(), H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
  }
  if (form == 3) putLink(in, loc, name);
  return h5::Id();
}

struct Member {
  const char* name;
  Kind kind;
  arma::uword length;  // 0: a scalar
};

// Returns what was written of each member (empty when nothing was).
std::vector<arma::Col<long long>> putMembers(Input& in, hid_t group, const std::vector<Member>& members,
                                             std::vector<Damage>& damage) {
  std::vector<arma::Col<long long>> values;
  for (const Member& m : members) {
    Expected expected{m.kind, m.length == 0 ? arma::uvec() : arma::uvec{m.length}};
    arma::Col<long long> written;
    putData(in, group, m.name, expected, damage, written);
    values.push_back(written);
  }
  return values;
}

// An image side as the labels' shape takes it from what the rays group
// holds: clamped to 1..kMaxSide (1 when nothing was written).
arma::uword labelSide(const arma::Col<long long>& written) {
  if (written.n_elem != 1) return 1;
  return static_cast<arma::uword>(std::max(1LL, std::min<long long>(kMaxSide, written(0))));
}

const char* const kTableNames[] = {"grass", "non_grass", "hor_lines", "ver_lines",
                                   "ellipsis", "circle", "field", "non_field"};

struct CubeName {
  const char* name;
  arma::uword slices;
  arma::uword first;  // index in initial_tblr of the interval along rows
};

constexpr CubeName kCubes[] = {
    {"hor_ray_pos", 4, 0}, {"ver_ray_pos", 5, 4}, {"hor_ray_pos_ellipsis", 4, 0}, {"ver_ray_pos_ellipsis", 8, 4}};

// The length of an interval of initial_tblr, clamped to a dimension the
// harness writes.
arma::uword intervalLength(const arma::Col<long long>& tblr, arma::uword first) {
  const long long start = std::max(-1000LL, std::min(1000LL, tblr(first)));
  const long long end = std::max(-1000LL, std::min(1000LL, tblr(first + 1)));
  return static_cast<arma::uword>(std::max(0LL, std::min<long long>(kMaxSide, end - start + 1)));
}

// Writes the file the input describes and damages it; `tables` gets, for
// each table written plainly as expected, its counts (else an empty column).
void writeFile(Input& in, std::vector<arma::Col<long long>>& tables) {
  std::vector<Damage> damage;
  {
    const h5::Id file(H5Fcreate(gFile.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT));
    if (file.get() < 0) fail("cannot create " + gFile);
    const hid_t root = file.get();
    const arma::uword rows = 1 + in.small(kMaxSide);
    const arma::uword cols = 1 + in.small(kMaxSide);
    arma::Col<long long> tblr(8);
    for (arma::uword i = 0; i < 8; ++i) tblr(i) = in.integer();

    putVersion(in, root);
    for (const char* name : kTableNames) {
      arma::Col<long long> written;
      const bool exact = putData(in, root, name, {Kind::kInteger, {rows, cols}}, damage, written);
      tables.push_back(exact ? written : arma::Col<long long>());
    }
    arma::Col<long long> written;
    putData(in, root, "initial_tblr", {Kind::kInteger, {8}, &tblr}, damage, written);
    for (const CubeName& c : kCubes) {
      const arma::uvec shape{intervalLength(tblr, c.first), intervalLength(tblr, c.first + 2), c.slices};
      putData(in, root, c.name, {Kind::kInteger, shape}, damage, written);
    }
    putData(in, root, "truth", {Kind::kInteger, {8}}, damage, written);

    const h5::Id rays = putGroup(in, root, "rays", true);
    arma::uvec imageShape{1, 1};
    if (rays.get() >= 0) {
      const std::vector<arma::Col<long long>> sides =
          putMembers(in, rays.get(), {{"width", Kind::kInteger, 0}, {"height", Kind::kInteger, 0}}, damage);
      imageShape = {labelSide(sides[1]), labelSide(sides[0])};
      for (const char* fan : {"first", "second"}) {
        const h5::Id group = putGroup(in, rays.get(), fan, false);
        if (group.get() < 0) continue;
        putMembers(in, group.get(),
                   {{"vp", Kind::kFloat, 2},
                    {"first_angle", Kind::kFloat, 0},
                    {"step", Kind::kFloat, 0},
                    {"count", Kind::kInteger, 0}},
                   damage);
      }
    }
    const h5::Id camera = putGroup(in, root, "camera", true);
    if (camera.get() >= 0) {
      putMembers(in, camera.get(),
                 {{"position", Kind::kFloat, 3},
                  {"pan", Kind::kFloat, 0},
                  {"tilt", Kind::kFloat, 0},
                  {"focal", Kind::kFloat, 0},
                  {"width", Kind::kInteger, 0},
                  {"height", Kind::kInteger, 0}},
                 damage);
    }
    if (in.byte() & 1) putData(in, root, "labels", {Kind::kByte, imageShape}, damage, written);
  }
  if (damage.empty()) return;
  std::FILE* out = std::fopen(gFile.c_str(), "r+b");
  if (out == nullptr) fail("cannot reopen " + gFile);
  for (const Damage& d : damage) {
    std::fseek(out, static_cast<long>(d.address), SEEK_SET);
    std::fwrite(d.bytes.memptr(), 1, d.bytes.n_elem, out);
  }
  std::fclose(out);
}

// Checking a record.

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool identical(const arma::Mat<long long>& a, const arma::Mat<long long>& b) {
  return a.n_rows == b.n_rows && a.n_cols == b.n_cols && arma::all(arma::vectorise(a == b));
}

bool identical(const arma::Cube<long long>& a, const arma::Cube<long long>& b) {
  if (a.n_rows != b.n_rows || a.n_cols != b.n_cols || a.n_slices != b.n_slices) return false;
  for (arma::uword i = 0; i < a.n_elem; ++i) {
    if (a(i) != b(i)) return false;
  }
  return true;
}

bool identical(const RayFan& a, const RayFan& b) {
  for (arma::uword k = 0; k < 3; ++k) {
    if (!sameBits(a.vp(k), b.vp(k)) || !sameBits(a.base(k), b.base(k)) || !sameBits(a.horizon(k), b.horizon(k))) {
      return false;
    }
  }
  if (a.count != b.count || a.coordinates.n_elem != b.coordinates.n_elem) return false;
  for (arma::uword k = 0; k < a.coordinates.n_elem; ++k) {
    if (!sameBits(a.coordinates(k), b.coordinates(k))) return false;
  }
  return true;
}

bool identical(Record& a, Record& b) {
  ImageFeat& fa = a.feat;
  ImageFeat& fb = b.feat;
  const bool feat = identical(fa.GetGrassAccum(), fb.GetGrassAccum()) &&
                    identical(fa.GetNonGrassAccum(), fb.GetNonGrassAccum()) &&
                    identical(fa.GetVpHorLinesAccum(), fb.GetVpHorLinesAccum()) &&
                    identical(fa.GetVpVerLinesAccum(), fb.GetVpVerLinesAccum()) &&
                    identical(fa.GetEllipsisAccum(), fb.GetEllipsisAccum()) &&
                    identical(fa.GetCircleAccum(), fb.GetCircleAccum()) &&
                    identical(fa.GetFieldAccum(), fb.GetFieldAccum()) &&
                    identical(fa.GetNonFieldAccum(), fb.GetNonFieldAccum()) &&
                    identical(arma::Mat<long long>(fa.GetInitialTblr()), arma::Mat<long long>(fb.GetInitialTblr())) &&
                    identical(fa.GetHorRayPos(), fb.GetHorRayPos()) && identical(fa.GetVerRayPos(), fb.GetVerRayPos()) &&
                    identical(fa.GetHorRayPosEllipsis(), fb.GetHorRayPosEllipsis()) &&
                    identical(fa.GetVerRayPosEllipsis(), fb.GetVerRayPosEllipsis());
  if (!feat || a.truth.has_value() != b.truth.has_value() || a.geometry.has_value() != b.geometry.has_value() ||
      a.camera.has_value() != b.camera.has_value() || a.labels.has_value() != b.labels.has_value()) {
    return false;
  }
  if (a.labels && (a.labels->n_rows != b.labels->n_rows || a.labels->n_cols != b.labels->n_cols ||
                   !arma::all(arma::vectorise(*a.labels == *b.labels)))) {
    return false;
  }
  if (a.truth && !identical(arma::Mat<long long>(*a.truth), arma::Mat<long long>(*b.truth))) return false;
  if (a.geometry && (a.geometry->width != b.geometry->width || a.geometry->height != b.geometry->height ||
                     !identical(a.geometry->rays.first, b.geometry->rays.first) ||
                     !identical(a.geometry->rays.second, b.geometry->rays.second) ||
                     a.geometry->rays.spacing != b.geometry->rays.spacing)) {
    return false;
  }
  if (a.camera) {
    const Camera& ca = *a.camera;
    const Camera& cb = *b.camera;
    for (arma::uword i = 0; i < 3; ++i) {
      if (!sameBits(ca.position(i), cb.position(i))) return false;
    }
    if (!sameBits(ca.pan, cb.pan) || !sameBits(ca.tilt, cb.tilt) || !sameBits(ca.focal, cb.focal) ||
        ca.width != cb.width || ca.height != cb.height) {
      return false;
    }
  }
  return true;
}

// Prefix sums of the counts in C order, in wrapping arithmetic: the loader
// refuses sums past 64 bits, so equal sums are equal sums.
arma::Mat<unsigned long long> wrappingSums(const arma::Col<long long>& counts, arma::uword rows, arma::uword cols) {
  arma::Mat<unsigned long long> sums(rows, cols);
  for (arma::uword i = 0; i < rows; ++i) {
    unsigned long long rowSum = 0;
    for (arma::uword j = 0; j < cols; ++j) {
      rowSum += static_cast<unsigned long long>(counts(i * cols + j));
      sums(i, j) = rowSum + (i > 0 ? sums(i - 1, j) : 0);
    }
  }
  return sums;
}

void checkRecord(Record& record, const std::vector<arma::Col<long long>>& tables) {
  ImageFeat& feat = record.feat;
  const arma::Mat<long long>* accumulators[] = {
      &feat.GetGrassAccum(),      &feat.GetNonGrassAccum(), &feat.GetVpHorLinesAccum(), &feat.GetVpVerLinesAccum(),
      &feat.GetEllipsisAccum(),   &feat.GetCircleAccum(),   &feat.GetFieldAccum(),      &feat.GetNonFieldAccum()};
  const arma::uword rows = feat.GetGrassAccum().n_rows;
  const arma::uword cols = feat.GetGrassAccum().n_cols;
  if (rows == 0 || cols == 0) fail("an empty table was accepted");
  for (std::size_t t = 0; t < 8; ++t) {
    const arma::Mat<long long>& A = *accumulators[t];
    if (A.n_rows != rows || A.n_cols != cols) fail(std::string(kTableNames[t]) + " differs in shape from grass");
    for (arma::uword i = 0; i < rows; ++i)
      for (arma::uword j = 0; j < cols; ++j) {
        const long long above = i > 0 ? A(i - 1, j) : 0;
        const long long left = j > 0 ? A(i, j - 1) : 0;
        if (A(i, j) < above || A(i, j) < left) fail(std::string(kTableNames[t]) + " is not a prefix sum");
      }
    if (!tables[t].is_empty()) {
      const arma::Mat<unsigned long long> sums = wrappingSums(tables[t], rows, cols);
      for (arma::uword i = 0; i < A.n_elem; ++i) {
        if (static_cast<unsigned long long>(A(i)) != sums(i)) {
          fail(std::string(kTableNames[t]) + " does not hold the sums of the counts written");
        }
      }
    }
  }
  const arma::Col<long long>& tblr = feat.GetInitialTblr();
  if (tblr.n_elem != 8) fail("initial_tblr does not hold 8 entries");
  const arma::Cube<long long>* cubes[] = {&feat.GetHorRayPos(), &feat.GetVerRayPos(), &feat.GetHorRayPosEllipsis(),
                                          &feat.GetVerRayPosEllipsis()};
  for (std::size_t c = 0; c < 4; ++c) {
    const arma::uword first = kCubes[c].first;
    if (cubes[c]->n_rows != intervalLength(tblr, first) || cubes[c]->n_cols != intervalLength(tblr, first + 2) ||
        cubes[c]->n_slices != kCubes[c].slices) {
      fail(std::string(kCubes[c].name) + " does not fit initial_tblr");
    }
  }

  if (record.labels) {
    if (!record.geometry) fail("labels were accepted without the rays group");
    if (record.labels->n_rows != static_cast<arma::uword>(record.geometry->height) ||
        record.labels->n_cols != static_cast<arma::uword>(record.geometry->width)) {
      fail("labels were accepted in another shape than the image's");
    }
    if (!record.labels->is_empty() && record.labels->max() > label::kLast) fail("a label past the last class was accepted");
  }

  // An accepted record can be scored at its initial_tblr; the potentials may
  // refuse some sets with Armadillo's bounds errors, as on any record.
  try {
    NodeScorer scorer(feat, fieldWeights());
    arma::Col<long long> root = tblr;
    static_cast<void>(scorer.Bound(root));
  } catch (const std::logic_error&) {
  }
  writeRecord(gCopy, record);
  Record again = loadRecord(gCopy);
  if (!identical(record, again)) fail("a record written and read back differs");
}

bool namesFile(const std::exception& e) {
  return std::string(e.what()).compare(0, gFile.size() + 2, gFile + ": ") == 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Armadillo prints every error it throws.
  std::cerr.setstate(std::ios::badbit);
  std::cout.setstate(std::ios::badbit);
  H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
  const std::string dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm/" : "/tmp/";
  const std::string stem = dir + "record_file_fuzzer." + std::to_string(getpid());
  gFile = stem + ".h5";
  gCopy = stem + ".copy.h5";
  std::atexit(removeFiles);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  std::vector<arma::Col<long long>> tables;
  writeFile(in, tables);
  Record record;
  bool loaded = false;
  try {
    record = loadRecord(gFile);
    loaded = true;
  } catch (const std::runtime_error& e) {
    if (!namesFile(e)) fail(std::string("a message that does not start with the file: ") + e.what());
  } catch (const std::invalid_argument& e) {
    if (!namesFile(e)) fail(std::string("a message that does not start with the file: ") + e.what());
  } catch (const std::bad_alloc&) {
  } catch (const std::exception& e) {
    fail(std::string("loadRecord threw another exception: ") + e.what());
  }
  if (loaded) {
    try {
      checkRecord(record, tables);
    } catch (const std::exception& e) {
      fail(std::string("an accepted record failed: ") + e.what());
    }
  }
  removeFiles();
  // A handle left open would keep a file open for the rest of the process.
  if (H5Fget_obj_count(static_cast<hid_t>(H5F_OBJ_ALL), H5F_OBJ_ALL) != 0) fail("an HDF5 object was left open");
  return 0;
}
