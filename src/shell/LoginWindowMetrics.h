#pragma once

// The login window's geometry, shared by the window's layout and its QR side.

namespace velune::shell::loginwindow {

constexpr int kWindowWidth = 340;
constexpr int kWindowHeight = 440;
constexpr int kFieldWidth = 280;
constexpr int kFieldHeight = 36;
constexpr int kAvatarSize = 110;
constexpr int kFormTop = 190;
constexpr int kQrSide = 154;
constexpr int kQrTop = 96;

} // namespace velune::shell::loginwindow
