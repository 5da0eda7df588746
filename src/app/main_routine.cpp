/*
 * Turns a command line into an exit code: help and version are answered on standard output before
 * a RunContext exists, and otherwise the code is what the context's run returns.
 */
#include "app.h"
#include "run_context.h"

#include <iostream>

namespace zorva {

int mainRoutine(int argc, const char* const* argv) {
    try {
        prepareNarrowTextConversions();
        CommandLine commandLine = parseCommandLine(argc, argv);
        if (commandLine.helpRequested) {
            std::cout << usageText;
            return 0;
        }
        if (commandLine.versionRequested) {
            std::cout << updaterIdentity() << '\n';
            return 0;
        }
        RunContext context(std::move(commandLine.options));
        return context.run();
    } catch (const std::exception& failure) {
        std::cerr << failure.what() << '\n';
        return 1;
    }
}

} // namespace zorva
