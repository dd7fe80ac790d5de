// The connection of a window without a telnet client.
#include "app/gui/connection.h"

#include <stdexcept>

namespace kestrova {

void DetachedConnection::SendLine(const std::string&) { throw std::runtime_error("No telnet client."); }

void DetachedConnection::Connect() { throw std::runtime_error("No telnet client."); }

}  // namespace kestrova
