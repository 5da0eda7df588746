#include "app.h"

#include <FL/Fl.H>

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
        RunContext context(std::move(commandLine.options));
        // Makes this thread FLTK's main thread, so the worker's posts can wake it.
        Fl::lock();
        return context.run();
    } catch (const std::exception& failure) {
        std::cerr << failure.what() << '\n';
        return 1;
    }
}

} // namespace zorva
