// Records every operation that the entry points send through the two dispatchers, and can make
// chosen operations return a chosen status instead of reaching the codec. The unit tests link with
// --wrap for both dispatchers, so the entry points call the recorder first.
#ifndef PNMFILTER_TESTS_OP_RECORDER_H
#define PNMFILTER_TESTS_OP_RECORDER_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace oprecorder {

struct OpRecord {
    int32_t op;
    int32_t file;
    int32_t rowsTarget;  // for the row operations, the context's rowsTarget at the call; else -1
};

void reset();
const std::vector<OpRecord> &ops();
std::vector<int32_t> opCodes();
// The operation's name without its FLT_OP_ prefix ("WRITE_HEADER"), or its number when it has none.
std::string opName(int32_t op);
// The op returns status without reaching the dispatcher, from its nth call on (1: every call).
void override(int32_t op, int32_t status, int nth = 1);
// Runs action with the op's context at each of its calls, before the op is answered, so that a
// test can play a codec that, say, asks for scratch memory or for strips of several rows.
void onCall(int32_t op, std::function<void(void *context)> action);

}  // namespace oprecorder

#endif
