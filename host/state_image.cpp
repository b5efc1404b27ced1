/*
 * Saves plain memory and whole values into a StateImage and reads them back. The writer appends to
 * three sequences (pages, packed bytes, values) and the reader walks each with its own cursor, so
 * both must make the same visits with the same sizes in the same order. Size alone decides between
 * packed bytes and pages, and nothing in the image marks where a block starts.
 */
#include "host/state_image.h"

#include <algorithm>
#include <cstring>

namespace host {
namespace {

// Blocks below a page go into the packed bytes: a page each would cost more
// than they hold.
constexpr size_t PackedLimit = StatePageBytes;

}  // namespace

void StateWriter::bytes(void* data, size_t size) {
    const uint8_t* source = static_cast<const uint8_t*>(data);
    if (size < PackedLimit) {
        image_.packed.insert(image_.packed.end(), source, source + size);
        return;
    }
    // A block of 10000 bytes takes three pages: two full ones and a third with 1808 bytes of data
    // and 2288 of zeros.
    for (size_t offset = 0; offset < size; offset += StatePageBytes) {
        const size_t count = std::min(StatePageBytes, size - offset);
        // Pages are matched by position in the image, not by owner; if the visits shift, pages
        // merely stop matching and are copied.
        const size_t index = image_.pages.size();
        if (previous_ && index < previous_->pages.size()) {
            const StatePage& earlier = *previous_->pages[index];
            if (std::memcmp(earlier.data(), source + offset, count) == 0) {
                image_.pages.push_back(previous_->pages[index]);
                continue;
            }
        }
        auto page = std::make_shared<StatePage>();
        std::memcpy(page->data(), source + offset, count);
        std::fill(page->begin() + std::ptrdiff_t(count), page->end(), uint8_t(0));
        image_.pages.push_back(std::move(page));
    }
}

// The shared pointer still destroys the value as its real type, although the image sees only void.
void StateWriter::keep(std::shared_ptr<const void> value, size_t heldBytes) {
    image_.values.push_back(std::move(value));
    image_.valueBytes += heldBytes;
}

void StateReader::bytes(void* data, size_t size) {
    uint8_t* target = static_cast<uint8_t*>(data);
    if (size < PackedLimit) {
        // The target stays untouched on an overrun, and the flag is never cleared, so complete()
        // reports it.
        if (packed_ + size > image_.packed.size()) {
            overrun_ = true;
            return;
        }
        std::memcpy(target, image_.packed.data() + packed_, size);
        packed_ += size;
        return;
    }
    for (size_t offset = 0; offset < size; offset += StatePageBytes) {
        // Pages copied before the overrun stay written, so the block may be partly restored.
        if (page_ >= image_.pages.size()) {
            overrun_ = true;
            return;
        }
        std::memcpy(target + offset, image_.pages[page_++]->data(), std::min(StatePageBytes, size - offset));
    }
}

const void* StateReader::next() {
    if (value_ >= image_.values.size()) {
        overrun_ = true;
        return nullptr;
    }
    return image_.values[value_++].get();
}

// If a first image has 10 new pages and a second shares 8 of its 10, the results are 10 and 2. The
// set holds bare addresses, so the images must stay alive while it is in use.
size_t newStatePages(const StateImage& image, std::unordered_set<const StatePage*>& counted) {
    size_t added = 0;
    for (const auto& page : image.pages) added += counted.insert(page.get()).second ? 1 : 0;
    return added;
}

}  // namespace host
