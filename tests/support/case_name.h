// Names parameterised cases after the `name` field of their row, as GoogleTest allows them.
#ifndef PNMFILTER_TESTS_CASE_NAME_H
#define PNMFILTER_TESTS_CASE_NAME_H

#include <gtest/gtest.h>

#include <cctype>
#include <string>

struct CaseName {
    template <typename Case>
    std::string operator()(const ::testing::TestParamInfo<Case> &param) const {
        std::string name;
        for (char ch : std::string(param.param.name)) {
            name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        }
        return name;
    }
};

#endif
