// A copy of state that the show and the machine under it can both write and
// read back: what a snapshot is made of. Large blocks are kept in pages, and
// a page equal to the same page of an earlier image is shared with it, so
// that images taken along a run cost little more than what changed between
// them. Small plain records are packed; values with members of their own
// (containers, atomics) are copied whole.
//
// One visiting function per owner lists what it holds, in a fixed order; the
// same function saves (StateWriter) and restores (StateReader).
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <unordered_set>
#include <vector>

namespace host {

constexpr size_t StatePageBytes = 4096;
using StatePage = std::array<uint8_t, StatePageBytes>;

struct StateImage {
    std::vector<std::shared_ptr<const StatePage>> pages;
    std::vector<uint8_t> packed;                      // the small records, in visiting order
    std::vector<std::shared_ptr<const void>> values;  // copied whole, in visiting order
    size_t valueBytes = 0;                            // what the values hold, as their owner counts it

    // Bytes the image stands for (pages counted whole, shared or not).
    size_t size() const { return pages.size() * StatePageBytes + packed.size() + valueBytes; }
};

class StateVisitor {
public:
    virtual ~StateVisitor() = default;
    virtual bool saving() const = 0;
    // Plain bytes: pages for a large block, packed for a small one.
    virtual void bytes(void* data, size_t size) = 0;

    template <typename T>
    void record(T& value) {
        static_assert(std::is_trivially_copyable_v<T>, "a record with members of its own needs copy()");
        bytes(&value, sizeof value);
    }
    template <typename T>
    void atomic(std::atomic<T>& value) {
        T plain = value.load(std::memory_order_relaxed);
        record(plain);
        if (!saving()) value.store(plain, std::memory_order_relaxed);
    }
    template <typename T>
    void block(std::vector<T>& values) {
        static_assert(std::is_trivially_copyable_v<T>);
        bytes(values.data(), values.size() * sizeof(T));
    }
    // A value copied whole; `heldBytes` is what it holds, for the image's size.
    template <typename T>
    void copy(T& value, size_t heldBytes = sizeof(T)) {
        if (saving()) {
            keep(std::make_shared<const T>(value), heldBytes);
        } else if (const void* saved = next()) {
            value = *static_cast<const T*>(saved);
        }
    }

protected:
    virtual void keep(std::shared_ptr<const void> value, size_t heldBytes) = 0;
    virtual const void* next() = 0;
};

// Fills an image from live state. Pages equal to those of `previous` (an
// image of the same owners) are shared with it.
class StateWriter final : public StateVisitor {
public:
    explicit StateWriter(const StateImage* previous = nullptr) : previous_(previous) {}
    bool saving() const override { return true; }
    void bytes(void* data, size_t size) override;
    StateImage take() { return std::move(image_); }

private:
    void keep(std::shared_ptr<const void> value, size_t heldBytes) override;
    const void* next() override { return nullptr; }
    const StateImage* previous_;
    StateImage image_;
};

// Writes an image back into live state. `complete()` says whether the owners
// read exactly what the image holds (the same owners in the same order).
class StateReader final : public StateVisitor {
public:
    explicit StateReader(const StateImage& image) : image_(image) {}
    bool saving() const override { return false; }
    void bytes(void* data, size_t size) override;
    bool complete() const {
        return !overrun_ && page_ == image_.pages.size() && packed_ == image_.packed.size() &&
               value_ == image_.values.size();
    }

private:
    void keep(std::shared_ptr<const void>, size_t) override {}
    const void* next() override;
    const StateImage& image_;
    size_t page_ = 0, packed_ = 0, value_ = 0;
    bool overrun_ = false;
};

// Pages of `image` not among `counted`, which takes them in: the memory a
// set of images holds is the sum over them in turn.
size_t newStatePages(const StateImage& image, std::unordered_set<const StatePage*>& counted);

}  // namespace host
