#pragma once

#include <hdf5.h>

#include <armadillo>
#include <string>

#include "featio/Hdf5.h"

namespace fieldpot {

namespace h5 {

// Datasets stored in more chunks are refused.
constexpr unsigned long long kMaxChunks = 1ULL << 16;

// Reads a chunked dataset of 8-byte or 1-byte elements into `values` (C
// order, shape `shape`), chunk by chunk: the raw chunks come from HDF5, the
// gzip and shuffle filters are undone here with exact sizes. HDF5 1.10
// itself reads past its buffers when a damaged chunk decodes to fewer bytes
// than a chunk holds, so it is not asked to. Chunks never written read as 0,
// HDF5's default fill value (a file's own fill value is not read: decoding it
// is one more place where a damaged file can crash HDF5 1.10).
// Throws std::runtime_error (group.Message) for other filters, more than
// kMaxChunks chunks, or a chunk that does not decode to exactly its size.
template <typename T>
void readChunked(const Group& group, const std::string& name, hid_t dataset, hid_t fileType, hid_t memoryType,
                 const arma::uvec& shape, arma::Col<T>& values);

}  // namespace h5

}  // namespace fieldpot
