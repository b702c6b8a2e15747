#pragma once

#include <string>

namespace quillvex {

/// `value` with exactly `decimals` digits after the point ("0.6000"). Always a point, whatever
/// the process locale: Qt applications adopt the user's locale, which may use a comma.
std::string fixedDecimals(double value, int decimals);

/// The shortest text that reads back as `value` ("0.6", "0.8").
std::string shortestDecimal(double value);

}  // namespace quillvex
