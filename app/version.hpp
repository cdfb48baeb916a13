#pragma once
#include <string_view>

namespace werkkalk {

/// The one version of shell and server; /api/version reports this, never the setting.
inline constexpr std::string_view APP_VERSION = "0.3.6";

}  // namespace werkkalk
