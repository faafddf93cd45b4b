/*
 * Allocates, copies, rescales and masks byte images on top of a per-thread pool of reusable memory
 * blocks. Images and ScratchBytes both draw from that pool through AcquireBlock and return through
 * ReleaseBlock; an image remembers its block's capacity in a header before the first pixel, a
 * ScratchBytes in a member. Both resampling entry points share one two-pass routine, which narrows
 * or widens the rows into a scratch block first and then blends those rows vertically.
 */
#include "Image2D.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Freed blocks of this thread, kept for reuse (at most kKept; the smallest go first).
class BlockPool {
  public:
    static constexpr std::size_t kKept = 16;
    ~BlockPool() {
        for (const Block& b : free_) {
            delete[] b.data;
        }
    }
    // A block of at least `size` bytes; its capacity goes to *capacity. Null when memory runs out.
    std::uint8_t* Acquire(std::size_t size, std::size_t* capacity) {
        // Best fit: the smallest kept block that is large enough, with free_.size() standing for
        // none found. The block may be larger than asked, so its real capacity has to travel with
        // it until Release.
        std::size_t best = free_.size();
        for (std::size_t i = 0; i < free_.size(); ++i) {
            if (free_[i].capacity >= size &&
                (best == free_.size() || free_[i].capacity < free_[best].capacity)) {
                best = i;
            }
        }
        if (best < free_.size()) {
            const Block b = free_[best];
            free_.erase(free_.begin() + static_cast<std::ptrdiff_t>(best));
            *capacity = b.capacity;
            return b.data;
        }
        *capacity = size;
        return new (std::nothrow) std::uint8_t[size];
    }
    void Release(std::uint8_t* data, std::size_t capacity) {
        if (!data) {
            return;
        }
        // The pool takes ownership. A 17th block pushes out the smallest one, which may be the
        // block just released.
        free_.push_back({data, capacity});
        if (free_.size() > kKept) {
            auto smallest = std::min_element(free_.begin(), free_.end(), [](const Block& a, const Block& b) {
                return a.capacity < b.capacity;
            });
            delete[] smallest->data;
            free_.erase(smallest);
        }
    }

  private:
    struct Block {
        std::uint8_t* data;
        std::size_t capacity;
    };
    std::vector<Block> free_;
};

// The pool of this thread; null once the thread's objects are being torn down (a block freed by a
// later destructor then simply goes back to the heap).
thread_local BlockPool* tPool = nullptr;
thread_local bool tPoolGone = false;

// Deletes the pool at thread end and sets tPoolGone, so that a later Pool() call does not create a
// second one that nobody would delete.
struct PoolGuard {
    ~PoolGuard() {
        delete tPool;
        tPool = nullptr;
        tPoolGone = true;
    }
};

// The first call on a thread constructs the guard, which registers the cleanup. If the pool itself
// cannot be allocated, null is returned and the next call tries again.
BlockPool* Pool() {
    if (!tPool && !tPoolGone) {
        thread_local PoolGuard guard;
        static_cast<void>(&guard);
        tPool = new (std::nothrow) BlockPool;
    }
    return tPool;
}

std::uint8_t* AcquireBlock(std::size_t size, std::size_t* capacity) {
    if (BlockPool* pool = Pool()) {
        return pool->Acquire(size, capacity);
    }
    *capacity = size;
    return new (std::nothrow) std::uint8_t[size];
}

// The block joins the pool of the releasing thread, which need not be the one that acquired it.
// Pooled or not, blocks come from new[], so delete[] fits either way.
void ReleaseBlock(std::uint8_t* data, std::size_t capacity) {
    if (BlockPool* pool = Pool()) {
        pool->Release(data, capacity);
        return;
    }
    delete[] data;
}

// Image blocks carry their capacity in a header in front of the pixels.
constexpr std::size_t kHeader = 16;

} // namespace

// AcquireBlock fills capacity_ while data_ is being initialised. capacity_ is declared after
// data_, so giving it an initialiser of its own would overwrite the stored capacity. A size of 0
// becomes 1 byte.
ScratchBytes::ScratchBytes(std::size_t size) : data_(AcquireBlock(size == 0 ? 1 : size, &capacity_)) {
    if (!data_) {
        throw std::bad_alloc();
    }
}

ScratchBytes::~ScratchBytes() {
    ReleaseBlock(data_, capacity_);
}

// Makes two allocations, the row pointers and one pooled block of header plus pixels; if the
// second fails, the first is given back.
Image2D AllocImage2D(int width, int height) {
    if (width <= 0 || height <= 0) {
        return nullptr;
    }
    auto* rows = new (std::nothrow) std::uint8_t*[height]();
    if (!rows) {
        return nullptr;
    }
    const std::size_t total = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    std::size_t capacity = 0;
    std::uint8_t* base = AcquireBlock(total + kHeader, &capacity);
    if (!base) {
        delete[] rows;
        return nullptr;
    }
    std::memcpy(base, &capacity, sizeof capacity);
    std::uint8_t* block = base + kHeader;
    // A block from the pool still holds old pixels, so the promised zero fill must be done here.
    std::memset(block, 0, total);
    for (int r = 0; r < height; ++r) {
        rows[r] = block + static_cast<std::size_t>(r) * static_cast<std::size_t>(width);
    }
    return rows;
}

// Finds the header from image[0], so the first row pointer must be unchanged since allocation. The
// height only tells whether there is a row to look at.
void FreeImage2D(Image2D image, int height) {
    if (!image) {
        return;
    }
    if (height > 0) {
        std::uint8_t* base = image[0] - kHeader;
        std::size_t capacity = 0;
        std::memcpy(&capacity, base, sizeof capacity);
        ReleaseBlock(base, capacity);
    }
    delete[] image;
}

void CopyImage2D(int width, int height, const Image2D source, Image2D destination) {
    if (width <= 0 || source == destination) {
        return;
    }
    for (int r = 0; r < height; ++r) {
        std::memmove(destination[r], source[r], static_cast<std::size_t>(width));
    }
}

// Picks every second pixel without averaging; an odd last row or column is dropped, so 5 x 5 gives
// 2 x 2.
void HalveImage2D(int width, int height, const Image2D source, Image2D destination) {
    for (int r = 0; r < height / 2; ++r) {
        for (int c = 0; c < width / 2; ++c) {
            destination[r][c] = source[2 * r][2 * c];
        }
    }
}

// Even output rows come first, by horizontal interpolation: the source row 10, 20 becomes 10, 15,
// 20, 20. The odd rows then average the finished rows above and below, and the last row, having
// none below, repeats the one above.
void DoubleImage2D(int width, int height, const Image2D source, Image2D destination) {
    if (width <= 0 || height <= 0) {
        return;
    }
    for (int i = 0; i < height; ++i) {
        const std::uint8_t* s = source[i];
        std::uint8_t* d = destination[2 * i];
        for (int j = 0; j < width - 1; ++j) {
            d[2 * j] = s[j];
            d[2 * j + 1] = static_cast<std::uint8_t>((s[j] + s[j + 1]) >> 1);
        }
        d[2 * width - 2] = s[width - 1];
        d[2 * width - 1] = s[width - 1];
    }
    for (int r = 1; r <= 2 * height - 3; r += 2) {
        const std::uint8_t* up = destination[r - 1];
        const std::uint8_t* down = destination[r + 1];
        std::uint8_t* d = destination[r];
        for (int c = 0; c < 2 * width; ++c) {
            d[c] = static_cast<std::uint8_t>((up[c] + down[c]) >> 1);
        }
    }
    std::memcpy(destination[2 * height - 1], destination[2 * height - 2],
                static_cast<std::size_t>(2 * width));
}

namespace {

// Source index and left weight (10 fractional bits) of every destination index.
void ResampleSteps(int count, int a, int b, std::vector<int>& pos, std::vector<int>& weight) {
    pos.resize(static_cast<std::size_t>(count));
    weight.resize(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        // The 64-bit product keeps i x a x 1024 from overflowing. With a = 3 and b = 2, index 1
        // maps to 1.5: scaled is 1536, the position 1 and the left weight 1024 - 512 = 512.
        const std::int64_t scaled = static_cast<std::int64_t>(i) * a * 1024 / b;
        pos[static_cast<std::size_t>(i)] = static_cast<int>(static_cast<std::int64_t>(i) * a / b);
        weight[static_cast<std::size_t>(i)] = 1024 - static_cast<int>(scaled % 1024);
    }
}

// w is the share of the left value out of 1024, and 512 rounds to nearest: left 100, right 200 and
// w = 256 give 175.
inline std::uint8_t Blend(int left, int right, int w) {
    return static_cast<std::uint8_t>((right * (1024 - w) + w * left + 512) >> 10);
}

// Shared body: `row(r)` gives source row r.
template <typename RowOf>
void Resample(RowOf row, int sw, int sh, int a, Image2D dst, int dw, int dh, int b) {
    std::vector<int> pos;
    std::vector<int> weight;
    // Both axes use the same ratio, so one table of the longer length serves both passes.
    ResampleSteps(std::max(dw, dh), a, b, pos, weight);
    // Horizontal pass: every source row to the destination width.
    ScratchBytes temp(static_cast<std::size_t>(dw) * static_cast<std::size_t>(sh));
    for (int r = 0; r < sh; ++r) {
        const std::uint8_t* s = row(r);
        std::uint8_t* t = temp.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(dw);
        for (int i = 0; i < dw; ++i) {
            const int p = pos[static_cast<std::size_t>(i)];
            // The last source pixel has no right neighbour; positions at or past it repeat it.
            if (p >= sw - 1) {
                t[i] = s[sw - 1];
            } else {
                t[i] = Blend(s[p], s[p + 1], weight[static_cast<std::size_t>(i)]);
            }
        }
    }
    // Vertical pass from the temporary rows.
    for (int i = 0; i < dh; ++i) {
        const int p = pos[static_cast<std::size_t>(i)];
        std::uint8_t* d = dst[i];
        if (p >= sh - 1) {
            std::memcpy(d, temp.data() + static_cast<std::size_t>(sh - 1) * static_cast<std::size_t>(dw),
                        static_cast<std::size_t>(dw));
            continue;
        }
        const std::uint8_t* t0 = temp.data() + static_cast<std::size_t>(p) * static_cast<std::size_t>(dw);
        const std::uint8_t* t1 = t0 + dw;
        const int w = weight[static_cast<std::size_t>(i)];
        // The scalar loop continues from where the vector loop stops and uses the same formula, so
        // results do not depend on SSE2.
        int c = 0;
#if defined(__SSE2__)
        // Blend sixteen at a time: w x t0 + (1024 - w) x t1 as 16-bit multiply-adds of the interleaved rows
        // (weights up to 1024, bytes up to 255: every product and sum fits).
        const __m128i weights = _mm_set1_epi32(
            static_cast<int>(static_cast<std::uint32_t>(w) | (static_cast<std::uint32_t>(1024 - w) << 16)));
        const __m128i half = _mm_set1_epi32(512);
        const __m128i zero = _mm_setzero_si128();
        for (; c + 16 <= dw; c += 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t0 + c));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t1 + c));
            // Interleaving puts each t0 byte before its t1 byte, matching the order of w and 1024
            // - w in weights. Changing one order without the other would swap the shares of the
            // two rows.
            const __m128i lowPairs = _mm_unpacklo_epi8(a, b);
            const __m128i highPairs = _mm_unpackhi_epi8(a, b);
            auto blend4 = [&](__m128i pairs) {
                return _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(pairs, weights), half), 10);
            };
            const __m128i lowWords = _mm_packs_epi32(blend4(_mm_unpacklo_epi8(lowPairs, zero)),
                                                     blend4(_mm_unpackhi_epi8(lowPairs, zero)));
            const __m128i highWords = _mm_packs_epi32(blend4(_mm_unpacklo_epi8(highPairs, zero)),
                                                      blend4(_mm_unpackhi_epi8(highPairs, zero)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + c), _mm_packus_epi16(lowWords, highWords));
        }
#endif
        for (; c < dw; ++c) {
            d[c] = Blend(t0[c], t1[c], w);
        }
    }
}

} // namespace

// The new size is truncated, so a strong reduction can reach 0 (width 3 with a = 4, b = 1), and
// AllocImage2D then gives null. The caller frees the result with FreeImage2D.
Image2D ResampleImage2D(int width, int height, const Image2D source, int a, int b, int* newWidth,
                        int* newHeight) {
    if (width <= 0 || height <= 0 || a <= 0 || b <= 0 || !source) {
        return nullptr;
    }
    const int nw = static_cast<int>(static_cast<std::int64_t>(width) * b / a);
    const int nh = static_cast<int>(static_cast<std::int64_t>(height) * b / a);
    Image2D out = AllocImage2D(nw, nh);
    if (!out) {
        return nullptr;
    }
    Resample([&](int r) { return source[r]; }, width, height, a, out, nw, nh, b);
    if (newWidth) {
        *newWidth = nw;
    }
    if (newHeight) {
        *newHeight = nh;
    }
    return out;
}

// The destination size is not tied to the ratio: an area beyond the scaled source is filled by
// repeating its last column and row.
bool ResampleFlatImage(const std::uint8_t* source, int sourceWidth, int sourceHeight, int a,
                       Image2D destination, int destinationWidth, int destinationHeight, int b) {
    if (!source || !destination || sourceWidth <= 0 || sourceHeight <= 0 || destinationWidth <= 0 ||
        destinationHeight <= 0 || a <= 0 || b <= 0) {
        return false;
    }
    Resample(
        [&](int r) { return source + static_cast<std::size_t>(r) * static_cast<std::size_t>(sourceWidth); },
        sourceWidth, sourceHeight, a, destination, destinationWidth, destinationHeight, b);
    return true;
}

// Relies on bit 7 as ForegroundMask sets it, so that has to run first.
void MaskImage2D(int width, int height, Image2D image, const Image2D orientation) {
    for (int r = 0; r < height; ++r) {
        for (int c = 0; c < width; ++c) {
            if (orientation[r][c] & 0x80) {
                image[r][c] = 255;
            }
        }
    }
}
