// Loaded into a program with LD_PRELOAD, makes every cv::Mat it allocates end against a page that
// can be neither read nor written, so that a library the sanitizers cannot see into (FFmpeg's
// converters, OpenCV's vector kernels) faults at the first byte it touches past a buffer, where
// Valgrind cannot run. Only image buffers are guarded: a guard for every malloc would run out of
// the kernel's mappings long before a render ends.

#include <sys/mman.h>
#include <unistd.h>

#include <opencv2/core.hpp>

namespace {

class GuardedAllocator final : public cv::MatAllocator {
 public:
  cv::UMatData* allocate(int dims, const int* sizes, int type, void* data0, size_t* step,
                         cv::AccessFlag, cv::UMatUsageFlags) const override {
    size_t total = CV_ELEM_SIZE(type);
    for (int i = dims - 1; i >= 0; --i) {
      if (step) {
        if (data0 && step[i] != cv::Mat::AUTO_STEP) {
          total = step[i];
        } else {
          step[i] = total;
        }
      }
      total *= sizes[i];
    }
    auto* u = new cv::UMatData(this);
    u->size = total;
    if (data0) {
      u->data = u->origdata = static_cast<uchar*>(data0);
      u->flags |= cv::UMatData::USER_ALLOCATED;
      return u;
    }
    // The buffer's last byte is the last before the guard: no alignment slack hides an overrun.
    void* mapping = mmap(nullptr, MappedBytes(total), PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) {
      delete u;
      CV_Error(cv::Error::StsNoMem, "guard pages: no mapping left");
    }
    uchar* base = static_cast<uchar*>(mapping);
    uchar* guard = base + MappedBytes(total) - Page();
    mprotect(guard, Page(), PROT_NONE);
    u->origdata = base;
    u->data = guard - total;
    return u;
  }

  bool allocate(cv::UMatData* u, cv::AccessFlag, cv::UMatUsageFlags) const override {
    return u != nullptr;
  }

  void deallocate(cv::UMatData* u) const override {
    if (!u) return;
    if (!(u->flags & cv::UMatData::USER_ALLOCATED)) munmap(u->origdata, MappedBytes(u->size));
    delete u;
  }

 private:
  static size_t Page() { return static_cast<size_t>(sysconf(_SC_PAGESIZE)); }
  // The buffer's pages and the guard after them.
  static size_t MappedBytes(size_t total) {
    return (total + Page() - 1) / Page() * Page() + Page();
  }
};

// Installed before main, so that no image of the program's comes from the ordinary allocator.
__attribute__((constructor)) void InstallGuardedAllocator() {
  static GuardedAllocator allocator;
  cv::Mat::setDefaultAllocator(&allocator);
}

}  // namespace
