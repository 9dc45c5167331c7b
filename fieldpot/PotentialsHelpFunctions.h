#pragma once

#include <armadillo>

// Rectangle sums over an accumulator (inclusive 2-D prefix sums, see ImageFeat).
//
// Bounds are ray positions and half-open: rows r0..r1-1 and columns c0..c1-1
// (0-based cells). Position p reads accumulator row or column p - 1, so row 0
// and column 0 only ever serve as lower corners; the widest window is
// (1, n_rows, 1, n_cols).
//
// Errors are Armadillo's: it prints "error: <message>" to its error stream,
// then throws std::logic_error (std::out_of_range for bounds).

// Total of one rectangle, or 0 without reading A when r0 >= r1 or c0 >= c1.
// Reads A(r1-1, c1-1), A(r0-1, c0-1), A(r1-1, c0-1), A(r0-1, c1-1) in that order;
// the four-corner value is returned modulo 2^32 (two's complement).
// Example: on a table of ones, accumLookUp(A, 2, 5, 3, 4) == 3.
// Throws "Mat::operator(): index out of bounds" for a lower bound of 0 or an
// upper bound beyond the table.
int accumLookUp(const arma::Mat<long long>& A, int r0, int r1, int c0, int c1);

// Four-corner totals of a family of rectangles: element (i, j) covers rows
// r0[i]..r1[i]-1 and columns c0[j]..c1[j]-1. r0/r1 have length n, c0/c1
// length m, and the n x m result must be a vector (n == 1 or m == 1, or empty).
// No emptiness test: a reversed range gives the signed four-corner value. Totals
// keep 64 bits (wrapping as two's complement) before conversion to double.
// The index columns are only read.
// Throws "Mat::elem(): index out of bounds" for any index outside A (a 0
// position wraps), "addition: ..." or "subtraction: incompatible matrix
// dimensions: ..." when r0/r1 or c0/c1 differ in length, and
// "conv_to(): given object can't be interpreted as a vector" when n, m > 1.
// Memory stays in proportion to the columns: a family that cannot give a
// vector meets these errors before any n x m matrix is built.
arma::Col<double> accumLookUpLines(const arma::Mat<long long>& A,
                                   arma::Col<unsigned long long>& r0,
                                   arma::Col<unsigned long long>& r1,
                                   arma::Col<unsigned long long>& c0,
                                   arma::Col<unsigned long long>& c1);

// The same into `totals`, which keeps its memory when it is large enough: for
// callers that total many families in a row. After an error its content is
// unspecified.
void accumLookUpLines(arma::Col<double>& totals, const arma::Mat<long long>& A,
                      arma::Col<unsigned long long>& r0, arma::Col<unsigned long long>& r1,
                      arma::Col<unsigned long long>& c0, arma::Col<unsigned long long>& c1);

// A ray-vector entry as the computations use it: its low 32 bits, as a signed
// int (two's complement).
inline int toRayPos(long long entry) { return static_cast<int>(static_cast<unsigned int>(entry)); }

// Derived ray positions from a ray-position cube (see ImageFeat).
//
// p and q are the two boundary rays of one vanishing point (top and bottom, or
// left and right), in the numbering of the initial tblr vector `tblr`; k is the
// 1-based slice. The slice count picks the vanishing point: 4 slices read
// cube(p - tblr(0), q - tblr(2), k - 1); 5 slices (getRayPosFromCR) or 8
// slices (getRayPosFromCrEllipsis) read cube(p - tblr(4), q - tblr(6), k - 1).
// The entry comes back as stored; 0 means "no position".
//
// Any other slice count prints "ERROR: the vpnum shoud be 1 or 2" to standard
// output and returns 1, without throwing.
// Throws "Mat::operator(): index out of bounds" when tblr is too short, and
// "Cube::operator(): index out of bounds" for a ray before the start of its
// interval, beyond the cube, or k outside 1..n_slices.
long long getRayPosFromCR(const arma::Cube<long long>& cube, int p, int q,
                          const arma::Col<long long>& tblr, int k);
long long getRayPosFromCrEllipsis(const arma::Cube<long long>& cube, int p, int q,
                                  const arma::Col<long long>& tblr, int k);
