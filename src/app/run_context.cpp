#include "run_context.h"
#include "player_help.h"

namespace zorva {
namespace {

std::unique_ptr<PlayerView> playerViewFor(const Options& options) {
    if (options.headless)
        return makeHeadlessView();
    std::error_code error;
    const fs::path logFile = fs::absolute(options.root, error) / runLogName;
    return makeWindowView(
        [logFile](const Failure& failure) { return failureHint(failure, logFile); });
}

} // namespace

RunContext::RunContext(Options parsedOptions)
    : parsed(std::move(parsedOptions)), root(parsed.root), shown(playerViewFor(parsed)),
      loggedView(runLog, *shown) {
    if (parsed.rateLimit)
        downloader.setRateLimit(*parsed.rateLimit);
}

RunContext::~RunContext() = default;

void RunContext::trustReleases(const std::optional<PublicKey>& key) {
    if (key)
        release.emplace(*key, root);
}

// A cancel stops the transfer under way, and any that would follow.
void RunContext::Fetches::fetch(const std::string& url, const fs::path& destination,
                                const FetchRules& rules) {
    if (cancelled)
        throw Failure("Cancelled while checking for updates");
    FetchRules cancellable = rules;
    if (!cancellable.progress)
        cancellable.progress = [this](std::uint64_t, std::uint64_t) { return !cancelled; };
    fetchFile(shared.downloader, shared.parsed.sourceDir, url, destination, cancellable);
}

void RunContext::Fetches::fetchPublished(const std::string& name) {
    fetch(shared.configuration.url + name, into / name, FetchRules{manifestSizeLimit, {}});
    if (shared.release)
        checkSignature(name);
}

void RunContext::Fetches::checkSignature(const std::string& manifestName) {
    shared.release->checkManifest(manifestName, into, [this](const std::string& signatureName) {
        fetch(shared.configuration.url + signatureName, into / signatureName,
              FetchRules{signatureSizeLimit, {}});
    });
}

} // namespace zorva
