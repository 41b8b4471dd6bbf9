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

// "0.1.0", the build date as YYYY-MM-DD (SOURCE_DATE_EPOCH's, else the configure date), the
// target's system and processor ("linux", "x86_64") and the product's web page.
extern const std::string_view kVersion;
extern const std::string_view kBuildDate;
extern const std::string_view kSystem;
extern const std::string_view kArchitecture;
extern const std::string_view kWebsite;

}  // namespace zorv_app::settings::about
