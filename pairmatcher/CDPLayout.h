// Where the matcher keeps its cost maps and states, and how it fills them: the storage
// layout of the accumulation. The matcher (CDP) owns one layout and asks it for the
// accumulated totals its ranking and pick-up read; the recurrence is the same for every
// layout, only the storage differs (see CDP.h for the recurrence and the state).
#pragma once

#include <opencv2/core.hpp>

#include <cstddef>
#include <cstdint>

namespace matcher {

class WorkerPool;

// Image sizes of one matcher.
struct CDPSizes {
  size_t inputWidth;
  size_t inputHeight;
  size_t referenceWidth;
  size_t referenceHeight;
};

// What one accumulation reads.
struct CDPAccumulation {
  const cv::Mat& reference;   // W_ref x H_ref, three bytes per pixel
  const cv::Mat& input;       // W_in x H_in
  const uint8_t* background;  // blue, green, red
  int forwardStayLimit;
  int threads;  // at least 1
  WorkerPool& workers;
};

// The vector instructions of an accumulation: the widest the processor has (16 lanes of
// AVX-512 where it has them, else 8 of AVX2), or AVX2's whatever it has. Both give the same
// result.
enum class CDPVectors { Widest, Avx2 };

class CDPLayout {
 public:
  virtual ~CDPLayout() = default;

  // Bytes of the buffers Allocate makes for the given number of threads.
  virtual size_t WorkBufferBytes(int threads) const = 0;
  // Makes the buffers; throws std::bad_alloc when memory is exhausted.
  virtual void Allocate(int threads) = 0;
  virtual bool HasBuffers() const = 0;
  // Before every accumulation; the number of threads may have grown since Allocate.
  virtual void Reset(int threads) = 0;
  // The accumulation over all reference pixels.
  virtual void Accumulate(const CDPAccumulation& run) = 0;
  // Layouts with vector kernels choose one; the name says which runs.
  virtual void SetVectors(CDPVectors /*vectors*/) {}
  virtual const char* VectorsName() const { return "scalar"; }

  // Accumulated total of reference pixel (r, c) at input position (x, y) inside the image
  // (4 x FAR outside the pixel's window).
  virtual float TotalAt(int r, int c, int x, int y) const = 0;
  // The same at `count` input positions {x, y}, all inside the image.
  virtual void TotalsAt(int r, int c, const int (*positions)[2], int count,
                        float* totals) const = 0;
  // A hint that the totals of pixel (r, c) around input position (x, y) are read soon.
  virtual void PrefetchTotals(int /*r*/, int /*c*/, int /*x*/, int /*y*/) const {}
};

}  // namespace matcher
