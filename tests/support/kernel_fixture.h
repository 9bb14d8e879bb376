// A test fixture over the test kernel: a clean kernel for each test, and a check that the test
// left nothing behind.
#ifndef PNMFILTER_TESTS_KERNEL_FIXTURE_H
#define PNMFILTER_TESTS_KERNEL_FIXTURE_H

#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_kernel.h"

class KernelTest : public ::testing::Test {
protected:
    void SetUp() override { testkernel::reset(); }
    void TearDown() override { testkernel::reset(); }

    // Opens a file of the given bytes for reading, as a host would before fltInfo.
    int32_t openBytes(const std::string &bytes, const std::string &name = "input.pnm") {
        testkernel::addFile(name, bytes);
        return kernelOpenFile(name.c_str(), KERNEL_OPEN_BINARY, KERNEL_PERMISSION_READABLE);
    }

    static void expectNothingHeld() {
        EXPECT_EQ(testkernel::liveBlocks(), 0) << "blocks still allocated";
        EXPECT_EQ(testkernel::openFiles(), 0) << "files still open";
        EXPECT_EQ(testkernel::badFrees(), 0) << "frees of blocks not allocated";
    }
};

#endif
