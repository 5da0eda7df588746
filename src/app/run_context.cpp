#include "run_context.h"
#include "player_help.h"

namespace zorva {
namespace {

std::unique_ptr<PlayerView> playerViewFor(const Options& options,
                                          const std::atomic<bool>& updaterOutsideRoot) {
    if (options.headless)
        return makeHeadlessView();
    std::error_code error;
    const fs::path logFile = fs::absolute(options.root, error) / runLogName;
    return makeWindowView([logFile, &updaterOutsideRoot](const std::string& failure) {
        return failureHint(failure, logFile, updaterOutsideRoot);
    });
}

} // namespace

RunContext::RunContext(Options parsedOptions)
    : options(std::move(parsedOptions)), installRoot(options.root), fetchedFolder(installRoot),
      shown(playerViewFor(options, updaterOutsideRoot)), view(log, *shown) {
    if (options.rateLimit)
        downloader.setRateLimit(*options.rateLimit);
}

RunContext::~RunContext() = default;

UpdateTarget RunContext::updateTarget() {
    UpdateTarget target{installRoot, config.url,
                        [this](const std::string& url, const fs::path& destination,
                               const FetchRules& rules) { fetch(url, destination, rules); }};
    if (signedRelease)
        target.checkManifest = [this](const std::string& name) { checkSignature(name); };
    return target;
}

void RunContext::checkSignature(const std::string& manifestName) {
    signedRelease->checkManifest(
        manifestName, fetchedFolder, [this](const std::string& signatureName) {
            fetch(config.url + signatureName, fetchedFolder / signatureName,
                  FetchRules{signatureSizeLimit, {}});
        });
}

// A cancel while checking stops the transfer under way, and any that would follow.
void RunContext::fetch(const std::string& url, const fs::path& destination,
                       const FetchRules& rules) {
    if (checkCancelled)
        throw Failure("Cancelled while checking for updates");
    FetchRules cancellable = rules;
    if (!cancellable.progress)
        cancellable.progress = [this](std::uint64_t, std::uint64_t) { return !checkCancelled; };
    fetchFile(downloader, options.sourceDir, url, destination, cancellable);
}

} // namespace zorva
