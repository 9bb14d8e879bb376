// Names parameterised cases after the `name` field of their row, as GoogleTest allows them, and
// prints a row as its name, so that a case reads the same in every run.
#ifndef PNMFILTER_TESTS_CASE_NAME_H
#define PNMFILTER_TESTS_CASE_NAME_H

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>

namespace testsupport {

// The base of every table row that names its case.
struct NamedCase {
    const char *name;
};

inline std::ostream &operator<<(std::ostream &out, const NamedCase &row) { return out << row.name; }

}  // namespace testsupport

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
