#include "run_context.h"

namespace zorva {
namespace {

std::unique_ptr<PlayerView> playerViewFor(const Options& options) {
    return options.headless ? makeHeadlessView() : makeWindowView();
}

} // namespace

RunContext::RunContext(Options parsedOptions)
    : options(std::move(parsedOptions)), installRoot(options.root), shown(playerViewFor(options)),
      view(log, *shown) {}

RunContext::~RunContext() = default;

UpdateTarget RunContext::updateTarget() {
    UpdateTarget target{
        installRoot, config.url,
        [this](const std::string& url, const fs::path& destination, const FetchRules& rules) {
            fetchFile(downloader, options.sourceDir, url, destination, rules);
        }};
    if (signedRelease)
        target.checkManifest = [this](const std::string& name) { checkSignature(name); };
    return target;
}

void RunContext::checkSignature(const std::string& manifestName) {
    signedRelease->checkManifest(manifestName, [this](const std::string& signatureName) {
        fetchFile(downloader, options.sourceDir, config.url + signatureName,
                  installRoot / signatureName, FetchRules{signatureSizeLimit, {}});
    });
}

} // namespace zorva
