#pragma once

#include <string_view>

#include "crypto/SecretString.h"

namespace quillvex {

/// Turns a pasted or typed recovery phrase into the form the share combiner reads: trimmed,
/// lower-cased, without a leading enumeration such as "1. " or "12 - ", and with every run of
/// white space (line breaks included) replaced by one blank.
SecretString normalizeMnemonic(std::string_view text);

}  // namespace quillvex
