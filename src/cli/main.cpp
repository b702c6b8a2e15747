/*
 * Does the process-wide setup, parses the arguments and hands the command to runCommand(), turning
 * exceptions into exit codes. The setup calls come before Qt starts and before the arguments are
 * copied.
 */
#include <QCoreApplication>
#include <iostream>

#include "cli/Commands.h"
#include "cli/Usage.h"
#include "platform/MemoryTuning.h"
#include "platform/ProcessHardening.h"

int main(int argc, char** argv) {
    using namespace quillvex::cli;
    quillvex::hardenProcess();
    quillvex::ignoreBrokenPipes();
    quillvex::keepFreedFileBuffers();
    QCoreApplication app(argc, argv);
    std::vector<std::string> arguments(argv + 1, argv + argc);
    std::string command;
    try {
        CommandLine line = CommandLine::parse(arguments);
        // Kept outside the try block for the usage error below: a failure in parse() leaves it
        // empty and shows the program's usage, a later one shows this command's synopsis.
        command = line.command();
        if (line.versionRequested()) {
            std::cout << "quillvex-cli " << QUILLVEX_VERSION << '\n';
            return kSuccess;
        }
        if (line.helpRequested()) {
            std::cout << usageText(command);
            return kSuccess;
        }
        // Checked after version and help, which need no command.
        if (command.empty()) throw UsageError("No command given");
        Console console{std::cin, std::cout, std::cerr};
        return runCommand(line, console);
    } catch (const UsageError& e) {
        std::cerr << "quillvex-cli: " << e.what() << '\n' << shortUsage(command);
        return kUsage;
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
        return kFailure;
    }
}
