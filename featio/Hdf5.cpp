/*
 * Wraps the HDF5 C calls that record files need in functions that take a Group and a name and
 * throw std::runtime_error with Group::Message text when anything fails. A read goes through
 * openObject, which accepts hard links only, then type and shape checks. Chunked layouts are then
 * read by readChunked; compact and contiguous ones get a storage-size check and then H5Dread. A
 * write builds a dataspace from the shape and a creation property list, chunked, shuffled and
 * deflated when compression is asked, with object times off so that equal records give equal
 * bytes. openFile and createFile switch off the library's automatic error printing before their
 * other calls.
 */
#include "featio/Hdf5.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "featio/ChunkedRead.h"

namespace fieldpot {

namespace h5 {

namespace {

// Readers use H5T_NATIVE_LLONG against 8-byte file integers; readChunked's in-place conversion
// needs both sizes equal.
static_assert(sizeof(long long) == 8, "record files hold 64-bit integers");

// Chunks of at most this many entries: big enough to compress well, small
// enough for HDF5's default chunk cache.
constexpr unsigned long long kChunkEntries = 1ULL << 16;

// The library's own error printing would put HDF5's stack trace on stderr for
// every failed call, including the lookups that merely find nothing.
void silenceLibraryErrors() { H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr); }

// Example: 0 gives "a scalar", 1 gives "1 dimension" and 3 gives "3 dimensions".
std::string rankText(arma::uword rank) {
  if (rank == 0) return "a scalar";
  return std::to_string(rank) + (rank == 1 ? " dimension" : " dimensions");
}

// Example: "(480, 640)" for a 2-D shape, and "()" for a scalar.
std::string shapeText(const arma::uvec& shape) {
  std::string text = "(";
  for (arma::uword i = 0; i < shape.n_elem; ++i) {
    if (i > 0) text += ", ";
    text += std::to_string(shape(i));
  }
  return text + ")";
}

// Used for messages only: a 4-byte signed integer gives "int32", and every class other than
// integer, float and string gives "another type".
std::string typeText(hid_t type) {
  const size_t bits = 8 * H5Tget_size(type);
  switch (H5Tget_class(type)) {
    case H5T_INTEGER:
      return (H5Tget_sign(type) == H5T_SGN_NONE ? "uint" : "int") + std::to_string(bits);
    case H5T_FLOAT:
      return "float" + std::to_string(bits);
    case H5T_STRING:
      return "a string";
    default:
      return "another type";
  }
}

// The element types a record file uses, as stored and as held in memory.
struct ElementType {
  H5T_class_t typeClass;
  bool isSigned;
  std::size_t bytes;
  const char* name;
  // The type that readers convert to and writers convert from; it matches the element type T of
  // readArray and writeArray.
  hid_t Memory() const {
    if (typeClass == H5T_FLOAT) return H5T_NATIVE_DOUBLE;
    return isSigned ? H5T_NATIVE_LLONG : H5T_NATIVE_UCHAR;
  }
  // Writers always store little-endian, while readers accept either byte order through isType.
  hid_t File() const {
    if (typeClass == H5T_FLOAT) return H5T_IEEE_F64LE;
    return isSigned ? H5T_STD_I64LE : H5T_STD_U8LE;
  }
};

// isSigned of kFloat64 is never consulted, because Memory, File and isType look at it only for
// integers.
constexpr ElementType kInt64{H5T_INTEGER, true, 8, "int64"};
constexpr ElementType kFloat64{H5T_FLOAT, true, 8, "float64"};
constexpr ElementType kUint8{H5T_INTEGER, false, 1, "uint8"};

// Any byte order: HDF5 converts on reading.
bool isType(hid_t type, const ElementType& expected) {
  // Class and size are compared first, and sign only for integers, so an unsigned 8-byte integer
  // is refused as int64 and a signed byte as uint8.
  if (H5Tget_class(type) != expected.typeClass || H5Tget_size(type) != expected.bytes) return false;
  return expected.typeClass != H5T_INTEGER || H5Tget_sign(type) == (expected.isSigned ? H5T_SGN_2 : H5T_SGN_NONE);
}

// Opens the object behind a plain link of `group`; soft and external links
// are refused, so a file never makes us open another file.
Id openObject(const Group& group, const std::string& name, H5I_type_t kind, const char* kindName) {
  // Asking first turns a missing name into "missing" rather than a failed open; a negative (error)
  // result counts as missing too.
  if (H5Lexists(group.id.get(), name.c_str(), H5P_DEFAULT) <= 0) {
    throw std::runtime_error(group.Message(name, "missing"));
  }
  H5L_info_t link;
  // Only hard links pass, so a soft or external link is refused before anything is opened.
  if (H5Lget_info(group.id.get(), name.c_str(), &link, H5P_DEFAULT) < 0 || link.type != H5L_TYPE_HARD) {
    throw std::runtime_error(group.Message(name, std::string("not ") + kindName + " (a soft or external link)"));
  }
  Id object(H5Oopen(group.id.get(), name.c_str(), H5P_DEFAULT));
  if (object.get() < 0) throw std::runtime_error(group.Message(name, "cannot be opened"));
  // H5Oopen opens any kind of object, so this check tells a dataset from a group; on the throw the
  // Id releases the object.
  if (H5Iget_type(object.get()) != kind) throw std::runtime_error(group.Message(name, std::string("not ") + kindName));
  return object;
}

// Shape of a dataspace, checked against the expected rank and size limit.
arma::uvec checkedShape(const Group& group, const std::string& name, hid_t space, arma::uword rank) {
  // A null dataspace has no extent and is refused before its rank is asked; a scalar counts as
  // rank 0.
  const H5S_class_t spaceClass = H5Sget_simple_extent_type(space);
  if (spaceClass != H5S_SCALAR && spaceClass != H5S_SIMPLE) {
    throw std::runtime_error(group.Message(name, "holds no data (null dataspace)"));
  }
  const int ndims = spaceClass == H5S_SCALAR ? 0 : H5Sget_simple_extent_ndims(space);
  if (ndims < 0 || ndims > H5S_MAX_RANK) throw std::runtime_error(group.Message(name, "unreadable dataspace"));
  if (static_cast<arma::uword>(ndims) != rank) {
    throw std::runtime_error(
        group.Message(name, "expected " + rankText(rank) + ", got " + rankText(static_cast<arma::uword>(ndims))));
  }
  hsize_t dims[H5S_MAX_RANK];
  // Dimensions are fetched only for rank above 0; for a scalar the loop below never runs and
  // entries stays 1.
  if (ndims > 0 && H5Sget_simple_extent_dims(space, dims, nullptr) != ndims) {
    throw std::runtime_error(group.Message(name, "unreadable dataspace"));
  }
  arma::uvec shape(rank);
  unsigned long long entries = 1;
  bool tooMany = false;
  for (arma::uword i = 0; i < rank; ++i) {
    shape(i) = dims[i];
    // Overflow is tested by division before multiplying; once tooMany is set, a wrapped product is
    // ignored. A zero dimension makes entries 0, which passes and gives an empty array.
    if (dims[i] != 0 && entries > kMaxEntries / dims[i]) tooMany = true;
    entries *= dims[i];
  }
  if (tooMany || entries > kMaxEntries) {
    throw std::runtime_error(group.Message(
        name, "shape " + shapeText(shape) + " holds more than " + std::to_string(kMaxEntries) + " entries"));
  }
  return shape;
}

// HDF5 1.10 trusts the stored size of compact and contiguous data and reads
// past its buffer when a damaged file claims less than the dataspace needs.
// Whether there is data to read: contiguous data never written has no
// storage and reads as 0, as chunks never written do (see readChunked).
bool checkStorage(const Group& group, const std::string& name, hid_t dataset, H5D_layout_t layout,
                  arma::uword entries, std::size_t elementBytes) {
  // Compact and contiguous data must store exactly element size times entries: a 480 x 640 uint8
  // dataset needs 307200 bytes. Any other layout that reaches here is refused as damage.
  const hsize_t stored = H5Dget_storage_size(dataset);
  if (layout == H5D_CONTIGUOUS && stored == 0) return false;
  if ((layout != H5D_COMPACT && layout != H5D_CONTIGUOUS) || stored != elementBytes * entries) {
    throw std::runtime_error(group.Message(name, "damaged: its stored data does not match its shape"));
  }
  return true;
}

// Type and shape are checked before set_size, so the entry limit in checkedShape runs before
// anything is allocated for a claimed shape.
template <typename T>
Array<T> readArray(const Group& group, const std::string& name, arma::uword rank, const ElementType& element) {
  const Id dataset = openObject(group, name, H5I_DATASET, "a dataset");
  const Id type(H5Dget_type(dataset.get()));
  if (type.get() < 0) throw std::runtime_error(group.Message(name, "unreadable type"));
  if (!isType(type.get(), element)) {
    throw std::runtime_error(
        group.Message(name, std::string("expected ") + element.name + ", got " + typeText(type.get())));
  }
  const Id space(H5Dget_space(dataset.get()));
  if (space.get() < 0) throw std::runtime_error(group.Message(name, "unreadable dataspace"));
  Array<T> array;
  array.shape = checkedShape(group, name, space.get(), rank);
  array.values.set_size(static_cast<arma::uword>(arma::prod(array.shape)));
  // A zero dimension leaves no entries to read, so the storage is never consulted.
  if (array.values.n_elem == 0) return array;
  const Id properties(H5Dget_create_plist(dataset.get()));
  // A property list that cannot be had becomes H5D_LAYOUT_ERROR, which checkStorage refuses.
  const H5D_layout_t layout = properties.get() < 0 ? H5D_LAYOUT_ERROR : H5Pget_layout(properties.get());
  if (layout == H5D_CHUNKED) {
    readChunked(group, name, dataset.get(), type.get(), element.Memory(), array.shape, array.values);
    return array;
  }
  if (!checkStorage(group, name, dataset.get(), layout, array.values.n_elem, element.bytes)) {
    // Contiguous data never written reads as zeros, the same as unwritten chunks.
    array.values.zeros();
    return array;
  }
  // H5S_ALL reads the whole dataspace, and the memory type converts from the file's byte order.
  if (H5Dread(dataset.get(), element.Memory(), H5S_ALL, H5S_ALL, H5P_DEFAULT, array.values.memptr()) < 0) {
    throw std::runtime_error(group.Message(name, "cannot read the data"));
  }
  return array;
}

// An empty shape gives a scalar dataspace; writeArray has already checked the rank against
// H5S_MAX_RANK, so dims cannot overrun.
Id dataspaceOf(const arma::uvec& shape) {
  if (shape.is_empty()) return Id(H5Screate(H5S_SCALAR));
  hsize_t dims[H5S_MAX_RANK];
  for (arma::uword i = 0; i < shape.n_elem; ++i) dims[i] = shape(i);
  return Id(H5Screate_simple(static_cast<int>(shape.n_elem), dims, nullptr));
}

// The dataset's shape, its largest dimension halved until a chunk is small;
// an invalid Id when HDF5 refuses.
Id chunkedCompression(const arma::uvec& shape) {
  Id properties(H5Pcreate(H5P_DATASET_CREATE));
  hsize_t chunk[H5S_MAX_RANK];
  for (arma::uword i = 0; i < shape.n_elem; ++i) chunk[i] = shape(i);
  const auto entries = [&] {
    unsigned long long n = 1;
    for (arma::uword i = 0; i < shape.n_elem; ++i) n *= chunk[i];
    return n;
  };
  // Halves the largest side, rounding up, with ties going to the lower index. Example: (1080,
  // 1920) becomes (1080, 960), (540, 960), (540, 480), (270, 480) and finally (270, 240), which
  // holds 64800 entries, at most 65536. Rounding up keeps every side at least 1, so the loop ends.
  while (entries() > kChunkEntries) {
    arma::uword largest = 0;
    for (arma::uword i = 1; i < shape.n_elem; ++i) {
      if (chunk[i] > chunk[largest]) largest = i;
    }
    chunk[largest] = (chunk[largest] + 1) / 2;
  }
  // Shuffle is added before deflate, so writers shuffle and then compress, and readChunked undoes
  // the two in reverse. On any failure an invalid Id comes back, which writeArray reports as a
  // write failure.
  if (H5Pset_chunk(properties.get(), static_cast<int>(shape.n_elem), chunk) < 0 ||
      H5Pset_shuffle(properties.get()) < 0 || H5Pset_deflate(properties.get(), 6) < 0) {
    return Id();
  }
  return properties;
}

template <typename T>
void writeArray(const Group& group, const std::string& name, const arma::uvec& shape, const arma::Col<T>& values,
                bool compress, const ElementType& element) {
  // Rank and entry count are checked before any HDF5 call: values must hold exactly prod(shape)
  // entries in C order.
  if (shape.n_elem > H5S_MAX_RANK || values.n_elem != static_cast<arma::uword>(arma::prod(shape))) {
    throw std::invalid_argument(group.Message(
        name, "shape " + shapeText(shape) + " does not fit " + std::to_string(values.n_elem) + " values"));
  }
  const Id space = dataspaceOf(shape);
  // Scalars and empty arrays are never chunked, because chunking needs a rank of at least 1 and
  // chunkedCompression needs every side positive.
  const bool chunked = compress && !shape.is_empty() && values.n_elem > 0;
  const Id properties = chunked ? chunkedCompression(shape) : Id(H5Pcreate(H5P_DATASET_CREATE));
  // Without object times the same record makes the same bytes.
  if (properties.get() >= 0) H5Pset_obj_track_times(properties.get(), false);
  const Id dataset(H5Dcreate2(group.id.get(), name.c_str(), element.File(), space.get(), H5P_DEFAULT, properties.get(),
                              H5P_DEFAULT));
  // Failures are tested together after the create, so each Id still releases whatever did open;
  // with no values nothing is written.
  if (space.get() < 0 || properties.get() < 0 || dataset.get() < 0 ||
      (values.n_elem > 0 &&
       H5Dwrite(dataset.get(), element.Memory(), H5S_ALL, H5S_ALL, H5P_DEFAULT, values.memptr()) < 0)) {
    throw std::runtime_error(group.Message(name, "cannot write"));
  }
}

}  // namespace

// Example: file "a.h5", path "rays/" and name "width" give "a.h5: rays/width: <problem>".
std::string Group::Message(const std::string& name, const std::string& problem) const {
  return file + ": " + path + name + ": " + problem;
}

Group openFile(const std::string& path) {
  silenceLibraryErrors();
  // Probing with fopen reports a missing or unreadable file with the system's errno text rather
  // than a generic HDF5 failure.
  std::FILE* probe = std::fopen(path.c_str(), "rb");
  if (probe == nullptr) throw std::runtime_error(path + ": cannot open: " + std::strerror(errno));
  std::fclose(probe);
  std::error_code error;
  // Passing error makes a failed status check yield false instead of throwing.
  if (std::filesystem::is_directory(path, error)) throw std::runtime_error(path + ": a directory, not a record file");
  if (H5Fis_hdf5(path.c_str()) <= 0) throw std::runtime_error(path + ": not an HDF5 file");
  // Opened read-only, so loading never changes the file.
  Id file(H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT));
  if (file.get() < 0) throw std::runtime_error(path + ": cannot open as an HDF5 file");
  return Group{std::move(file), path, ""};
}

Group createFile(const std::string& path) {
  silenceLibraryErrors();
  // H5F_ACC_TRUNC replaces any existing file at path.
  Id file(H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT));
  if (file.get() < 0) throw std::runtime_error(path + ": cannot create");
  return Group{std::move(file), path, ""};
}

// Any kind of link counts, so has can be true for a soft link that openObject then refuses.
bool has(const Group& group, const std::string& name) {
  return H5Lexists(group.id.get(), name.c_str(), H5P_DEFAULT) > 0;
}

Group openGroup(const Group& parent, const std::string& name) {
  // The child's path extends the parent's with "name/", which Message puts before dataset names.
  return Group{openObject(parent, name, H5I_GROUP, "a group"), parent.file, parent.path + name + "/"};
}

Group createGroup(const Group& parent, const std::string& name) {
  const Id properties(H5Pcreate(H5P_GROUP_CREATE));
  // Group times are off for the same reason as dataset times, so that equal records give equal
  // bytes.
  if (properties.get() >= 0) H5Pset_obj_track_times(properties.get(), false);
  Id group(H5Gcreate2(parent.id.get(), name.c_str(), H5P_DEFAULT, properties.get(), H5P_DEFAULT));
  if (group.get() < 0) throw std::runtime_error(parent.Message(name, "cannot create the group"));
  return Group{std::move(group), parent.file, parent.path + name + "/"};
}

// Only the dataspace is read, so a caller can size the data against a memory limit before reading
// any of it.
arma::uvec shapeOf(const Group& group, const std::string& name, arma::uword rank) {
  const Id dataset = openObject(group, name, H5I_DATASET, "a dataset");
  const Id space(H5Dget_space(dataset.get()));
  if (space.get() < 0) throw std::runtime_error(group.Message(name, "unreadable dataspace"));
  return checkedShape(group, name, space.get(), rank);
}

Array<long long> readInt64(const Group& group, const std::string& name, arma::uword rank) {
  return readArray<long long>(group, name, rank, kInt64);
}

Array<double> readFloat64(const Group& group, const std::string& name, arma::uword rank) {
  return readArray<double>(group, name, rank, kFloat64);
}

Array<unsigned char> readUint8(const Group& group, const std::string& name, arma::uword rank) {
  return readArray<unsigned char>(group, name, rank, kUint8);
}

void writeInt64(const Group& group, const std::string& name, const arma::uvec& shape,
                const arma::Col<long long>& values, bool compress) {
  writeArray(group, name, shape, values, compress, kInt64);
}

void writeFloat64(const Group& group, const std::string& name, const arma::uvec& shape,
                  const arma::Col<double>& values) {
  writeArray(group, name, shape, values, false, kFloat64);
}

void writeUint8(const Group& group, const std::string& name, const arma::uvec& shape,
                const arma::Col<unsigned char>& values) {
  writeArray(group, name, shape, values, true, kUint8);
}

// Follows readArray for a scalar attribute: existence, then int64 in any byte order, then rank 0
// through checkedShape.
long long readInt64Attribute(const Group& group, const std::string& name) {
  if (H5Aexists(group.id.get(), name.c_str()) <= 0) throw std::runtime_error(group.Message(name, "missing"));
  const Id attribute(H5Aopen(group.id.get(), name.c_str(), H5P_DEFAULT));
  if (attribute.get() < 0) throw std::runtime_error(group.Message(name, "cannot be opened"));
  const Id type(H5Aget_type(attribute.get()));
  if (type.get() < 0) throw std::runtime_error(group.Message(name, "unreadable type"));
  if (!isType(type.get(), kInt64)) {
    throw std::runtime_error(group.Message(name, "expected int64, got " + typeText(type.get())));
  }
  const Id space(H5Aget_space(attribute.get()));
  if (space.get() < 0) throw std::runtime_error(group.Message(name, "unreadable dataspace"));
  checkedShape(group, name, space.get(), 0);
  long long value = 0;
  if (H5Aread(attribute.get(), H5T_NATIVE_LLONG, &value) < 0) {
    throw std::runtime_error(group.Message(name, "cannot read the data"));
  }
  return value;
}

void writeInt64Attribute(const Group& group, const std::string& name, long long value) {
  const Id space(H5Screate(H5S_SCALAR));
  // Stored as little-endian int64, a type readInt64Attribute accepts.
  const Id attribute(H5Acreate2(group.id.get(), name.c_str(), H5T_STD_I64LE, space.get(), H5P_DEFAULT, H5P_DEFAULT));
  if (attribute.get() < 0 || H5Awrite(attribute.get(), H5T_NATIVE_LLONG, &value) < 0) {
    throw std::runtime_error(group.Message(name, "cannot write"));
  }
}

void flush(const Group& file) {
  // H5F_SCOPE_GLOBAL flushes the whole file, so write errors that were buffered until now surface
  // here.
  if (H5Fflush(file.id.get(), H5F_SCOPE_GLOBAL) < 0) throw std::runtime_error(file.file + ": cannot write");
}

}  // namespace h5

}  // namespace fieldpot
