// libFuzzer entry for the WebDAV request path: raw bytes in as one connection's input.
// Built by scripts/fuzz_dav.sh (clang, -DQUILLVEX_DAV_FUZZER=ON).

#include <cstddef>
#include <cstdint>

#include "DavWireHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static quillvex::davtest::DavWireHarness harness;
    harness.feed({reinterpret_cast<const char*>(data), size});
    return 0;
}
