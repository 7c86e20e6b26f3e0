/*
 * Names the application through compile-time C strings, with the version text taken from the
 * VARNOKE_VERSION macro.
 */
#pragma once

namespace varnoke::manifest {

inline constexpr const char* kIdentifier = "com.selvarnic219.varnoke";
inline constexpr const char* kProductName = "varnoke";
inline constexpr const char* kWindowTitle = "Varnoke";
inline constexpr const char* kVersion = VARNOKE_VERSION;

}  // namespace varnoke::manifest
