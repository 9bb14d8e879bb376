// The frame every entry point keeps around the codec: the scratch block the codec asks for, then
// the begin operation, whose end operation runs exactly once on every path.
#ifndef PNMFILTER_FILTER_CODEC_RUN_H
#define PNMFILTER_FILTER_CODEC_RUN_H

#include <cstdint>

#include "filter/codec_state.h"
#include "filter/kernel_block.h"

namespace flt {

using Dispatch = int32_t (*)(int32_t op, int32_t file, void *context);

// Asks the codec for its scratch size with sizeOp and allocates that much into scratch, which the
// caller declares first so that it is freed last. A size of 0 or less asks for none.
inline int32_t allocateScratch(Dispatch dispatch, int32_t sizeOp, FltCodecState &state,
                               KernelBlock &scratch) {
    const int32_t status = dispatch(sizeOp, 0, &state.scratchSize);
    if (status != FLT_SUCCESS) return status;
    if (state.scratchSize <= 0) return FLT_SUCCESS;
    scratch = KernelBlock(static_cast<uint32_t>(state.scratchSize));
    if (!scratch) return FLT_ERR_NO_MEMORY;
    state.scratch = scratch.get();
    return FLT_SUCCESS;
}

// Runs the begin operation now and the end operation once: explicitly with the open file through
// end(), or else with no file when it goes out of scope. Neither result is looked at.
class CodecRun {
public:
    CodecRun(Dispatch dispatch, int32_t beginOp, int32_t endOp, FltCodecState &state)
        : dispatch_(dispatch), endOp_(endOp), state_(state) {
        dispatch_(beginOp, 0, &state_);
    }
    CodecRun(const CodecRun &) = delete;
    CodecRun &operator=(const CodecRun &) = delete;
    ~CodecRun() {
        if (!ended_) dispatch_(endOp_, 0, &state_);
    }

    void end(int32_t file) {
        dispatch_(endOp_, file, &state_);
        ended_ = true;
    }

private:
    Dispatch dispatch_;
    int32_t endOp_;
    FltCodecState &state_;
    bool ended_ = false;
};

}  // namespace flt

#endif
