/*
 * Reads a chunked HDF5 dataset by fetching each chunk's raw stored bytes and undoing gzip and byte
 * shuffling here, so that every size is checked before a byte is copied. readChunked first checks
 * the chunk layout and the filter pipeline from the dataset's creation properties and bounds the
 * number of chunks. It then walks the chunks in C order of their grid position. Each chunk is
 * decoded through inflated and unshuffled, in reverse pipeline order, and converted from the file
 * type to the memory type in place. The entries that fall inside the dataset are then scattered
 * into values, and chunks with no address keep the zeros set before the loop.
 */
#include "featio/ChunkedRead.h"

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

namespace fieldpot {

namespace h5 {

namespace {

// Limit on the pipeline length: filters are held in a fixed array of this size, and a longer
// pipeline is reported as damage.
constexpr int kMaxFilters = 8;

using Bytes = arma::Col<unsigned char>;

// Every damage report goes through here, so all such messages share the "damaged: " prefix; it
// never returns, so callers need no branch after it.
[[noreturn]] void damaged(const Group& group, const std::string& name, const std::string& what) {
  throw std::runtime_error(group.Message(name, "damaged: " + what));
}

// Deflate adds at most about 0.1% and a few bytes to what it cannot
// compress; a stored chunk much larger than its data is damage.
unsigned long long maxStoredBytes(unsigned long long chunkBytes) { return chunkBytes + chunkBytes / 8 + 1024; }

// uncompress starts with length as the buffer size and sets it to the bytes produced. A short
// result, a stream needing more room than the buffer, or a corrupt stream are all reported as
// damage. An empty stored chunk is refused before zlib sees it.
Bytes inflated(const Group& group, const std::string& name, const Bytes& stored, unsigned long long chunkBytes) {
  Bytes out(chunkBytes);
  uLongf length = static_cast<uLongf>(chunkBytes);
  if (stored.is_empty() ||
      uncompress(out.memptr(), &length, stored.memptr(), static_cast<uLong>(stored.n_elem)) != Z_OK ||
      length != chunkBytes) {
    damaged(group, name, "a chunk does not decompress to its size");
  }
  return out;
}

// The shuffle filter stores byte b of element e at b * elements + e, for
// the whole elements its input holds, and leaves any bytes past them (it may
// follow gzip in a pipeline, so its input need not be whole elements). For
// 1-byte elements it changes nothing.
Bytes unshuffled(const Bytes& in, arma::uword elementBytes) {
  // Example: 16 bytes of 8-byte elements give elements = 2, and byte b of element e comes from b *
  // 2 + e, so output bytes 0..7 read inputs 0, 2, 4, ..., 14. Integer division leaves any trailing
  // bytes where the copy put them.
  const arma::uword elements = in.n_elem / elementBytes;
  Bytes out = in;
  for (arma::uword e = 0; e < elements; ++e)
    for (arma::uword b = 0; b < elementBytes; ++b) out(e * elementBytes + b) = in(b * elements + e);
  return out;
}

}  // namespace

template <typename T>
void readChunked(const Group& group, const std::string& name, hid_t dataset, hid_t fileType, hid_t memoryType,
                 const arma::uvec& shape, arma::Col<T>& values) {
  constexpr arma::uword kElementBytes = sizeof(T);
  // The conversion happens in place in a buffer of chunkEntries * sizeof(T) bytes, so the stored
  // element size must equal sizeof(T); the callers check the file type's size before calling.
  static_assert(kElementBytes == 8 || kElementBytes == 1, "record files hold 8-byte and 1-byte elements");
  const Id properties(H5Dget_create_plist(dataset));
  const int rank = static_cast<int>(shape.n_elem);
  hsize_t chunk[H5S_MAX_RANK];
  // H5Pget_chunk returns the chunk rank; any value other than the dataspace's rank means the
  // layout cannot be used.
  if (properties.get() < 0 || H5Pget_chunk(properties.get(), rank, chunk) != rank) {
    damaged(group, name, "unreadable chunk layout");
  }
  unsigned long long chunkEntries = 1;
  unsigned long long chunkCount = 1;
  unsigned long long chunksAlong[H5S_MAX_RANK];
  for (int i = 0; i < rank; ++i) {
    // Each side must be nonzero, and dividing before multiplying catches overflow. Example: with
    // kMaxEntries = 2^26 and chunk (8192, 16384), 8192 > 2^26 / 16384 = 4096, so the chunk is
    // refused.
    if (chunk[i] == 0 || chunk[i] > kMaxEntries || chunkEntries > kMaxEntries / chunk[i]) {
      damaged(group, name, "chunks of impossible size");
    }
    chunkEntries *= chunk[i];
    // Ceiling division: a side of 10 with chunks of 4 takes 3 chunks, the last reaching 2 entries
    // past the edge.
    chunksAlong[i] = (shape(i) + chunk[i] - 1) / chunk[i];
    chunkCount *= chunksAlong[i];  // shape entries are at most kMaxEntries, so no overflow
    // The check runs inside the loop, so the product is bounded before the next multiply; this is
    // a size limit rather than damage, hence the different message.
    if (chunkCount > kMaxChunks) {
      throw std::runtime_error(group.Message(name, "stored in more than " + std::to_string(kMaxChunks) + " chunks"));
    }
  }
  // Filters are only recorded here and applied per chunk below. Any filter other than gzip and
  // shuffle is refused before any chunk is read.
  const int filterCount = H5Pget_nfilters(properties.get());
  if (filterCount < 0 || filterCount > kMaxFilters) damaged(group, name, "unreadable filter pipeline");
  H5Z_filter_t filters[kMaxFilters];
  for (int f = 0; f < filterCount; ++f) {
    unsigned flags = 0;
    size_t parameters = 0;
    unsigned config = 0;
    filters[f] =
        H5Pget_filter2(properties.get(), static_cast<unsigned>(f), &flags, &parameters, nullptr, 0, nullptr, &config);
    if (filters[f] != H5Z_FILTER_DEFLATE && filters[f] != H5Z_FILTER_SHUFFLE) {
      throw std::runtime_error(group.Message(name, "stored with a filter other than gzip and shuffle"));
    }
  }
  // Chunks without an address are skipped below, so these zeros are what they read as; values must
  // already hold prod(shape) entries.
  values.zeros();

  const unsigned long long chunkBytes = chunkEntries * kElementBytes;
  // The same buffer serves every chunk, and memcpy refills all of it each time.
  arma::Col<T> decoded(chunkEntries);
  hsize_t offset[H5S_MAX_RANK];
  for (unsigned long long c = 0; c < chunkCount; ++c) {
    // Decodes chunk number c into its grid position, last dimension fastest. Example: chunksAlong
    // (3, 2) and c = 5: i = 1 gives 1 with rest 2, and i = 0 gives 2, so the offset is (2 *
    // chunk[0], 1 * chunk[1]).
    unsigned long long rest = c;
    for (int i = rank - 1; i >= 0; --i) {
      offset[i] = (rest % chunksAlong[i]) * chunk[i];
      rest /= chunksAlong[i];
    }
    unsigned skipped = 0;
    haddr_t address = HADDR_UNDEF;
    hsize_t stored = 0;
    // skipped is a bit mask of the pipeline filters the writer did not apply to this chunk; stored
    // is its size on disk.
    if (H5Dget_chunk_info_by_coord(dataset, offset, &skipped, &address, &stored) < 0) {
      damaged(group, name, "unreadable chunk index");
    }
    if (address == HADDR_UNDEF) continue;  // never written
    // The stored size is bounded before allocating, so a damaged index cannot request an arbitrary
    // buffer.
    if (stored > maxStoredBytes(chunkBytes)) damaged(group, name, "a chunk is larger than its data could be");
    Bytes bytes(stored);
    std::uint32_t readSkipped = 0;
    if (stored == 0 || H5Dread_chunk(dataset, H5P_DEFAULT, offset, &readSkipped, bytes.memptr()) < 0) {
      throw std::runtime_error(group.Message(name, "cannot read the data"));
    }
    // Filters are undone in reverse order: a pipeline of shuffle then deflate is inflated first
    // and then unshuffled.
    for (int f = filterCount - 1; f >= 0; --f) {
      if ((skipped >> f) & 1U) continue;  // the writer left this filter out for this chunk
      bytes = filters[f] == H5Z_FILTER_DEFLATE ? inflated(group, name, bytes, chunkBytes) : unshuffled(bytes, kElementBytes);
    }
    // When no deflate ran, the raw size was never compared with the chunk size; this check covers
    // that case.
    if (bytes.n_elem != chunkBytes) damaged(group, name, "a chunk does not hold its size");
    // Converts in place, for example big-endian to native; the file and memory types have the same
    // size, so the buffer fits both.
    if (H5Tconvert(fileType, memoryType, chunkEntries, bytes.memptr(), nullptr, H5P_DEFAULT) < 0) {
      throw std::runtime_error(group.Message(name, "cannot read the data"));
    }
    std::memcpy(decoded.memptr(), bytes.memptr(), chunkBytes);
    // Edge chunks reach past the dataset; only the part inside is kept.
    for (arma::uword e = 0; e < chunkEntries; ++e) {
      // Splits entry e into its coordinates within the chunk, last dimension fastest, and builds
      // its C-order index in the whole array. Example: shape (10), chunk (4), offset 8: entries 0
      // and 1 map to 8 and 9 and are kept, while 2 and 3 map to 10 and 11 and are dropped.
      unsigned long long local = e;
      unsigned long long flat = 0;
      unsigned long long stride = 1;
      bool inside = true;
      for (int i = rank - 1; i >= 0; --i) {
        const unsigned long long at = offset[i] + local % chunk[i];
        local /= chunk[i];
        inside = inside && at < shape(i);
        flat += at * stride;
        stride *= shape(i);
      }
      if (inside) values(flat) = decoded(e);
    }
  }
}

// The template is defined only in this file, so these are the only element types callers can link
// against.
template void readChunked<long long>(const Group&, const std::string&, hid_t, hid_t, hid_t, const arma::uvec&,
                                     arma::Col<long long>&);
template void readChunked<double>(const Group&, const std::string&, hid_t, hid_t, hid_t, const arma::uvec&,
                                  arma::Col<double>&);
template void readChunked<unsigned char>(const Group&, const std::string&, hid_t, hid_t, hid_t, const arma::uvec&,
                                         arma::Col<unsigned char>&);

}  // namespace h5

}  // namespace fieldpot
