// The operating system's reason for the calling thread's last kernel call that failed on it.
#ifndef PNMFILTER_HOST_KERNEL_LAST_ERROR_H
#define PNMFILTER_HOST_KERNEL_LAST_ERROR_H

namespace kernel {

// The system's own error number (errno, or a Windows error code); 0 clears it.
void keepLastError(int code);
int lastError();
// A file the calling thread closed lost written bytes, for the reason code (0: none known).
void keepDeferredWriteError(int code);

namespace os {
// The system's words for an error number, in UTF-8, into text (always terminated).
void describeError(int code, char *text, unsigned size);
}  // namespace os

}  // namespace kernel

#endif
