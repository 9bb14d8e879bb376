// Names parameterised cases after the `name` field of their row, as GoogleTest allows them, and
// prints a row as its name, so that a case reads the same in every run. A row is a plain struct
// whose first member is `const char *name`, so that tables can name every field they set.
#ifndef PNMFILTER_TESTS_CASE_NAME_H
#define PNMFILTER_TESTS_CASE_NAME_H

#include <gtest/gtest.h>

#include <cctype>
#include <concepts>
#include <ostream>
#include <string>

template <typename Row>
concept NamedRow = requires(const Row &row) {
    { row.name } -> std::convertible_to<const char *>;
};

struct CaseName {
    template <NamedRow Row>
    std::string operator()(const ::testing::TestParamInfo<Row> &param) const {
        std::string name;
        for (char ch : std::string(param.param.name)) {
            name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        }
        return name;
    }
};

// The tables live in each test file's top-level unnamed namespace, which is this one too:
// GoogleTest finds the printer there beside them. Rows in a namespace of their own bring their own.
namespace {

template <NamedRow Row>
std::ostream &operator<<(std::ostream &out, const Row &row) {
    return out << row.name;
}

}  // namespace

#endif
