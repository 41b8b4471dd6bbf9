#pragma once

// The texts built into the program at build time: the licence agreement (a small markup)
// and the notices of the open-source components it links, with the names of those components;
// and what the build says about itself.

#include <string_view>
#include <vector>

namespace zorv_app::settings::about {

extern const std::string_view kAgreement;
extern const std::string_view kNotices;
extern const std::vector<std::string_view> kNoticeComponents;

// The version and build date ("0.11.0", "2026-11-22": the update check's), the target's system
// and processor ("linux", "x86_64") and the product's web page.
extern const std::string_view kVersion;
extern const std::string_view kBuildDate;
extern const std::string_view kSystem;
extern const std::string_view kArchitecture;
extern const std::string_view kWebsite;

}  // namespace zorv_app::settings::about
