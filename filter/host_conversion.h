// The host's row conversion for a save: set up by its prepare callback, which supplies the strip
// buffer, and undone by its release callback exactly once when the guard goes out of scope, also
// when setting it up failed.
#ifndef PNMFILTER_FILTER_HOST_CONVERSION_H
#define PNMFILTER_FILTER_HOST_CONVERSION_H

#include <cstddef>
#include <cstdint>

#include "filter/codec_state.h"

namespace flt {

class HostConversion {
public:
    // stripBuffer is where the prepare callback stores the strip buffer's address.
    HostConversion(FltSaveRequest *request, const FltCodecState &state, uint8_t **stripBuffer)
        : request_(request), flags_(flagsOf(request)), stripBuffer_(stripBuffer) {
        status_ = request->prepareCallback(request->bitmap, &convHandle_, state.bitsPerPixel,
                                           flags_, stripBuffer_, state.stripRows, request->userA,
                                           request->userB, &palette_);
    }
    HostConversion(const HostConversion &) = delete;
    HostConversion &operator=(const HostConversion &) = delete;
    ~HostConversion() {
        request_->releaseCallback(request_->bitmap, &convHandle_, flags_, stripBuffer_, &palette_);
    }

    // What the prepare callback returned.
    int32_t status() const { return status_; }

    // The host's rows callback fills the strip buffer with count rows from bitmapRow on.
    int32_t deliver(int32_t bitmapRow, int32_t count) const {
        return request_->rowsCallback(request_->bitmap, convHandle_, *stripBuffer_, bitmapRow,
                                      count, request_->flags, request_->userA, request_->userB,
                                      palette_);
    }

    FltPaletteHandle palette() const { return palette_; }

private:
    // The request is byte-packed, but its flags word sits on a 4-byte boundary (filter/filter.h).
    static int32_t *flagsOf(FltSaveRequest *request) {
        auto *record = reinterpret_cast<unsigned char *>(request);
        return reinterpret_cast<int32_t *>(record + offsetof(FltSaveRequest, flags));
    }

    FltSaveRequest *request_;
    int32_t *flags_;
    uint8_t **stripBuffer_;
    uintptr_t convHandle_ = 0;
    FltPaletteHandle palette_ = 0;
    int32_t status_ = 0;
};

}  // namespace flt

#endif
