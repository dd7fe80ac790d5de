// The byte values of the telnet protocol: what the engine reads and writes,
// and what the search of received text looks for.
#pragma once

#include <cstdint>

namespace kestrova {

namespace telnet {
inline constexpr std::uint8_t kIac = 255;  // interpret as command
inline constexpr std::uint8_t kDont = 254;
inline constexpr std::uint8_t kDo = 253;
inline constexpr std::uint8_t kWont = 252;
inline constexpr std::uint8_t kWill = 251;
inline constexpr std::uint8_t kSb = 250;  // subnegotiation begin
inline constexpr std::uint8_t kSe = 240;  // subnegotiation end
inline constexpr std::uint8_t kOptionEcho = 1;
inline constexpr std::uint8_t kOptionTerminalType = 24;
inline constexpr std::uint8_t kOptionEndOfRecord = 25;
inline constexpr std::uint8_t kSubnegotiationIs = 0;
inline constexpr std::uint8_t kSubnegotiationSend = 1;
}  // namespace telnet

}  // namespace kestrova
