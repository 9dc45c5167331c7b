#pragma once

#include <hdf5.h>

#include <armadillo>
#include <string>
#include <utility>

namespace fieldpot {

// A thin layer over the HDF5 C library for record files: typed arrays in and
// out, every check made on the way in, and every error a std::runtime_error
// "<file>: <dataset>: <problem>".
//
// Arrays are handled as HDF5 and numpy store them: `shape` lists the
// dimensions (empty for a scalar) and `values` the entries in C order, the
// last index running fastest, so entry [i, j] of a 2-D array is values(i *
// shape(1) + j).
namespace h5 {

// Owns one HDF5 identifier (file, group, dataset, dataspace, datatype or
// property list) and releases it once.
class Id {
public:
  Id() = default;
  explicit Id(hid_t id) : id_(id) {}
  Id(Id&& other) noexcept : id_(std::exchange(other.id_, H5I_INVALID_HID)) {}
  Id& operator=(Id&& other) noexcept {
    std::swap(id_, other.id_);
    return *this;
  }
  Id(const Id&) = delete;
  Id& operator=(const Id&) = delete;
  ~Id() {
    if (id_ >= 0) H5Idec_ref(id_);
  }
  hid_t get() const { return id_; }

private:
  hid_t id_ = H5I_INVALID_HID;
};

// An open group and where it is, for messages: `path` is "" for the root
// group, else its name inside the file followed by '/'.
struct Group {
  Id id;
  std::string file;
  std::string path;

  // "<file>: <path><name>: <problem>"
  std::string Message(const std::string& name, const std::string& problem) const;
};

template <typename T>
struct Array {
  arma::uvec shape;
  arma::Col<T> values;
};

// Datasets of more entries are refused before anything is allocated.
constexpr unsigned long long kMaxEntries = 1ULL << 26;

// Opens an existing file for reading; throws when it is missing or not HDF5.
Group openFile(const std::string& path);
// Creates (or truncates) a file for writing.
Group createFile(const std::string& path);

// Whether `name` is a link in `group` (of any kind).
bool has(const Group& group, const std::string& name);

// Opens a subgroup; throws when it is missing, not a group or not a plain
// (hard) link inside this file.
Group openGroup(const Group& parent, const std::string& name);
Group createGroup(const Group& parent, const std::string& name);

// The shape of a dataset with `rank` dimensions, without reading it; throws
// as the readers do.
arma::uvec shapeOf(const Group& group, const std::string& name, arma::uword rank);

// Reads a dataset of signed 64-bit integers (any byte order), of 64-bit
// floats or of unsigned 8-bit integers with `rank` dimensions (0: a scalar).
// Throws when it is missing, not a dataset, of another type or rank, larger
// than kMaxEntries, or unreadable.
Array<long long> readInt64(const Group& group, const std::string& name, arma::uword rank);
Array<double> readFloat64(const Group& group, const std::string& name, arma::uword rank);
Array<unsigned char> readUint8(const Group& group, const std::string& name, arma::uword rank);

// Writes a dataset (an empty shape: a scalar). `compress` stores it in
// gzip-compressed chunks, after byte shuffling, which suits counts.
void writeInt64(const Group& group, const std::string& name, const arma::uvec& shape,
                const arma::Col<long long>& values, bool compress);
void writeFloat64(const Group& group, const std::string& name, const arma::uvec& shape,
                  const arma::Col<double>& values);
// Always in gzip-compressed, shuffled chunks: label images and frames are
// large and compress well.
void writeUint8(const Group& group, const std::string& name, const arma::uvec& shape,
                const arma::Col<unsigned char>& values);

// A scalar signed 64-bit integer attribute of the group.
long long readInt64Attribute(const Group& group, const std::string& name);
void writeInt64Attribute(const Group& group, const std::string& name, long long value);

// Writes everything out; throws when the file cannot be written.
void flush(const Group& file);

}  // namespace h5

}  // namespace fieldpot
