// The main of a test binary whose tests start scenarios of their own (ChildScenario.h): run as
// `<binary> --child-scenario NAME ARGS...` it runs that scenario alone, else its tests.

#include <gtest/gtest.h>

#include <exception>
#include <iostream>
#include <string_view>

#include "ChildScenario.h"

int main(int argc, char** argv) {
    using namespace quillvex::test;
    if (argc >= 3 && std::string_view(argv[1]) == kScenarioOption) {
        const auto found = scenarios().find(argv[2]);
        if (found == scenarios().end()) {
            std::cerr << "no such scenario: " << argv[2] << '\n';
            return 3;
        }
        try {
            return found->second(ScenarioArgs(argv + 3, argv + argc));
        } catch (const std::exception& error) {
            std::cerr << "scenario " << argv[2] << " failed: " << error.what() << '\n';
            return 4;
        }
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
