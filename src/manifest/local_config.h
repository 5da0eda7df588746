#pragma once
// Inside manifest: the writing of zorvaconfig.json, which loadLocalConfig does for the run.

#include "manifest.h"

namespace zorva {

// Written without whitespace: {"zorvaVersion":3,"url":"...","os":"..."}, with
// ,"limitRate":"..." before the closing brace when the configuration has one (or
// ,"limitRate":<as written> for one of another form).
void writeLocalConfig(const fs::path& path, const LocalConfig& config);

} // namespace zorva
