/*
 * Stands between the entry points and the two dispatchers: each wrapper hands its operation to
 * intercept, which logs it, counts it, runs any action set for it and then decides whether an
 * override answers or the real dispatcher does. Both wrappers share one recorder, keyed by
 * operation code alone. State lasts for the whole process, so a test calls reset before it sets
 * its overrides and actions.
 */
#include "tests/support/op_recorder.h"

#include <map>

#include "filter/codec_state.h"

namespace oprecorder {
namespace {

struct Override {
    int32_t status;
    // The first call, counted from 1, that the override answers; later ones are answered too.
    int nth;
};

struct Recorder {
    std::vector<OpRecord> ops;
    std::map<int32_t, Override> overrides;
    std::map<int32_t, int> counts;
    std::map<int32_t, std::function<void(void *)>> actions;
};

Recorder &recorder() {
    static Recorder instance;
    return instance;
}

bool isRowOp(int32_t op) {
    return op == FLT_OP_READ_ROWS || op == FLT_OP_WRITE_ROWS || op == FLT_OP_BEGIN_READ_ROWS ||
           op == FLT_OP_END_READ_ROWS || op == FLT_OP_BEGIN_WRITE_ROWS ||
           op == FLT_OP_END_WRITE_ROWS;
}

// Records the call; true with status set when an override answers it.
bool intercept(int32_t op, int32_t file, void *context, int32_t &status) {
    Recorder &r = recorder();
    // Only a row operation's context is an FltRowTransfer, so no other context may be read this
    // way. The value is taken before the action runs, since the action may change the context.
    const int32_t rowsTarget =
        isRowOp(op) ? static_cast<FltRowTransfer *>(context)->rowsTarget : -1;
    r.ops.push_back({op, file, rowsTarget});
    const int nth = ++r.counts[op];
    // The action runs even when an override then answers the call, and it finds the call already
    // in ops().
    if (auto action = r.actions.find(op); action != r.actions.end()) action->second(context);
    auto it = r.overrides.find(op);
    // With nth 3, calls 1 and 2 go on to the dispatcher, and call 3 and those after it get the
    // status.
    if (it == r.overrides.end() || nth < it->second.nth) return false;
    status = it->second.status;
    return true;
}

}  // namespace

void reset() { recorder() = Recorder{}; }
const std::vector<OpRecord> &ops() { return recorder().ops; }

std::vector<int32_t> opCodes() {
    std::vector<int32_t> codes;
    for (const OpRecord &record : recorder().ops) codes.push_back(record.op);
    return codes;
}

std::string opName(int32_t op) {
    switch (op) {
    case FLT_OP_LOAD_SCRATCH_SIZE: return "LOAD_SCRATCH_SIZE";
    case FLT_OP_SAVE_SCRATCH_SIZE: return "SAVE_SCRATCH_SIZE";
    case FLT_OP_READ_HEADER: return "READ_HEADER";
    case FLT_OP_PREPARE_SAVE: return "PREPARE_SAVE";
    case FLT_OP_WRITE_HEADER: return "WRITE_HEADER";
    case FLT_OP_READ_ROWS: return "READ_ROWS";
    case FLT_OP_WRITE_ROWS: return "WRITE_ROWS";
    case FLT_OP_READ_PALETTE: return "READ_PALETTE";
    case FLT_OP_WRITE_PALETTE: return "WRITE_PALETTE";
    case FLT_OP_PALETTE_FIRST: return "PALETTE_FIRST";
    case FLT_OP_END_LOAD: return "END_LOAD";
    case FLT_OP_END_SAVE: return "END_SAVE";
    case FLT_OP_BEGIN_LOAD: return "BEGIN_LOAD";
    case FLT_OP_BEGIN_SAVE: return "BEGIN_SAVE";
    case FLT_OP_BEGIN_READ_ROWS: return "BEGIN_READ_ROWS";
    case FLT_OP_END_READ_ROWS: return "END_READ_ROWS";
    case FLT_OP_BEGIN_WRITE_ROWS: return "BEGIN_WRITE_ROWS";
    case FLT_OP_END_WRITE_ROWS: return "END_WRITE_ROWS";
    default: return std::to_string(op);
    }
}

// Replaces an earlier override of the same op. Calls made since the last reset already count
// towards nth.
void override(int32_t op, int32_t status, int nth) { recorder().overrides[op] = {status, nth}; }

void onCall(int32_t op, std::function<void(void *context)> action) {
    recorder().actions[op] = std::move(action);
}

}  // namespace oprecorder

// With --wrap the linker binds the __real_ names to the true dispatchers and sends calls to the
// plain names to the __wrap_ functions below.
extern "C" int32_t __real_pnmLoadDispatch(int32_t op, int32_t file, void *context);
extern "C" int32_t __real_pnmSaveDispatch(int32_t op, int32_t file, void *context);

extern "C" int32_t __wrap_pnmLoadDispatch(int32_t op, int32_t file, void *context) {
    int32_t status = 0;
    if (oprecorder::intercept(op, file, context, status)) return status;
    return __real_pnmLoadDispatch(op, file, context);
}

extern "C" int32_t __wrap_pnmSaveDispatch(int32_t op, int32_t file, void *context) {
    int32_t status = 0;
    if (oprecorder::intercept(op, file, context, status)) return status;
    return __real_pnmSaveDispatch(op, file, context);
}
