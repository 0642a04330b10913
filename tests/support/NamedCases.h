#pragma once

// Helpers for tables of test cases whose rows carry a `name` field: test listings and failure
// messages show the row's name rather than its bytes.

#include <ostream>
#include <string>

namespace testwav {

// Names each instantiated row after its name field (pass as the last argument of
// INSTANTIATE_TEST_SUITE_P).
inline const auto CaseName = [](const auto &paramInfo) {
    return std::string(paramInfo.param.name);
};

// Shows a row of a table of cases by its name. GoogleTest finds it by argument-dependent lookup,
// so a test file declares `using testwav::PrintTo;` in the namespace of its rows.
template<typename Case>
requires requires(const Case &row)
{
    row.name;
}
void PrintTo(const Case &row, std::ostream *out)
{
    *out << row.name;
}

} // namespace testwav
